#pragma once
// The pane "My connections": one root node per profile, the connections of the object tree and
// the shared connection other windows borrow, and the profile commands.

#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/query.h"

#include <QHash>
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

struct SecStruct {
    QString LinkName, UserName, Password, Database, Provider;
};

class TConnectCenter : public QWidget
{
    Q_OBJECT
public:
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
    static void GenerateStr(QString &names, QString &datas, const QString &fieldName, const QString &dataName);
    void ConnectToLastDB();
    // Rebuilds the root nodes; a filter limits which profiles are added.
    void RefreshRoots(const QString &filter = {});
    bool isConnected(const QString &name) const;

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
    // The dialogs the commands open; set by install(), replaced in tests.
    std::function<bool(QWidget *, const QString &name)> propertiesDialog;
    std::function<bool(QWidget *)> wizardDialog;
    std::function<bool(QWidget *, QString &user, QString &password)> loginDialog;
    std::function<bool(const QString &question)> confirm;
    std::function<QString(QWidget *)> openFileName;
    std::function<QString(QWidget *)> saveFileName;

    // Commands.
    void connectSelected();
    void disconnectSelected();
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

    QTreeWidget *m_tree;
    QLabel *m_description;
    QToolBar *m_toolbar;
    QMenu *m_menu;
    QHash<QString, QAction *> m_actions;
    QString m_connectedName;
};

} // namespace connections
