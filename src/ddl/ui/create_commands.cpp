/*
 * Connects the creation commands of the main window and the tree pop-ups to their dialogs and to
 * the DDL script reader. A handler works out the target connection and dialect, refuses with a
 * message if the database lacks the command, and otherwise shows a dialog that is built on first
 * use and then kept. Dialogs get their target through callbacks evaluated when needed, so one
 * instance can serve changing connections. m_fixed pins that target for commands aimed at a
 * particular object, and must stay set while the dialog is open. Pop-up entries use the same
 * availability rules, applied to the clicked node's database.
 */
#include "ddl/ui/create_commands.h"

#include "app/command_table.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/ui/connect_center.h"
#include "db/connection.h"
#include "db/query.h"
#include "ddl/ddl_script.h"
#include "ddl/ui/constraint_wizard.h"
#include "ddl/ui/object_commands.h"
#include "ddl/ui/object_dialogs.h"
#include "ddl/ui/table_dialog.h"
#include "editor/ui/tbl_form.h"
#include "schemas/object_kinds.h"
#include "schemas/ui/object_tree.h"

#include <QApplication>
#include <QMenu>
#include <QTreeWidget>

namespace ddl
{

using db::Dialect;

namespace
{

bool notSqlite(Dialect d)
{
    return d != Dialect::SQLite;
}
// Everything except SQLite and PostgreSQL counts, so a new dialect is treated like Oracle here
// until it is excluded.
bool oracleLike(Dialect d)
{
    return d != Dialect::SQLite && d != Dialect::PostgreSQL;
}

// Which database has each creation command (the others open everywhere).
bool commandAvailable(const QString &action, Dialect d)
{
    // Keyed by action name and built once. The routine entries ask routineAvailable, so that rule
    // is kept in one place for the dialogs and the menus.
    static const QHash<QString, std::function<bool(Dialect)>> rules{
        {"NewSeq", notSqlite},
        {"NewUser", notSqlite},
        {"ChangePassword", notSqlite},
        {"NewTablespace", notSqlite},
        {"NewSchema", notSqlite},
        {"NewType", notSqlite},
        {"NewSynonym", oracleLike},
        {"NewRole", notSqlite},
        {"GrantRole", notSqlite},
        {"RevokeRole", notSqlite},
        {"NewProc", [](Dialect x) { return routineAvailable(RoutineType::Procedure, x); }},
        {"NewFunc", [](Dialect x) { return routineAvailable(RoutineType::Function, x); }},
        {"NewView", [](Dialect x) { return routineAvailable(RoutineType::View, x); }},
        {"CreateMaterializedView",
         [](Dialect x) { return routineAvailable(RoutineType::MaterializedView, x); }},
        {"NewPackage", [](Dialect x) { return routineAvailable(RoutineType::Package, x); }},
        {"NewPackageBody", [](Dialect x) { return routineAvailable(RoutineType::PackageBody, x); }},
    };
    const auto it = rules.constFind(action);
    // A name without a rule is allowed. That covers NewTable and NewIndex, and also unrelated
    // pop-up entries, because guardPopups asks about every action of a menu.
    return it == rules.constEnd() || (*it)(d);
}

} // namespace

// Being a child of the main window, this object lives as long as the handlers that capture it are
// of use.
CreateCommands::CreateCommands(app::TAForm &main, connections::TConnectCenter *center)
    : QObject(&main), m_main(main), m_center(center)
{
    // Replaceable, so a caller can show dialogs another way. The handlers that clear m_fixed after
    // show rely on it returning only once the dialog is finished with, as exec does.
    show = [](QDialog *d) { d->exec(); };

    // The simple dialogs: availability first, then the dialog as it was left.
    auto simple = [this](const char *action, const char *caption, auto make) {
        m_main.setHandler(action, [this, action, caption, make] {
            // These commands follow the current connection, so a pin left by an earlier command
            // must not redirect them.
            m_fixed.clear();
            const Target t = targetNow();
            if (!available(caption, commandAvailable(action, t.dialect), t))
                return;
            // make runs only after the check passes, so a refused command doesn't even build its
            // dialog.
            show(make());
        });
    };
    simple("NewSeq", kCreateSequenceCaption, [this] { return dialog<TSequenceDialog>(); });
    simple("NewUser", kCreateUserCaption, [this] { return dialog<TUserDialog>(); });
    simple("NewTablespace", kCreateTablespaceCaption, [this] { return dialog<TTablespaceDialog>(); });
    simple("NewSchema", kCreateSchemaCaption, [this] { return dialog<TSchemaDialog>(); });
    simple("NewType", kCreateTypeCaption, [this] { return dialog<TTypeDialog>(); });
    simple("NewIndex", kCreateIndexCaption, [this] { return dialog<TIndexDialog>(); });
    simple("NewTrigger", kCreateTriggerCaption, [this] { return dialog<TTriggerDialog>(); });
    simple("NewSynonym", kCreateSynonymCaption, [this] { return dialog<TSynonymDialog>(); });
    simple("NewRole", kCreateRoleCaption, [this] { return dialog<TRoleDialog>(); });
    simple("NewTable", kCreateTableCaption, [this] { return tableDialog(); });
    simple("CreateConstraint", "Manage constraints", [this] { return wizard(); });

    // Six commands share one TProcDialog, so the type has to be set before each showing; otherwise
    // "New view" could open with the type of the command used before.
    const std::pair<const char *, RoutineType> routines[] = {
        {"NewProc", RoutineType::Procedure},  {"NewFunc", RoutineType::Function},
        {"NewView", RoutineType::View},       {"CreateMaterializedView", RoutineType::MaterializedView},
        {"NewPackage", RoutineType::Package}, {"NewPackageBody", RoutineType::PackageBody}};
    for (const auto &[action, type] : routines)
        simple(action, routineCaption(type), [this, type] {
            auto *d = dialog<TProcDialog>();
            d->setType(type);
            return d;
        });
    // Grant and revoke share one dialog as well and differ only in the mode, 1 or 2, set on each
    // call.
    simple("GrantRole", kGrantCaption, [this] {
        auto *d = dialog<TGrantDialog>();
        d->setMode(1);
        return d;
    });
    simple("RevokeRole", kRevokeCaption, [this] {
        auto *d = dialog<TGrantDialog>();
        d->setMode(2);
        return d;
    });

    // The user selected last, on its own connection; the dialog gets the bare name.
    m_main.setHandler("ChangePassword", [this] {
        // Looked up on each click, not in the constructor, so it needn't exist yet when the
        // handlers are installed. Without it the selection is simply empty.
        ObjectCommands *objects = m_center->findChild<ObjectCommands *>();
        const SelectedObject user = objects ? objects->current("Users") : SelectedObject{};
        // Pinned before the target is worked out, so the availability test and the dialog both use
        // the user's own connection instead of the one used last.
        m_fixed = user.connection;
        const Target t = targetNow(m_fixed);
        if (!available(kChangePasswordCaption, commandAvailable("ChangePassword", t.dialect), t))
            return;
        auto *d = dialog<TPasswordDialog>();
        d->setUser(user.name.name, t.dialect);
        show(d);
        // Reached after the dialog closes; clearing it earlier would let the dialog's target
        // callback fall back to the last connection.
        m_fixed.clear();
    });
    // "Add": on a column node the column's own table, else the table selected last; each
    // prepared for its own connection.
    m_main.setHandler("AddField", [this] {
        ObjectCommands *objects = m_center->findChild<ObjectCommands *>();
        const QTreeWidgetItem *node = m_center->tree()->currentItem();
        // With no current node the icon is -1, which matches neither column icon, so the selected
        // table is used instead.
        const int icon = node ? node->data(0, connections::TConnectCenter::IconRole).toInt() : -1;
        if (objects && (icon == schemas::kColumnIcon || icon == schemas::kKeyColumnIcon)) {
            const SelectedObject column = objects->current("Fields");
            // If the column's table isn't known, control goes on to the table selected last.
            if (!column.table.name.isEmpty())
                return alterTable(column.table.sql(column.dialect), column.connection);
        }
        const SelectedObject table = objects ? objects->current("Tables") : SelectedObject{};
        // A catalogue name: quoted, so that its case and characters survive.
        alterTable(table.name.name.isEmpty() ? table.label : table.name.sql(table.dialect), table.connection);
    });
    m_main.setHandler("CreateDDL", [this] { createDdlScript(); });
    // Lets the table forms open the alter dialog without knowing this class. The call goes through
    // guarded because alterTable can throw on a name that isn't an identifier.
    editor::TTblForm::alterTableHook() = [this](const QString &table, const QString &profile) {
        m_main.guarded([&] { alterTable(table, profile); });
    };
    guardPopups();
    addSchemaScriptEntry();
}

// Starts from the fixed connection, or the last one used if that is empty. Holding Shift with an
// SQL editor available replaces either with the editor's connection, so the result depends on the
// keys held at the moment of the call.
Target CreateCommands::targetNow(const QString &fixed) const
{
    QString connection = fixed.isEmpty() ? m_center->GetLastConnection() : fixed;
    if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && m_main.forms().CanGetSQLForm())
        connection = m_main.forms().GetSQLForm()->GetDBName();
    // An open connection is asked for its dialect only when it belongs to the chosen profile; for
    // any other profile the answer comes from the stored profile, without connecting.
    const Dialect d = m_center->Selected.connected() && m_center->connectedProfile() == connection
                          ? db::dialectOfConnection(m_center->Selected)
                          : connections::dialectOfProfile(connection);
    return {connection, d};
}

// The callbacks capture this object and not a ready target. A kept dialog therefore sees the
// target of the moment, including a pin set after the dialog was built.
DialogServices CreateCommands::services(const QString &)
{
    DialogServices s;
    s.target = [this] { return targetNow(m_fixed); };
    s.open = [this](const QString &text, const QString &connection) { m_main.SQLUpdate(text, connection); };
    s.notAvailable = [this](const QString &message) {
        m_main.ShowErrorMsg(message, QString::fromLatin1(db::NotAvailable::className));
    };
    return s;
}

template <typename D> D *CreateCommands::dialog()
{
    static const char key = 0; // one per dialog type
    // Each instantiation has its own static, so its address is a distinct key for each dialog
    // type. The same fact makes the cast at the end valid: the slot can hold nothing but a D.
    QPointer<QDialog> &slot = m_dialogs[&key];
    // The slot is a QPointer, so it turns null if the dialog is destroyed, and the next call
    // builds a new one.
    if (!slot) {
        auto *d = new D(services(), &m_main);
        // Only the user dialog needs roles from the catalogue; the other types don't have this
        // member, so the branch must vanish at compile time.
        if constexpr (std::is_same_v<D, TUserDialog>)
            d->readRoles = [this](TUserDialog *user) {
                const Target t = targetNow(m_fixed);
                // The dialog may be gone when the answer arrives, so the callback holds a guarded
                // pointer instead of the raw one.
                QPointer<TUserDialog> guard(user);
                readCatalogue(
                    user, t.connection,
                    [guard](db::Connection &c) -> std::function<void()> {
                        QStringList roles;
                        QString database;
                        db::Query q(c);
                        // Takes the roles that can't log in, which PostgreSQL uses as groups. The
                        // database name is repeated in each row to save a second query; if there
                        // are no such roles, it stays empty.
                        q.setSql("SELECT rolname, current_database() FROM pg_roles WHERE NOT rolcanlogin "
                                 "ORDER BY rolname");
                        q.open();
                        for (; !q.eof(); q.next()) {
                            roles << q.field(0).asString();
                            database = q.field(1).asString();
                        }
                        q.close();
                        return [guard, roles, database] {
                            if (guard)
                                guard->setRoles(roles, database);
                        };
                    },
                    [](const QString &) {});
            };
        slot = d;
    }
    return static_cast<D *>(slot.data());
}

// Has a slot of its own with the exact type, so alterTable and the New table command share one
// instance.
TCreateTableDialog *CreateCommands::tableDialog()
{
    if (!m_table)
        m_table = new TCreateTableDialog(services(), &m_main);
    return m_table;
}

TWzdKey *CreateCommands::wizard()
{
    if (!m_wizard)
        m_wizard = new TWzdKey(services(), &m_main);
    return m_wizard;
}

// Reports the refusal itself and passes the verdict on, so a handler can simply return on false.
// It builds a NotAvailable just for its message and throws nothing.
bool CreateCommands::available(const char *caption, bool yes, const Target &t)
{
    if (!yes)
        m_main.ShowErrorMsg(db::NotAvailable(QString::fromLatin1(caption), t.dialect).message(),
                            QString::fromLatin1(db::NotAvailable::className));
    return yes;
}

void CreateCommands::alterTable(const QString &table, const QString &profile)
{
    // A blank name means there is no table to alter, and the command ends quietly.
    if (table.trimmed().isEmpty())
        return;
    // Throws before the pin is set or the dialog touched, so a bad name leaves no state behind.
    db::requireIdentifierText(table);
    m_fixed = profile;
    TCreateTableDialog *d = tableDialog();
    // Done on every call, because the dialog is reused and may still hold another table or a new
    // one being designed.
    d->prepareForTable(table, profile);
    show(d);
    m_fixed.clear();
}

// Scripts the table of the current table form on that form's own connection, whatever is selected
// in the tree.
void CreateCommands::createDdlScript()
{
    app::TDocumentForm *doc = m_main.forms().GetTableForm();
    if (!doc)
        return;
    const QString table = doc->tableName().trimmed();
    if (table.isEmpty())
        return; // nothing to script, and no editor opens
    runScript(doc->GetDBName(), table);
}

void CreateCommands::createSchemaScript(const QString &profile)
{
    // "*" stands for every table and is used where a table name would go; runScript then names the
    // profile in the status line, since there is no single table.
    runScript(profile, "*");
}

void CreateCommands::runScript(const QString &profile, const QString &what)
{
    m_main.SetStatus(tr("Reading the definition of %1 ...").arg(what == "*" ? profile : what));
    readCatalogue(
        this, profile,
        [this, what, profile](db::Connection &c) -> std::function<void()> {
            // Runs on the reader's connection and only produces text. The window is touched in the
            // returned function and in the error callback.
            const QString script = ddlScriptFor(c, what);
            return [this, script, profile] {
                // Both outcomes clear the status first, or the "Reading" text would stay after the
                // work is over.
                m_main.SetStatus(QString());
                m_main.SQLUpdate(script, profile);
            };
        },
        [this](const QString &message) {
            m_main.SetStatus(QString());
            m_main.ShowErrorMsg(message, "EDatabaseError");
        });
}

void CreateCommands::addSchemaScriptEntry()
{
    // The category pop-up of the tree; the entry shows on the Tables category only.
    QMenu *menu = m_center->findChild<QMenu *>("UpdateMenu");
    if (!menu)
        return;
    QAction *entry = menu->addAction(tr(kSchemaScriptCaption));
    entry->setObjectName("SchemaDDL");
    connect(menu, &QMenu::aboutToShow, this, [this, entry] {
        QTreeWidgetItem *node = m_center->tree()->currentItem();
        // The node must sit directly under a top-level one and carry a counted label, such as
        // "Tables (12)". The label is tested each time the menu opens, because the same pop-up
        // serves other categories.
        entry->setVisible(node && node->parent() && !node->parent()->parent() &&
                          node->text(0).startsWith(QLatin1String("Tables (")));
    });
    connect(entry, &QAction::triggered, this, [this] {
        QTreeWidgetItem *node = m_center->tree()->currentItem();
        // The node is read again at the click. The profile's name is the text of its parent, so
        // "Tables (12)" under "prod" scripts the profile prod.
        if (node && node->parent())
            m_main.guarded([&] { createSchemaScript(node->parent()->text(0)); });
    });
}

void CreateCommands::guardPopups()
{
    auto *tree = m_center->findChild<schemas::TObjectTree *>();
    for (const app::PopupDef &p : app::treePopups()) {
        QMenu *menu = m_main.treePopup(QString::fromLatin1(p.name));
        // A pop-up that wasn't built, or a missing object tree, just leaves the entries as they
        // are.
        if (!menu || !tree)
            continue;
        // Entries for what the node's database lacks are off while the pop-up shows.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, tree] {
            QTreeWidgetItem *node = m_center->tree()->currentItem();
            if (!node || !node->parent())
                return;
            // Uses the dialect of the node under the menu, which may belong to a different
            // connection from the one targetNow would pick.
            const Dialect d = tree->dialectOf(node);
            for (QAction *a : menu->actions())
                if (a->isEnabled() && !commandAvailable(a->objectName(), d)) {
                    // Only entries that were enabled are switched off and noted. One already off
                    // for another reason isn't recorded, so closing the menu won't turn it on by
                    // mistake.
                    a->setEnabled(false);
                    menu->setProperty("dabrionCreateOff", menu->property("dabrionCreateOff").toStringList()
                                                              << a->objectName());
                }
        });
        connect(menu, &QMenu::aboutToHide, this, [menu] {
            const QStringList off = menu->property("dabrionCreateOff").toStringList();
            for (QAction *a : menu->actions())
                if (off.contains(a->objectName()))
                    a->setEnabled(true);
            // Emptied so that the next showing starts a fresh list; old names would otherwise
            // enable entries that something else had switched off since.
            menu->setProperty("dabrionCreateOff", QVariant());
        });
    }
}

// The template's body is in this source file, so code elsewhere can link only to the types
// instantiated here. A new dialog type used from outside needs a line in this list.
template TSequenceDialog *CreateCommands::dialog<TSequenceDialog>();
template TUserDialog *CreateCommands::dialog<TUserDialog>();
template TPasswordDialog *CreateCommands::dialog<TPasswordDialog>();
template TTablespaceDialog *CreateCommands::dialog<TTablespaceDialog>();
template TSchemaDialog *CreateCommands::dialog<TSchemaDialog>();
template TTypeDialog *CreateCommands::dialog<TTypeDialog>();
template TIndexDialog *CreateCommands::dialog<TIndexDialog>();
template TTriggerDialog *CreateCommands::dialog<TTriggerDialog>();
template TProcDialog *CreateCommands::dialog<TProcDialog>();
template TSynonymDialog *CreateCommands::dialog<TSynonymDialog>();
template TRoleDialog *CreateCommands::dialog<TRoleDialog>();
template TGrantDialog *CreateCommands::dialog<TGrantDialog>();

// The main window owns the result as its parent, so the caller can keep the pointer for use but
// must not delete it as its own.
CreateCommands *installCreateCommands(app::TAForm &main, connections::TConnectCenter *center)
{
    return new CreateCommands(main, center);
}

} // namespace ddl
