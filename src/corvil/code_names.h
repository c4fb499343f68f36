#pragma once
// Type texts and identifiers of the generated C# and Java source. Column and table names that
// are not identifiers of the language (blanks, leading digits, keywords) are made into ones; the
// real names stay in mappings and SQL.

#include "db/field_types.h"

#include <QString>
#include <QStringList>

namespace corvil {

// The C# type of a column: "string", "int", "long", "decimal", "bool", "double", "DateTime",
// "Guid", "byte[]", "object".
QString csharpType(db::FieldType type);
// The Java type of a bean field: "String", "int", "long", "java.math.BigDecimal", "boolean",
// "double", "java.sql.Date", "java.sql.Time", "java.sql.Timestamp", "byte[]", "Object".
QString javaType(db::FieldType type);
// The ResultSet getter that reads a column into that Java type ("getString", "getInt" ...).
QString javaGetter(db::FieldType type);

bool isCsharpKeyword(const QString &word);
bool isJavaKeyword(const QString &word);

// Characters an identifier cannot hold become "_", a leading digit gets "_" before it.
QString plainIdentifier(const QString &name);
// A C# name: a keyword is written "@class".
QString csharpIdentifier(const QString &name);
// A Java name: a keyword gets "_" after it ("class_").
QString javaIdentifier(const QString &name);

// The identifier without C#'s verbatim "@" (the member's own name, as NHibernate knows it).
QString bareName(const QString &identifier);

// Names for a table's members: each fixed as above, then made unique among themselves and
// different from every name in `taken` (compared on the bare name) by "_2", "_3" ... or "_".
QStringList uniqueMembers(const QStringList &names, QString (*fix)(const QString &), const QStringList &taken);

// A class name for a table that does not hide a type the generated file uses.
QString csharpClassName(const QString &table);
QString javaClassName(const QString &table);

// Text put inside a Java or C# string literal: backslash, quote and control characters escaped.
QString javaStringText(const QString &text);

} // namespace corvil
