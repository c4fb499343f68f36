// The constraint wizard's SQLite rebuild scripts run as users run them: through the program's own
// script runner and through the sqlite3 shell, on a table with rows, an index, a trigger, a view and
// a child table whose foreign key cascades. Whatever fails, nothing of either table is lost.

#include "db/connection.h"
#include "db/query.h"
#include "ddl/constraint_statements.h"
#include "editor/script_runner.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ddl;

namespace
{

// Runs generated rebuild scripts against a small seeded SQLite database and compares what it holds
// before and after. Each test takes a snapshot, runs a script built from the table's definition,
// and expects the same snapshot again. Three tests run the script on the fixture's own connection,
// where this observer gathers the errors; the last one hands it to the sqlite3 program and reads
// the result through a reopened connection.
struct Collect : editor::RunObserver {
    QStringList errors, messages;
    void errorAt(const editor::ScriptError &e) override { errors << e.message; }
    void message(const QString &m) override { messages << m; }
};

class SqliteRebuildTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = dir.path() + "/r.db";
        db::Connection::createSqliteFile(file);
        c.open("Provider=SQLite;Data Source=" + file + ";");
        // Two names need quoting, one being a keyword and one holding a blank. The rows feed the
        // failing cases further down: code 'b' occurs twice, qty 5 is below the limit of a later
        // check, and row 3 has a NULL date.
        for (const char *sql : {
                 "CREATE TABLE \"order\" (id INTEGER PRIMARY KEY, \"due date\" TEXT, qty INT "
                 "CONSTRAINT qty_pos CHECK (qty > 0), code TEXT)",
                 "CREATE TABLE pair (a INT, b INT, note TEXT, CONSTRAINT pair_pk PRIMARY KEY (a, b))",
                 "CREATE TABLE line (n INTEGER PRIMARY KEY, order_id INT REFERENCES \"order\"(id) ON DELETE "
                 "CASCADE)",
                 "CREATE INDEX order_due ON \"order\" (\"due date\")",
                 "CREATE TABLE log (what TEXT)",
                 "CREATE TRIGGER order_ins AFTER INSERT ON \"order\" BEGIN INSERT INTO log VALUES ('ins'); END",
                 "CREATE VIEW open_orders AS SELECT id, qty FROM \"order\" WHERE qty > 1",
                 "INSERT INTO \"order\" VALUES (1, '2024-01-01', 5, 'a'), (2, '2024-02-01', 7, 'b'), "
                 "(3, NULL, 9, 'b')",
                 "INSERT INTO pair VALUES (1, 1, 'x'), (1, 2, 'y')",
                 "INSERT INTO line VALUES (10, 1), (11, 2), (12, 3)",
             })
            c.execute(QString::fromLatin1(sql));
        c.execute("PRAGMA foreign_keys = ON");
    }

    QString value(const QString &sql)
    {
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.eof() ? QString() : q.field(0).asString();
    }

    QString script(bool create, ConstraintKind kind, const QString &table, const QString &field,
                   const QString &name, const QString &check = {}, const QString &refTable = {},
                   const QString &refField = {})
    {
        // Filled by position: the reference pair stands before the check here, though the
        // parameters have it after. The definition is read anew at each call.
        const ConstraintInput in{create, kind, table, field, refTable, refField, check, name};
        return sqliteConstraintScript(in, readSqliteTable(c, table));
    }

    // The script as the editor runs it; the errors it told.
    QStringList runHere(const QString &text)
    {
        editor::ScriptRunner runner(c);
        runner.dialect = editor::ScriptRunner::dialectOf(c);
        Collect seen;
        runner.RunSQL(text, seen);
        return seen.errors;
    }

    // What the database holds of both tables and everything that hangs on them.
    QString snapshot()
    {
        // Joining with || gives NULL as soon as one part is NULL, and group_concat skips NULLs:
        // without ifnull, row 3 with its missing date would vanish from the text. The inner ORDER
        // BY keeps the text the same if a rebuild stores the rows in another order. Names starting
        // with sqlite_ are left out because SQLite makes such indexes itself for keys, and these
        // come and go with the constraints.
        return value("SELECT group_concat(id || '|' || ifnull(\"due date\", '-') || '|' || qty || '|' || code, ';') "
                     "FROM (SELECT * FROM \"order\" ORDER BY id)") +
               " / " + value("SELECT group_concat(n || ':' || order_id, ';') FROM (SELECT * FROM line ORDER BY n)") +
               " / " + value("SELECT group_concat(a || b || note) FROM pair") + " / " +
               value("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type IN "
                     "('index', 'trigger', 'view') AND name NOT LIKE 'sqlite_%' ORDER BY name)") +
               " / " + value("SELECT count(*) FROM open_orders");
    }

    // Adds row 99 and deletes it again, so "order" ends as it was and the next snapshot still
    // matches. The log table keeps its entry, which is why its count is compared with the one
    // before and not with a fixed number.
    void expectUsable()
    {
        EXPECT_FALSE(c.inTransaction()) << "a transaction was left open";
        EXPECT_EQ(value("PRAGMA foreign_keys"), "1") << "foreign keys were left off";
        // The trigger still fires on the rebuilt table.
        const QString before = value("SELECT count(*) FROM log");
        c.execute("INSERT INTO \"order\" (id, \"due date\", qty, code) VALUES (99, NULL, 1, 'z')");
        EXPECT_EQ(value("SELECT count(*) FROM log").toInt(), before.toInt() + 1);
        c.execute("DELETE FROM \"order\" WHERE id = 99");
    }

    QTemporaryDir dir;
    QString file;
    db::Connection c;
};

} // namespace

TEST_F(SqliteRebuildTest, EveryKindKeepsRowsIndexesTriggersAndViews)
{
    const QString kept = snapshot();
    // Spelled out once in full, so that the comparisons below cannot pass on two empty texts.
    ASSERT_EQ(kept, "1|2024-01-01|5|a;2|2024-02-01|7|b;3|-|9|b / 10:1;11:2;12:3 / 11x,12y / "
                    "open_orders,order_due,order_ins / 3");
    struct Case {
        const char *what;
        bool create;
        ConstraintKind kind;
        QString table, field, name, check, refTable, refField;
        const char *refusedSql; // a statement the new constraint refuses; empty when none
    };
    // The cases run in order on the same database and build on each other: PK_pair must exist
    // before it can be dropped by name. Its key on b alone holds because the rows of pair have b 1
    // and 2, while a is 1 in both.
    const Case cases[] = {
        {"a new primary key replaces the column's", true, ConstraintKind::Primary, "\"order\"", "id", "PK_order",
         {}, {}, {}, "INSERT INTO \"order\" VALUES (1, NULL, 5, 'q')"},
        {"a new primary key replaces a named table key", true, ConstraintKind::Primary, "pair", "b", "PK_pair", {},
         {}, {}, ""},
        {"a check next to a named column check", true, ConstraintKind::Check, "\"order\"", "", "CHK_code", "code <> ''",
         {}, {}, "INSERT INTO \"order\" VALUES (50, NULL, 5, '')"},
        {"the named column check dropped", false, ConstraintKind::Check, "\"order\"", "", "qty_pos", {}, {}, {}, ""},
        {"a foreign key the rows keep", true, ConstraintKind::Foreign, "line", "order_id",
         "FK_line_order", {}, "\"order\"", "id", "INSERT INTO line VALUES (20, 77)"},
        {"the primary key dropped by its name", false, ConstraintKind::Primary, "pair", "", "PK_pair", {}, {}, {},
         ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QString text = script(k.create, k.kind, k.table, k.field, k.name, k.check, k.refTable, k.refField);
        EXPECT_EQ(runHere(text), QStringList());
        EXPECT_EQ(snapshot(), kept);
        expectUsable();
        if (*k.refusedSql) {
            EXPECT_THROW(c.execute(QString::fromLatin1(k.refusedSql)), db::Error);
        }
    }
    // One primary key each, never two.
    EXPECT_EQ(value("SELECT count(*) FROM pragma_table_info('order') WHERE pk > 0"), "1");
    EXPECT_EQ(value("SELECT count(*) FROM pragma_table_info('pair') WHERE pk > 0"), "0");
    EXPECT_EQ(value("SELECT sql LIKE '%qty_pos%' FROM sqlite_master WHERE name = 'order'"), "0");
}

TEST_F(SqliteRebuildTest, AFailingRebuildChangesNothing)
{
    const QString kept = snapshot();
    const QString schema = value("SELECT group_concat(sql, ';') FROM sqlite_master");
    struct Case {
        const char *what;
        ConstraintKind kind;
        QString table, field, check, refTable, refField;
    };
    // Why each one fails: code 'b' stands in rows 2 and 3; row 1 has qty 5, which is not above 6;
    // qty 5, 7 and 9 would have to be line numbers, but line has 10, 11 and 12.
    const Case cases[] = {
        {"a key over duplicate values", ConstraintKind::Primary, "\"order\"", "code", {}, {}, {}},
        {"a check the rows break", ConstraintKind::Check, "\"order\"", "", "qty > 6", {}, {}},
        {"a foreign key the rows break", ConstraintKind::Foreign, "\"order\"", "qty", {}, "line", "n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const QString text = script(true, k.kind, k.table, k.field, "C_new", k.check, k.refTable, k.refField);
        const QStringList errors = runHere(text);
        EXPECT_FALSE(errors.isEmpty());
        EXPECT_EQ(snapshot(), kept);
        // The text of the whole schema, so a work table left behind or an index not put back would
        // show too.
        EXPECT_EQ(value("SELECT group_concat(sql, ';') FROM sqlite_master"), schema);
        EXPECT_FALSE(c.inTransaction());
    }
}

TEST_F(SqliteRebuildTest, RowsLeftOutByAConflictClauseRollTheRebuildBack)
{
    // The definition as read, with a clause that would quietly drop the two 'b' rows but one.
    SqliteTable t = readSqliteTable(c, "\"order\"");
    // The last bracket closes the column list, so the clause lands inside the definition. Only
    // this copy is changed, not the database. With codes a, b, b the rebuilt table would take two
    // rows of three and raise no SQL error, so the script has to notice the missing row itself.
    t.sql.insert(t.sql.lastIndexOf(u')'), ", UNIQUE (code) ON CONFLICT IGNORE");
    const ConstraintInput in{true, ConstraintKind::Check, "\"order\"", "", "", "", "qty > 0", "CHK_q"};
    const QString kept = snapshot();
    const QStringList errors = runHere(sqliteConstraintScript(in, t));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains("does not hold every row")) << errors.first().toStdString();
    EXPECT_EQ(snapshot(), kept);
    EXPECT_FALSE(c.inTransaction());
}

TEST_F(SqliteRebuildTest, TheSqliteShellStopsAtTheFirstErrorToo)
{
    const QString kept = snapshot();
    c.close();
    for (bool good : {false, true}) {
        SCOPED_TRACE(good ? "a rebuild that goes through" : "a rebuild that fails");
        c.open("Provider=SQLite;Data Source=" + file + ";");
        const QString text = script(true, ConstraintKind::Primary, "\"order\"", good ? "id" : "code", "PK_o");
        c.close();
        QProcess shell;
        // The shell gets no option to stop on errors and would go on by default, so the stop and
        // the exit code must come from the script's own text.
        shell.start("sqlite3", {file});
        shell.write(text.toUtf8());
        shell.closeWriteChannel();
        ASSERT_TRUE(shell.waitForFinished(30000));
        EXPECT_EQ(shell.exitCode() == 0, good) << shell.readAllStandardError().toStdString();
        c.open("Provider=SQLite;Data Source=" + file + ";");
        c.execute("PRAGMA foreign_keys = ON");
        EXPECT_EQ(snapshot(), kept);
        c.close();
    }
}
