#pragma once
// The tree pop-up entries that read from a node's database or show what the tree runs:
// "Calculate record's count", "Users list", "Show SQL Filter" and "Select".

#include "db/sql_names.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <memory>

class QProgressDialog;
class QTreeWidgetItem;

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}

namespace schemas {

class OwnConnectionJob;
class TObjectTree;
class TUsersListForm;

class TreeNodeCommands : public QObject
{
    Q_OBJECT
public:
    TreeNodeCommands(app::TAForm &main, connections::TConnectCenter *center, TObjectTree *tree);
    ~TreeNodeCommands() override;

    // Counts the records of the selected table (or view) on a connection of its own; the window
    // stays live and the count can be cancelled. The result goes to the status line and the
    // node's hint.
    void countRecords();
    void cancelCount();
    bool counting() const { return bool(m_count); }
    // The progress window of the count under way (it shows after a moment); null when none runs.
    QProgressDialog *countProgress() const;
    static constexpr int kProgressDelayMs = 400;

    // The users of the selected node's database in a grid of their own.
    void usersList();
    TUsersListForm *usersForm(const QString &profile) const;
    // The tree schema's users query of the selected node's connection, in a new editor.
    void showSqlFilter();
    // "select * from" the selected user-defined object, in a new editor.
    void selectUserDefined();

    static constexpr const char *kCountingText = "Counting the records of %1 …";
    static constexpr const char *kCountText = "Record count %1";
    static constexpr const char *kCountedText = "%1 : Record count %2";
    static constexpr const char *kCountCancelledText = "Counting the records of %1 was cancelled.";
    static constexpr const char *kNoUsersQueryText = "The tree schema %1 has no query for \"Users\".";

private:
    struct Scope {
        QTreeWidgetItem *node = nullptr; // the selected object node, when there is one
        QString connection;
        db::Dialect dialect = db::Dialect::Generic;
    };
    // The selected object node of a kind (its object icons), else the connection pane's selection.
    Scope scopeOf(std::initializer_list<int> objectIcons) const;
    // The users query of a connection's own tree schema (the settings' when it cannot be read)
    // and the schema's file name.
    QPair<QString, QString> usersQuery(const QString &connection) const;
    void guardPopup();
    void finishCount(const std::shared_ptr<OwnConnectionJob> &job, quint64 token, const QString &label,
                     qint64 count, const QString &error);
    void closeProgress();

    app::TAForm &m_main;
    connections::TConnectCenter *m_center;
    TObjectTree *m_tree;
    std::shared_ptr<OwnConnectionJob> m_count;
    QString m_countLabel;
    QPointer<QProgressDialog> m_progress;
    quint64 m_lastToken = 0;
    QHash<QString, QPointer<TUsersListForm>> m_usersForms;
};

TreeNodeCommands *installTreeNodeCommands(app::TAForm &main, connections::TConnectCenter *center,
                                          TObjectTree *tree);

} // namespace schemas
