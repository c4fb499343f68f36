// The text of every object statement per database, from plain inputs.

#include "db/error.h"
#include "ddl/object_statements.h"
#include "test_env.h"

#include <gtest/gtest.h>

using namespace ddl;
using db::Dialect;

namespace {

// Short forms that keep each row of the table on one line where possible.
constexpr Dialect Ora = Dialect::Oracle;
constexpr Dialect Pg = Dialect::PostgreSQL;
constexpr Dialect Lite = Dialect::SQLite;
constexpr Dialect Gen = Dialect::Generic;

// One row: what is asked for, on which database, from which input, and the exact text that must
// come out.
struct Case {
    Command command;
    Dialect dialect;
    StatementInput input;
    // The null pointer does double duty: it makes the test expect both a false isAvailable() and a
    // db::NotAvailable from objectStatement(). An empty string would instead mean an available
    // command with empty text.
    const char *expected; // nullptr: not available there
};

// The four parts of the input are the object's name, the table it belongs to, the text typed by
// the user, and the facts from the catalogue. Here only the first is filled. Without a schema the
// statement has no qualifier, "V" and not a pair of empty quotes with a dot.
StatementInput named(const QString &name, const QString &schema = {})
{
    return {{schema, name}, {}, {}, {}};
}

// The schema belongs to the table and not to the column: column "SAL" with table SCOTT, EMP gives
// ALTER TABLE "SCOTT"."EMP" DROP COLUMN "SAL".
StatementInput column(const QString &col, const ObjectName &table) { return {{{}, col}, table, {}, {}}; }

// For the commands that ask for a name: the object stays empty and the text is handed over
// unparsed, so splitting or quoting it is left to objectStatement().
StatementInput typed(const QString &text) { return {{}, {}, text, {}}; }

StatementInput routine(const QString &schema, const QString &name, const QString &args)
{
    StatementInput in = named(name, schema);
    in.facts.arguments = args;
    // Set even when args is empty, because the two cases differ in the text: routine("", "p", "")
    // gives "p"() with its parentheses, whereas named("f") gives "f" with none and leaves the
    // server to find the function.
    in.facts.hasArguments = true;
    return in;
}

// The trigger takes its schema from its table. PostgreSQL writes that schema only before the
// table, as in DROP TRIGGER "trg" ON "s"."Items", never before the trigger.
StatementInput trigger(const QString &name, const ObjectName &table)
{
    StatementInput in = named(name, table.schema);
    in.facts.triggerTable = table;
    return in;
}

StatementInput materialized(const QString &schema, const QString &name)
{
    StatementInput in = named(name, schema);
    // The only difference from a plain view's input, and it alone turns DROP VIEW into DROP
    // MATERIALIZED VIEW on PostgreSQL.
    in.facts.materialized = true;
    return in;
}

// Texts are compared character by character, so the uneven details count: Oracle's tablespace drop
// has a blank before its semicolon, its index rebuild and type drop have no semicolon at all. The
// generic dialect shares Oracle's form of the view drop, mixed case included. A new command needs
// a row for each dialect whose text or absence matters, since a pair without a row goes untested
// here.
const Case kCases[] = {
    // The drops as first written, for Oracle: keyword, clause, the view's mixed case.
    {Command::DropUser, Ora, named("SCOTT"), "DROP USER \"SCOTT\" CASCADE;"},
    {Command::DropTablespace, Ora, named("USERS"), "DROP TABLESPACE \"USERS\" INCLUDING CONTENTS ;"},
    {Command::DropView, Ora, named("V"), "DROP View \"V\";"},
    {Command::DropFunction, Ora, named("F"), "DROP FUNCTION \"F\";"},
    {Command::DropProcedure, Ora, named("P"), "DROP PROCEDURE \"P\";"},
    {Command::DropPackage, Ora, named("PK"), "DROP PACKAGE \"PK\";"},
    {Command::DropPackageBody, Ora, named("PK"), "DROP PACKAGE BODY \"PK\";"},
    {Command::DropIndex, Ora, named("I"), "DROP INDEX \"I\";"},
    {Command::DropSequence, Ora, named("S"), "DROP SEQUENCE \"S\";"},
    {Command::DropSynonym, Ora, named("SY"), "DROP SYNONYM \"SY\";"},
    {Command::DropTrigger, Ora, named("T"), "DROP TRIGGER \"T\";"},
    {Command::DropRole, Ora, named("R"), "DROP ROLE \"R\";"},
    // Owner-qualified tables are split, each part quoted.
    {Command::DropTable, Ora, named("EMP", "SCOTT"), "DROP TABLE \"SCOTT\".\"EMP\";"},
    {Command::DropSchema, Ora, typed("HR"), "DROP SCHEMA \"HR\";"},
    {Command::DropType, Ora, typed("HR.ADDRESS_T"), "Drop type HR.ADDRESS_T"},
    {Command::DropType, Ora, typed(""), "Drop type "},
    {Command::LockUser, Ora, named("U"), "ALTER USER \"U\" ACCOUNT LOCK;"},
    // No user ever selected: an empty pair of quotes.
    {Command::LockUser, Ora, named(""), "ALTER USER \"\" ACCOUNT LOCK;"},
    {Command::UnlockUser, Ora, named("U"), "ALTER USER \"U\" ACCOUNT UNLOCK;"},
    {Command::ExpirePassword, Ora, named("U"), "ALTER USER \"U\" PASSWORD EXPIRE;"},
    {Command::EnableTrigger, Ora, named("T"), "ALTER TRIGGER \"T\" ENABLE;"},
    {Command::DisableTrigger, Ora, named("T"), "ALTER TRIGGER \"T\" DISABLE;"},
    {Command::RebuildIndex, Ora, named("I"), "ALTER INDEX \"I\" REBUILD"},
    {Command::DropColumn, Ora, column("SAL", {"SCOTT", "EMP"}),
     "ALTER TABLE \"SCOTT\".\"EMP\" DROP COLUMN \"SAL\";"},
    {Command::CompileProcedure, Ora, named("P"), "ALTER PROCEDURE \"P\" COMPILE;"},
    {Command::CompileFunction, Ora, named("F"), "ALTER FUNCTION \"F\" COMPILE;"},
    {Command::CompilePackage, Ora, named("PK"), "ALTER PACKAGE \"PK\" COMPILE;"},
    {Command::CompilePackageBody, Ora, named("PK"), "ALTER PACKAGE BODY \"PK\" COMPILE;"},
    {Command::TestFunction, Ora, named("F"), "SELECT \"F\" FROM DUAL;"},
    // An embedded quote is doubled, so a name never ends the identifier early.
    {Command::DropView, Gen, named("x\"; DROP TABLE \"payroll"),
     "DROP View \"x\"\"; DROP TABLE \"\"payroll\";"},
    {Command::DropColumn, Gen, column("a\"b", {{}, "t"}), "ALTER TABLE \"t\" DROP COLUMN \"a\"\"b\";"},

    // PostgreSQL's own forms.
    {Command::DropUser, Pg, named("bob"), "DROP USER \"bob\";"},
    {Command::DropTablespace, Pg, named("fast"), "DROP TABLESPACE \"fast\";"},
    {Command::DropView, Pg, named("v", "s"), "DROP VIEW \"s\".\"v\";"},
    {Command::DropView, Pg, materialized("s", "mv"), "DROP MATERIALIZED VIEW \"s\".\"mv\";"},
    {Command::DropFunction, Pg, routine("s", "f", "x integer"), "DROP FUNCTION \"s\".\"f\"(x integer);"},
    {Command::DropFunction, Pg, named("f"), "DROP FUNCTION \"f\";"},
    {Command::DropProcedure, Pg, routine("", "p", ""), "DROP PROCEDURE \"p\"();"},
    {Command::DropPackage, Pg, named("pk"), nullptr},
    {Command::DropPackageBody, Pg, named("pk"), nullptr},
    {Command::DropSynonym, Pg, named("sy"), nullptr},
    {Command::DropIndex, Pg, named("i", "s"), "DROP INDEX \"s\".\"i\";"},
    {Command::DropSequence, Pg, named("q"), "DROP SEQUENCE \"q\";"},
    {Command::DropRole, Pg, named("r"), "DROP ROLE \"r\";"},
    {Command::DropTrigger, Pg, trigger("trg", {"s", "Items"}), "DROP TRIGGER \"trg\" ON \"s\".\"Items\";"},
    {Command::DropTable, Pg, named("Orders", "s"), "DROP TABLE \"s\".\"Orders\";"},
    {Command::DropSchema, Pg, typed("old"), "DROP SCHEMA \"old\";"},
    {Command::DropType, Pg, typed("s.\"Money T\""), "DROP TYPE s.\"Money T\";"},
    {Command::LockUser, Pg, named("bob"), "ALTER ROLE \"bob\" NOLOGIN;"},
    {Command::UnlockUser, Pg, named("bob"), "ALTER ROLE \"bob\" LOGIN;"},
    {Command::ExpirePassword, Pg, named("bob"),
     "ALTER ROLE \"bob\" VALID UNTIL 'now'; -- the password stops working from now on"},
    {Command::EnableTrigger, Pg, trigger("trg", {"", "t"}), "ALTER TABLE \"t\" ENABLE TRIGGER \"trg\";"},
    {Command::DisableTrigger, Pg, trigger("trg", {"", "t"}), "ALTER TABLE \"t\" DISABLE TRIGGER \"trg\";"},
    {Command::RebuildIndex, Pg, named("i"), "REINDEX INDEX \"i\";"},
    {Command::DropColumn, Pg, column("c", {"s", "t"}), "ALTER TABLE \"s\".\"t\" DROP COLUMN \"c\";"},
    {Command::CompileProcedure, Pg, named("p"), nullptr},
    {Command::CompileFunction, Pg, named("f"), nullptr},
    {Command::CompilePackage, Pg, named("p"), nullptr},
    {Command::CompilePackageBody, Pg, named("p"), nullptr},
    {Command::TestFunction, Pg, named("f", "s"), "SELECT \"s\".\"f\"();"},

    // SQLite has few of them.
    {Command::DropView, Lite, named("v"), "DROP VIEW \"v\";"},
    {Command::DropIndex, Lite, named("i"), "DROP INDEX \"i\";"},
    {Command::DropTrigger, Lite, named("t"), "DROP TRIGGER \"t\";"},
    {Command::DropTable, Lite, named("t; drop table victim; select 1"),
     "DROP TABLE \"t; drop table victim; select 1\";"},
    {Command::RebuildIndex, Lite, named("i"), "REINDEX \"i\";"},
    {Command::DropColumn, Lite, column("c", {{}, "t"}), "ALTER TABLE \"t\" DROP COLUMN \"c\";"},
    {Command::DropUser, Lite, named("u"), nullptr},
    {Command::DropTablespace, Lite, named("x"), nullptr},
    {Command::DropFunction, Lite, named("f"), nullptr},
    {Command::DropProcedure, Lite, named("p"), nullptr},
    {Command::DropSequence, Lite, named("s"), nullptr},
    {Command::DropRole, Lite, named("r"), nullptr},
    {Command::DropSchema, Lite, typed("s"), nullptr},
    {Command::DropType, Lite, typed("t"), nullptr},
    {Command::LockUser, Lite, named("u"), nullptr},
    {Command::UnlockUser, Lite, named("u"), nullptr},
    {Command::ExpirePassword, Lite, named("u"), nullptr},
    {Command::EnableTrigger, Lite, named("t"), nullptr},
    {Command::DisableTrigger, Lite, named("t"), nullptr},
    {Command::CompileFunction, Lite, named("f"), nullptr},
    {Command::TestFunction, Lite, named("f"), nullptr},

    // Names other databases quote their own way.
    {Command::DropTable, Dialect::MySQL, named("it`s"), "DROP TABLE `it``s`;"},
};

} // namespace

// Asks the same question twice for each row, through isAvailable() and through objectStatement(),
// because a menu that offers an entry and a builder that refuses it would contradict each other.
TEST(ObjectStatements, EachCommandGivesItsTextOrSaysItIsNotAvailable)
{
    for (const Case &c : kCases) {
        const CommandDef &def = commandDef(c.command);
        // Names the caption and the database in a failure, as the loop itself would not show which
        // row went wrong.
        SCOPED_TRACE(std::string(def.caption) + " / " + db::dialectName(c.dialect).toStdString());
        EXPECT_EQ(isAvailable(c.command, c.dialect), c.expected != nullptr);
        if (c.expected) {
            EXPECT_EQ(objectStatement(c.command, c.dialect, c.input), QString::fromUtf8(c.expected));
            continue;
        }
        try {
            objectStatement(c.command, c.dialect, c.input);
            // Reached only when no exception came, which means text was built for a database that
            // has no such command.
            ADD_FAILURE() << "built a statement";
        } catch (const db::NotAvailable &e) {
            // The caption and the database's name are filled in from the same sources the program
            // uses, for instance "Lock user" with SQLite.
            EXPECT_EQ(e.message(), QString("\"%1\" is not available for %2 databases.")
                                       .arg(QString::fromUtf8(def.caption), db::dialectName(c.dialect)));
        }
    }
}

// A type name is used as typed, so the text must first be recognised as one name. A schema name
// needs no such test: it is put in quotes, and a quote inside it is doubled, so a"; drop table x;
// -- remains a single, if strange, identifier.
TEST(ObjectStatements, ATypedTypeNameMustBeOneName)
{
    // Each text fails for a different reason: a second statement after a semicolon, two words with
    // a blank between them, and a trailing comment mark.
    for (const char *bad : {"t; drop table x", "a b", "x--"}) {
        try {
            objectStatement(Command::DropType, Ora, typed(bad));
            ADD_FAILURE() << bad;
        } catch (const db::NotAvailable &) {
            // Oracle does have the command, so the complaint has to be about the text. An answer
            // that it is not available counts as a failure.
            ADD_FAILURE() << bad;
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), QString("Not a table name: %1").arg(bad));
        }
    }
    // The schema name is a name in quotes whatever it holds.
    EXPECT_EQ(objectStatement(Command::DropSchema, Pg, typed("a\"; drop table x; --")),
              "DROP SCHEMA \"a\"\"; drop table x; --\";");
}

// The flag tells whether labels of this kind carry a schema. If so, the split is at the first dot,
// and later dots stay in the name: "a.b.c" becomes a and b.c. When either side of the dot would be
// empty, as in ".x" or "x.", the label is kept whole as the name.
TEST(ObjectStatements, LabelsSplitOnlyWhenQualified)
{
    EXPECT_EQ(ObjectName::fromLabel("SCOTT.EMP", true), (ObjectName{"SCOTT", "EMP"}));
    EXPECT_EQ(ObjectName::fromLabel("a.b.c", true), (ObjectName{"a", "b.c"}));
    // With the flag off the dot is an ordinary character, so the whole label is the name and the
    // schema stays empty.
    EXPECT_EQ(ObjectName::fromLabel("SCOTT.EMP", false), (ObjectName{{}, "SCOTT.EMP"}));
    EXPECT_EQ(ObjectName::fromLabel(".x", true), (ObjectName{{}, ".x"}));
    EXPECT_EQ(ObjectName::fromLabel("x.", true), (ObjectName{{}, "x."}));
}

// In the first four checks the second argument differs from the expected command, so the result
// can only come from the icon.
TEST(ObjectStatements, CompileFollowsTheObjectIcon)
{
    EXPECT_EQ(compileCommandOfIcon(0, Command::CompileFunction), Command::CompileProcedure);
    EXPECT_EQ(compileCommandOfIcon(69, Command::CompileProcedure), Command::CompileFunction);
    EXPECT_EQ(compileCommandOfIcon(78, Command::CompileProcedure), Command::CompilePackage);
    EXPECT_EQ(compileCommandOfIcon(79, Command::CompileProcedure), Command::CompilePackageBody);
    // Here the command passed in comes back: it is the answer for an icon that does not decide the
    // matter.
    EXPECT_EQ(compileCommandOfIcon(65, Command::CompilePackage), Command::CompilePackage);
}
