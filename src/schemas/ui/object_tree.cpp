/*
 * Fills the connection tree with categories, objects and columns and answers clicks and menus on
 * them. LoadTree() builds the categories from the tree schema, by query or by the driver's own
 * lists, while columns are read when a table or view is first selected. The icon number kept under
 * kIconRole tells what a node is, its depth tells connection, category and object apart, and the
 * root's label names the connection. Names for SQL come from sqlName(), which prefers the identity
 * stored on the node to its label. Statements and sources leave through the sqlUpdate hook.
 */
#include "schemas/ui/object_tree.h"

#include "app/cfg.h"
#include "app/current_object.h"
#include "app/duration.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/placeholders.h"
#include "connections/profile_dialect.h"
#include "connections/ui/connect_center.h"
#include "schemas/object_kinds.h"
#include "schemas/object_templates.h"
#include "schemas/table_scripts.h"
#include "schemas/tree_schema.h"
#include "db/field_types.h"

#include <QDateTime>
#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QTreeWidget>

namespace schemas {

using connections::TConnectCenter;

namespace {
constexpr int kIconRole = TConnectCenter::IconRole;

// Climbs to the connection node; null in gives null out.
QTreeWidgetItem *rootOf(QTreeWidgetItem *item)
{
    while (item && item->parent())
        item = item->parent();
    return item;
}

// Suspends painting of the tree for as long as it lives.
class NoPaint
{
public:
    explicit NoPaint(QWidget *w) : m_w(w) { m_w->setUpdatesEnabled(false); }
    // Runs on exceptions as well, so the tree cannot stay frozen. It turns painting on whatever
    // the state was before, so one instance inside another would end the suspension early.
    ~NoPaint() { m_w->setUpdatesEnabled(true); }

private:
    QWidget *m_w;
};
} // namespace

// Draws each icon once and keeps it by its number, so the thousands of nodes a category may have
// share one QIcon.
QIcon TObjectTree::icon(int image)
{
    static QHash<int, QIcon> cache;
    if (auto it = cache.constFind(image); it != cache.constEnd())
        return *it;
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int kind = kindOfCategoryIcon(image) ? kindOfCategoryIcon(image) : kindOfObjectIcon(image);
    // The factor spreads neighbouring kinds over the colour circle: kind 1 has hue 47, kind 2 has
    // 94, and kind 8 wraps from 376 to 16. A category and its objects share the hue.
    const QColor colour = QColor::fromHsv((kind * 47) % 360, 150, 190);
    if (image == kColumnIcon || image == kKeyColumnIcon) {
        p.setPen(QColor(0x66, 0x66, 0x66));
        p.setBrush(image == kKeyColumnIcon ? QColor(0xE8, 0xB8, 0x30) : QColor(0xDD, 0xE6, 0xEE));
        p.drawRect(QRectF(2.5, 5.5, 11, 5));
    } else if (kindOfCategoryIcon(image) || image == 118) {
        p.setPen(colour.darker(150));
        p.setBrush(colour.lighter(130));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
        p.drawRect(QRectF(1.5, 2.5, 6, 2));
    } else {
        p.setPen(colour.darker(160));
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 2, 2);
        p.setPen(Qt::white);
        QFont f;
        f.setPixelSize(9);
        f.setBold(true);
        p.setFont(f);
        // The letter is the first of the category's name; a number that belongs to no kind gets a
        // question mark.
        p.drawText(QRect(2, 2, 12, 12), Qt::AlignCenter, QString(QChar(kind ? kindAt(kind).category[0] : '?')));
    }
    cache.insert(image, QIcon(pm));
    return cache.value(image);
}

TObjectTree::TObjectTree(TConnectCenter *center, app::TAForm *main)
    : QObject(center), m_center(center), m_main(main), m_updateMenu(new QMenu(center))
{
    m_updateMenu->setObjectName("UpdateMenu");
    connect(m_updateMenu->addAction(tr("New")), &QAction::triggered, this, [this] { newObject(); });
    connect(m_updateMenu->addAction(tr("Update")), &QAction::triggered, this, [this] { updateCategory(); });

    // A replaceable hook: the methods below test it before they call it, so it may also be left
    // empty.
    sqlUpdate = [this](const QString &text, const QString &connection) {
        if (m_main)
            m_main->SQLUpdate(text, connection);
    };
    // The center calls back through these hooks. They capture this object, which is the center's
    // child and is deleted with it.
    center->loadTree = [this](QTreeWidgetItem *) { LoadTree(m_center->GetSchemaName()); };
    center->onSelect = [this](QTreeWidgetItem *node) { selectNode(node); };
    center->objectDoubleClick = [this](QTreeWidgetItem *node) { doubleClick(node); };
    center->menuFor = [this](QTreeWidgetItem *node) -> QMenu * {
        const int image = node->data(0, kIconRole).toInt();
        if (image == kColumnIcon || image == kKeyColumnIcon)
            return m_main ? m_main->treePopup("ColumnMenu") : nullptr;
        // The two parent tests ask for an object below a category below a connection. What fails
        // them gets the New and Update menu.
        if (const int kind = kindOfObjectIcon(image); kind && node->parent() && node->parent()->parent()) {
            QMenu *menu = m_main ? m_main->treePopup(kindAt(kind).menu) : nullptr;
            addViewSource(menu, node);
            return menu;
        }
        return m_updateMenu;
    };
    connect(center->tree(), &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item && item->parent())
            doubleClick(item);
    });
    if (main) {
        main->setHandler("ViewSource", [this] { viewSourceOfSelection(); });
    }
}

// Gives the root's label, which serves as the profile name when connecting and choosing a dialect,
// so that label must hold nothing but the name.
QString TObjectTree::connectionOf(QTreeWidgetItem *node) const
{
    QTreeWidgetItem *root = rootOf(node);
    return root ? root->text(0) : QString();
}

// Rebuilds everything below the selected connection and counts failures in m_center->Error instead
// of throwing. The old children go first, so a schema that cannot be loaded leaves the connection
// empty with one error counted.
void TObjectTree::LoadTree(const QString &schemaFile)
{
    QElapsedTimer clock;
    clock.start();
    m_center->Error = 0;
    QTreeWidgetItem *node = m_center->GetSelectedConnection();
    if (!node)
        return;
    NoPaint suspend(m_center->tree());
    try {
        qDeleteAll(node->takeChildren());
        LoadSchema(schemaFile);
        for (int kind = 1; kind <= kKindCount; ++kind) {
            // Guarded one by one, so that a failing category does not stop those after it.
            try {
                BuildCategory(node, kind);
            } catch (...) {
                ++m_center->Error;
            }
        }
    } catch (...) {
        ++m_center->Error;
    }
    const QString errors = m_center->Error ? " Errors : " + QString::number(m_center->Error) : QString();
    // The timing is kept in the settings, from which the status line then reads it. The seconds
    // are cut, not rounded: 2700 ms is stored as 2.
    app::cfg().SetString("Load time", "Load time " + app::DurationText(clock.elapsed()) + " " + errors);
    app::cfg().SetInt("Load time in second", int(clock.elapsed() / 1000));
    if (m_main)
        m_main->SetStatus(app::cfg().GetString("Load time", {}));
}

void TObjectTree::BuildCategory(QTreeWidgetItem *connectionNode, int kind)
{
    const QString category = GetObjName(kind);
    // Only categories whose setting, such as "Tables_open", is on are loaded; a category without
    // one counts as off. updateCategory() does not ask this setting.
    if (app::cfg().GetBool(category + "_open", false))
        CreateCategoryNode(connectionNode, category, kind);
}

// Returns null without a connection. A failed fill still returns the node, with the error in its
// label, so the user sees which category failed.
QTreeWidgetItem *TObjectTree::CreateCategoryNode(QTreeWidgetItem *connectionNode, const QString &category, int kind)
{
    if (!m_center->Selected.connected())
        return nullptr;
    int categoryIcon = 0, objectIcon = 0;
    GetImageIndexes(kind, categoryIcon, objectIcon);
    auto *node = new QTreeWidgetItem(connectionNode, QStringList{category});
    node->setIcon(0, icon(categoryIcon));
    node->setData(0, kIconRole, categoryIcon);
    try {
        // Two categories can bypass the schema's query and take the driver's list, each by its own
        // setting.
        const bool direct = (category == "Tables" && app::cfg().GetBool("TableDirect", false)) ||
                            (category == "Procedures" && app::cfg().GetBool("ProcDirect", false));
        if (direct)
            fillDirect(node, objectIcon, category);
        else
            fillByQuery(node, objectIcon, category);
        // The " (" is more than decoration: selectNode() and sqlName() cut the label there to get
        // the group, so "Tables (12)" gives "Tables". The error label below keeps the same form.
        node->setText(0, category + " (" + QString::number(node->childCount()) + ")");
    } catch (const std::exception &e) {
        ++m_center->Error;
        node->setText(0, QString("%1 (Error: %2)").arg(node->text(0), QString::fromUtf8(e.what()).trimmed()));
        // A failed statement may leave the connection unusable: open it afresh.
        const QString name = connectionOf(connectionNode);
        // A failed reconnect is ignored, since the error that matters is already in the label.
        try {
            m_center->PrepareConnection(name);
        } catch (...) {
        }
    }
    return node;
}

// Runs the category's query on the shared TreeQry, which is closed first because an earlier user
// may have left it open. The name column, and the owner column if the schema names one, must be in
// the result; the three identity columns are optional.
void TObjectTree::fillByQuery(QTreeWidgetItem *category, int objectIcon, const QString &categoryName)
{
    db::Query &q = m_center->TreeQry;
    q.close();
    const ColumnInfo info = GetColomnInfo(categoryName);
    q.setSql(connections::PrepareScript(info.sql));
    q.open();
    const int nameIndex = q.fieldIndex(info.name);
    const int ownerIndex = info.owner.isEmpty() ? -1 : q.fieldIndex(info.owner);
    if (nameIndex < 0)
        q.fieldByName(info.name); // throws the missing-field error
    if (!info.owner.isEmpty() && ownerIndex < 0)
        q.fieldByName(info.owner);
    // The index is -1 where the query lacks the column, and the steps below then skip it.
    const int schemaIndex = q.fieldIndex(kSchemaColumn);
    const int bareIndex = q.fieldIndex(kNameColumn);
    const int idIndex = q.fieldIndex(kIdColumn);
    const QIcon objIcon = icon(objectIcon);
    QList<QTreeWidgetItem *> children;
    QString previous;
    bool first = true;
    for (; !q.eof(); q.next()) {
        const QVariantList &row = q.values();
        QString label = db::Query::plainText(row.value(nameIndex));
        if (ownerIndex >= 0)
            label = db::Query::plainText(row.value(ownerIndex)) + "." + label;
        // Equal neighbours are one object only when their identity agrees too.
        QString key = label;
        // Two overloads labelled f with ids 101 and 102 get different keys and stay two nodes;
        // without an id column they would merge. The separator keeps "ab" and "c" apart from "a"
        // and "bc".
        for (int i : {schemaIndex, bareIndex, idIndex})
            if (i >= 0)
                key += QChar(0x1F) + db::Query::plainText(row.value(i));
        // Only neighbours are compared, so repeated rows must come one after another. The flag
        // lets a first row with an empty key through, which would otherwise equal the empty start
        // value.
        if (!first && key == previous)
            continue;
        first = false;
        previous = key;
        auto *child = new QTreeWidgetItem(QStringList{label});
        child->setIcon(0, objIcon);
        child->setData(0, kIconRole, objectIcon);
        // The schema is stored only along with the bare name, as sqlName() looks for the name
        // first and then reads both.
        if (bareIndex >= 0) {
            child->setData(0, NameRole, db::Query::plainText(row.value(bareIndex)));
            if (schemaIndex >= 0)
                child->setData(0, SchemaRole, db::Query::plainText(row.value(schemaIndex)));
        }
        if (idIndex >= 0)
            child->setData(0, IdRole, db::Query::plainText(row.value(idIndex)));
        children << child;
    }
    q.close();
    // Added in one call, which spares the tree an insertion for each row.
    category->addChildren(children);
}

// Lists names from the driver. These nodes carry no name, schema or id roles, so sqlName() and
// viewSource() work from their label.
void TObjectTree::fillDirect(QTreeWidgetItem *category, int objectIcon, const QString &categoryName)
{
    const QStringList names = categoryName == "Tables"
                                  ? m_center->Selected.tables(app::cfg().GetBool("SysTables", false))
                                  : m_center->Selected.procedures();
    const QIcon objIcon = icon(objectIcon);
    QList<QTreeWidgetItem *> children;
    for (const QString &n : names) {
        auto *child = new QTreeWidgetItem(QStringList{n});
        child->setIcon(0, objIcon);
        child->setData(0, kIconRole, objectIcon);
        children << child;
    }
    category->addChildren(children);
}

void TObjectTree::selectNode(QTreeWidgetItem *node)
{
    if (!node || !node->parent())
        return;
    const int image = node->data(0, kIconRole).toInt();
    // The selection context: the group is the parent's label up to " (", else "Fields".
    const QString parentLabel = node->parent()->text(0);
    // "Tables (12)" gives "Tables". A column's parent is an object, whose label normally has no
    // such count, so its group becomes "Fields".
    const qsizetype cut = parentLabel.indexOf(" (");
    app::SetRule(cut >= 0 ? parentLabel.left(cut) : QStringLiteral("Fields"), QString(), node->text(0));

    const bool objectNode = node->parent()->parent() != nullptr;
    if (image == kColumnIcon || image == kKeyColumnIcon)
        m_center->setDescription("Field : " + node->text(0));
    else if (const int kind = kindOfObjectIcon(image); kind && objectNode)
        m_center->setDescription(kindAt(kind).description + node->text(0));
    else
        m_center->setDescription("Group : " + node->text(0));

    // Columns are read on first selection. Once there are children they are not read again until
    // the node itself is rebuilt.
    if ((image == kTableIcon || image == kViewIcon) && objectNode && node->childCount() == 0)
        loadColumns(node);
}

void TObjectTree::loadColumns(QTreeWidgetItem *node)
{
    const int image = node->data(0, kIconRole).toInt();
    qDeleteAll(node->takeChildren());
    try {
        // Comes first, so that the dialect below can be taken from the live connection.
        m_center->ensureConnection(connectionOf(node));
        const db::Dialect dialect = dialectOf(node);
        const QString listName = catalogueName(node, dialect);
        QStringList columns;
        if (image == kTableIcon) {
            // The catalogue is tried for tables only. A failure or an empty answer leads to the
            // select below, which is the only way for views.
            try {
                columns = m_center->Selected.columns(listName);
            } catch (...) {
            }
        }
        // The empty select names the object quoted, so its label never runs as SQL.
        if (columns.isEmpty())
            m_center->GetFieldNames(sqlName(node), columns);
        // Without readable keys the set stays empty, and the columns still appear, just with the
        // plain icon. Names are matched exactly, case included.
        QSet<QString> keys;
        if (image == kTableIcon) {
            try {
                for (const QVariantMap &row : m_center->Selected.primaryKeys(listName))
                    keys.insert(row.value("COLUMN_NAME").toString());
            } catch (...) {
            }
        }
        QList<QTreeWidgetItem *> children;
        for (const QString &c : columns) {
            auto *child = new QTreeWidgetItem(QStringList{c});
            const int ci = keys.contains(c) ? kKeyColumnIcon : kColumnIcon;
            child->setIcon(0, icon(ci));
            child->setData(0, kIconRole, ci);
            children << child;
        }
        node->addChildren(children);
    } catch (...) {
        // Column loading keeps what it has.
    }
}

// Asks the live connection only when it belongs to this node's profile, because Selected may be
// connected to another; otherwise the stored profile decides.
db::Dialect TObjectTree::dialectOf(QTreeWidgetItem *node) const
{
    const QString name = connectionOf(node);
    if (m_center->Selected.connected() && m_center->connectedProfile() == name)
        return db::dialectOfConnection(m_center->Selected);
    return connections::dialectOfProfile(name);
}

// Gives the node's name quoted for use in a statement. A column is quoted alone; an object uses
// its stored schema and name if it has them, and only without them is the label read as a name.
QString TObjectTree::sqlName(QTreeWidgetItem *node) const
{
    const db::Dialect dialect = dialectOf(node);
    const int image = node->data(0, kIconRole).toInt();
    if (image == kColumnIcon || image == kKeyColumnIcon)
        return db::quoteIdent(node->text(0), dialect);
    if (const QVariant bare = node->data(0, NameRole); bare.isValid()) {
        // A trigger's name takes no schema; it lives on its table.
        if (image == kindAt(4).objectIcon)
            return db::quoteIdent(bare.toString(), dialect);
        // With both parts stored, a dot inside a name does no harm: schema s and name a.b could
        // not be told from the label "s.a.b".
        return db::qualifiedName(node->data(0, SchemaRole).toString(), bare.toString(), dialect);
    }
    // Labels are owner.name when the category has an owner column, and schema.name outside the
    // default schema on PostgreSQL; any other label is one name.
    QString group = node->parent() ? node->parent()->text(0) : QString();
    if (const qsizetype cut = group.indexOf(" ("); cut >= 0)
        group.truncate(cut);
    // Decides whether a dot in the label separates two names or belongs to a single one.
    const bool qualified = dialect == db::Dialect::PostgreSQL || !GetColomnInfo(group).owner.isEmpty();
    return db::qualifiedName(node->text(0), dialect, qualified);
}

// Gives the name to pass to the driver's column and key lists. That is an argument, not SQL text,
// so outside PostgreSQL it is not quoted.
QString TObjectTree::catalogueName(QTreeWidgetItem *node, db::Dialect dialect) const
{
    // PostgreSQL's lists read a quoted qualified name exactly; the others take the label.
    if (dialect == db::Dialect::PostgreSQL)
        return sqlName(node);
    // MySQL's label is the name in the connection's database, else "db.name": its lists take both.
    if (dialect == db::Dialect::MySQL)
        return node->text(0);
    if (const QVariant bare = node->data(0, NameRole); bare.isValid())
        return bare.toString();
    return node->text(0);
}

// Tries in turn the object's source, the table action and the template. Connections and categories
// are ignored.
void TObjectTree::doubleClick(QTreeWidgetItem *node)
{
    if (!node || !node->parent() || !node->parent()->parent())
        return;
    const int image = node->data(0, kIconRole).toInt();
    // An object with a source shows it; the template is for objects without one.
    if (!sourceCategory(image).isEmpty() && viewSource(node))
        return;
    if (image == kTableIcon) {
        // 1 opens the table, 2 and above its select statement; the name goes in quoted.
        const int click = app::optionInt("ClkEvent");
        if (click == 1 && m_main)
            m_main->forms().CreateNewTableForm(sqlName(node), connectionOf(node), QString());
        if (click >= 2 && sqlUpdate) {
            ScriptInput in;
            in.table = sqlName(node);
            in.dialect = dialectOf(node);
            sqlUpdate(tableScript(ScriptKind::Select, in), connectionOf(node));
        }
        // Only the setting 0 goes on to the template; with another value a table is finished here,
        // even when no window or hook was there to take it.
        if (click != 0)
            return;
    }
    const QString text = objectTemplate(image, sqlName(node), dialectOf(node));
    if (!text.isEmpty() && sqlUpdate)
        sqlUpdate(text, connectionOf(node));
}

void TObjectTree::newObject()
{
    const int kind = kindOfCategoryIcon(m_center->ObjectIndex);
    // Kinds 1 and 3 to 13 have a create command of their own; the rest, including 0 for an icon
    // that is no category, fall back to a new table.
    const QString command = (kind == 1 || (kind >= 3 && kind <= 13)) ? kindAt(kind).createCommand : "NewTable";
    if (m_main)
        m_main->runCommand(command);
}

void TObjectTree::updateCategory()
{
    const int kind = kindOfCategoryIcon(m_center->ObjectIndex);
    QTreeWidgetItem *node = m_center->tree()->currentItem();
    if (!kind || !node || !node->parent())
        return;
    // The parent is fetched before the node is deleted, since it cannot be asked for afterwards.
    QTreeWidgetItem *connectionNode = node->parent();
    delete node;
    NoPaint suspend(m_center->tree());
    CreateCategoryNode(connectionNode, GetObjName(kind), kind);
}

// Appends a condition with AND, so the category's SQL must already have a WHERE clause and end
// inside it: "... WHERE a = 1" becomes "... WHERE a = 1 AND name = 'x'". The three values go in by
// one arg() call, so a "%2" within the SQL, as in a LIKE pattern, is not taken for a place marker.
QString TObjectTree::sourceQuery(const QString &categorySql, const QString &nameColumn, const QString &name,
                                 db::Dialect dialect)
{
    // The name comes from the catalogue: it is a value, never SQL.
    return QString("%1 AND %2 = %3")
        .arg(categorySql, nameColumn, db::sqlLiteral(name, int(db::FieldType::Memo), dialect));
}

namespace {

QString sourceText(db::Query &q, const QString &column)
{
    const db::Field f = q.fieldByName(column);
    // A source stored as a blob is read as UTF-8 bytes; other types go through the field's own
    // text form.
    const bool binary = f.dataType() == int(db::FieldType::Blob);
    return binary ? QString::fromUtf8(f.asBytes()) : f.asString();
}

} // namespace

// Finds a source by name alone on the connection now selected. viewSourceOfSelection() uses it as
// the last resort, when viewSource() found nothing.
void TObjectTree::ViewObjSource(const QString &column, const QString &name)
{
    try {
        const ColumnInfo info = GetColomnInfo(column);
        db::Query &q = m_center->TreeQry;
        q.close();
        q.setSql(sourceQuery(info.sql, info.name, name, db::dialectOfConnection(m_center->Selected)));
        q.open();
        if (!q.active() || q.eof())
            return;
        const QString text = sourceText(q, info.source);
        q.close();
        if (!text.isEmpty() && sqlUpdate)
            sqlUpdate(text, m_center->GetLastConnection());
    } catch (...) {
        // The source view stays silent on errors.
    }
}

// Maps an object's icon to the category that holds its source query; an empty result means the
// object has no source. The strings are lookup keys for GetColomnInfo(), so their spelling must
// match the schema's.
QString TObjectTree::sourceCategory(int objectIcon)
{
    switch (objectIcon) {
    case 0: return QStringLiteral("Procedures");
    case 69: return QStringLiteral("Functions");
    case 78: return QStringLiteral("Packages");
    case 79: return QStringLiteral("Package bodys");
    case 122: return QStringLiteral("Views");
    case 163: return QStringLiteral("Triggers");
    default: return {};
    }
}

// Returns true only when a source text was really passed on. doubleClick() and
// viewSourceOfSelection() rely on false to try their next way, so errors end as false too.
bool TObjectTree::viewSource(QTreeWidgetItem *node)
{
    // The depth must be tested before the icon: a node without an icon role reads as 0, which is
    // also the number of a procedure.
    if (!node || !node->parent() || !node->parent()->parent())
        return false;
    const QString category = sourceCategory(node->data(0, kIconRole).toInt());
    const ColumnInfo info = GetColomnInfo(category);
    if (category.isEmpty() || info.source.isEmpty() || info.sql.trimmed().isEmpty())
        return false;
    const QString connection = connectionOf(node);
    try {
        m_center->ensureConnection(connection);
        const db::Dialect dialect = dialectOf(node);
        // The identity tells overloads and same-named triggers apart; the label is the fallback.
        const QVariant id = node->data(0, IdRole);
        const QString sql = id.isValid() ? sourceQuery(info.sql, kIdColumn, id.toString(), dialect)
                                         : sourceQuery(info.sql, info.name, node->text(0), dialect);
        db::Query &q = m_center->TreeQry;
        q.close();
        q.setSql(sql);
        q.open();
        if (!q.active() || q.eof()) {
            q.close();
            return false;
        }
        const QString text = sourceText(q, info.source);
        q.close();
        if (text.isEmpty() || !sqlUpdate)
            return false;
        // The query is closed by now, so the receiver may use the shared TreeQry again.
        sqlUpdate(text, connection);
        return true;
    } catch (...) {
        return false; // silent, as the source view always was
    }
}

// The pop-up and the action belong to the main window and are used again for other nodes, so the
// entry is added or removed to suit the schema of the moment.
void TObjectTree::addViewSource(QMenu *menu, QTreeWidgetItem *node)
{
    // Every kind with a source query offers its source, whatever its pop-up lists.
    const QString category = sourceCategory(node->data(0, kIconRole).toInt());
    QAction *view = m_main ? m_main->action("ViewSource") : nullptr;
    if (!menu || !view || category.isEmpty())
        return;
    const bool wanted = !GetColomnInfo(category).source.isEmpty();
    // The mark records that the entry was added here. A menu that lists the action by itself has
    // no mark and keeps it.
    const bool added = menu->property("dabrionAddedViewSource").toBool();
    if (wanted && !menu->actions().contains(view)) {
        menu->setProperty("dabrionAddedViewSource", true);
        menu->addAction(view);
    } else if (!wanted && added) {
        // The schema loaded now has no source for this kind.
        menu->removeAction(view);
        menu->setProperty("dabrionAddedViewSource", false);
    }
}

// Serves the ViewSource command for the current node: first by its identity and own connection,
// then by its label through ViewObjSource().
void TObjectTree::viewSourceOfSelection()
{
    QTreeWidgetItem *node = m_center->tree()->currentItem();
    if (!node)
        return;
    if (viewSource(node))
        return;
    const int image = node->data(0, kIconRole).toInt();
    // A node without a source category, or one at the root, is looked up among the package bodies.
    QString group = node->parent() ? sourceCategory(image) : QString();
    if (group.isEmpty())
        group = "Package bodys";
    ViewObjSource(group, node->text(0));
}

} // namespace schemas
