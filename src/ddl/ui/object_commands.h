#pragma once
// The object commands of the tree pop-ups and of Tools › Create object: each builds its statement
// for the object selected last in its group and opens it in a new SQL editor bound to the
// connection the object was selected in (Shift appends to the active editor instead).

#include "db/sql_names.h"
#include "ddl/object_statements.h"

#include <QHash>
#include <QObject>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QTreeWidgetItem;

namespace app {
class TAForm;
}
namespace connections {
class TConnectCenter;
}
namespace schemas {
class TObjectTree;
}

namespace ddl {

// An object as it was selected in the tree: what its group's settings then held, and what the
// settings do not keep (its parts, identity, connection and, for a column, its own table).
struct SelectedObject {
    QString label;
    ObjectName name;
    QString id;
    QString connection;
    db::Dialect dialect = db::Dialect::Generic;
    int icon = -1;
    ObjectName table;
};

class ObjectCommands : public QObject
{
    Q_OBJECT
public:
    ObjectCommands(app::TAForm &main, connections::TConnectCenter *center, schemas::TObjectTree *tree);

    // Runs a command as its menu entry does: the statement opens, or a command the database
    // lacks is reported; other failures are thrown to the command's caller.
    void run(Command command);
    // The object a command of `group` acts on now.
    SelectedObject current(const QString &group) const;

    // The input box of "Drop schema" / "Drop type"; nullopt when cancelled (tests replace it).
    std::function<std::optional<QString>(const QString &title, const QString &label)> askText;

private:
    void remember(QTreeWidgetItem *node);
    SelectedObject describe(QTreeWidgetItem *node, const QString &group) const;
    SelectedObject onSelectedConnection() const;
    void guardPopups();
    QString build(Command command, const QString &typed);

    app::TAForm &m_main;
    connections::TConnectCenter *m_center;
    schemas::TObjectTree *m_tree;
    QHash<QString, SelectedObject> m_selected;
    QHash<QMenu *, QList<QAction *>> m_disabled;
};

// Gives the commands their handlers, once for the program's life (owned by the tree).
ObjectCommands *installObjectCommands(app::TAForm &main, connections::TConnectCenter *center,
                                      schemas::TObjectTree *tree);

} // namespace ddl
