// The tree's reading entries on a scratch SQLite database, clicked in the nodes' pop-ups: the
// record count reaches the status line and the node's hint and can be stopped, SQLite says it has
// no users, and "Select" opens the user-defined object's select with its name quoted.

#include "app/current_object.h"
#include "node_commands_support.h"
#include "schemas/tree_schema.h"

using schemas::TreeNodeCommands;

namespace {

// Each string runs as one statement, in this order, since a table must exist before its insert.
// The names hold a semicolon with a whole drop statement, a space with capitals, a keyword and an
// apostrophe, so a command that put one unquoted into its SQL would fail or drop victim. The tests
// below expect the row counts 3, 2, 1 and 0 that come from these inserts; change both together.
const char *const kFixture[] = {
    "create table victim(x int)",
    "create table \"t; drop table victim; select 1\"(x int)",
    "insert into \"t; drop table victim; select 1\" values (1), (2), (3)",
    "create table \"Mixed Case\"(\"Key Col\" int primary key, \"Other\" text)",
    "insert into \"Mixed Case\" values (1, 'a'), (2, 'b')",
    "create table \"order\"(\"select\" int)",
    "insert into \"order\" values (7)",
    "create table \"it's\"(x int)",
    "create table gone(x int)",
    // Never ends: only a cancel stops counting it.
    "create view endless as with recursive r(i) as (select 1 union all select i + 1 from r) select i from r",
};

} // namespace

// The scratch connection is the test's own way into the file that the saved connections also name.
// It builds the tables, changes them behind the tree's back and looks afterwards at what the
// commands left.
class SqliteNodeCommandsTest : public NodeCommandsTest
{
protected:
    void SetUp() override
    {
        NodeCommandsTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("scratch.sqlite"));
        scratch.open("Provider=SQLite;Data Source=" + file + ";");
        for (const char *sql : kFixture)
            scratch.execute(sql);
    }
    void TearDown() override
    {
        // Closes in the reverse order of SetUp, so this class's connection is gone before the
        // base's tear-down runs.
        scratch.close();
        NodeCommandsTest::TearDown();
    }
    // A schema whose "User defined" lists the tables and whose "Users" lists one made-up user.
    void writeCustomSchema()
    {
        schemas::TreeSchema s;
        // The fields are the open flag, the owner column, the name column, the source column and
        // the query. The name column must match the alias in the query. The order by sits in the
        // inner select because the text has to end in a where clause.
        s.kinds[1] = {true, "", "TABLE_NAME", "",
                      "select * from (select name as TABLE_NAME from sqlite_master where type = 'table' "
                      "order by name) where 1=1"};
        s.kinds[7] = {true, "", "USER_NAME", "", "select * from (select 'nobody' as USER_NAME) where 1=1"};
        s.kinds[13] = {true, "", "OBJECT", "",
                       "select * from (select name as OBJECT from sqlite_master where type = 'table' "
                       "order by name) where 1=1"};
        schemas::writeSchema("Custom", s);
    }
    // Returns the first column of each row as text, in the query's order, and an empty list for no
    // rows. A two-column table such as "Mixed Case" therefore gives just its keys, "1" and "2".
    QStringList rowsOf(const QString &sql)
    {
        QStringList out;
        db::Query q(scratch);
        q.setSql(sql);
        q.open();
        for (; !q.eof(); q.next())
            out << q.field(0).asString();
        return out;
    }
    // False once the drop statement inside a table's name has run as SQL.
    bool victimExists() { return rowsOf("select name from sqlite_master where name = 'victim'").size() == 1; }

    QString file;
    db::Connection scratch;
};

TEST_F(SqliteNodeCommandsTest, CountReachesTheStatusLineAndTheNodesHint)
{
    saveSqlite("Lite", file);
    QTreeWidgetItem *conn = open("Lite");
    ASSERT_TRUE(conn);
    struct Case {
        const char *label;
        int rows;
    };
    // The empty table is here to show that a count of zero is reported like the others.
    for (const Case &c : {Case{"t; drop table victim; select 1", 3}, Case{"Mixed Case", 2}, Case{"order", 1},
                          Case{"it's", 0}}) {
        SCOPED_TRACE(c.label);
        QTreeWidgetItem *node = object(conn, "Tables", c.label);
        ASSERT_TRUE(node);
        ASSERT_TRUE(clickEntry(node, "CalcCount"));
        // The count goes on after the click returns, so the status line and the hint may be read
        // only once it has ended.
        ASSERT_TRUE(countEnded());
        EXPECT_EQ(main->statusText(), QString("%1 : Record count %2").arg(c.label).arg(c.rows));
        EXPECT_EQ(node->toolTip(0), QString("Record count %1").arg(c.rows));
    }
    EXPECT_TRUE(victimExists());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(SqliteNodeCommandsTest, CountTellsTheDatabasesWordsWhenItFails)
{
    saveSqlite("Lite", file);
    QTreeWidgetItem *conn = open("Lite");
    QTreeWidgetItem *node = object(conn, "Tables", "gone");
    ASSERT_TRUE(node);
    // The node is looked up first and the table dropped afterwards, so the tree still shows a
    // table the database no longer has, and the count itself has to fail.
    scratch.execute("drop table gone");
    ASSERT_TRUE(clickEntry(node, "CalcCount"));
    ASSERT_TRUE(countEnded());
    // Must stop the test on failure, because the next line reads the first message.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("no such table: gone")) << shown[0].toStdString();
    EXPECT_TRUE(main->statusText().contains("no such table: gone"));
    EXPECT_TRUE(node->toolTip(0).isEmpty());
}

TEST_F(SqliteNodeCommandsTest, EscStopsACountThatNeverEndsAndTheWindowStaysLive)
{
    saveSqlite("Lite", file);
    QTreeWidgetItem *conn = open("Lite");
    QTreeWidgetItem *node = object(conn, "Views", "endless");
    ASSERT_TRUE(node);
    // The command is run without a pop-up here and acts on the selected node, so the selection has
    // to come first.
    select(node);
    main->runCommand("CalcCount");
    ASSERT_TRUE(commands->counting());
    EXPECT_EQ(main->statusText(), "Counting the records of endless …");
    // The window answers while the count runs: its progress window shows after a moment.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return commands->countProgress() && commands->countProgress()->isVisible(); }, 10000));
    QTest::keyClick(commands->countProgress(), Qt::Key_Escape);
    // Nothing is waited for between the key and these checks: the cancel takes effect for the
    // window at once, while the worker may still be finishing.
    EXPECT_FALSE(commands->counting());
    EXPECT_EQ(commands->countProgress(), nullptr);
    EXPECT_EQ(main->statusText(), "Counting the records of endless was cancelled.");
    // The database stopped the statement: the worker ends.
    EXPECT_TRUE(app::waitForDetached(10000));
    // A cancelled count leaves no hint and, unlike a failed one, no message.
    EXPECT_TRUE(node->toolTip(0).isEmpty());
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();

    // A count started afterwards still answers.
    QTreeWidgetItem *order = object(conn, "Tables", "order");
    ASSERT_TRUE(clickEntry(order, "CalcCount"));
    ASSERT_TRUE(countEnded());
    EXPECT_EQ(order->toolTip(0), "Record count 1");
}

TEST_F(SqliteNodeCommandsTest, SqliteHasNoUsersAndTheFilterIsTheNodesOwnSchemas)
{
    writeCustomSchema();
    saveSqlite("Lite", file, "Custom.scm");
    QTreeWidgetItem *conn = open("Lite");
    QTreeWidgetItem *user = object(conn, "Users", "nobody");
    ASSERT_TRUE(user);

    // The pop-up offers no list of users on SQLite; run anyway, the command says why.
    QMenu *menu = popUp(user);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "UserMenu");
    EXPECT_FALSE(entry(menu, "UsersList")->isEnabled());
    EXPECT_TRUE(entry(menu, "ShowSQLFilter")->isEnabled());
    menu->hide();
    // With the pop-up closed the action is enabled again for runCommand, so the refusal below
    // comes from the command and not from a disabled entry.
    EXPECT_TRUE(main->action("UsersList")->isEnabled());
    main->runCommand("UsersList");
    EXPECT_EQ(shown, QStringList{"\"Users list\" is not available for SQLite databases."});
    EXPECT_TRUE(main->logger().LastError.endsWith("(ENotAvailable)"));
    EXPECT_EQ(commands->usersForm("Lite"), nullptr);

    // The filter is the query of this connection's schema, even after another schema loaded.
    saveSqlite("Plain", file);
    open("Plain");
    // Opening "Plain" has replaced the shared settings with a schema that has no users query. The
    // filter expected next can then come only from the schema of the node's own connection.
    ASSERT_TRUE(app::cfg().GetString("Users_sql", {}).isEmpty());
    ASSERT_TRUE(clickEntry(user, "ShowSQLFilter"));
    EXPECT_EQ(activeText(), "select * from (select 'nobody' as USER_NAME) where 1=1");
    EXPECT_EQ(activeConnection(), "Lite");
    EXPECT_EQ(rowsOf(activeText()), QStringList{"nobody"});

    // A schema without a users query says so and opens nothing.
    shown.clear();
    const int before = editors();
    // Any node of the connection will do for this command; a table is selected because "Plain" has
    // no user to click.
    select(object(open("Plain"), "Tables", "order"));
    main->runCommand("ShowSQLFilter");
    EXPECT_EQ(editors(), before);
    EXPECT_EQ(shown, QStringList{"The tree schema SQLITE.scm has no query for \"Users\"."});
}

TEST_F(SqliteNodeCommandsTest, SelectOpensTheUserDefinedObjectQuoted)
{
    writeCustomSchema();
    saveSqlite("Lite", file, "Custom.scm");
    QTreeWidgetItem *conn = open("Lite");
    struct Case {
        const char *label, *text;
        QStringList rows;
    };
    // Each case gives the label in the tree, the exact text expected in the editor and the first
    // column of the rows that text returns. The text is run as well as compared, which proves the
    // quoting names the right table.
    const Case cases[] = {
        {"Mixed Case", "select * from \"Mixed Case\"", {"1", "2"}},
        {"order", "select * from \"order\"", {"7"}},
        {"t; drop table victim; select 1",
         "select * from \"t; drop table victim; select 1\"",
         {"1", "2", "3"}},
        {"it's", "select * from \"it's\"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTreeWidgetItem *node = object(conn, "User defined", c.label);
        ASSERT_TRUE(node);
        const int before = editors();
        ASSERT_TRUE(clickEntry(node, "SelectUserDefined"));
        EXPECT_EQ(editors(), before + 1);
        EXPECT_EQ(activeText(), c.text);
        EXPECT_EQ(activeConnection(), "Lite");
        // The current object keeps the bare label; the quotes belong to the SQL text alone.
        EXPECT_EQ(app::GetName("User defined"), c.label);
        EXPECT_EQ(rowsOf(activeText()), c.rows);
    }
    EXPECT_TRUE(victimExists());

    // With Shift held the select joins the editor in front.
    const int before = editors();
    // The editor in front is the one left by the last case, "it's", so its select comes first and
    // the new one follows after a line break. Reordering the cases changes the text expected here.
    ASSERT_TRUE(clickEntry(object(conn, "User defined", "order"), "SelectUserDefined", Qt::ShiftModifier));
    EXPECT_EQ(editors(), before);
    EXPECT_EQ(activeText(), "select * from \"it's\"\r\nselect * from \"order\"");
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}
