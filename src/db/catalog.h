#pragma once
// The schema lists behind Connection: per driver, the catalogue queries where Qt's generic ones
// do not answer the way the program needs (system tables, key order, procedures).

#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariantMap>

namespace db::catalog {

QStringList tables(const QSqlDatabase &db, bool withSystemTables);
QStringList procedures(const QSqlDatabase &db);
QStringList columns(const QSqlDatabase &db, const QString &table);
QList<QVariantMap> primaryKeys(const QSqlDatabase &db, const QString &table);

// 'text' with quotes doubled, for catalogue lookups by name.
QString sqlLiteral(const QString &text);

} // namespace db::catalog
