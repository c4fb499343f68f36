#pragma once
// JSP output per table: a page listing the rows, a class that reads them through a JNDI data
// source, and a bean for one row.

#include "corvil/table_info.h"

#include <QString>
#include <QStringList>

namespace corvil {

inline constexpr const char *siteSetting = "HomePage";
inline constexpr const char *siteDefault = "https://dabrion.fennic.org/";

// Bean field names, one per column.
QStringList javaMembers(const TableInfo &table);

QStringList pageLines(const TableInfo &table, const QString &package, const QString &jdbc);
// `tableSql` is the table's name as the database reads it.
QStringList dataClassLines(const TableInfo &table, const QString &package, const QString &tableSql,
                           const QString &site);
QStringList beanLines(const TableInfo &table, const QString &package);

// Writes the page, the data class and the bean in that order. Throws db::Error.
void generateJsp(const TableInfo &table, const QString &outputDir, const QString &package, const QString &jdbc,
                 const QString &tableSql, const QString &site);

} // namespace corvil
