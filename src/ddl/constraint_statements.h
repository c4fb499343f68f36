#pragma once
// The constraint wizard's statement: add or drop a primary key, foreign key, unique or check
// constraint. SQLite cannot alter a table's constraints, so there the statement is the documented
// rebuild of the table (new table, copy, drop, rename) in one transaction.

#include "ddl/create_statements.h"

#include <QStringList>

namespace db
{
class Connection;
}

namespace ddl
{

enum class ConstraintKind { Primary, Foreign, Unique, Check };

// "PK", "FK", "UNQ", "CHK".
QString constraintPrefix(ConstraintKind kind);
// The name the wizard proposes: prefix, "_", the reference table, "_", and for a foreign key the
// reference field.
QString proposedConstraintName(ConstraintKind kind, const QString &refTable, const QString &refField);

struct ConstraintInput {
    bool create = true;
    ConstraintKind kind = ConstraintKind::Primary;
    QString table, field, refTable, refField, check, name;
    // The tables the database has, when known: a foreign key to any other is refused.
    QStringList knownTables;
};

inline constexpr const char *kMissingTableText = "The table %1 does not exist.";
inline constexpr const char *kSqliteRebuildNote =
    "-- SQLite changes constraints only by rebuilding the table: a new table with the change,\r\n"
    "-- the rows copied, the old table dropped and the new one renamed, in one transaction.\r\n"
    "-- The script stops at its first error (.bail on) and then leaves the table as it was.";
inline constexpr const char *kRebuildRowsLostText =
    "The new table does not hold every row of %1: nothing was changed.";
inline constexpr const char *kRebuildForeignKeyText =
    "Rows of %1 or of the tables that refer to it break a foreign key: nothing was changed.";

// Checks the boxes the statement needs; throws BadInput naming the box.
void checkConstraint(const ConstraintInput &in);

// The statement on databases that alter constraints in place (every dialect but SQLite).
QString constraintStatement(const ConstraintInput &in, db::Dialect dialect);

// A SQLite table as its catalogue gives it.
struct SqliteTable {
    QString name;           // as stored
    QString sql;            // its CREATE TABLE statement
    QStringList columns;    // the stored columns, in order
    QStringList dependents; // the CREATE statements of its indexes and triggers
    QStringList indexes;    // the names of its own indexes (created with CREATE INDEX)
    // Whether the connection that read it enforces foreign keys: the script restores that.
    bool foreignKeysOn = false;
};

// Reads a SQLite table's definition for the rebuild; throws db::Error for a missing table.
SqliteTable readSqliteTable(db::Connection &connection, const QString &table);

// SQLite: a unique constraint becomes a unique index (and dropping one drops it); the other
// kinds, and unique constraints written into the table, rebuild the table. A new primary key
// replaces the table's old one, and a new constraint replaces one of the same name. The rebuild
// runs in one transaction with foreign keys off; guards roll it back unless the new table holds
// every row and no foreign key is broken, and `.bail on` stops the script at its first error.
QString sqliteConstraintScript(const ConstraintInput &in, const SqliteTable &table);

} // namespace ddl
