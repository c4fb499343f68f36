#pragma once
// CREATE TABLE scripts from existing tables: columns with their native types, defaults, NOT NULL,
// keys, foreign keys, checks, indexes and comments, tables in the order their foreign keys need.
// Reading the catalogue and writing the script are apart: the writer is a pure function.

#include "db/sql_names.h"
#include "ddl/create_statements.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace db
{
class Connection;
}

namespace ddl
{

struct ScriptColumn {
    QString name, type, defaultExpr, comment;
    QString collation; // a collation other than the type's, ready to write (PostgreSQL)
    bool notNull = false;
    char identity = 0;  // 'a' always, 'd' by default (PostgreSQL)
    char generated = 0; // 's' stored (PostgreSQL): defaultExpr is the expression
    int size = 0;       // the plain form only
};

struct ScriptConstraint {
    QString name;
    char kind = 0; // 'p' 'u' 'f' 'c' 'x'
    QString definition;
    QString refSchema, refTable; // a foreign key's table
};

struct ScriptSequence {
    QString schema, name, dataType, column;
    qint64 start = 1, increment = 1, minimum = 1, maximum = 0, cache = 1;
    bool cycle = false;
};

struct ScriptTable {
    QString schema, name, comment;
    QString partitionBy; // PostgreSQL's partition key of a partitioned table
    QList<ScriptColumn> columns;
    QList<ScriptConstraint> constraints;
    QStringList indexes;             // complete CREATE INDEX statements
    QStringList indexComments;       // "COMMENT ON INDEX ..." statements
    QList<ScriptSequence> sequences; // owned by a column (serial)
    QString sql;                     // SQLite: the stored CREATE TABLE
    QStringList dependents;          // SQLite: its indexes and triggers, as stored
    QStringList sqliteReferences;    // SQLite: the tables its foreign keys name
};

inline constexpr const char *kScriptHeader = "/* Create Table */";

// Tables ordered so that a table comes after those its foreign keys reference (a cycle keeps the
// catalogue order), stable otherwise.
QList<ScriptTable> dependencyOrder(const QList<ScriptTable> &tables, db::Dialect dialect);

// The script for the tables, in dependency order. PostgreSQL: full DDL, a foreign key whose table
// comes later added at the end; SQLite: the stored SQL; any other dialect the plain column form.
QString ddlScript(const QList<ScriptTable> &tables, db::Dialect dialect);

// Reads tables of PostgreSQL schemas (a whole schema when `table` is empty), in a few queries for
// any number of tables. Runs its own read-only transaction on `connection`.
QList<ScriptTable> readPostgresTables(db::Connection &connection, const QStringList &schemas,
                                      const QString &table = {});
// Reads SQLite tables (every table when `table` is empty) from sqlite_master.
QList<ScriptTable> readSqliteTables(db::Connection &connection, const QString &table = {});
// Reads one table's columns through a query that returns no rows (any database).
ScriptTable readColumnsOnly(db::Connection &connection, const QString &table);

// The columns of an existing table as rows of the table dialog: name, native type (the length in
// the type where the database writes one; else the size, none for 0).
QList<ColumnRow> readExistingColumns(db::Connection &connection, const QString &tableText);

// What the commands need: the script of a table as a viewer names it ("schema.name", "name"),
// of a whole schema ("schema.*"), or of every table of the database ("*"), read on `connection`.
QString ddlScriptFor(db::Connection &connection, const QString &tableText);

} // namespace ddl
