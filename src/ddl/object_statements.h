#pragma once
// The statements behind the object commands of the tree pop-ups and the Tools menu: drops, user
// administration, triggers, indexes, columns, compiling. Each is built from plain inputs for the
// database it will run on; a command that database has no counterpart for throws db::NotAvailable.
// Nothing here runs a statement.

#include "db/sql_names.h"

#include <QString>
#include <span>

namespace ddl {

enum class Command {
    DropUser, DropTablespace, DropView, DropFunction, DropProcedure, DropPackage, DropPackageBody,
    DropIndex, DropSequence, DropSynonym, DropTrigger, DropRole,
    DropTable, DropSchema, DropType,
    LockUser, UnlockUser, ExpirePassword, EnableTrigger, DisableTrigger, RebuildIndex, DropColumn,
    CompileProcedure, CompileFunction, CompilePackage, CompilePackageBody, TestFunction,
};

struct CommandDef {
    Command command;
    const char *action;  // the main window's command name
    const char *caption; // as the menus show it (also the "not available" message's)
    const char *group;   // the selection-context group the name is read from; empty: typed
};

// Every command of this module, in menu order.
std::span<const CommandDef> objectCommands();
const CommandDef &commandDef(Command command);

// A catalogue object as its parts, each unquoted; the schema (or owner) may be empty.
struct ObjectName {
    QString schema;
    QString name;

    // A tree label: split at the first "." only when the label is qualified (owner.name,
    // schema.name), else the whole label is the name.
    static ObjectName fromLabel(const QString &label, bool qualified);
    // Quoted for the dialect, with its schema when it has one.
    QString sql(db::Dialect dialect) const;
    bool operator==(const ObjectName &) const = default;
};

// What PostgreSQL's statements need beyond the name, read from its catalogue.
struct CatalogueFacts {
    // A function's or procedure's argument list as the server writes it (identity arguments),
    // which tells overloads apart; valid only with hasArguments.
    QString arguments;
    bool hasArguments = false;
    // A trigger's table.
    ObjectName triggerTable;
    // A view that is a materialized view.
    bool materialized = false;
};

struct StatementInput {
    ObjectName object;    // the object of the command's group; for a column, the column
    ObjectName table;     // the column's own table (Drop column)
    QString typed;        // the text of an input box (Drop schema, Drop type)
    CatalogueFacts facts; // PostgreSQL only
};

// Whether the dialect has a counterpart for the command.
bool isAvailable(Command command, db::Dialect dialect);
// The statement text; throws db::NotAvailable when !isAvailable, and the "Not a table name"
// error when Drop type's typed text is not one (qualified) identifier.
QString objectStatement(Command command, db::Dialect dialect, const StatementInput &input);

// Which catalogue facts the command needs on the dialect (none outside PostgreSQL).
bool needsFacts(Command command, db::Dialect dialect);

// The compile command for an object icon (0 procedure, 69 function, 78 package, 79 package body);
// `fallback` for any other icon.
Command compileCommandOfIcon(int objectIcon, Command fallback);

} // namespace ddl
