#pragma once
// The pane "My connections": one root node per profile, the connections of the object tree and
// the shared connection other windows borrow, and the profile commands.

#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/query.h"

#include <QHash>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QToolBar;
class QMenu;

namespace app {
class TAForm;
}

namespace connections {

// The tree of the pane: a dragged node carries its label as text.
class TConnectionTree : public QTreeWidget
{
    Q_OBJECT
public:
    using QTreeWidget::QTreeWidget;
    using QTreeWidget::itemFromIndex;

protected:
    QMimeData *mimeData(const QList<QTreeWidgetItem *> &items) const override;
    QStringList mimeTypes() const override;
};

class TConnectCenter : public QWidget
{
    Q_OBJECT
public:
    // The image index of a node lives in this data role.
    static constexpr int IconRole = Qt::UserRole + 1;

    explicit TConnectCenter(QWidget *parent = nullptr);
    ~TConnectCenter() override;

    static TConnectCenter *instance();
    // Docks the pane into the main window and binds the Database menu and start-up to it.
    void install(app::TAForm *main);

    QTreeWidget *tree() const { return m_tree; }
    QAction *action(const QString &name) const { return m_actions.value(name); }

    // What other windows ask.
    QString GetLastConnection() const;
    QTreeWidgetItem *GetSelectedConnection() const;
    QString GetSelectedConnectionName() const;
    QTreeWidgetItem *FindConnectionNode(const QString &name) const;
    void SelectConnectionByName(const QString &name);
    void OpenConnection(const QString &name, const QString &user = {}, const QString &password = {});
    void PrepareConnection(const QString &name, const QString &user = {}, const QString &password = {});
    TConnectInfo GetInfo() const;
    QString GetSchemaName() const;
    db::Query &OpenQuery(const QString &sql);
    void GetFieldNames(const QString &table, QStringList &names);
    static bool IsPrimaryKey(db::Connection &c, const QString &field, const QString &table);
    // Table names from the tree schema's table query; equal neighbours once.
    void GetTables(QStringList &tableNames, bool needFullName);
    static void GenerateStr(QString &names, QString &datas, const QString &fieldName, const QString &dataName);
    void ConnectToLastDB();
    // Rebuilds the root nodes; a filter limits which profiles are added.
    void RefreshRoots(const QString &filter = {});
    bool isConnected(const QString &name) const;
    // Opens `Selected` on a profile unless it is open on it already.
    void ensureConnection(const QString &name);
    QString connectedProfile() const { return m_connectedName; }
    void setDescription(const QString &text);

    db::Connection Selected;
    db::Connection Shared;
    db::Connection TestConn;
    db::Query TreeQry;
    db::Query Qry;
    SecStruct LastDB;
    int ObjectIndex = -1;
    int Error = 0;

    // Reports a failure the way commands do (tests replace it).
    std::function<void(const QString &message, const QString &className)> reportError;
    // After a connection opened: the object tree loads its categories here.
    std::function<void(QTreeWidgetItem *node)> loadTree;
    // A double click or "Connection properties" on an object node.
    std::function<void(QTreeWidgetItem *node)> objectDoubleClick;
    // Selection of a node below a connection node; the context menu of such a node.
    std::function<void(QTreeWidgetItem *node)> onSelect;
    std::function<QMenu *(QTreeWidgetItem *node)> menuFor;
    // The dialogs the commands open; set by install(), replaced in tests.
    std::function<bool(QWidget *, const QString &name)> propertiesDialog;
    std::function<bool(QWidget *, const QString &name)> createDialog;
    std::function<bool(QWidget *)> wizardDialog;
    std::function<bool(QWidget *, QString &user, QString &password)> loginDialog;
    std::function<bool(const QString &question)> confirm;
    std::function<QString(QWidget *)> openFileName;
    std::function<QString(QWidget *)> saveFileName;

    // Commands.
    // A server profile is first reached on a worker: the window stays live while a server that
    // does not answer is waited for, and Disconnect (Stop) forgets the wait.
    void connectSelected();
    void disconnectSelected();
    bool connecting() const { return !m_connecting.isEmpty(); }
    static constexpr const char *kConnectingText = "Connecting to %1 … (Disconnect stops waiting)";
    static constexpr const char *kStoppedWaitingText = "Stopped waiting for %1.";
    void connectAll();
    void connectAnotherLogin();
    void createConnection();
    void deleteConnection();
    void connectionWizard();
    void importUdl();
    void exportUdl();
    void renameConnection();
    void dublicateConnection();
    void connectionProperties();
    void copyText();
    void filterConnections();

    static QIcon profileIcon(int index);

signals:
    void connectionOpened(const QString &name);
    void connectionClosed(const QString &name);

private:
    void buildActions();
    void updateDescription();
    QString ask(const QString &title, const QString &label, const QString &text, bool *ok);
    void report(const std::exception &e);
    void guardedCall(const std::function<void()> &work);

    TConnectionTree *m_tree;
    QLabel *m_description;
    QToolBar *m_toolbar;
    QMenu *m_menu;
    QHash<QString, QAction *> m_actions;
    QString m_connectedName;
    QString m_connecting; // the profile whose server is being reached on a worker
    int m_connectRequest = 0;
};

} // namespace connections
