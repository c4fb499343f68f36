/*
 * Reads a table's column names and types by opening a query whose condition is never true, so the
 * result is described but holds no row. readTable() builds that query with the name as tableSql()
 * renders it for the connection's dialect.
 */
#include "corvil/table_info.h"

#include "db/connection.h"
#include "db/query.h"

namespace corvil {

QString tableSql(const QString &table, db::Dialect dialect)
{
    // SQLite's table list holds no schema: a "." there belongs to the name.
    const qsizetype dot = table.indexOf(u'.');
    // For "sales.orders" the dot is at 5, so each half is quoted by itself; ".x" and "x." lack a
    // half and stay whole.
    if (dot > 0 && dot < table.size() - 1 && dialect != db::Dialect::SQLite)
        return db::quoteIdentIfNeeded(QStringView(table).left(dot), dialect) + "." +
               db::quoteIdentIfNeeded(QStringView(table).mid(dot + 1), dialect);
    return db::quoteIdentIfNeeded(table, dialect);
}

TableInfo readTable(db::Connection &connection, const QString &table)
{
    TableInfo info;
    info.name = table;
    db::Query q(connection);
    q.setParamCheck(false);
    q.setSql("SELECT * FROM " + tableSql(table, db::dialectOfConnection(connection)) + " WHERE 1=0");
    q.open();
    info.columns.reserve(q.fieldCount());
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field f = q.field(i);
        info.columns.append({f.name(), f.type()});
    }
    q.close();
    return info;
}

} // namespace corvil
