#pragma once
// NHibernate output: a C# entity class and a mapping file per table, and a configuration file
// made from the template of the connection type.

#include "corvil/table_info.h"

#include <QString>
#include <QStringList>

namespace corvil {

// Connection types in the order of the window's choice; the names are stored as they are.
const QStringList &dbTypeNames();
// "FireBird.cfg.xml" ... "SQLite.cfg.xml" by connection type index; empty outside 0..5.
QString configTemplateName(int dbIndex);
inline constexpr const char *configTemplateFolder = "Configuration_Templates";

// Member names of the entity class, one per column.
QStringList csharpMembers(const TableInfo &table);

QStringList classLines(const TableInfo &table, bool testMethod, const QString &nameSpace);
// Empty for a table of at most one column (it gets no mapping).
QStringList mappingLines(const TableInfo &table, bool frameFields, const QString &nameSpace);

// Write the files; each returns the path written. Throw db::Error.
QString generateClass(const TableInfo &table, const QString &outputDir, bool testMethod,
                      const QString &nameSpace);
// Empty when the table gets no mapping.
QString generateMapping(const QString &outputDir, const TableInfo &table, bool frameFields,
                        const QString &nameSpace);

// Copies the template into the folder unless a file of that name is there already, then puts the
// connection string where the file has its first "%s". Returns the target; throws db::Error.
QString generateConfiguration(const QString &connectionString, const QString &saveDirectory, int dbIndex,
                              const QString &programFolder);

} // namespace corvil
