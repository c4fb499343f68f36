#pragma once
// The statements the table viewer and the object tree generate for a table (select, insert,
// update, delete) and the text of the description window. Plain inputs in, text out.

#include "db/sql_names.h"
#include "schemas/described_grid.h"

#include <QStringList>
#include <QVariantList>

namespace schemas {

enum class ScriptKind { Select = 0, Insert = 1, Update = 2, Delete = 3 };

struct ScriptInput {
    // The table as SQL (already quoted where it needs to be); see tableSqlOfLabel().
    QString table;
    db::Dialect dialect = db::Dialect::Generic;
    // With a grid: its fields, their types and the current row's values (empty without a row).
    bool hasGrid = false;
    QStringList fields;
    QList<int> types;
    QVariantList values;
    int selectedColumn = -1;
    // The row's key: columns (indexes into fields) whose values pick the row for update.
    QList<int> keyColumns;
    // Without a grid, `fields` may hold the table's columns: insert and update then name them all,
    // each with a ":column" parameter for its value.
};

// A name from the selection context or the tree as SQL: kept when it is one (qualified)
// identifier already, else quoted as one name.
QString tableSqlOfLabel(const QString &label, db::Dialect dialect);

// "Select %s from %s;", "INSERT INTO %s (%s) VALUES (%s);", "UPDATE %s SET %s = %s;" (with
// "WHERE key = value" when the row's key is known), "Delete from %s;".
QString tableScript(ScriptKind kind, const ScriptInput &in);

// The field list of a grid: labels joined by "," (names quoted where the dialect needs it).
QString fieldList(const QStringList &fields, db::Dialect dialect);

// The description window's text of a grid; `grid` may be null (then only the closing lines).
QString descriptionText(const IDescribedGrid *grid);
// The display labels joined by ",", no blanks.
QString describedFieldList(const QList<DescribedField> &fields);

} // namespace schemas
