// The CREATE TABLE script of existing tables: run on an empty database it recreates the same
// catalogue (PostgreSQL, compared with pg_dump), or the same stored SQL (SQLite).

#include "db/connection.h"
#include "db/query.h"
#include "ddl/ddl_script.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ddl;

namespace
{

// Use it directly in a test body: FAIL and GTEST_SKIP return from the function they stand in, so
// inside a helper they would end the helper and let the test run on. A missing server fails the
// run under make test and skips the test elsewhere.
#define REQUIRE_PG_SERVER()                                                                                  \
    do {                                                                                                     \
        if (!testenv::pgServer().available()) {                                                              \
            if (testenv::underMakeTest())                                                                    \
                FAIL() << "the PostgreSQL test server is not running";                                       \
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";                             \
        }                                                                                                    \
    } while (0)

QString pgString(const QString &database)
{
    const auto pg = testenv::pgServer();
    return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
           ";Password=" + pg.password + ";database=" + database + ";";
}

// Runs a script with psql, stopping at the first error; gives psql's errors.
QString runPsql(const QString &database, const QString &script)
{
    const auto pg = testenv::pgServer();
    QProcess p;
    // setProcessEnvironment replaces the whole environment, so the copy starts from the system's
    // to keep the other variables. PGPASSWORD spares psql from prompting.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", pg.password);
    p.setProcessEnvironment(env);
    // -X ignores the user's psqlrc. Without ON_ERROR_STOP psql goes on after a failed statement
    // and still exits with 0, which the return below would take for success. "-f -" reads the
    // script from standard input.
    p.start("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pg.host, "-p", pg.port, "-U", pg.user, "-d",
                     database, "-f", "-"});
    p.write(script.toUtf8());
    // Ends the input; psql would otherwise keep waiting for more and never exit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

// pg_dump's schema of the named schemas, without its comments and settings lines.
QString dump(const QString &database, const QStringList &schemas)
{
    const auto pg = testenv::pgServer();
    QStringList args{"--schema-only", "--no-owner", "--no-privileges", "-h", pg.host, "-p", pg.port, "-U",
                     pg.user};
    // pg_dump reads -n as a pattern and folds unquoted letters to lower case. The added quotes
    // keep a name such as DDL s2 as it is.
    for (const QString &s : schemas)
        args << "-n"
             << "\"" + s + "\"";
    args << database;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PGPASSWORD", pg.password);
    p.setProcessEnvironment(env);
    p.start("pg_dump", args);
    p.waitForFinished(60000);
    QStringList kept;
    // Two dumps of equal schemas can still differ in these lines: the \restrict pair carries a key
    // generated for each run. What is left can be compared as plain text.
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (!line.startsWith("--") && !line.startsWith("SET ") &&
            !line.startsWith("SELECT pg_catalog.set_config") && !line.startsWith("\\restrict") &&
            !line.startsWith("\\unrestrict"))
            kept << line;
    return kept.join('\n').trimmed();
}

// The drops come first so that schemas left by an earlier run do not stop the script. Creation
// order follows the references: parent, then Child, then audit. a_cycle and b_cycle refer to each
// other, so the key a_to_b can only be added once both exist. The odd names, the doubled quotes,
// the partial and expression indexes, the identity column and the partitioned table each exercise
// a different part of the script.
const char *const kFixture = R"(
set client_min_messages = warning;
drop schema if exists ddl_s1 cascade;
drop schema if exists "DDL s2" cascade;
create schema ddl_s1;
create schema "DDL s2";
create table ddl_s1.parent (a int, b text, note varchar(40) default 'it''s' not null,
    primary key (a, b));
comment on table ddl_s1.parent is 'the parents';
comment on column ddl_s1.parent.note is 'a note';
create table "DDL s2"."Child ""x""" (id serial primary key, a int, b text, qty numeric(10,2) check (qty > 0),
    made timestamptz default now(), constraint child_parent foreign key (a, b) references ddl_s1.parent (a, b)
    on delete cascade);
create index child_qty_partial on "DDL s2"."Child ""x""" (qty) where qty > 100;
create unique index child_b on "DDL s2"."Child ""x""" (lower(b));
create table ddl_s1.audit (id bigint generated always as identity,
    child int references "DDL s2"."Child ""x""" (id), code char(3) unique, constraint code_upper check (code = upper(code)));
create table ddl_s1.a_cycle (id int primary key, other int);
create table ddl_s1.b_cycle (id int primary key, other int references ddl_s1.a_cycle (id));
alter table ddl_s1.a_cycle add constraint a_to_b foreign key (other) references ddl_s1.b_cycle (id);
create table ddl_s1.events (at date not null, what text collate "C") partition by range (at);
)";

} // namespace

TEST(DdlScript, DependencyOrderPutsReferencedTablesFirst)
{
    // a refers to c, and c to b, so the input order a, b, c has to come out as b, c, a.
    ScriptTable a{"s", "a"}, b{"s", "b"}, c{"s", "c"};
    a.constraints << ScriptConstraint{"fk", 'f', "", "s", "c"};
    c.constraints << ScriptConstraint{"fk", 'f', "", "s", "b"};
    // A table's key to itself must not count as a dependency, or b would wait for itself.
    b.constraints << ScriptConstraint{"self", 'f', "", "s", "b"};
    QStringList order;
    for (const ScriptTable &t : dependencyOrder({a, b, c}, db::Dialect::PostgreSQL))
        order << t.name;
    EXPECT_EQ(order, QStringList({"b", "c", "a"}));
}

TEST(DdlScript, PostgresRoundTripRecreatesTheCatalogue)
{
    REQUIRE_PG_SERVER();
    const auto pg = testenv::pgServer();
    ASSERT_EQ(runPsql(pg.database, kFixture), "");
    db::Connection c;
    // The connection is opened after psql has committed the fixture, so the catalogue it reads
    // already holds both schemas.
    c.open(pgString(pg.database));
    const QString script = ddlScript(readPostgresTables(c, {"ddl_s1", "DDL s2"}), db::Dialect::PostgreSQL);
    EXPECT_TRUE(script.startsWith("/* Create Table */\r\n\r\n"));
    // The cycle's second key comes last, once both tables exist.
    EXPECT_TRUE(script.trimmed().endsWith("FOREIGN KEY (other) REFERENCES ddl_s1.b_cycle(id);"))
        << script.toStdString();

    c.execute("set client_min_messages = warning");
    // A copy left by an aborted run would make the create below fail.
    c.execute("drop database if exists ddl_copy");
    c.execute("create database ddl_copy");
    // The error is checked with EXPECT, not ASSERT, so that a failing script still reaches the
    // clean-up at the end.
    const QString error = runPsql("ddl_copy", script);
    EXPECT_EQ(error, "") << script.toStdString();
    // pg_dump sorts objects by kind and name as far as dependencies allow, so the two dumps can
    // match although the tables were created in a different order.
    const QString before = dump(pg.database, {"ddl_s1", "DDL s2"});
    const QString after = dump("ddl_copy", {"ddl_s1", "DDL s2"});
    // Two failed dumps would both be empty and compare equal; this rules that out.
    EXPECT_FALSE(before.isEmpty());
    EXPECT_EQ(after.toStdString(), before.toStdString());
    // PostgreSQL refuses to drop a database that has open sessions. psql and pg_dump have both
    // been waited for, and c is connected to the other database.
    c.execute("drop database if exists ddl_copy");
    runPsql(pg.database, "drop schema ddl_s1 cascade; drop schema \"DDL s2\" cascade;");
}

TEST(DdlScript, PostgresTableByItsViewerName)
{
    REQUIRE_PG_SERVER();
    const auto pg = testenv::pgServer();
    ASSERT_EQ(runPsql(pg.database, kFixture), "");
    db::Connection c;
    c.open(pgString(pg.database));
    // Only the named table is scripted: audit lies in the same schema and must not appear. The
    // declared "a int" comes back as "integer NOT NULL", because PostgreSQL reports its own type
    // name and a primary key column cannot be null.
    const QString one = ddlScriptFor(c, "ddl_s1.parent");
    EXPECT_TRUE(one.contains("CREATE TABLE \"ddl_s1\".\"parent\" (\r\n    \"a\" integer NOT NULL,"))
        << one.toStdString();
    EXPECT_TRUE(one.contains("COMMENT ON COLUMN \"ddl_s1\".\"parent\".\"note\" IS 'a note';"));
    EXPECT_FALSE(one.contains("audit"));
    // Each part of the name can be quoted, with inner quotes doubled. The index condition was
    // written as qty > 100; PostgreSQL prints it from its parsed form, where the integer is cast
    // to the column's numeric type.
    const QString quoted = ddlScriptFor(c, "\"DDL s2\".\"Child \"\"x\"\"\"");
    EXPECT_TRUE(quoted.contains("WHERE (qty > (100)::numeric)")) << quoted.toStdString();
    // Both a well-formed name that matches no table and a text that is not a table name end in
    // db::Error.
    EXPECT_THROW(ddlScriptFor(c, "ddl_s1.nothing"), db::Error);
    EXPECT_THROW(ddlScriptFor(c, "t; drop table x"), db::Error);
    runPsql(pg.database, "drop schema ddl_s1 cascade; drop schema \"DDL s2\" cascade;");
}

TEST(DdlScript, SqliteScriptIsTheStoredSql)
{
    // Declared before the connections and so destroyed after them: the database files are closed
    // before the folder is removed.
    QTemporaryDir dir;
    const QString file = dir.path() + "/a.db";
    db::Connection::createSqliteFile(file);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file + ";");
    // child is created before parent, which SQLite allows although the foreign key names a missing
    // table. Parent first in the script therefore cannot come from creation order.
    const char *const fixture[] = {
        "create table child (id integer primary key, pa int, pb text, qty real check (qty > 0), "
        "foreign key (pa, pb) references parent (a, b))",
        "create table parent (a int, b text, \"Odd \"\"name\"\"\" text default 'it''s', primary key (a, b))",
        "create index child_qty on child (qty) where qty > 100",
        "create trigger child_t after insert on child begin select 1; end",
    };
    for (const char *sql : fixture)
        c.execute(sql);
    const QString script = ddlScriptFor(c, "*");
    // parent first: child references it.
    ASSERT_TRUE(script.contains("CREATE TABLE parent")) << script.toStdString();
    // The ASSERT before this matters: indexOf gives -1 for a missing text, which would count as
    // earlier than child.
    EXPECT_LT(script.indexOf("CREATE TABLE parent"), script.indexOf("CREATE TABLE child"));

    // The script is replayed line by line into a second file. Splitting at semicolons would cut
    // the trigger, which has one inside its body.
    const QString copy = dir.path() + "/b.db";
    db::Connection::createSqliteFile(copy);
    db::Connection d;
    d.open("Provider=SQLite;Data Source=" + copy + ";");
    // Each statement of this fixture is one line.
    for (const QString &line : script.split("\r\n"))
        if (!line.startsWith("/*") && !line.isEmpty())
            d.execute(line);
    // Sorting by name makes the result independent of creation order. The rows include the index
    // SQLite makes itself for parent's two-column primary key.
    auto master = [](db::Connection &x) {
        db::Query q(x);
        q.setSql("select type, name, tbl_name, sql from sqlite_master order by name");
        q.open();
        QStringList rows;
        for (; !q.eof(); q.next())
            rows << q.field(0).asString() + "|" + q.field(1).asString() + "|" + q.field(3).asString();
        return rows;
    };
    EXPECT_EQ(master(d), master(c));
    // Table names match whatever their case, and the stored text keeps its own quoting and lower
    // case.
    EXPECT_TRUE(ddlScriptFor(c, "PARENT").contains("\"Odd \"\"name\"\"\" text default 'it''s'"));
    EXPECT_THROW(ddlScriptFor(c, "nothing"), db::Error);
}
