/*
 * Wires the main window's table commands to the object tree: opening a viewer on the current table
 * and generating statements for it. Handlers that need a table work it out when they are
 * triggered, through treeTable, so the node current at that moment counts. Select and delete
 * statements, and any statement without a table, are built at once. Insert and update first read
 * the column names and the key on a connection of their own, in a detached job, and only then hand
 * the text to the window.
 */
#include "editor/ui/table_viewer_commands.h"

#include "app/current_object.h"
#include "app/detached.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/ui/connect_center.h"
#include "db/connection.h"
#include "db/query.h"
#include "editor/table_source.h"
#include "schemas/own_connection_job.h"
#include "schemas/table_scripts.h"
#include "schemas/ui/object_tree.h"

#include <QTreeWidget>

namespace editor {

namespace {

struct TreeTable {
    QString sql;
    db::Dialect dialect = db::Dialect::Generic;
};

// The table (or view) of the tree's current node as SQL; the selection context when there is none.
TreeTable treeTable(connections::TConnectCenter *center)
{
    TreeTable t;
    const QString profile = center ? center->GetLastConnection() : QString();
    t.dialect = connections::dialectOfProfile(profile);
    auto *tree = center ? center->findChild<schemas::TObjectTree *>() : nullptr;
    QTreeWidgetItem *node = center ? center->tree()->currentItem() : nullptr;
    // Only a node at least three levels deep is asked for its table. A top-level node or its
    // direct child falls back to the name kept under "Tables", with the dialect of the last used
    // profile.
    if (tree && node && node->parent() && node->parent()->parent()) {
        t.dialect = tree->dialectOf(node);
        t.sql = tree->sqlName(node);
    } else {
        t.sql = schemas::tableSqlOfLabel(app::GetName("Tables"), t.dialect);
    }
    return t;
}

} // namespace

void installTableViewerCommands(app::TAForm &window, connections::TConnectCenter *center)
{
    app::TAForm *w = &window;
    auto lastConnection = [center] { return center ? center->GetLastConnection() : QString(); };
    window.setHandler("Newtableform", [w, lastConnection] {
        w->forms().CreateNewTableForm(QString(), lastConnection(), QString());
    });
    // The node the pop-up was opened on, table or view alike.
    auto show = [w, center, lastConnection] {
        const TreeTable t = treeTable(center);
        if (!t.sql.isEmpty())
            w->forms().CreateNewTableForm(t.sql, lastConnection(), QString());
    };
    window.setHandler("Showtable", show);
    window.setHandler("OpenView", show);
    const std::pair<const char *, schemas::ScriptKind> generators[] = {
        {"GenSelect", schemas::ScriptKind::Select},
        {"GenInsert", schemas::ScriptKind::Insert},
        {"GenUpdate", schemas::ScriptKind::Update},
        {"GenDelete", schemas::ScriptKind::Delete},
    };
    // Before C++20 a lambda cannot portably capture a structured binding by name, hence the copy
    // kind = kind.
    for (const auto &[name, kind] : generators)
        window.setHandler(name, [w, center, lastConnection, kind = kind] {
            const TreeTable t = treeTable(center);
            schemas::ScriptInput in;
            in.table = t.sql;
            in.dialect = t.dialect;
            const QString profile = lastConnection();
            if (kind == schemas::ScriptKind::Select || kind == schemas::ScriptKind::Delete || t.sql.isEmpty()) {
                w->SQLUpdate(schemas::tableScript(kind, in), profile);
                return;
            }
            // Insert and update name the table's columns: read from the catalogue, off the window.
            const QString cs = schemas::OwnConnectionJob::connectionStringOf(profile);
            w->SetStatus(QObject::tr("Reading the columns of %1 …").arg(t.sql));
            app::runDetached(w, [w, cs, in, kind, profile]() -> std::function<void()> {
                schemas::ScriptInput filled = in;
                QString error;
                try {
                    db::Connection c;
                    c.open(cs);
                    db::Query q(c);
                    q.setParamCheck(false);
                    // The condition is false for every row, so the query yields the column names
                    // and no data, whatever the table's size.
                    q.setSql("select * from " + in.table + " where 1=0");
                    q.open();
                    for (int i = 0; i < q.fieldCount(); ++i)
                        filled.fields << q.field(i).name();
                    q.close();
                    const TableKey key = findTableKey(c, in.table, in.dialect);
                    // Key names become positions in fields: with the fields id, name, city and the
                    // key id, keyColumns holds 0. A key column not found among the fields is left
                    // out.
                    for (const QString &k : key.columns)
                        if (const int i = int(filled.fields.indexOf(k)); i >= 0)
                            filled.keyColumns << i;
                } catch (const std::exception &e) {
                    error = QString::fromUtf8(e.what());
                }
                // The job hands back a function for everything that touches the window. A failure
                // travels as text in error, and an empty text means the columns were read.
                return [w, filled, kind, profile, error] {
                    w->SetStatus(QString());
                    if (!error.isEmpty())
                        w->ShowErrorMsg(error, QStringLiteral("EDatabaseError"));
                    else
                        w->SQLUpdate(schemas::tableScript(kind, filled), profile);
                };
            });
        });
}

} // namespace editor
