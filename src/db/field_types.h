#pragma once
// The 38 numbered field data types every field and parameter carries, and the one table that maps
// each Qt SQL driver's column types onto them.

#include <QString>

class QSqlField;

namespace db {

enum class FieldType : int {
    Unknown = 0,
    Char,
    Smallint,
    Integer,
    Word,
    Boolean,
    Float,
    Currency,
    BCD,
    Date,
    Time,
    DateTime,
    Bytes,
    VarBytes,
    AutoInc,
    Blob,
    Memo,
    Graphic,
    FmtMemo,
    ParadoxOle,
    DBaseOle,
    TypedBinary,
    Cursor,
    FixedChar,
    WideChar,
    LargeInt,
    ADT,
    Array,
    Reference,
    DataSet,
    OraBlob,
    OraClob,
    Variant,
    Interface,
    IDispatch,
    Guid,
    TimeStamp,
    FmtBCD,
};

constexpr int fieldTypeCount = 38;

// The displayed name of a type number; empty for numbers outside 0..37.
QString fieldTypeName(int type);
inline QString fieldTypeName(FieldType type) { return fieldTypeName(int(type)); }

// Types whose values are written as bare numbers.
bool isNumericType(int type);
inline bool isNumericType(FieldType type) { return isNumericType(int(type)); }

// A column's type and size: characters for text types, digits after the point for BCD, else 0.
struct FieldKind {
    FieldType type = FieldType::Unknown;
    int size = 0;
    bool operator==(const FieldKind &) const = default;
};

// SQLite knows only the declared type text ("VARCHAR(40)", "NUMERIC(10,2)", "BLOB" ...).
FieldKind sqliteDeclaredKind(const QString &declaredType);
// An SQLite column without a declared type (an expression) takes the kind of its value's storage
// class (SQLITE_INTEGER .. SQLITE_NULL); -1 when there was no row.
FieldKind sqliteValueKind(int storageClass);

// A PostgreSQL type by its pg_type oid, with the length and digits a column declares (-1: none).
FieldKind postgresTypeKind(int oid, int length = -1, int precision = -1);

// The kind of a result or table column as a Qt driver ("QSQLITE", "QPSQL", "QODBC", "QMYSQL", ...)
// describes it. For QSQLITE pass the declared type, which the QSqlField does not keep.
FieldKind fieldKind(const QString &driverName, const QSqlField &field, const QString &declaredType = {});

} // namespace db
