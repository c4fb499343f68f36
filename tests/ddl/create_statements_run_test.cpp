// Each creation statement run on a scratch database, and its effect checked: the object exists,
// the trigger fires, the sequence gives the right values, the constraint refuses a bad row.

#include "db/connection.h"
#include "db/query.h"
#include "ddl/constraint_statements.h"
#include "ddl/create_statements.h"
#include "editor/script_runner.h"
#include "test_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ddl;
using db::Dialect;

namespace
{

// Runs generated creation statements on live PostgreSQL and SQLite databases, then checks their
// effect through queries and through rows that must be refused. Each fixture opens a connection c;
// single statements go through c.execute, while longer PostgreSQL scripts go to the psql program
// and SQLite scripts to run or runScript. The PostgreSQL tests share a server and work with two
// scratch schemas and two roles, so cleanUp runs before and after each of them. Each SQLite test
// gets a new database file in a temporary folder instead.
QString pgString(const QString &user = {}, const QString &password = {})
{
    const auto pg = testenv::pgServer();
    // An empty user selects the server's own account, and then the password argument is ignored
    // too.
    return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port +
           ";User ID=" + (user.isEmpty() ? pg.user : user) +
           ";Password=" + (user.isEmpty() ? pg.password : password) + ";database=" + pg.database + ";";
}

// Gives the first column of the first row. No row gives an empty string, the same as an empty
// field.
QString value(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    return q.eof() ? QString() : q.field(0).asString();
}

// Runs a multi-statement text as the user would, with psql (PostgreSQL).
QString psql(const QString &script)
{
    const auto pg = testenv::pgServer();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", pg.password);
    p.setProcessEnvironment(env);
    // -X keeps a user's psqlrc from changing the run. Without ON_ERROR_STOP=1 psql would carry on
    // after a failed statement and still exit with 0, so the result below would look like success.
    // "-f -" reads the script from standard input.
    p.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pg.host, "-p", pg.port, "-U", pg.user, "-d",
                     pg.database, "-f", "-"});
    p.write(script.toUtf8());
    // psql reads until the end of its input; with the channel left open it would go on waiting for
    // more text.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

class PgCreateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!testenv::pgServer().available()) {
            // Under make test a missing server is a failure, since a skip would hide that none of
            // these statements ran. Both macros return from SetUp, and the test body is then left
            // out.
            if (testenv::underMakeTest())
                FAIL() << "the PostgreSQL test server is not running";
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
        }
        c.open(pgString());
        cleanUp();
        c.execute("create schema ddl_run");
        // This holds for the session of c only. psql opens its own session, so scripts sent there
        // must name ddl_run objects with the schema.
        c.execute("set search_path = ddl_run, public");
    }
    void TearDown() override
    {
        // TearDown runs even after SetUp has skipped or failed, when there may be no open
        // connection.
        if (c.connected())
            cleanUp();
    }
    void cleanUp()
    {
        c.execute("set client_min_messages = warning");
        // Cascade takes everything in the schema along. Roles belong to the whole server, not to a
        // schema, so they need the loop below.
        c.execute("drop schema if exists ddl_run cascade");
        c.execute("drop schema if exists ddl_new cascade");
        for (const char *r : {"ddl_run_user", "ddl_run_role"}) {
            // Its grants go first, or the role cannot be dropped.
            c.execute(QString("do $$ begin if exists (select from pg_roles where rolname = '%1') then "
                              "execute 'drop owned by %1'; end if; end $$")
                          .arg(r));
            c.execute(QString("drop role if exists %1").arg(r));
        }
    }
    // Any db::Error counts as a refusal, whatever its cause. So a bad row should break one rule
    // and keep the others, or the check cannot tell which constraint was at work.
    bool refused(const QString &sql)
    {
        try {
            c.execute(sql);
        } catch (const db::Error &) {
            return true;
        }
        return false;
    }
    db::Connection c;
};

} // namespace

TEST_F(PgCreateTest, TableWithKeysDefaultsChecksAndComments)
{
    TableInput in{"ddl_run.T1", "it's a table", {}};
    // The cells are name, type, size, default, not-null mark, unique column, check and comment, in
    // that order. The quotes in O'Brien, who's and it's must each arrive in the database as a
    // single quote.
    ColumnRow id{"id", "integer", "", "10", "x", "", "id > 0", "the key"};
    ColumnRow name{"name", "varchar", "20", "O'Brien", "", "name", "", "who's"};
    id.primaryKey = true;
    in.rows = {id, name};
    EXPECT_EQ(psql(createTableStatement(in, Dialect::PostgreSQL)), "");
    c.execute("insert into ddl_run.t1 (id) values (1)");
    EXPECT_EQ(value(c, "select name from ddl_run.t1"), "O'Brien");
    EXPECT_TRUE(refused("insert into ddl_run.t1 (id, name) values (-1, 'x')"));       // the check
    EXPECT_TRUE(refused("insert into ddl_run.t1 (id, name) values (1, 'y')"));        // the key
    EXPECT_TRUE(refused("insert into ddl_run.t1 (id, name) values (2, 'O''Brien')")); // unique
    EXPECT_EQ(value(c, "select obj_description('ddl_run.t1'::regclass, 'pg_class')"), "it's a table");
    EXPECT_EQ(value(c, "select col_description('ddl_run.t1'::regclass, 2)"), "who's");
}

TEST_F(PgCreateTest, SequenceGivesItsValues)
{
    SequenceInput in;
    in.name = "ddl_run.s1";
    c.execute(createSequenceStatement(in, Dialect::PostgreSQL));
    EXPECT_EQ(value(c, "select nextval('ddl_run.s1')"), "1");
    EXPECT_EQ(value(c, "select nextval('ddl_run.s1')"), "2");
    EXPECT_EQ(value(c, "select cache_size from pg_sequences where sequencename = 's1'"), "20");
    SequenceInput down;
    down.name = "ddl_run.s2";
    down.start = 10;
    down.increment = 3;
    // decrement turns the step of 3 into -3, so the sequence gives 10 and then 10 - 3 = 7.
    down.decrement = true;
    down.noCache = true;
    c.execute(createSequenceStatement(down, Dialect::PostgreSQL));
    EXPECT_EQ(value(c, "select nextval('ddl_run.s2')"), "10");
    EXPECT_EQ(value(c, "select nextval('ddl_run.s2')"), "7");
}

TEST_F(PgCreateTest, UserCanLogInAndChangePassword)
{
    const QString database = testenv::pgServer().database;
    EXPECT_EQ(psql(createUserStatement({"ddl_run_user", "it's", "it's", true, {"pg_read_all_data"}, database},
                                       Dialect::PostgreSQL)),
              "");
    // A second connection logs in as the new user, while c keeps the server's account, which
    // cleanUp needs to drop the role.
    db::Connection user;
    user.open(pgString("ddl_run_user", "it's"));
    EXPECT_EQ(value(user, "select pg_has_role('ddl_run_user', 'pg_read_all_data', 'member')").toLower(),
              "true");
    user.close();
    EXPECT_EQ(psql(changePasswordStatement("ddl_run_user", "new\"one", "new\"one", Dialect::PostgreSQL)), "");
    db::Connection again;
    again.open(pgString("ddl_run_user", "new\"one"));
    EXPECT_TRUE(again.connected());
}

TEST_F(PgCreateTest, SchemaDomainRoleGrantAndIndex)
{
    c.execute(createSchemaStatement("ddl_new", Dialect::PostgreSQL));
    EXPECT_EQ(value(c, "select count(*) from pg_namespace where nspname = 'ddl_new'"), "1");
    // PostgreSQL gets a domain, whose length limit applies to the column of that type: 'toolong'
    // has 7 characters, the limit is 5.
    c.execute(createTypeStatement("ddl_run.code", "VARCHAR(5)", Dialect::PostgreSQL));
    c.execute("create table ddl_run.dt (c ddl_run.code)");
    EXPECT_TRUE(refused("insert into ddl_run.dt values ('toolong')"));
    c.execute(
        createRoleStatement("ddl_run_role", RoleIdentification::NotIdentified, "", Dialect::PostgreSQL));
    c.execute("create table ddl_run.users (userid int)");
    c.execute(grantStatement(true, "SELECT ON ddl_run.users", "ddl_run_role", Dialect::PostgreSQL));
    EXPECT_EQ(value(c, "select has_table_privilege('ddl_run_role', 'ddl_run.users', 'select')").toLower(),
              "true");
    c.execute(grantStatement(false, "SELECT ON ddl_run.users", "ddl_run_role", Dialect::PostgreSQL));
    EXPECT_EQ(value(c, "select has_table_privilege('ddl_run_role', 'ddl_run.users', 'select')").toLower(),
              "false");
    // The index statement names its table as plain users, so the search path has to lead to
    // ddl_run.
    c.execute("set search_path = ddl_run");
    c.execute(createIndexStatement({"users_id", "users(userid)"}, Dialect::PostgreSQL));
    c.execute("insert into ddl_run.users values (1)");
    EXPECT_TRUE(refused("insert into ddl_run.users values (1)"));
}

TEST_F(PgCreateTest, TriggerFiresAndKeepsDeletes)
{
    c.execute("create table ddl_run.emp (name text, sal int)");
    c.execute("create table ddl_run.log (what text)");
    // After name and table come the events insert, delete and update, then the columns of the
    // update event and the flag for BEFORE. Only a BEFORE trigger can still change NEW, so the
    // upper-case name shows that the flag took effect.
    TriggerInput in{
        "emp_trg",
        "ddl_run.emp",
        true,
        true,
        true,
        "sal",
        true,
        "INSERT INTO ddl_run.log VALUES (TG_OP);\nIF TG_OP = 'INSERT' THEN NEW.name := upper(NEW.name); "
        "END IF;"};
    EXPECT_EQ(psql(createTriggerStatement(in, Dialect::PostgreSQL)), "");
    c.execute("insert into ddl_run.emp values ('ann', 1)");
    EXPECT_EQ(value(c, "select name from ddl_run.emp"), "ANN");
    c.execute("update ddl_run.emp set sal = 2");
    c.execute("delete from ddl_run.emp");
    // A BEFORE DELETE trigger that returned NEW (null) would have kept the row.
    EXPECT_EQ(value(c, "select count(*) from ddl_run.emp"), "0");
    EXPECT_EQ(value(c, "select string_agg(what, ',') from ddl_run.log"), "INSERT,UPDATE,DELETE");
    // Generated again, it replaces the trigger.
    EXPECT_EQ(psql(createTriggerStatement(in, Dialect::PostgreSQL)), "");
}

TEST_F(PgCreateTest, RoutinesAndViews)
{
    RoutineInput f{RoutineType::Function,
                   "ddl_run.f",
                   true,
                   RoutineFormat::As,
                   true,
                   "(a int)",
                   "INSERT INTO ddl_run.t VALUES (a)"};
    c.execute("create table ddl_run.t (x int)");
    EXPECT_EQ(psql(createRoutineStatement(f, Dialect::PostgreSQL)), "");
    c.execute("select ddl_run.f(5)");
    RoutineInput p{RoutineType::Procedure, "ddl_run.p", false, RoutineFormat::BeginEnd, false, "", ""};
    EXPECT_EQ(psql(createRoutineStatement(p, Dialect::PostgreSQL)), "");
    c.execute("call ddl_run.p()");
    RoutineInput v{RoutineType::View,         "ddl_run.v", true, RoutineFormat::As, false, "",
                   "select x from ddl_run.t;"};
    EXPECT_EQ(psql(createRoutineStatement(v, Dialect::PostgreSQL)), "");
    // A materialized view stores its rows when it is created, so the call of f that inserts 5 has
    // to come before this.
    v.type = RoutineType::MaterializedView;
    v.name = "ddl_run.mv";
    EXPECT_EQ(psql(createRoutineStatement(v, Dialect::PostgreSQL)), "");
    EXPECT_EQ(value(c, "select x from ddl_run.v"), "5");
    EXPECT_EQ(value(c, "select x from ddl_run.mv"), "5");
}

TEST_F(PgCreateTest, ConstraintWizardStatements)
{
    c.execute("create table ddl_run.dept (id int not null, code text)");
    c.execute("create table ddl_run.emp (id int, dept int, sal int)");
    auto run = [&](bool create, ConstraintKind kind, const QString &table, const QString &field,
                   const QString &refTable, const QString &refField, const QString &check,
                   const QString &name) {
        c.execute(constraintStatement({create, kind, table, field, refTable, refField, check, name},
                                      Dialect::PostgreSQL));
    };
    // The primary key comes before the foreign key, since PostgreSQL accepts a reference only to
    // columns that are unique or a key.
    run(true, ConstraintKind::Primary, "ddl_run.dept", "id", "", "", "", "PK_dept");
    run(true, ConstraintKind::Foreign, "ddl_run.emp", "dept", "ddl_run.dept", "id", "", "FK_dept_id");
    run(true, ConstraintKind::Check, "ddl_run.emp", "", "", "", "sal > 0", "CHK_emp");
    run(true, ConstraintKind::Unique, "ddl_run.dept", "code", "", "", "", "UNQ_dept");
    c.execute("insert into ddl_run.dept values (1, 'a')");
    EXPECT_TRUE(refused("insert into ddl_run.emp values (1, 2, 5)"));
    EXPECT_TRUE(refused("insert into ddl_run.emp values (1, 1, 0)"));
    EXPECT_TRUE(refused("insert into ddl_run.dept values (2, 'a')"));
    run(false, ConstraintKind::Foreign, "ddl_run.emp", "", "", "", "", "FK_dept_id");
    run(false, ConstraintKind::Check, "ddl_run.emp", "", "", "", "", "CHK_emp");
    // This row breaks both dropped rules, with department 2 and sal 0, so execute would throw if
    // either were still there.
    c.execute("insert into ddl_run.emp values (1, 2, 0)");
}

namespace
{

class SqliteCreateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = dir.path() + "/s.db";
        db::Connection::createSqliteFile(file);
        c.open("Provider=SQLite;Data Source=" + file + ";");
    }
    // The statements one by one, as the script runner would send them.
    void run(const QString &script)
    {
        QString statement;
        for (const QString &line : script.split("\r\n")) {
            // A comment line before a statement is dropped, but one inside CREATE TABLE stays,
            // since SQLite stores the text of that statement and the column comments live there.
            if (line.startsWith("--") && statement.isEmpty())
                continue;
            statement += line + "\n";
            const QString t = statement.trimmed();
            // A trigger body has semicolons of its own, so a CREATE TRIGGER is complete only at
            // "END;".
            const bool open = t.startsWith("CREATE TRIGGER") && !t.endsWith("END;");
            if (t.endsWith(";") && !open) {
                if (t.startsWith("PRAGMA")) {
                    db::Query q(c);
                    q.setSql(t);
                    q.open();
                    EXPECT_TRUE(q.eof()) << "a key is broken";
                } else {
                    c.execute(t);
                }
                statement.clear();
            }
        }
        // The last statement may come without its semicolon.
        if (!statement.trimmed().isEmpty())
            c.execute(statement);
    }
    // A script as the editor's runner sends it; fails the test on any error it tells.
    void runScript(const QString &script)
    {
        // The rebuild scripts hold commands such as .bail, which are not SQL; run would glue them
        // to the next statement, so these scripts go through the editor's runner.
        struct Errors : editor::RunObserver {
            void errorAt(const editor::ScriptError &e) override { ADD_FAILURE() << e.message.toStdString(); }
        } errors;
        editor::ScriptRunner runner(c);
        runner.dialect = editor::ScriptRunner::dialectOf(c);
        runner.RunSQL(script, errors);
    }
    bool refused(const QString &sql)
    {
        try {
            c.execute(sql);
        } catch (const db::Error &) {
            return true;
        }
        return false;
    }
    // Members are destroyed in reverse order, so c goes before dir removes the folder with the
    // database file.
    QTemporaryDir dir;
    QString file;
    db::Connection c;
};

} // namespace

TEST_F(SqliteCreateTest, TableKeepsItsCommentsAndRefusesBadRows)
{
    TableInput in{"t1", "it's a table", {}};
    ColumnRow id{"id", "integer", "", "10", "x", "", "id > 0", "the key"};
    ColumnRow name{"name", "text", "", "O'Brien", "", "name", "", "who's"};
    id.primaryKey = true;
    in.rows = {id, name};
    run(createTableStatement(in, Dialect::SQLite));
    c.execute("insert into t1 (id) values (1)");
    EXPECT_EQ(value(c, "select name from t1"), "O'Brien");
    EXPECT_TRUE(refused("insert into t1 values (-1, 'x')"));
    EXPECT_TRUE(refused("insert into t1 values (1, 'y')"));
    EXPECT_TRUE(refused("insert into t1 values (2, 'O''Brien')"));
    // SQLite has no COMMENT ON, so the column comment is looked for in the stored CREATE TABLE
    // text.
    EXPECT_TRUE(value(c, "select sql from sqlite_master where name = 't1'").contains("-- who's"));
}

TEST_F(SqliteCreateTest, TriggerPerEventAndView)
{
    c.execute("create table emp (name text, sal int)");
    c.execute("create table log (what text)");
    // A SQLite trigger takes one event, so insert and update give two triggers; one insert and one
    // update then log 2 rows.
    TriggerInput in{"emp_trg", "emp", true, false, true, "sal", false, "INSERT INTO log VALUES ('fired')"};
    run(createTriggerStatement(in, Dialect::SQLite));
    run(createTriggerStatement(in, Dialect::SQLite)); // again: replaced
    c.execute("insert into emp values ('a', 1)");
    c.execute("update emp set sal = 2");
    EXPECT_EQ(value(c, "select count(*) from log"), "2");
    RoutineInput v{RoutineType::View, "v", true, RoutineFormat::As, false, "", "select name from emp"};
    run(createRoutineStatement(v, Dialect::SQLite));
    run(createRoutineStatement(v, Dialect::SQLite));
    EXPECT_EQ(value(c, "select name from v"), "a");
    c.execute(createIndexStatement({"emp_name", "emp(name)"}, Dialect::SQLite).replace("\r\n", " "));
    EXPECT_TRUE(refused("insert into emp values ('a', 3)"));
}

TEST_F(SqliteCreateTest, ConstraintRebuildKeepsRowsAndIndexes)
{
    c.execute("create table dept (id integer, code text)");
    c.execute("create table emp (id integer, dept int, sal int)");
    c.execute("create index emp_sal on emp (sal)");
    c.execute("insert into dept values (1, 'a')");
    c.execute("insert into emp values (1, 1, 5)");
    // The table is read anew for every script, so each one starts from what the last one left and
    // must run before the next is built.
    auto script = [&](bool create, ConstraintKind kind, const QString &table, const QString &field,
                      const QString &refTable, const QString &refField, const QString &check,
                      const QString &name) {
        const ConstraintInput in{create, kind, table, field, refTable, refField, check, name};
        return sqliteConstraintScript(in, readSqliteTable(c, table));
    };
    const QString check = script(true, ConstraintKind::Check, "emp", "", "", "", "sal > 0", "CHK_emp");
    EXPECT_TRUE(check.startsWith(kSqliteRebuildNote));
    runScript(check);
    // The key on dept.id comes first, as the foreign key of emp refers to it.
    runScript(script(true, ConstraintKind::Primary, "dept", "id", "", "", "", "PK_dept"));
    runScript(script(true, ConstraintKind::Foreign, "emp", "dept", "dept", "id", "", "FK_dept_id"));
    runScript(script(true, ConstraintKind::Unique, "dept", "code", "", "", "", "UNQ_dept"));
    EXPECT_EQ(value(c, "select sal from emp"), "5");
    // Dropping the old table takes its indexes along, so emp_sal is there only if the rebuilds
    // made it again.
    EXPECT_EQ(value(c, "select count(*) from sqlite_master where name = 'emp_sal'"), "1");
    EXPECT_TRUE(refused("insert into emp values (2, 1, 0)"));
    EXPECT_TRUE(refused("insert into dept values (1, 'b')"));
    EXPECT_TRUE(refused("insert into dept values (2, 'a')"));
    // SQLite checks foreign keys only while this setting is on for the connection. Department 9
    // does not exist, while sal 1 meets the check.
    c.execute("pragma foreign_keys = on");
    EXPECT_TRUE(refused("insert into emp values (2, 9, 1)"));
    c.execute("pragma foreign_keys = off");
    runScript(script(false, ConstraintKind::Check, "emp", "", "", "", "", "CHK_emp"));
    runScript(script(false, ConstraintKind::Unique, "dept", "", "", "", "", "UNQ_dept"));
    // Both rows were refused above; with the check and the unique index gone they go in, and emp
    // has 1 + 1 = 2 rows.
    c.execute("insert into emp values (2, 1, 0)");
    c.execute("insert into dept values (2, 'a')");
    EXPECT_EQ(value(c, "select count(*) from emp"), "2");
}
