// The object commands on a scratch PostgreSQL database whose names need care: each statement
// opens from the tree's selection, runs, and its effect is checked.

#include "app/current_object.h"
#include "db/field_types.h"
#include "ddl/catalogue_facts.h"
#include "ddl_test_support.h"

namespace {

// The order matters. The drops come first so that objects left by an interrupted run do not make
// the creates fail, and "if exists" lets them pass on a fresh server. Roles belong to the whole
// server and not to a schema, so no cascade removes them and they are dropped by name. Tables
// precede the index, triggers and views built on them. Both items tables carry a column extra and
// a trigger same_trg, so a statement that picks the wrong schema still runs and only the checks
// tell.
const char *const kFixture[] = {
    "set client_min_messages = warning",
    "drop schema if exists ddl_a cascade",
    "drop schema if exists ddl_b cascade",
    "drop schema if exists ddl_c cascade",
    "drop role if exists ddl_user",
    "drop role if exists ddl_role",
    "create schema ddl_a",
    "create schema ddl_b",
    "create schema ddl_c",
    "create table ddl_a.victim(x int)",
    "create table ddl_a.orders(a int)",
    "create table ddl_a.\"Orders\"(b int)",
    "create table ddl_a.\"say \"\"hi\"\"\"(x int)",
    "create table ddl_a.items(id int primary key, name text, extra text)",
    "create table ddl_b.items(code text primary key, extra text)",
    "create index items_name on ddl_a.items(name)",
    "create sequence ddl_a.seq",
    "create function ddl_a.f(x integer) returns int language sql as 'select 1'",
    "create function ddl_a.f(x text) returns int language sql as 'select 2'",
    "create function ddl_a.g() returns int language sql as 'select 42'",
    "create procedure ddl_a.p() language plpgsql as $$ begin end $$",
    "create function ddl_a.trgf() returns trigger language plpgsql as $$ begin return new; end $$",
    "create trigger same_trg before insert on ddl_a.items for each row execute function ddl_a.trgf()",
    "create trigger same_trg before insert on ddl_b.items for each row execute function ddl_a.trgf()",
    "create materialized view ddl_b.mv as select code from ddl_b.items",
    "create view ddl_b.plain_v as select id from ddl_a.items",
    "create type ddl_a.mood as enum ('sad', 'ok')",
    "create user ddl_user password 'x'",
    "create role ddl_role",
};

// Read through value(), a boolean arrives as the text "True" or "False", which is what the lock
// and unlock cases compare with.
const char *const kCanLogin = "select rolcanlogin from pg_roles where rolname = 'ddl_user'";

} // namespace

// Two connections are at work: the tree's, opened from the saved profile "PG", from which the
// commands take their object, and admin, which builds the fixture, runs the opened text and reads
// the catalogue. A check therefore sees what the server holds and not what the tree believes.
// SetUp rebuilds the fixture for each test, so a test may drop what it likes.
class PgCommandsTest : public DdlTest
{
protected:
    // Without a server this returns early and leaves admin closed and conn null, so a test calls
    // REQUIRE_PG() before it touches either.
    void SetUp() override
    {
        DdlTest::SetUp();
        if (!testenv::pgServer().available())
            return;
        admin.open(pgConnectionString());
        // The objects are created before the profile is opened, so they exist by the time the tree
        // connects.
        for (const char *sql : kFixture)
            admin.execute(sql);
        ASSERT_TRUE(savePostgres("PG"));
        conn = open("PG");
        ASSERT_TRUE(conn);
    }
    void TearDown() override
    {
        // admin is still closed when there was no server, and then there is nothing to drop. The
        // drops need "if exists" because a test may already have removed ddl_c or the roles
        // itself.
        if (admin.connected()) {
            for (const char *sql :
                 {"drop schema if exists ddl_a cascade", "drop schema if exists ddl_b cascade",
                  "drop schema if exists ddl_c cascade", "drop role if exists ddl_user",
                  "drop role if exists ddl_role"})
                admin.execute(sql);
        }
        DdlTest::TearDown();
    }

public:
    // Gives the first column of the first row as text. A query without rows gives an empty string,
    // which is how trigger() reports a trigger that is gone.
    QString value(const QString &sql)
    {
        db::Query q(admin);
        q.setSql(sql);
        q.open();
        return q.eof() ? QString() : q.field(0).asString();
    }
    // The query becomes a subselect named q, so it must be one select without a closing semicolon.
    // Counting always yields one row, "0" when nothing matched.
    bool has(const QString &sql) { return value("select count(*) from (" + sql + ") q") != "0"; }
    // pg_class holds tables, indexes, views, materialized views and sequences alike, so one check
    // serves them all. Names compare with their exact case: "Orders" and "orders" are two
    // relations.
    bool relation(const QString &schema, const QString &name)
    {
        return has("select 1 from pg_class c join pg_namespace n on n.oid = c.relnamespace "
                   "where n.nspname = " + lit(schema) + " and c.relname = " + lit(name));
    }
    // The catalogue stores names bare, so a name is passed as it is, say "hi" with single double
    // quotes, and only becomes a string literal here. It must not be quoted as an identifier
    // first.
    static QString lit(const QString &s)
    {
        return db::sqlLiteral(s, int(db::FieldType::Memo), db::Dialect::PostgreSQL);
    }
    // "O" means enabled, "D" disabled, and an empty string that no such trigger exists. A trigger
    // has no schema of its own, so the schema is taken from its table through tgrelid.
    QString trigger(const QString &schema) // the state of same_trg on <schema>.items
    {
        return value("select t.tgenabled from pg_trigger t join pg_class c on c.oid = t.tgrelid "
                     "join pg_namespace n on n.oid = c.relnamespace "
                     "where t.tgname = 'same_trg' and n.nspname = " + lit(schema));
    }

    db::Connection admin;
    QTreeWidgetItem *conn = nullptr;
};

TEST_F(PgCommandsTest, StatementsOpenForTheSelectedObjectAndDoWhatTheySay)
{
    REQUIRE_PG();
    // label is the node's text beneath category, expected the exact text of the editor, and done
    // the check made after admin has run that text.
    struct Case {
        const char *category, *label, *command, *expected;
        std::function<bool(PgCommandsTest &)> done;
    };
    // The cases share one database and build on each other, so their order is part of the test.
    // same_trg is disabled, then enabled, and only then dropped from the other table; the index is
    // rebuilt before it is dropped; ddl_user is locked, unlocked and expired before it goes.
    const Case cases[] = {
        // "Orders" beside orders: only "Orders" goes.
        {"Tables", "ddl_a.Orders", "DropTable", "DROP TABLE \"ddl_a\".\"Orders\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_a", "Orders") && t.relation("ddl_a", "orders"); }},
        {"Tables", "ddl_a.say \"hi\"", "DropTable", "DROP TABLE \"ddl_a\".\"say \"\"hi\"\"\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_a", "say \"hi\""); }},
        // An overload by its signature.
        {"Functions", "ddl_a.f(x integer)", "DropFunction", "DROP FUNCTION \"ddl_a\".\"f\"(x integer);",
         [](PgCommandsTest &t) {
             // The cast to regprocedure writes a function with its argument types. Were both
             // overloads still there, the list would hold two entries joined by a comma; with the
             // integer one dropped it is just "ddl_a.f(text)".
             const QString left = t.value("select string_agg(oid::regprocedure::text, ',') from pg_proc "
                                          "where proname = 'f' and pronamespace = 'ddl_a'::regnamespace");
             return left == "ddl_a.f(text)";
         }},
        {"Functions", "ddl_a.g()", "TestFunction", "SELECT \"ddl_a\".\"g\"();",
         [](PgCommandsTest &t) { return t.value("SELECT \"ddl_a\".\"g\"()") == "42"; }},
        {"Procedures", "ddl_a.p()", "DropProcedure", "DROP PROCEDURE \"ddl_a\".\"p\"();",
         [](PgCommandsTest &t) { return !t.has("select 1 from pg_proc where proname = 'p'"); }},
        // Triggers name their table; the same-named one on the other table stays.
        {"Triggers", "same_trg (ddl_a.items)", "DisableTrigger",
         "ALTER TABLE \"ddl_a\".\"items\" DISABLE TRIGGER \"same_trg\";",
         [](PgCommandsTest &t) { return t.trigger("ddl_a") == "D" && t.trigger("ddl_b") == "O"; }},
        {"Triggers", "same_trg (ddl_a.items)", "EnableTrigger",
         "ALTER TABLE \"ddl_a\".\"items\" ENABLE TRIGGER \"same_trg\";",
         [](PgCommandsTest &t) { return t.trigger("ddl_a") == "O"; }},
        {"Triggers", "same_trg (ddl_b.items)", "DropTrigger",
         "DROP TRIGGER \"same_trg\" ON \"ddl_b\".\"items\";",
         [](PgCommandsTest &t) { return t.trigger("ddl_b").isEmpty() && t.trigger("ddl_a") == "O"; }},
        {"Views", "ddl_b.mv", "DropView", "DROP MATERIALIZED VIEW \"ddl_b\".\"mv\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_b", "mv"); }},
        {"Views", "ddl_b.plain_v", "DropView", "DROP VIEW \"ddl_b\".\"plain_v\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_b", "plain_v"); }},
        {"Indexes", "ddl_a.items_name", "RebuildIndex", "REINDEX INDEX \"ddl_a\".\"items_name\";",
         [](PgCommandsTest &t) { return t.relation("ddl_a", "items_name"); }},
        {"Indexes", "ddl_a.items_name", "DropIndex", "DROP INDEX \"ddl_a\".\"items_name\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_a", "items_name"); }},
        {"Sequences", "ddl_a.seq", "DropSequence", "DROP SEQUENCE \"ddl_a\".\"seq\";",
         [](PgCommandsTest &t) { return !t.relation("ddl_a", "seq"); }},
        {"Users", "ddl_user", "LockUser", "ALTER ROLE \"ddl_user\" NOLOGIN;",
         [](PgCommandsTest &t) { return t.value(kCanLogin) == "False"; }},
        {"Users", "ddl_user", "UnlockUser", "ALTER ROLE \"ddl_user\" LOGIN;",
         [](PgCommandsTest &t) { return t.value(kCanLogin) == "True"; }},
        {"Users", "ddl_user", "ExpirePassword",
         "ALTER ROLE \"ddl_user\" VALID UNTIL 'now'; -- the password stops working from now on",
         [](PgCommandsTest &t) {
             // The server turns 'now' into a fixed time when ALTER ROLE runs, so a later now() is
             // at or past it.
             return t.has("select 1 from pg_roles where rolname = 'ddl_user' and rolvaliduntil <= now()");
         }},
        {"Users", "ddl_user", "DropUser", "DROP USER \"ddl_user\";",
         [](PgCommandsTest &t) { return !t.has("select 1 from pg_roles where rolname = 'ddl_user'"); }},
        {"Roles", "ddl_role", "DropRole", "DROP ROLE \"ddl_role\";",
         [](PgCommandsTest &t) { return !t.has("select 1 from pg_roles where rolname = 'ddl_role'"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.label);
        // A node that is not found ends the whole test, since later cases rely on the effects of
        // earlier ones.
        QTreeWidgetItem *node = object(conn, c.category, c.label);
        ASSERT_TRUE(node);
        select(node);
        const QString text = runCommand(c.command);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(activeConnection(), "PG");
        // The opened text is run exactly as it stands, trailing comment included, so the expected
        // string is also proved to be valid SQL.
        admin.execute(text);
        EXPECT_TRUE(c.done(*this));
    }
    // shown gathers the messages put to the user; a statement that opens must not bring one.
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_TRUE(relation("ddl_a", "victim"));
}

// The two tables share a name and a column, and ddl_a.items is the table selected last before the
// column of ddl_b.items. A statement built from the last selected table would drop the column in
// ddl_a, which the final two checks would reveal.
TEST_F(PgCommandsTest, DropColumnTakesTheColumnsOwnTable)
{
    REQUIRE_PG();
    QTreeWidgetItem *b = object(conn, "Tables", "ddl_b.items");
    QTreeWidgetItem *a = object(conn, "Tables", "ddl_a.items");
    select(b);
    select(a);
    select(child(b, "extra"));
    const QString text = runCommand("DropField");
    EXPECT_EQ(text, "ALTER TABLE \"ddl_b\".\"items\" DROP COLUMN \"extra\";");
    admin.execute(text);
    const QString extra =
        "select 1 from information_schema.columns where column_name = 'extra' and table_schema = ";
    EXPECT_FALSE(has(extra + "'ddl_b'"));
    EXPECT_TRUE(has(extra + "'ddl_a'"));
}

TEST_F(PgCommandsTest, TypedNamesDropSchemasAndTypes)
{
    REQUIRE_PG();
    select(conn);
    QStringList answers = {"ddl_c", "ddl_a.mood"};
    // Replaces the input box. Each question takes the next answer, so the list must follow the
    // order of the commands: "ddl_c" for DropSchema, then "ddl_a.mood" for DropType. The list is
    // held by reference and has to outlive the calls.
    commands->askText = [&](const QString &, const QString &) -> std::optional<QString> {
        return answers.takeFirst();
    };
    QString text = runCommand("DropSchema");
    EXPECT_EQ(text, "DROP SCHEMA \"ddl_c\";");
    admin.execute(text);
    EXPECT_FALSE(has("select 1 from pg_namespace where nspname = 'ddl_c'"));
    text = runCommand("DropType");
    // Unlike the schema name, the type name goes out as typed. Quoted as a whole, "ddl_a.mood"
    // would be one name with a dot in it and not a type in a schema.
    EXPECT_EQ(text, "DROP TYPE ddl_a.mood;");
    admin.execute(text);
    EXPECT_FALSE(has("select 1 from pg_type where typname = 'mood'"));

    // A typed text that is not one name builds nothing and says why.
    commands->askText = [](const QString &, const QString &) -> std::optional<QString> {
        return QString("ddl_a.x; drop table ddl_a.victim");
    };
    const int before = editors();
    main->runCommand("DropType");
    EXPECT_EQ(editors(), before);
    EXPECT_EQ(shown, QStringList{"Not a table name: ddl_a.x; drop table ddl_a.victim"});
}

TEST_F(PgCommandsTest, PopUpsOfferOnlyWhatPostgreSQLHas)
{
    REQUIRE_PG();
    QMenu *menu = popUp(object(conn, "Functions", "ddl_a.g()"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(entry(menu, "DropFunction")->isEnabled());
    EXPECT_TRUE(entry(menu, "TestFunction")->isEnabled());
    // PostgreSQL has no command to compile a function, so the entry is shown but disabled.
    EXPECT_FALSE(entry(menu, "CompileFunction")->isEnabled());
    menu->hide();
    menu = popUp(object(conn, "Triggers", "same_trg (ddl_a.items)"));
    ASSERT_TRUE(menu);
    for (const char *name : {"DropTrigger", "EnableTrigger", "DisableTrigger"})
        EXPECT_TRUE(entry(menu, name)->isEnabled()) << name;
}

// Calls lookUpFacts() directly, with an empty last argument or one that is no number, so the
// schema and name alone must lead to the object.
TEST_F(PgCommandsTest, FactsAreFoundByNameWhenTheTreeGaveNoIdentity)
{
    REQUIRE_PG();
    using namespace ddl;
    // One routine of that name: its arguments; two: none, and the server decides.
    CatalogueFacts f = lookUpFacts(admin, Command::DropFunction, {"ddl_a", "g"}, {});
    // True with empty arguments is a result of its own: g takes none, and its drop can be written
    // with "()". False, as for the overloaded f below, means that no argument list is known.
    EXPECT_TRUE(f.hasArguments);
    EXPECT_EQ(f.arguments, "");
    f = lookUpFacts(admin, Command::DropFunction, {"ddl_a", "f"}, {});
    EXPECT_FALSE(f.hasArguments);
    f = lookUpFacts(admin, Command::DropView, {"ddl_b", "mv"}, {});
    EXPECT_TRUE(f.materialized);
    f = lookUpFacts(admin, Command::DropView, {"ddl_b", "plain_v"}, "not a number");
    EXPECT_FALSE(f.materialized);
    f = lookUpFacts(admin, Command::DropTrigger, {"ddl_a", "same_trg"}, {});
    // The inner parentheses keep the comma between the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(f.triggerTable, (ObjectName{"ddl_a", "items"}));
    // The same name on two tables, or none: said, never guessed.
    EXPECT_THROW(lookUpFacts(admin, Command::DropTrigger, {{}, "same_trg"}, {}), db::Error);
    // The quote belongs to the name looked for. No trigger is called that, so the lookup ends in
    // an error, and victim is still there afterwards.
    EXPECT_THROW(lookUpFacts(admin, Command::DropTrigger, {"ddl_a", "x'; drop table victim; --"}, {}),
                 db::Error);
    EXPECT_TRUE(relation("ddl_a", "victim"));
}
