/*
 * Turns the column description a Qt SQL driver gives into one FieldKind, a field type plus a size,
 * and names and classifies those types. fieldKind picks a table by driver name, because the same
 * type number means different things to different drivers: 16 is a Boolean for PostgreSQL and a
 * LargeInt for MySQL. SQLite goes by its declared type text instead, or by a value's storage class
 * when there is none. The ODBC and MySQL tables, and drivers not named here, fall back on the C++
 * type Qt reports.
 */
#include "db/field_types.h"

#include <QHash>
#include <QRegularExpression>
#include <QSqlField>
#include <sql.h>
#include <sqlext.h>

namespace db {

namespace {

// Indexed by the number of a FieldType, so an entry's position ties it to its type, not its text.
// A type added to the enum needs an entry at the same place: with fieldTypeCount raised alone, the
// array would end in a null pointer.
const char *const typeNames[fieldTypeCount] = {
    "Unknown",    "Char",      "Smallint", "Integer",     "Word",      "Boolean",  "Float",
    "Currency",   "BCD",       "Date",     "Time",        "DateTime",  "Bytes",    "VarBytes",
    "AutoInc",    "Blob",      "Memo",     "Graphic",     "FmtMemo",   "ParadoxOle", "DBaseOle",
    "TypedBinary", "Cursor",   "FixedChar", "WideChar",   "LargeInt",  "ADT",      "Array",
    "Reference",  "DataSete",  "OraBlob",  "OraClob",     "Variant",   "Interface", "IDispatch",
    "Guid",       "TimeStamp", "Integer",
};

using T = FieldType;

// A GUID shows as "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
constexpr int guidSize = 38;

// A length of 0 or less, such as the -1 for a column that declares none, gives the second type
// with size 0. With the defaults, 40 becomes WideChar 40 and -1 becomes Memo 0. Callers that pass
// one type twice keep that type and lose only the size.
FieldKind textKind(int length, T withLength = T::WideChar, T without = T::Memo)
{
    return length > 0 ? FieldKind{withLength, length} : FieldKind{without, 0};
}

// Last resort for drivers and types the tables below do not name.
FieldKind fromMetaType(const QSqlField &f)
{
    switch (f.metaType().id()) {
    case QMetaType::Bool:
        return {T::Boolean};
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return {T::Smallint};
    case QMetaType::Int:
        return {T::Integer};
    // Unsigned 32-bit values reach 4294967295, past a signed 32-bit Integer, and long is 64 bits
    // wide on some platforms, so these take the wider type.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return {T::LargeInt};
    case QMetaType::Float:
    case QMetaType::Double:
        return {T::Float};
    case QMetaType::QDate:
        return {T::Date};
    case QMetaType::QTime:
        return {T::Time};
    case QMetaType::QDateTime:
        return {T::DateTime};
    case QMetaType::QByteArray:
        return {T::Blob};
    case QMetaType::QUuid:
        return {T::Guid, guidSize};
    case QMetaType::QString:
        return textKind(f.length(), T::WideChar, T::WideChar);
    default:
        return {T::Unknown};
    }
}

// ---- SQLite: declared type names -------------------------------------------------------------

struct DeclaredName {
    // Compared with a name already upper-cased and reduced to single spaces, so an entry in lower
    // case would never match.
    const char *name;
    T type;
};

// Names SQLite applications use; anything else follows SQLite's own affinity rules.
const DeclaredName sqliteNames[] = {
    {"INTEGER", T::LargeInt},  {"BIGINT", T::LargeInt},   {"INT8", T::LargeInt},
    {"UNSIGNED BIG INT", T::LargeInt},                     {"INT", T::Integer},
    {"INT4", T::Integer},      {"MEDIUMINT", T::Integer}, {"SMALLINT", T::Smallint},
    {"TINYINT", T::Smallint},  {"INT2", T::Smallint},     {"REAL", T::Float},
    {"FLOAT", T::Float},       {"DOUBLE", T::Float},      {"DOUBLE PRECISION", T::Float},
    {"FLOAT4", T::Float},      {"FLOAT8", T::Float},      {"NUMERIC", T::BCD},
    {"DECIMAL", T::BCD},       {"NUMBER", T::BCD},        {"MONEY", T::Currency},
    {"CURRENCY", T::Currency}, {"BOOLEAN", T::Boolean},   {"BOOL", T::Boolean},
    {"BIT", T::Boolean},       {"DATE", T::Date},         {"TIME", T::Time},
    {"DATETIME", T::DateTime}, {"TIMESTAMP", T::DateTime}, {"BLOB", T::Blob},
    {"BINARY", T::Blob},       {"VARBINARY", T::Blob},    {"IMAGE", T::Blob},
    {"GUID", T::Guid},         {"UUID", T::Guid},         {"UNIQUEIDENTIFIER", T::Guid},
};

// Text types: with a declared length a sized string, without one a memo.
const char *const sqliteTextNames[] = {
    "TEXT", "CLOB", "CHAR", "CHARACTER", "NCHAR", "NATIVE CHARACTER", "VARCHAR", "NVARCHAR",
    "VARCHAR2", "NVARCHAR2", "VARYING CHARACTER", "CHARACTER VARYING", "NTEXT", "STRING", "JSON",
};

// ---- PostgreSQL: type OIDs (pg_type.oid, fixed for built-in types) ---------------------------

} // namespace

// Takes bare numbers rather than a QSqlField, so a caller that has only an oid can use it too;
// postgresKind below feeds it from a field. A missing length or precision arrives as -1 and ends
// as size 0.
FieldKind postgresTypeKind(int oid, int len, int precision)
{
    switch (oid) {
    case 16:
        return {T::Boolean};
    case 17:
        return {T::Blob};
    case 18: // "char"
        return {T::FixedChar, 1};
    case 19: // name
        return {T::WideChar, 64};
    case 20:
        return {T::LargeInt};
    case 21:
        return {T::Smallint};
    case 23:
        return {T::Integer};
    case 26: // oid, unsigned 32 bits
    case 28:
    case 29:
        return {T::LargeInt};
    case 25:   // text
    case 114:  // json
    case 142:  // xml
    case 3802: // jsonb
        return {T::Memo};
    case 700:
    case 701:
        return {T::Float};
    case 790:
        return {T::Currency};
    case 1042: // bpchar
        // A bpchar with a length is fixed text, 10 giving FixedChar 10; one without a length
        // counts as a memo.
        return textKind(len, T::FixedChar, T::Memo);
    case 1043: // varchar
        return textKind(len);
    case 1082:
        return {T::Date};
    case 1083:
    case 1266:
        return {T::Time};
    case 1114:
    case 1184:
        return {T::DateTime};
    case 1700:
        // The size of a BCD is its digits after the point, so the length is ignored here, and the
        // -1 of a numeric that declares none is raised to 0.
        return {T::BCD, qMax(0, precision)};
    case 1790:
        return {T::Cursor};
    case 2950:
        return {T::Guid, guidSize};
    case 1000: case 1005: case 1007: case 1009: case 1014: case 1015: case 1016:
    case 1021: case 1022: case 1115: case 1182: case 1183: case 1231: case 2951:
        return {T::Array};
    default:
        // interval, inet, geometric types, enums, domains ... come as text
        return textKind(len, T::WideChar, T::WideChar);
    }
}

namespace {

FieldKind postgresKind(const QSqlField &f) { return postgresTypeKind(f.typeID(), f.length(), f.precision()); }

// ---- ODBC: SQL type codes --------------------------------------------------------------------

FieldKind odbcKind(const QSqlField &f)
{
    const int len = f.length();
    switch (f.typeID()) {
    case SQL_CHAR:
    case SQL_WCHAR:
        return textKind(len, T::FixedChar, T::Memo);
    case SQL_VARCHAR:
        return textKind(len, T::Char, T::Memo);
    case SQL_WVARCHAR:
        return textKind(len, T::WideChar, T::Memo);
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
        return {T::Memo};
    case SQL_TINYINT:
    case SQL_SMALLINT:
        return {T::Smallint};
    case SQL_INTEGER:
        return {T::Integer};
    case SQL_BIGINT:
        return {T::LargeInt};
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return {T::Float};
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return {T::BCD, qMax(0, f.precision())};
    case SQL_BIT:
        return {T::Boolean};
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return {T::Date};
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return {T::Time};
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return {T::DateTime};
    case SQL_BINARY:
        return {T::Bytes, qMax(0, len)};
    case SQL_VARBINARY:
        return {T::VarBytes, qMax(0, len)};
    case SQL_LONGVARBINARY:
        return {T::Blob};
    case SQL_GUID:
        return {T::Guid, guidSize};
    default:
        return fromMetaType(f);
    }
}

// ---- MySQL / MariaDB: enum_field_types ------------------------------------------------------

FieldKind mysqlKind(const QSqlField &f)
{
    // MySQL uses the same type codes for binary and text columns, BLOB and TEXT among them. The Qt
    // type tells them apart: a QByteArray means bytes, so code 252 becomes Blob with it and Memo
    // without.
    const bool binary = f.metaType().id() == QMetaType::QByteArray;
    const int len = f.length();
    switch (f.typeID()) {
    case 0:   // DECIMAL
    case 246: // NEWDECIMAL
        return {T::BCD, qMax(0, f.precision())};
    case 1:  // TINY
    case 2:  // SHORT
    case 13: // YEAR
        return {T::Smallint};
    case 3: // LONG
    case 9: // INT24
        return {T::Integer};
    case 8:  // LONGLONG
    case 16: // BIT
        return {T::LargeInt};
    case 4:
    case 5:
        return {T::Float};
    case 10: // DATE
    case 14: // NEWDATE
        return {T::Date};
    case 11:
    case 19:
        return {T::Time};
    case 7: // TIMESTAMP
    case 12:
    case 17:
    case 18:
        return {T::DateTime};
    case 245: // JSON
        return {T::Memo};
    case 249: case 250: case 251: case 252: // the BLOB / TEXT family
        return {binary ? T::Blob : T::Memo};
    case 255: // GEOMETRY
        return {T::Blob};
    case 15:  // VARCHAR
    case 253: // VAR_STRING
        return binary ? FieldKind{T::VarBytes, qMax(0, len)} : textKind(len, T::WideChar, T::WideChar);
    case 254: // STRING (CHAR, ENUM, SET)
        return binary ? FieldKind{T::Bytes, qMax(0, len)} : textKind(len, T::FixedChar, T::WideChar);
    default:
        return fromMetaType(f);
    }
}

} // namespace

QString fieldTypeName(int type)
{
    // Guards the array access below: -1 and 38 both give an empty name.
    if (type < 0 || type >= fieldTypeCount)
        return {};
    return QString::fromLatin1(typeNames[type]);
}

bool isNumericType(int type)
{
    // The enum has int as its fixed underlying type, so casting a number outside the list is well
    // defined and ends in the default branch.
    switch (FieldType(type)) {
    case T::Smallint:
    case T::Integer:
    case T::Word:
    case T::Float:
    case T::Currency:
    case T::BCD:
    case T::AutoInc:
    case T::LargeInt:
        return true;
    default:
        return false;
    }
}

// Splits the text into a name and up to two numbers, then looks for the whole name in the two
// tables before it tries the substring rules. "numeric(10, 2)" gives NUMERIC, 10 and 2, and so BCD
// with size 2; "VARCHAR" gives no numbers, and so Memo.
FieldKind sqliteDeclaredKind(const QString &declaredType)
{
    // "VARCHAR (40)", "numeric(10, 2)", "character varying(20)"
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*([^(]*?)\s*(?:\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"));
    const auto m = re.match(declaredType);
    // Text the pattern refuses is kept whole and loses its numbers: "VARCHAR(MAX)" is in neither
    // table, then matches CHAR below and becomes Memo.
    const QString name = (m.hasMatch() ? m.captured(1) : declaredType).simplified().toUpper();
    // An absent group is an empty string, which toInt() turns into 0, the value textKind treats as
    // no length.
    const int first = m.hasMatch() ? m.captured(2).toInt() : 0;
    const int second = m.hasMatch() ? m.captured(3).toInt() : 0;
    // Reached by blank text and by a bare "(10)".
    if (name.isEmpty())
        return {T::Unknown};

    for (const char *text : sqliteTextNames) {
        if (name == QLatin1String(text))
            return textKind(first);
    }
    for (const auto &entry : sqliteNames) {
        if (name == QLatin1String(entry.name)) {
            if (entry.type == T::BCD)
                return {T::BCD, second};
            if (entry.type == T::Guid)
                return {T::Guid, guidSize};
            // Declared numbers are dropped for the remaining types: VARBINARY(16) is a Blob with
            // size 0.
            return {entry.type};
        }
    }
    // SQLite's affinity rules, in its order.
    if (name.contains(QLatin1String("INT")))
        return {T::LargeInt};
    if (name.contains(QLatin1String("CHAR")) || name.contains(QLatin1String("CLOB"))
        || name.contains(QLatin1String("TEXT")))
        return textKind(first);
    if (name.contains(QLatin1String("BLOB")))
        return {T::Blob};
    // The order of the tests shows in a name such as "FLOATING POINT": it holds "INT" inside
    // "POINT", so it has become LargeInt before this one.
    if (name.contains(QLatin1String("REAL")) || name.contains(QLatin1String("FLOA"))
        || name.contains(QLatin1String("DOUB")))
        return {T::Float};
    // Numeric affinity stores whatever it is given.
    return {T::Variant};
}

// Judges by a single value, and other rows of the same expression may hold another class, so
// fieldKind uses it only when no type is declared.
FieldKind sqliteValueKind(int storageClass)
{
    switch (storageClass) {
    case 1: // SQLITE_INTEGER
        return {T::LargeInt};
    case 2: // SQLITE_FLOAT
        return {T::Float};
    case 4: // SQLITE_BLOB
        return {T::Blob};
    default: // text, NULL or no row at all: text is what shows best
        return {T::WideChar};
    }
}

FieldKind fieldKind(const QString &driverName, const QSqlField &field, const QString &declaredType)
{
    if (driverName == QLatin1String("QSQLITE")) {
        // Blank text must not reach sqliteDeclaredKind, which would answer Unknown; the storage
        // class still yields a usable type.
        if (!declaredType.trimmed().isEmpty())
            return sqliteDeclaredKind(declaredType);
        return sqliteValueKind(field.typeID());
    }
    if (driverName == QLatin1String("QPSQL"))
        return postgresKind(field);
    if (driverName == QLatin1String("QODBC"))
        return odbcKind(field);
    if (driverName == QLatin1String("QMYSQL") || driverName == QLatin1String("QMARIADB"))
        return mysqlKind(field);
    return fromMetaType(field);
}

} // namespace db
