// The tree's reading entries on the PostgreSQL and MariaDB test servers: the users in a grid per
// database, the users query of the node's schema, counts under hostile names, a count stopped
// with a click while the server waits on a lock, and selects quoted for each database.

#include "node_commands_support.h"
#include "schemas/tree_schema.h"

namespace {

// Run in this order on every SetUp. Roles belong to the whole server and not to a schema, so they
// are dropped on their own. The row counts are what the count test expects: 5 for the hostile
// name, 2 for "Mixed Case" and none for "order".
const char *const kPgFixture[] = {
    "set client_min_messages = warning",
    "drop schema if exists c2_a cascade",
    "drop role if exists \"c2 Login User\"",
    "drop role if exists c2_group",
    "create schema c2_a",
    "create table c2_a.c2_victim(x int)",
    "create table c2_a.\"t; drop table c2_a.c2_victim; select 1\"(x int)",
    "insert into c2_a.\"t; drop table c2_a.c2_victim; select 1\" select generate_series(1, 5)",
    "create table c2_a.\"Mixed Case\"(\"Key Col\" int primary key)",
    "insert into c2_a.\"Mixed Case\" values (1), (2)",
    "create table c2_a.\"order\"(x int)",
    "create table c2_a.gone(x int)",
    "create role c2_group nologin",
    "create role \"c2 Login User\" login",
    "grant c2_group to \"c2 Login User\"",
};

} // namespace

// Keeps a session of its own beside the one the tree opens, so a test can prepare objects, hold
// locks and check results independently.
class PgNodeCommandsTest : public NodeCommandsTest
{
protected:
    void SetUp() override
    {
        NodeCommandsTest::SetUp();
        // Not an error here: each test begins with REQUIRE_SERVER, which decides what a missing
        // server means. Until then admin stays unconnected.
        if (!testenv::pgServer().available())
            return;
        admin.open(pgConnectionString());
        for (const char *sql : kPgFixture)
            admin.execute(sql);
    }
    void TearDown() override
    {
        if (admin.connected()) {
            // A test that stopped early may leave its transaction open. After an error PostgreSQL
            // refuses everything but its end, so the rollback must come before the drops; it also
            // gives up the table lock.
            if (admin.inTransaction())
                admin.execute("rollback");
            admin.execute("drop schema if exists c2_a cascade");
            admin.execute("drop role if exists \"c2 Login User\"");
            admin.execute("drop role if exists c2_group");
        }
        NodeCommandsTest::TearDown();
    }
    // The profile is always named PG, so calling it again with another schema file opens the same
    // connection under that schema.
    QTreeWidgetItem *openPg(const QString &schema = "POSTGRESQL.scm")
    {
        const auto pg = testenv::pgServer();
        connections::SaveProfile("PG", pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database, schema,
                                 0, "PostgreSQL (PostgreSQL)", pg.password);
        center->RefreshRoots();
        return open("PG");
    }
    // Gives the first column of each row as text and reads through admin, so it also sees what
    // admin has not committed yet.
    QStringList rowsOf(const QString &sql)
    {
        QStringList out;
        db::Query q(admin);
        q.setSql(sql);
        q.open();
        for (; !q.eof(); q.next())
            out << q.field(0).asString();
        return out;
    }
    // Counts running on the server, seen from a session outside admin's transaction (a transaction
    // keeps one snapshot of the activity view).
    int runningCounts()
    {
        // Opened on first use and then kept, as the waits below call this again and again.
        if (!watch.connected())
            watch.open(pgConnectionString());
        db::Query q(watch);
        // The search text contains c2_a itself, so without the pid condition this query would
        // count itself. A statement waiting on a lock still has the state active. The match is
        // case-sensitive and relies on the count being sent in lower case.
        q.setSql("select count(*) from pg_stat_activity where state = 'active' and pid <> pg_backend_pid() "
                 "and query like 'select count(*) from %c2_a%'");
        q.open();
        return q.field(0).asString().toInt();
    }

    db::Connection admin;
    db::Connection watch;
};

TEST_F(PgNodeCommandsTest, UsersListShowsTheLoginRolesInAGrid)
{
    REQUIRE_SERVER(testenv::pgServer().available(), "PostgreSQL");
    QTreeWidgetItem *conn = openPg();
    QTreeWidgetItem *user = object(conn, "Users", "c2 Login User");
    ASSERT_TRUE(user);
    ASSERT_TRUE(clickEntry(user, "UsersList"));
    schemas::TUsersListForm *form = usersWindow("PG");
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowTitle(), "Users list - PG");
    QTableWidget *grid = form->grid();
    EXPECT_EQ(headers(grid),
              (QStringList{"User", "Superuser", "Create role", "Create database", "Replication", "Bypass RLS",
                           "Connection limit", "Valid until", "Member of"}));
    // Column and grid share their order, so a position in this list is also the row number in the
    // grid.
    const QStringList users = column(grid, 0);
    EXPECT_TRUE(users.contains("c2 Login User"));
    EXPECT_TRUE(users.contains(testenv::pgServer().user));
    EXPECT_FALSE(users.contains("c2_group")); // a role that cannot log in is no user
    const int row = int(users.indexOf("c2 Login User"));
    // Column 8 is "Member of": the group does not appear as a user but does appear as the
    // membership of one.
    EXPECT_EQ(grid->item(row, 8)->text(), "c2_group");
    EXPECT_EQ(grid->item(row, 1)->text(), "False");
    // The number shown must agree with the rows in the grid, whatever other login roles the server
    // has.
    EXPECT_EQ(form->infoText(), QString("%1 user(s)").arg(users.size()));

    // "Update" reads again: a user made meanwhile shows.
    admin.execute("create role c2_later login");
    QPushButton *update = nullptr;
    for (QPushButton *b : form->findChildren<QPushButton *>())
        if (b->text() == "Update")
            update = b;
    ASSERT_TRUE(update);
    QTest::mouseClick(update, Qt::LeftButton);
    // Looked up again after the click, so the check reads the window that is registered for PG now
    // and not an old pointer.
    form = usersWindow("PG");
    ASSERT_TRUE(form);
    EXPECT_TRUE(column(form->grid(), 0).contains("c2_later"));
    admin.execute("drop role c2_later");

    // Esc closes the window; the next list opens a new one.
    QTest::keyClick(form, Qt::Key_Escape);
    // The form may go only after the event loop has run, so the test waits for the lookup to give
    // null. The pointer form must not be used after this.
    EXPECT_TRUE(QTest::qWaitFor([this] { return commands->usersForm("PG") == nullptr; }, 5000));
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(PgNodeCommandsTest, ShowSqlFilterOpensTheUsersQueryOfTheNodesSchema)
{
    REQUIRE_SERVER(testenv::pgServer().available(), "PostgreSQL");
    QTreeWidgetItem *conn = openPg();
    QTreeWidgetItem *user = object(conn, "Users", "c2 Login User");
    ASSERT_TRUE(user);
    schemas::TreeSchema pgSchema;
    // Read straight from the file, so the expected text does not pass through the tree or its
    // settings.
    ASSERT_TRUE(schemas::readSchema("POSTGRESQL.scm", pgSchema));
    // Another connection's schema is in the settings now.
    saveSqlite("Lite", testenv::sqliteFile(dir.filePath("other.sqlite")));
    // Opening the SQLite connection last makes it the trap: a command that took the latest schema
    // instead of the node's own would show the wrong query.
    open("Lite");
    ASSERT_TRUE(clickEntry(user, "ShowSQLFilter"));
    // Index 7 is kind 8, the users.
    EXPECT_EQ(activeText(), pgSchema.kinds[7].sql);
    EXPECT_EQ(activeConnection(), "PG");
    // What it shows runs, and lists the node's users.
    EXPECT_TRUE(rowsOf(activeText()).contains("c2 Login User"));
}

TEST_F(PgNodeCommandsTest, CountsHostileNamesAndAClickStopsACountWaitingOnALock)
{
    REQUIRE_SERVER(testenv::pgServer().available(), "PostgreSQL");
    QTreeWidgetItem *conn = openPg();
    struct Case {
        const char *label;
        int rows;
    };
    // The labels are what the tree shows, schema and name joined without quotes. The command must
    // split and quote them itself.
    for (const Case &c : {Case{"c2_a.t; drop table c2_a.c2_victim; select 1", 5}, Case{"c2_a.Mixed Case", 2},
                          Case{"c2_a.order", 0}}) {
        SCOPED_TRACE(c.label);
        QTreeWidgetItem *node = object(conn, "Tables", c.label);
        ASSERT_TRUE(node);
        ASSERT_TRUE(clickEntry(node, "CalcCount"));
        // The count does not end within the click, so its result is checked only after this wait.
        ASSERT_TRUE(countEnded());
        EXPECT_EQ(node->toolTip(0), QString("Record count %1").arg(c.rows));
        EXPECT_EQ(main->statusText(), QString("%1 : Record count %2").arg(c.label).arg(c.rows));
    }
    // If the first label had been run as SQL, its drop would have removed c2_victim and this would
    // give 0.
    EXPECT_EQ(rowsOf("select count(*) from pg_tables where tablename = 'c2_victim'"), QStringList{"1"});

    // Another session holds the table: the count waits until the user stops it.
    admin.execute("begin");
    // Access exclusive is the one table lock that blocks even a plain select, so the count cannot
    // finish until the rollback below.
    admin.execute("lock table c2_a.\"Mixed Case\" in access exclusive mode");
    QTreeWidgetItem *locked = object(conn, "Tables", "c2_a.Mixed Case");
    ASSERT_TRUE(clickEntry(locked, "CalcCount"));
    // The progress window may not exist yet, so the pointer is tested before it is asked whether
    // it is visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return commands->countProgress() && commands->countProgress()->isVisible(); }, 10000));
    // The click must wait until the server really runs the count. Otherwise the later check for 0
    // could pass although nothing had been stopped.
    ASSERT_TRUE(QTest::qWaitFor([this] { return runningCounts() == 1; }, 10000));
    QPushButton *cancel = commands->countProgress()->findChild<QPushButton *>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Checked without a wait: for the user the count is over at the click, whatever the server
    // still has to do.
    EXPECT_FALSE(commands->counting());
    EXPECT_EQ(main->statusText(), "Counting the records of c2_a.Mixed Case was cancelled.");
    // The server stopped the statement, not only the window its wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return runningCounts() == 0; }, 10000));
    // The background work must have ended before the lock is given up, or a late result could
    // still come in.
    EXPECT_TRUE(app::waitForDetached(10000));
    admin.execute("rollback");
    EXPECT_EQ(locked->toolTip(0), "Record count 2"); // the last count that ended
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(PgNodeCommandsTest, CountTellsTheServersWordsWhenItFails)
{
    REQUIRE_SERVER(testenv::pgServer().available(), "PostgreSQL");
    QTreeWidgetItem *conn = openPg();
    QTreeWidgetItem *node = object(conn, "Tables", "c2_a.gone");
    ASSERT_TRUE(node);
    // Dropped after the node was found: the tree still shows a table the server no longer has, and
    // the count has to fail.
    admin.execute("drop table c2_a.gone");
    ASSERT_TRUE(clickEntry(node, "CalcCount"));
    ASSERT_TRUE(countEnded());
    // Exactly one message, so the failure is neither lost nor told twice; its text must hold the
    // server's own words.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains("relation \"c2_a.gone\" does not exist")) << shown[0].toStdString();
    EXPECT_TRUE(main->logger().LastError.endsWith("(EDatabaseError)"));
    // A failed count leaves no number on the node, not even 0.
    EXPECT_TRUE(node->toolTip(0).isEmpty());
}

TEST_F(PgNodeCommandsTest, SelectQuotesSchemaAndNameOfTheUserDefinedObject)
{
    REQUIRE_SERVER(testenv::pgServer().available(), "PostgreSQL");
    // A schema whose "User defined" lists tables with their identity.
    schemas::TreeSchema s;
    ASSERT_TRUE(schemas::readSchema("POSTGRESQL.scm", s));
    // Index 13 is kind 14; the rest of the shipped schema stays as read. LABEL is the text of the
    // node, while OBJECT_SCHEMA and OBJECT_NAME give the two parts separately, so the label need
    // not be split at a dot. The inner select makes LABEL a real column, so a condition added
    // after 1=1 may name it.
    s.kinds[13] = {
        true, "", "LABEL", "",
        "select * from (select schemaname || '.' || tablename as LABEL, schemaname as OBJECT_SCHEMA, "
        "tablename as OBJECT_NAME from pg_tables where schemaname = 'c2_a' order by 1) q where 1=1"};
    // Written without the extension and opened below as PgCustom.scm.
    schemas::writeSchema("PgCustom", s);
    QTreeWidgetItem *conn = openPg("PgCustom.scm");
    for (const char *label :
         {"c2_a.Mixed Case", "c2_a.order", "c2_a.t; drop table c2_a.c2_victim; select 1"}) {
        SCOPED_TRACE(label);
        QTreeWidgetItem *node = object(conn, "User defined", label);
        ASSERT_TRUE(node);
        ASSERT_TRUE(clickEntry(node, "SelectUserDefined"));
        // Cuts off the five characters of "c2_a." and leaves the bare table name.
        const QString name = QString::fromUtf8(label).mid(5);
        EXPECT_EQ(activeText(), "select * from \"c2_a\".\"" + name + "\"");
        EXPECT_EQ(activeConnection(), "PG");
        db::Query q(admin);
        // The text is also run, which shows that the quoted name reaches an existing table.
        q.setSql(activeText());
        EXPECT_NO_THROW(q.open());
    }
    // The shipped schema lists schemas there: the name is one quoted identifier.
    conn = openPg();
    ASSERT_TRUE(clickEntry(object(conn, "User defined", "c2_a"), "SelectUserDefined"));
    // Only compared and not run, as c2_a is a schema and there is no table of that name to select
    // from.
    EXPECT_EQ(activeText(), "select * from \"c2_a\"");
    EXPECT_EQ(rowsOf("select count(*) from pg_tables where tablename = 'c2_victim'"), QStringList{"1"});
}

// The same arrangement for MariaDB, with a second account whose few rights lead the users list
// down its other path.
class MyNodeCommandsTest : public NodeCommandsTest
{
protected:
    void SetUp() override
    {
        NodeCommandsTest::SetUp();
        my = testenv::myServer();
        if (!my.available())
            return;
        admin.open(testenv::myConnectionString(my));
        // Accounts belong to the server and not to the database, so the limited one is dropped by
        // name first. It may read the test database alone, which keeps mysql.user out of its
        // reach.
        for (const QString &sql : {QString("drop table if exists `Mixed Case`"),
                                   QString("drop user if exists 'c2_limited'@'%'"),
                                   QString("create table `Mixed Case`(`Key Col` int primary key)"),
                                   QString("insert into `Mixed Case` values (1), (2), (3)"),
                                   QString("create user 'c2_limited'@'%' identified by 'c2-pw'"),
                                   "grant select on `" + my.database + "`.* to 'c2_limited'@'%'"})
            admin.execute(sql);
    }
    void TearDown() override
    {
        if (admin.connected()) {
            admin.execute("drop table if exists `Mixed Case`");
            admin.execute("drop user if exists 'c2_limited'@'%'");
        }
        NodeCommandsTest::TearDown();
    }
    // User and password are parameters so that one server can be opened once with the full account
    // and once with the limited one.
    QTreeWidgetItem *openMy(const QString &name, const QString &user, const QString &password)
    {
        connections::SaveCustomProfile(name,
                                       "Provider=MySQL;Data Source=" + my.host + ":" + my.port + ";User ID=" +
                                           user + ";Password=" + password + ";database=" + my.database + ";",
                                       "MYSQL.scm");
        center->RefreshRoots();
        return open(name);
    }

    // Kept for the tests as well, which build their connections from it. The type is the one also
    // used for the PostgreSQL server's details.
    testenv::PgServer my;
    db::Connection admin;
};

TEST_F(MyNodeCommandsTest, UsersFromMysqlUserElseFromInformationSchema)
{
    REQUIRE_SERVER(my.available(), "MariaDB");
    struct Case {
        const char *profile, *user, *password;
        QStringList headers;
        const char *listed;
    };
    // Empty strings in the first case mean the server's own account, which the loop fills in, as
    // it is only known at run time.
    const Case cases[] = {
        {"My",
         "",
         "",
         {"User", "Host", "Authentication", "Password expired", "Connection limit"},
         "c2_limited"},
        // Without a privilege on mysql.user the grantees of information_schema answer.
        {"Limited", "c2_limited", "c2-pw", {"User"}, "'c2_limited'@'%'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        const QString user = *c.user ? QString::fromUtf8(c.user) : my.user;
        const QString password = *c.password ? QString::fromUtf8(c.password) : my.password;
        QTreeWidgetItem *conn = openMy(c.profile, user, password);
        // The opening bracket is part of the prefix, so this matches the group with its count,
        // whatever the number.
        QTreeWidgetItem *users = child(conn, "Users (");
        ASSERT_TRUE(users && users->childCount() > 0);
        ASSERT_TRUE(clickEntry(users->child(0), "UsersList"));
        schemas::TUsersListForm *form = usersWindow(c.profile);
        ASSERT_TRUE(form);
        // The headers tell which query answered: five columns from mysql.user, a single one from
        // information_schema. The latter gives an account as 'name'@'host' with its quotes, hence
        // the different text looked for below.
        EXPECT_EQ(headers(form->grid()), c.headers);
        EXPECT_TRUE(column(form->grid(), 0).contains(c.listed))
            << column(form->grid(), 0).join(", ").toStdString();
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(MyNodeCommandsTest, CountQuotesTheNameWithBackticks)
{
    REQUIRE_SERVER(my.available(), "MariaDB");
    QTreeWidgetItem *conn = openMy("My", my.user, my.password);
    QTreeWidgetItem *node = object(conn, "Tables", "Mixed Case");
    ASSERT_TRUE(node);
    ASSERT_TRUE(clickEntry(node, "CalcCount"));
    ASSERT_TRUE(countEnded());
    // By default MariaDB reads double quotes as a string, so a name quoted the PostgreSQL way
    // would fail. The 3 is the number of rows put in by SetUp.
    EXPECT_EQ(node->toolTip(0), "Record count 3");
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}
