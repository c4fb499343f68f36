#include "ddl/ui/object_commands.h"

#include "app/cfg.h"
#include "app/command_table.h"
#include "app/current_object.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/ui/connect_center.h"
#include "ddl/catalogue_facts.h"
#include "schemas/object_kinds.h"
#include "schemas/ui/object_tree.h"

#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QTreeWidget>

namespace ddl {

using schemas::TObjectTree;

namespace {

constexpr int kIconRole = connections::TConnectCenter::IconRole;

QTreeWidgetItem *rootOf(QTreeWidgetItem *item)
{
    while (item && item->parent())
        item = item->parent();
    return item;
}

// The selection-context group of a node, as the tree writes it: its category, or "Fields".
QString groupOf(QTreeWidgetItem *node)
{
    const QString parentLabel = node->parent() ? node->parent()->text(0) : QString();
    const qsizetype cut = parentLabel.indexOf(" (");
    return cut >= 0 ? parentLabel.left(cut) : QStringLiteral("Fields");
}

bool isColumn(int icon) { return icon == schemas::kColumnIcon || icon == schemas::kKeyColumnIcon; }

// Labels are owner.name where the category has an owner column, and schema.name outside the
// default schema on PostgreSQL; any other label is one name.
bool labelsQualified(const QString &group, db::Dialect dialect)
{
    return dialect == db::Dialect::PostgreSQL || !schemas::GetColomnInfo(group).owner.isEmpty();
}

const char *const kTitle[] = {"Drop schema", "Drop type"};
const char *const kPrompt[] = {"Enter schema name", "Enter type name"};

} // namespace

ObjectCommands::ObjectCommands(app::TAForm &main, connections::TConnectCenter *center, TObjectTree *tree)
    : QObject(tree), m_main(main), m_center(center), m_tree(tree)
{
    askText = [this](const QString &title, const QString &label) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(&m_main, title, label, QLineEdit::Normal, QString(), &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    // After the tree's own handler wrote the selection context.
    connect(center->tree(), &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *node) {
        m_main.guarded([&] { remember(node); });
    });
    for (const CommandDef &c : objectCommands()) {
        const Command command = c.command;
        switch (command) {
        case Command::CompileProcedure:
        case Command::CompileFunction:
        case Command::CompilePackage:
        case Command::CompilePackageBody:
            // One handler for the four: the selected node's kind decides, else the entry's own.
            m_main.setHandler(c.action, [this, command] {
                QTreeWidgetItem *node = m_center->tree()->currentItem();
                const bool object = node && node->parent() && node->parent()->parent();
                run(object ? compileCommandOfIcon(node->data(0, kIconRole).toInt(), command) : command);
            });
            break;
        default:
            m_main.setHandler(c.action, [this, command] { run(command); });
        }
    }
    guardPopups();
}

void ObjectCommands::remember(QTreeWidgetItem *node)
{
    // Objects and columns only: categories and connections are not objects of a group.
    if (!node || !node->parent() || !node->parent()->parent())
        return;
    const QString group = groupOf(node);
    m_selected.insert(group, describe(node, group));
}

SelectedObject ObjectCommands::describe(QTreeWidgetItem *node, const QString &group) const
{
    SelectedObject o;
    o.label = node->text(0);
    o.icon = node->data(0, kIconRole).toInt();
    o.connection = rootOf(node)->text(0);
    o.dialect = m_tree->dialectOf(node);
    if (isColumn(o.icon)) {
        o.name = {QString(), o.label};
        // The column's own table, whichever table was selected last.
        QTreeWidgetItem *table = node->parent();
        o.table = describe(table, groupOf(table)).name;
        return o;
    }
    if (const QVariant bare = node->data(0, TObjectTree::NameRole); bare.isValid())
        o.name = {node->data(0, TObjectTree::SchemaRole).toString(), bare.toString()};
    else
        o.name = ObjectName::fromLabel(o.label, labelsQualified(group, o.dialect));
    if (const QVariant id = node->data(0, TObjectTree::IdRole); id.isValid())
        o.id = id.toString();
    return o;
}

SelectedObject ObjectCommands::current(const QString &group) const
{
    const QString label = app::GetName(group);
    if (auto it = m_selected.constFind(group); it != m_selected.constEnd() && it->label == label)
        return *it;
    // Written by someone else (the table viewer) or before this run: the name alone, on the
    // connection selected now.
    SelectedObject o = onSelectedConnection();
    o.label = label;
    const QString owner = app::GetObjOwner(group);
    if (!owner.isEmpty())
        o.name = {owner, app::cfg().GetString(group + ".Name", QString())};
    else if (group == "Fields")
        o.name = {QString(), label};
    else
        o.name = ObjectName::fromLabel(label, labelsQualified(group, o.dialect));
    if (group == "Fields")
        o.table = current("Tables").name;
    return o;
}

SelectedObject ObjectCommands::onSelectedConnection() const
{
    SelectedObject o;
    o.connection = m_center->GetLastConnection();
    o.dialect = m_center->Selected.connected() && m_center->connectedProfile() == o.connection
                    ? db::dialectOfConnection(m_center->Selected)
                    : connections::dialectOfProfile(o.connection);
    return o;
}

QString ObjectCommands::build(Command command, const QString &typed)
{
    const CommandDef &def = commandDef(command);
    const QString group = QString::fromLatin1(def.group);
    // A typed name belongs to no group: it is for the connection selected now.
    const SelectedObject object = group.isEmpty() ? onSelectedConnection() : current(group);

    // The statement is for the database it will run on: the active editor's when Shift appends.
    app::FormFactory &forms = m_main.forms();
    QString connection = object.connection;
    db::Dialect dialect = object.dialect;
    if ((QApplication::keyboardModifiers() & Qt::ShiftModifier) && forms.CanGetSQLForm()) {
        const QString target = forms.GetSQLForm()->GetDBName();
        if (target != connection) {
            connection = target;
            dialect = connections::dialectOfProfile(target);
        }
    }
    if (!isAvailable(command, dialect))
        throw db::NotAvailable(QString::fromUtf8(def.caption), dialect);

    StatementInput input{object.name, object.table, typed, {}};
    if (needsFacts(command, dialect) && object.dialect == db::Dialect::PostgreSQL) {
        m_center->ensureConnection(object.connection);
        input.facts = lookUpFacts(m_center->Selected, command, object.name, object.id);
    }
    const QString text = objectStatement(command, dialect, input);
    m_main.SQLUpdate(text, connection);
    return text;
}

void ObjectCommands::run(Command command)
{
    QString typed;
    if (command == Command::DropSchema || command == Command::DropType) {
        const int i = command == Command::DropSchema ? 0 : 1;
        const std::optional<QString> answer =
            askText(QString::fromLatin1(kTitle[i]), QString::fromLatin1(kPrompt[i]));
        if (!answer)
            return; // cancelled: nothing is built
        typed = *answer;
    }
    try {
        build(command, typed);
    } catch (const db::NotAvailable &e) {
        // Its own class, so the user's ignore list can silence it.
        m_main.ShowErrorMsg(e.message(), QString::fromLatin1(db::NotAvailable::className));
    }
}

void ObjectCommands::guardPopups()
{
    // A pop-up shown for a node offers only what the node's database has; the Tools menu has
    // no node and answers with the message instead.
    for (const app::PopupDef &p : app::treePopups()) {
        QMenu *menu = m_main.treePopup(QString::fromLatin1(p.name));
        if (!menu)
            continue;
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            QTreeWidgetItem *node = m_center->tree()->currentItem();
            if (!node || !node->parent())
                return;
            const db::Dialect dialect = m_tree->dialectOf(node);
            for (QAction *a : menu->actions())
                for (const CommandDef &c : objectCommands())
                    if (a->objectName() == QLatin1String(c.action) && a->isEnabled() &&
                        !isAvailable(c.command, dialect)) {
                        a->setEnabled(false);
                        m_disabled[menu].append(a);
                    }
        });
        // The same actions serve other nodes' pop-ups and runCommand.
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            for (QAction *a : m_disabled.take(menu))
                a->setEnabled(true);
        });
    }
}

ObjectCommands *installObjectCommands(app::TAForm &main, connections::TConnectCenter *center,
                                      TObjectTree *tree)
{
    return new ObjectCommands(main, center, tree);
}

} // namespace ddl
