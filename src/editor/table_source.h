#pragma once
// The table viewer's statements: how a table is counted, read and sorted, how its rows are told
// apart (the primary key, SQLite's rowid), and the one parameterised statement that saves a row.
// Runs on the viewer's session thread.

#include "db/sql_names.h"

#include <QMap>
#include <QStringList>
#include <QVariantList>

namespace db {
class Connection;
}

namespace editor {

// How rows of a table are picked out for a change.
struct TableKey {
    QStringList columns; // the primary key's columns, in key order
    bool rowid = false;  // SQLite without a key: the rows' own rowid
    // PostgreSQL without a key: the row version's ctid (plain tables without children only). Every
    // change moves it, so each change must find exactly the row version that was read.
    bool ctid = false;
    bool editable() const { return rowid || ctid || !columns.isEmpty(); }
    // The rows are read with their identity as a first, hidden column.
    bool hiddenColumn() const { return rowid || ctid; }
};

inline constexpr const char *readOnlyNoKeyText = "The table has no primary key: its rows are shown read-only.";
inline constexpr const char *rowGoneText =
    "The row was changed or deleted by someone else, or it is no longer there: nothing was saved.";
inline constexpr const char *valueNotFitText = "The value \"%1\" does not fit the column %2 (%3).";

// The parts of a (qualified) identifier text, unquoted; bare parts kept as written.
QStringList identifierParts(const QString &text);

// The table's key, read from the catalogue. `table` is identifier text as SQL reads it.
TableKey findTableKey(db::Connection &c, const QString &table, db::Dialect dialect);

// "select count(*) as val from <table>".
QString countStatement(const QString &table);
qint64 countRows(db::Connection &c, const QString &table);

// The rows: with the rowid or ctid as a first, hidden column when that is the key; ordered by
// `orderColumn` (a column name, quoted here) when given.
QString selectStatement(const QString &table, const TableKey &key, const QString &orderColumn, bool ascending,
                        db::Dialect dialect);

// A value typed into a cell made fit for its column's field type, or db::Error naming the column.
// Text for a numeric, boolean or date column must read as one; an empty text is NULL there.
QVariant fitValue(const QVariant &value, int fieldType, const QString &column);

// One row to save.
struct RowPost {
    enum class Kind { Update, Insert, Delete } kind = Kind::Update;
    QStringList columns;       // every column of the grid (without the rowid)
    QList<int> types;
    QVariantList keyValues;    // the row's key as read (primary key columns in order, or the rowid)
    QMap<int, QVariant> changed; // column index -> new value
};

// Builds the parameterised statement of a post: the text with "?" placeholders and its values.
struct BoundStatement {
    QString sql;
    QVariantList values;
};
BoundStatement postStatement(const QString &table, const TableKey &key, const RowPost &post, db::Dialect dialect);

// Saves one row with one statement. Update and delete must touch exactly one row (else rowGoneText);
// an insert gives back the new row when the database says it (RETURNING), and so does an update
// by ctid, whose new ctid the next change needs.
QVariantList postRow(db::Connection &c, const QString &table, const TableKey &key, const RowPost &post,
                     db::Dialect dialect);

} // namespace editor
