#pragma once
// What the generators know of a table: its columns, read from a query that returns no rows.

#include "db/field_types.h"
#include "db/sql_names.h"

#include <QList>
#include <QString>

namespace db {
class Connection;
}

namespace corvil {

struct ColumnInfo {
    QString name;
    db::FieldType type = db::FieldType::Unknown;
};

struct TableInfo {
    QString name; // as the table list shows it
    QList<ColumnInfo> columns;
};

// The table's name as SQL for the dialect: bare where the dialect reads it back as this name,
// else quoted; "schema.table" from the table list is split where the dialect qualifies names.
QString tableSql(const QString &table, db::Dialect dialect);

// The columns of `table` in column order, without reading a row. Throws db::Error.
TableInfo readTable(db::Connection &connection, const QString &table);

} // namespace corvil
