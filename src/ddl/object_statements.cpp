/*
 * Turns a command, a dialect and the names involved into SQL text, and throws for commands the
 * dialect lacks. objectStatement is the entry: it tests isAvailable, builds four of the drops
 * itself, and hands the rest to the builder for the dialect's family. isAvailable and the builders
 * must agree, because a command let through without a case comes back as an empty string. For
 * PostgreSQL, needsFacts tells a caller when the catalogue facts have to be filled in before the
 * text is asked for. The only shared data is a constant command table, so calls don't affect each
 * other.
 */
#include "ddl/object_statements.h"

namespace ddl {

using db::Dialect;

namespace {

// Rows are found by their command value, so their order matters only to those who list them.
// DropSchema and DropType have an empty group because their name is typed, not selected.
const CommandDef kCommands[] = {
    {Command::DropUser, "DropUser", "Drop user", "Users"},
    {Command::DropTablespace, "DropTablespace", "Drop tablespace", "Table spaces"},
    {Command::DropView, "DropView", "Drop view", "Views"},
    {Command::DropFunction, "DropFunction", "Drop function", "Functions"},
    {Command::DropProcedure, "DropProcedure", "Drop procedure", "Procedures"},
    {Command::DropPackage, "DropPackage", "Drop package", "Packages"},
    {Command::DropPackageBody, "DropPackageBody", "Drop  package body", "Package bodys"},
    {Command::DropIndex, "DropIndex", "Drop index", "Indexes"},
    {Command::DropSequence, "DropSequence", "Drop sequence", "Sequences"},
    {Command::DropSynonym, "DropSynonym", "Drop synonym", "Synonyms"},
    {Command::DropTrigger, "DropTrigger", "Drop trigger", "Triggers"},
    {Command::DropRole, "DropRole", "Drop role", "Roles"},
    {Command::DropTable, "DropTable", "Drop table", "Tables"},
    {Command::DropSchema, "DropSchema", "Drop schema", ""},
    {Command::DropType, "DropType", "Drop type", ""},
    {Command::LockUser, "LockUser", "Lock user", "Users"},
    {Command::UnlockUser, "UnlockUser", "Unlock user", "Users"},
    {Command::ExpirePassword, "ExpirePassword", "Expire password now", "Users"},
    {Command::EnableTrigger, "EnableTrigger", "Enable trigger", "Triggers"},
    {Command::DisableTrigger, "DisableTrigger", "Disable trigger", "Triggers"},
    {Command::RebuildIndex, "RebuildIndex", "Rebuild index", "Indexes"},
    {Command::DropColumn, "DropField", "Drop", "Fields"},
    {Command::CompileProcedure, "CompileProc", "Compile", "Procedures"},
    {Command::CompileFunction, "CompileFunction", "Compile function", "Functions"},
    {Command::CompilePackage, "CompilePackage", "Compile package", "Packages"},
    {Command::CompilePackageBody, "CompilePackageBody", "Compile package's body", "Package bodys"},
    {Command::TestFunction, "TestFunction", "Test function", "Functions"},
};

// Oracle and every database without forms of its own take the statements as first written.
enum class Family { Classic, Pg, Lite };

// A dialect not named here lands in Classic, so a new one gets the Oracle wording, and every
// command counts as available on it, until it has a branch of its own.
Family familyOf(Dialect d)
{
    if (d == Dialect::PostgreSQL)
        return Family::Pg;
    if (d == Dialect::SQLite)
        return Family::Lite;
    return Family::Classic;
}

} // namespace

// The span views a static array, so it stays valid for the whole run.
std::span<const CommandDef> objectCommands() { return kCommands; }

const CommandDef &commandDef(Command command)
{
    for (const CommandDef &c : kCommands)
        if (c.command == command)
            return c;
    // Each enumerator has a row today, so this is reached only by a command added without one; it
    // would then carry the caption and group of Drop user.
    return kCommands[0];
}

ObjectName ObjectName::fromLabel(const QString &label, bool qualified)
{
    if (qualified) {
        const qsizetype dot = label.indexOf(u'.');
        // Both sides of the dot must be non-empty. "HR.EMP" gives schema HR and name EMP, and
        // "a.b.c" gives a and "b.c", while ".EMP" and "HR." stay whole as the name.
        if (dot > 0 && dot + 1 < label.size())
            return {label.left(dot), label.mid(dot + 1)};
    }
    return {QString(), label};
}

QString ObjectName::sql(Dialect dialect) const { return db::qualifiedName(schema, name, dialect); }

// The two inner lists work in opposite directions: PostgreSQL names what it lacks, SQLite what it
// has. A new command is therefore on for PostgreSQL and off for SQLite by default, and needs a
// case in pgStatement or a place in the first list.
bool isAvailable(Command command, Dialect dialect)
{
    using C = Command;
    switch (familyOf(dialect)) {
    case Family::Classic:
        return true;
    case Family::Pg:
        switch (command) {
        case C::DropPackage:
        case C::DropPackageBody:
        case C::DropSynonym:
        case C::CompileProcedure:
        case C::CompileFunction:
        case C::CompilePackage:
        case C::CompilePackageBody:
            return false;
        default:
            return true;
        }
    case Family::Lite:
        switch (command) {
        case C::DropView:
        case C::DropIndex:
        case C::DropTrigger:
        case C::DropTable:
        case C::RebuildIndex:
        case C::DropColumn:
            return true;
        default:
            return false;
        }
    }
    // Each family returns inside the switch; this line only gives the function a value on every
    // path the compiler sees.
    return false;
}

// The commands listed are those for which pgStatement reads in.facts: the materialized flag for
// views, the arguments for functions and procedures, the table for triggers. A command that starts
// to use a fact must be added here, or callers won't know to read it.
bool needsFacts(Command command, Dialect dialect)
{
    if (dialect != Dialect::PostgreSQL)
        return false;
    switch (command) {
    case Command::DropView:
    case Command::DropFunction:
    case Command::DropProcedure:
    case Command::DropTrigger:
    case Command::EnableTrigger:
    case Command::DisableTrigger:
        return true;
    default:
        return false;
    }
}

// An icon outside the four leaves the caller's choice alone: icon 5 with CompileFunction as
// fallback gives CompileFunction, while icon 78 gives CompilePackage whatever the fallback is.
Command compileCommandOfIcon(int objectIcon, Command fallback)
{
    switch (objectIcon) {
    case 0: return Command::CompileProcedure;
    case 69: return Command::CompileFunction;
    case 78: return Command::CompilePackage;
    case 79: return Command::CompilePackageBody;
    default: return fallback;
    }
}

namespace {

// Takes the dialect because several databases share these wordings but may quote names
// differently. The default is not reached through objectStatement, which handles the table,
// column, schema and type drops before it calls here.
QString classicStatement(Command command, Dialect d, const StatementInput &in)
{
    const QString n = in.object.sql(d);
    using C = Command;
    switch (command) {
    // CASCADE makes Oracle drop the user's own objects too; without it the server refuses a user
    // that still owns some.
    case C::DropUser: return "DROP USER " + n + " CASCADE;";
    case C::DropTablespace: return "DROP TABLESPACE " + n + " INCLUDING CONTENTS ;";
    case C::DropView: return "DROP View " + n + ";";
    case C::DropFunction: return "DROP FUNCTION " + n + ";";
    case C::DropProcedure: return "DROP PROCEDURE " + n + ";";
    case C::DropPackage: return "DROP PACKAGE " + n + ";";
    case C::DropPackageBody: return "DROP PACKAGE BODY " + n + ";";
    case C::DropIndex: return "DROP INDEX " + n + ";";
    case C::DropSequence: return "DROP SEQUENCE " + n + ";";
    case C::DropSynonym: return "DROP SYNONYM " + n + ";";
    case C::DropTrigger: return "DROP TRIGGER " + n + ";";
    case C::DropRole: return "DROP ROLE " + n + ";";
    case C::LockUser: return "ALTER USER " + n + " ACCOUNT LOCK;";
    case C::UnlockUser: return "ALTER USER " + n + " ACCOUNT UNLOCK;";
    case C::ExpirePassword: return "ALTER USER " + n + " PASSWORD EXPIRE;";
    case C::EnableTrigger: return "ALTER TRIGGER " + n + " ENABLE;";
    case C::DisableTrigger: return "ALTER TRIGGER " + n + " DISABLE;";
    case C::RebuildIndex: return "ALTER INDEX " + n + " REBUILD";
    case C::CompileProcedure: return "ALTER PROCEDURE " + n + " COMPILE;";
    case C::CompileFunction: return "ALTER FUNCTION " + n + " COMPILE;";
    case C::CompilePackage: return "ALTER PACKAGE " + n + " COMPILE;";
    case C::CompilePackageBody: return "ALTER PACKAGE BODY " + n + " COMPILE;";
    case C::TestFunction: return "SELECT " + n + " FROM DUAL;";
    default: return {};
    }
}

// Relies on the facts being filled for the commands needsFacts names. With hasArguments false, a
// routine is dropped by its bare name, which the server accepts only while that name isn't
// overloaded.
QString pgStatement(Command command, const StatementInput &in)
{
    const Dialect d = Dialect::PostgreSQL;
    const QString n = in.object.sql(d);
    // A routine is named by its arguments too, or an overloaded one is ambiguous.
    const QString routine = in.facts.hasArguments ? n + "(" + in.facts.arguments + ")" : n;
    // A trigger's name is not schema-qualified: it lives on its table.
    const QString trigger = db::quoteIdent(in.object.name, d);
    // Empty unless the trigger facts were read; just the three trigger statements use it.
    const QString table = in.facts.triggerTable.sql(d);
    using C = Command;
    switch (command) {
    case C::DropUser: return "DROP USER " + n + ";";
    case C::DropTablespace: return "DROP TABLESPACE " + n + ";";
    // PostgreSQL refuses DROP VIEW on a materialized view, so the flag has to pick the right
    // wording.
    case C::DropView: return (in.facts.materialized ? "DROP MATERIALIZED VIEW " : "DROP VIEW ") + n + ";";
    case C::DropFunction: return "DROP FUNCTION " + routine + ";";
    case C::DropProcedure: return "DROP PROCEDURE " + routine + ";";
    case C::DropIndex: return "DROP INDEX " + n + ";";
    case C::DropSequence: return "DROP SEQUENCE " + n + ";";
    case C::DropTrigger: return "DROP TRIGGER " + trigger + " ON " + table + ";";
    case C::DropRole: return "DROP ROLE " + n + ";";
    // A PostgreSQL user is a role, so locking takes away its right to log in and unlocking gives
    // it back; the role, its grants and its password stay.
    case C::LockUser: return "ALTER ROLE " + n + " NOLOGIN;";
    case C::UnlockUser: return "ALTER ROLE " + n + " LOGIN;";
    case C::ExpirePassword:
        // The server turns 'now' into a time when the statement runs, not when this text is built,
        // so a script kept for later expires the password at that later moment.
        return "ALTER ROLE " + n + " VALID UNTIL 'now'; -- the password stops working from now on";
    case C::EnableTrigger: return "ALTER TABLE " + table + " ENABLE TRIGGER " + trigger + ";";
    case C::DisableTrigger: return "ALTER TABLE " + table + " DISABLE TRIGGER " + trigger + ";";
    case C::RebuildIndex: return "REINDEX INDEX " + n + ";";
    case C::TestFunction: return "SELECT " + n + "();";
    default: return {};
    }
}

// Covers four of SQLite's six available commands; DropTable and DropColumn have been answered by
// objectStatement already.
QString liteStatement(Command command, const StatementInput &in)
{
    const QString n = in.object.sql(Dialect::SQLite);
    using C = Command;
    switch (command) {
    case C::DropView: return "DROP VIEW " + n + ";";
    case C::DropIndex: return "DROP INDEX " + n + ";";
    case C::DropTrigger: return "DROP TRIGGER " + n + ";";
    case C::RebuildIndex: return "REINDEX " + n + ";";
    default: return {};
    }
}

} // namespace

QString objectStatement(Command command, Dialect dialect, const StatementInput &in)
{
    // Comes before any text is built, so the family builders see only commands that their database
    // has.
    if (!isAvailable(command, dialect))
        throw db::NotAvailable(QString::fromUtf8(commandDef(command).caption), dialect);
    const Family family = familyOf(dialect);
    switch (command) {
    case Command::DropTable:
        // Quoted and qualified: a bare name is folded, and "Orders" would drop orders.
        return "DROP TABLE " + in.object.sql(dialect) + ";";
    case Command::DropColumn:
        // The altered table comes from in.table and the column from in.object.name. The column is
        // quoted alone, as DROP COLUMN takes no schema or table prefix.
        return "ALTER TABLE " + in.table.sql(dialect) + " DROP COLUMN " +
               db::quoteIdent(in.object.name, dialect) + ";";
    case Command::DropSchema:
        // The typed text is quoted as one identifier, so a dot in it belongs to the schema's name
        // and doesn't split it.
        return "DROP SCHEMA " + db::quoteIdent(in.typed, dialect) + ";";
    case Command::DropType: {
        // Typed text is the user's own SQL, but only as one (qualified) name.
        const QString name = in.typed.trimmed().isEmpty() ? QString() : db::requireIdentifierText(in.typed);
        return family == Family::Pg ? "DROP TYPE " + name + ";" : "Drop type " + name;
    }
    default:
        break;
    }
    switch (family) {
    case Family::Pg: return pgStatement(command, in);
    case Family::Lite: return liteStatement(command, in);
    case Family::Classic: break;
    }
    return classicStatement(command, dialect, in);
}

} // namespace ddl
