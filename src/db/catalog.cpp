/*
 * Lists what a database holds (tables, procedures, columns, primary keys) with catalog queries
 * chosen by the Qt driver's name; tables, columns and keys fall back on Qt's own lookups for other
 * drivers. The public functions at the end do the choosing, and the helpers above them serve one
 * engine each. A query that fails is not reported, it just adds no rows to the list. Primary keys
 * share the row shape of keyRow(), whichever engine they come from.
 */
#include "db/catalog.h"

#include "db/driver_handle.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <sql.h>
#include <sqlext.h>

namespace db::catalog {

namespace {

QStringList firstColumn(const QSqlDatabase &db, const QString &sql)
{
    QStringList out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(sql)) {
        while (q.next())
            out << q.value(0).toString();
    }
    return out;
}

void sortNames(QStringList &names)
{
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Names that differ only in case, such as "ABC" and "abc", compare equal at first; the
        // exact comparison then puts "ABC" first, so the order is the same on each call.
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
}

QVariantMap keyRow(const QString &table, const QString &column, int ordinal)
{
    return {{QStringLiteral("TABLE_NAME"), table},
            {QStringLiteral("COLUMN_NAME"), column},
            {QStringLiteral("ORDINAL"), ordinal}};
}

bool isDriver(const QSqlDatabase &db, const char *name) { return db.driverName() == QLatin1String(name); }

// ---- SQLite: names beginning "sqlite_" are the engine's own -----------------------------------

QStringList sqliteTables(const QSqlDatabase &db, bool system)
{
    // UNION drops duplicates, so a temporary table with the name of a stored one is listed once.
    // The underscore is escaped because LIKE would otherwise take it for any character and also
    // hide a table called "sqliteXdata".
    QStringList names = firstColumn(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN ('table','view') "
                           "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                           "UNION SELECT name FROM sqlite_temp_master WHERE type IN ('table','view')"));
    if (system) {
        names << QStringLiteral("sqlite_master")
              << firstColumn(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                "AND name LIKE 'sqlite\\_%' ESCAPE '\\'"));
    }
    sortNames(names);
    return names;
}

QList<QVariantMap> sqlitePrimaryKeys(const QSqlDatabase &db, const QString &table)
{
    // table_info gives each key column its position in the key (pk = 1, 2, ...).
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QList<QPair<int, QString>> keys;
    const QString sql = QStringLiteral("SELECT name, pk FROM pragma_table_info(%1) WHERE pk > 0");
    if (q.exec(sql.arg(sqlLiteral(table)))) {
        while (q.next())
            keys.append({q.value(1).toInt(), q.value(0).toString()});
    }
    std::sort(keys.begin(), keys.end());
    QList<QVariantMap> out;
    for (const auto &[ordinal, column] : keys)
        out << keyRow(table, column, ordinal);
    return out;
}

// ---- PostgreSQL ----------------------------------------------------------------------------

// "public" is where unqualified names land; everything else carries its schema.
const char *const pgQualifiedName =
    "CASE WHEN n.nspname = 'public' THEN %1 ELSE n.nspname || '.' || %1 END";
// Temporary schemas carry a number, as in "pg_temp_3", hence patterns rather than plain names. The
// backslash keeps the underscore literal.
const char *const pgSystemSchemas =
    "(n.nspname IN ('pg_catalog','information_schema') OR n.nspname LIKE 'pg\\_toast%' "
    "OR n.nspname LIKE 'pg\\_temp\\_%' OR n.nspname LIKE 'pg\\_toast\\_temp\\_%')";

QStringList postgresTables(const QSqlDatabase &db, bool system)
{
    // The relkind letters take in ordinary tables, views, materialized views, partitioned tables
    // and foreign tables, and so leave out indexes and sequences. A table "orders" is listed bare
    // in "public" and as "sales.orders" in a schema "sales".
    const QString sql =
        QStringLiteral("SELECT %1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE c.relkind IN ('r','v','m','p','f') AND %2 ORDER BY 1")
            .arg(QString::fromLatin1(pgQualifiedName).arg(QStringLiteral("c.relname")),
                 system ? QStringLiteral("true") : QStringLiteral("NOT ") + QLatin1String(pgSystemSchemas));
    return firstColumn(db, sql);
}

QStringList postgresProcedures(const QSqlDatabase &db)
{
    const QString name = QString::fromLatin1(pgQualifiedName).arg(QStringLiteral("p.proname"));
    const QString from = QStringLiteral("FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                                        "WHERE NOT %1").arg(QLatin1String(pgSystemSchemas));
    // prokind (functions 'f' and procedures 'p', not aggregates) exists from PostgreSQL 11 on.
    QStringList names = firstColumn(
        db, QStringLiteral("SELECT DISTINCT %1 %2 AND p.prokind IN ('f','p') ORDER BY 1").arg(name, from));
    // Before version 11 the first query fails on the missing prokind and gives an empty list, so
    // the older proisagg is tried. On a newer server without routines it is the second query that
    // fails, and the list stays empty.
    if (names.isEmpty())
        names = firstColumn(
            db, QStringLiteral("SELECT DISTINCT %1 %2 AND NOT p.proisagg ORDER BY 1").arg(name, from));
    return names;
}

// The name as listed by tables() (exact case, maybe "schema.table"), quoted for to_regclass.
QString postgresRegclassName(const QString &table)
{
    // A quote in the name is read as a sign that it is quoted already, and it passes unchanged.
    // Otherwise each part is quoted: Sales.Order becomes "Sales"."Order", split at the first dot.
    if (table.contains(u'"'))
        return table;
    const qsizetype dot = table.indexOf(u'.');
    const auto ident = [](const QString &s) { return u'"' + QString(s).replace(u'"', "\"\"") + u'"'; };
    return dot < 0 ? ident(table) : ident(table.left(dot)) + u'.' + ident(table.mid(dot + 1));
}

// Qt's own record() pastes the name into a literal unescaped; this one passes it as a value,
// exactly as listed or quoted, else as typed SQL would read it (folded to lower case).
QStringList postgresColumns(const QSqlDatabase &db, const QString &table)
{
    // to_regclass gives null for an unknown name instead of an error, so coalesce can go on to the
    // second reading. Numbers above 0 leave out system columns such as ctid; dropped columns keep
    // their row in pg_attribute and must be filtered. Both names go in with one arg() call, so a
    // "%2" inside a table name is not replaced.
    const QString sql = QStringLiteral(
        "SELECT a.attname FROM pg_attribute a "
        "WHERE a.attrelid = coalesce(to_regclass(%1), to_regclass(%2)) AND a.attnum > 0 "
        "AND NOT a.attisdropped ORDER BY a.attnum")
                            .arg(sqlLiteral(postgresRegclassName(table)), sqlLiteral(table));
    return firstColumn(db, sql);
}

QList<QVariantMap> postgresPrimaryKeys(const QSqlDatabase &db, const QString &table)
{
    const QString quoted = postgresRegclassName(table);
    // array_position gives a column's place within the index, so the third output column sorts by
    // key order and not by the order in the table.
    const QString sql = QStringLiteral(
        "SELECT c.relname, a.attname, array_position(i.indkey::int2[], a.attnum) "
        "FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid "
        "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
        "WHERE i.indisprimary AND i.indrelid = coalesce(to_regclass(%1), to_regclass(%2)) "
        "ORDER BY 3").arg(sqlLiteral(quoted), sqlLiteral(table));
    QList<QVariantMap> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(sql)) {
        while (q.next())
            // Named as asked: a table outside "public" is listed as "schema.table", not relname.
            out << keyRow(table, q.value(1).toString(), q.value(2).toInt());
    }
    return out;
}

// ---- MySQL / MariaDB: information_schema, names bound ---------------------------------------------

// The driver's own lookup quotes a name without doubling a backtick in it, and splits it at dots.
QList<QVariantMap> mysqlPrimaryKeys(const QSqlDatabase &db, const QString &table)
{
    // A null schema falls through COALESCE to the current database. PRIMARY is the fixed name
    // MySQL gives a primary key.
    const auto keysOf = [&](const QVariant &schema, const QString &name) {
        QList<QVariantMap> out;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT COLUMN_NAME, ORDINAL_POSITION FROM information_schema.KEY_COLUMN_USAGE "
                                 "WHERE CONSTRAINT_NAME = 'PRIMARY' AND TABLE_SCHEMA = COALESCE(?, DATABASE()) "
                                 "AND TABLE_NAME = ? ORDER BY ORDINAL_POSITION"));
        q.addBindValue(schema);
        q.addBindValue(name);
        if (q.exec())
            while (q.next())
                out << keyRow(table, q.value(0).toString(), q.value(1).toInt());
        return out;
    };
    // The full name is tried first, so a key of a table with a dot in its own name is found before
    // any split. Only when that gives nothing does "shop.items" become schema "shop" and table
    // "items".
    QList<QVariantMap> out = keysOf(QVariant(QMetaType(QMetaType::QString)), table);
    // "db.table", as the tree names a table of another database.
    if (const qsizetype dot = table.indexOf(u'.'); out.isEmpty() && dot > 0)
        out = keysOf(table.left(dot), table.mid(dot + 1));
    return out;
}

// ---- ODBC: SQLProcedures on the connection's own handle ---------------------------------------

QStringList odbcProcedures(const QSqlDatabase &db)
{
    QStringList out;
    const auto dbc = driverHandle<SQLHANDLE>(db.driver()->handle());
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (!dbc || !SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt)))
        return out;
    if (SQL_SUCCEEDED(SQLProcedures(stmt, nullptr, 0, nullptr, 0, nullptr, 0))) {
        SQLCHAR name[512];
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            SQLLEN nameLen = 0;
            // A null name leaves the buffer as it was, so the row is skipped before the previous
            // row's text can be read again.
            if (!SQL_SUCCEEDED(SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &nameLen))
                || nameLen == SQL_NULL_DATA)
                continue;
            QString procedure = QString::fromUtf8(reinterpret_cast<const char *>(name));
            // SQL Server style "name;1" version suffixes are not part of the name.
            const qsizetype semicolon = procedure.indexOf(u';');
            // Numbered versions "pay;1" and "pay;2" both become "pay", which is why duplicates are
            // removed after the loop.
            if (semicolon > 0)
                procedure.truncate(semicolon);
            out << procedure;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    out.removeDuplicates();
    sortNames(out);
    return out;
}

QStringList mysqlProcedures(const QSqlDatabase &db)
{
    return firstColumn(db, QStringLiteral("SELECT ROUTINE_NAME FROM information_schema.ROUTINES "
                                          "WHERE ROUTINE_SCHEMA = DATABASE() ORDER BY 1"));
}

// USER_OBJECTS covers the connected user's own schema; routines inside packages have no entry of
// their own there.
QStringList ociProcedures(const QSqlDatabase &db)
{
    return firstColumn(db, QStringLiteral("SELECT OBJECT_NAME FROM USER_OBJECTS "
                                          "WHERE OBJECT_TYPE IN ('PROCEDURE','FUNCTION') ORDER BY 1"));
}

} // namespace

// Doubles each quote so that the text cannot end the literal early: O'Brien becomes 'O''Brien'.
// Backslashes are left alone.
QString sqlLiteral(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QLatin1String("''")) + u'\'';
}

QStringList tables(const QSqlDatabase &db, bool withSystemTables)
{
    if (isDriver(db, "QSQLITE"))
        return sqliteTables(db, withSystemTables);
    if (isDriver(db, "QPSQL"))
        return postgresTables(db, withSystemTables);
    QSql::TableType type = QSql::TableType(QSql::Tables | QSql::Views);
    if (withSystemTables)
        type = QSql::TableType(type | QSql::SystemTables);
    QStringList names = db.tables(type);
    sortNames(names);
    return names;
}

QStringList procedures(const QSqlDatabase &db)
{
    if (isDriver(db, "QPSQL"))
        return postgresProcedures(db);
    if (isDriver(db, "QODBC"))
        return odbcProcedures(db);
    if (isDriver(db, "QMYSQL") || isDriver(db, "QMARIADB"))
        return mysqlProcedures(db);
    if (isDriver(db, "QOCI"))
        return ociProcedures(db);
    return {}; // SQLite has none
}

QStringList columns(const QSqlDatabase &db, const QString &table)
{
    if (isDriver(db, "QPSQL"))
        return postgresColumns(db, table);
    QStringList out;
    const QSqlRecord r = db.record(table);
    for (int i = 0; i < r.count(); ++i)
        out << r.fieldName(i);
    return out;
}

QList<QVariantMap> primaryKeys(const QSqlDatabase &db, const QString &table)
{
    if (isDriver(db, "QSQLITE"))
        return sqlitePrimaryKeys(db, table);
    if (isDriver(db, "QPSQL"))
        return postgresPrimaryKeys(db, table);
    if (isDriver(db, "QMYSQL") || isDriver(db, "QMARIADB"))
        return mysqlPrimaryKeys(db, table);
    QList<QVariantMap> out;
    // Qt's index counts its fields from 0 while the ordinal here starts at 1; a table without a
    // primary key gives an empty index and so no rows.
    const QSqlIndex index = db.primaryIndex(table);
    for (int i = 0; i < index.count(); ++i)
        out << keyRow(table, index.fieldName(i), i + 1);
    return out;
}

} // namespace db::catalog
