/*
 * Pins the numbering and names of the field types and the rules that map database columns to them.
 * Columns are classified in three ways: from a declared SQLite type, from the type code of a
 * SQLite value, and from the driver name plus the details of a QSqlField. The tests are tables of
 * inputs with the expected type and, in most cases, size. The meaning of the size depends on the
 * type.
 */
#include "db/field_types.h"

#include <QSqlField>
#include <gtest/gtest.h>

using namespace db;

TEST(FieldTypes, NamesByNumber)
{
    // The position in this list is the type number, so inserting or reordering a name shifts all
    // that follow. Integer stands at both 3 and 37.
    const char *const expected[] = {
        "Unknown",  "Char",      "Smallint",  "Integer",   "Word",     "Boolean",   "Float",
        "Currency", "BCD",       "Date",      "Time",      "DateTime", "Bytes",     "VarBytes",
        "AutoInc",  "Blob",      "Memo",      "Graphic",   "FmtMemo",  "ParadoxOle", "DBaseOle",
        "TypedBinary", "Cursor", "FixedChar", "WideChar",  "LargeInt", "ADT",       "Array",
        "Reference", "DataSete", "OraBlob",   "OraClob",   "Variant",  "Interface", "IDispatch",
        "Guid",     "TimeStamp", "Integer",
    };
    // Stops the build when a type is added without a name here, and keeps the loop below inside
    // the array.
    static_assert(std::size(expected) == fieldTypeCount);
    for (int i = 0; i < fieldTypeCount; ++i)
        EXPECT_EQ(fieldTypeName(i), QString(expected[i])) << i;
    EXPECT_EQ(fieldTypeName(FieldType::FmtBCD), "Integer");
    // The last valid number is 37, so 38 is the first past the end; numbers out of range give an
    // empty name.
    EXPECT_EQ(fieldTypeName(38), "");
    EXPECT_EQ(fieldTypeName(1000), "");
    EXPECT_EQ(fieldTypeName(-1), "");
}

TEST(FieldTypes, NumericSet)
{
    QList<int> numeric;
    // Starts one below the first number and ends one past the last, so both out-of-range sides
    // must come out as not numeric.
    for (int i = -1; i <= fieldTypeCount; ++i) {
        if (isNumericType(i))
            numeric << i;
    }
    // By the names above these are Smallint, Integer, Word, Float, Currency, BCD, AutoInc and
    // LargeInt. Boolean, 5, is not among them, nor is 37, although its name is Integer.
    EXPECT_EQ(numeric, (QList<int>{2, 3, 4, 6, 7, 8, 14, 25}));
}

TEST(FieldTypes, SqliteDeclaredTypes)
{
    struct Case {
        const char *declared;
        FieldType type;
        int size;
    };
    // For BCD the size is the scale, so NUMERIC(10,2) gives 2 and a bare DECIMAL gives 0. For
    // WideChar it is the declared length. UUID gets 38 with no length declared. INTEGER maps to
    // LargeInt but int only to Integer, and an unknown name counts by the text it contains:
    // MYINTEGRAL contains INT.
    const Case cases[] = {
        {"INTEGER", FieldType::LargeInt, 0},
        {"int", FieldType::Integer, 0},
        {"BIGINT", FieldType::LargeInt, 0},
        {"smallint", FieldType::Smallint, 0},
        {"UNSIGNED BIG INT", FieldType::LargeInt, 0},
        {"REAL", FieldType::Float, 0},
        {"double precision", FieldType::Float, 0},
        {"NUMERIC(10,2)", FieldType::BCD, 2},
        {"decimal ( 12 , 4 )", FieldType::BCD, 4},
        {"DECIMAL", FieldType::BCD, 0},
        {"MONEY", FieldType::Currency, 0},
        {"TEXT", FieldType::Memo, 0},
        {"CLOB", FieldType::Memo, 0},
        {"VARCHAR(40)", FieldType::WideChar, 40},
        {"character varying(20)", FieldType::WideChar, 20},
        {"NCHAR(5)", FieldType::WideChar, 5},
        {"BLOB", FieldType::Blob, 0},
        {"DATE", FieldType::Date, 0},
        {"DATETIME", FieldType::DateTime, 0},
        {"TIMESTAMP", FieldType::DateTime, 0},
        {"TIME", FieldType::Time, 0},
        {"BOOLEAN", FieldType::Boolean, 0},
        {"UUID", FieldType::Guid, 38},
        // SQLite's affinity rules for names it does not know
        {"MYINTEGRAL", FieldType::LargeInt, 0},
        {"LONG TEXTUAL(9)", FieldType::WideChar, 9},
        {"FLOATING", FieldType::Float, 0},
        {"WHATEVER", FieldType::Variant, 0},
        {"", FieldType::Unknown, 0},
    };
    for (const auto &c : cases) {
        const FieldKind k = sqliteDeclaredKind(c.declared);
        EXPECT_EQ(k.type, c.type) << c.declared;
        EXPECT_EQ(k.size, c.size) << c.declared;
    }
}

TEST(FieldTypes, ExpressionColumnsFollowTheValue)
{
    // Codes 1 to 4 are SQLite's integer, float, text and blob values. A null, code 5, tells
    // nothing about the column and falls back to WideChar, as does -1, which is no SQLite code.
    EXPECT_EQ(sqliteValueKind(1).type, FieldType::LargeInt);
    EXPECT_EQ(sqliteValueKind(2).type, FieldType::Float);
    EXPECT_EQ(sqliteValueKind(3).type, FieldType::WideChar);
    EXPECT_EQ(sqliteValueKind(4).type, FieldType::Blob);
    EXPECT_EQ(sqliteValueKind(5).type, FieldType::WideChar);
    EXPECT_EQ(sqliteValueKind(-1).type, FieldType::WideChar);
}

TEST(FieldTypes, OtherDriversByTypeCode)
{
    struct Case {
        const char *driver;
        int typeId;
        QMetaType::Type meta;
        int length;
        int precision;
        FieldType type;
        int size;
    };
    // Codes mean something only together with the driver: 12 is text for QODBC but a date and time
    // for QMYSQL. MySQL's 252 covers both text and binary, so the value type decides between Memo
    // and Blob. The size comes from the precision for BCD, so length 10 with precision 3 gives 3,
    // and an unknown length of -1 on a Memo or Blob gives 0, not -1.
    const Case cases[] = {
        // ODBC SQL type codes
        {"QODBC", 12, QMetaType::QString, 30, -1, FieldType::Char, 30},      // SQL_VARCHAR
        {"QODBC", -9, QMetaType::QString, 30, -1, FieldType::WideChar, 30},  // SQL_WVARCHAR
        {"QODBC", 1, QMetaType::QString, 4, -1, FieldType::FixedChar, 4},    // SQL_CHAR
        {"QODBC", -10, QMetaType::QString, -1, -1, FieldType::Memo, 0},      // SQL_WLONGVARCHAR
        {"QODBC", 4, QMetaType::Int, 10, -1, FieldType::Integer, 0},         // SQL_INTEGER
        {"QODBC", -5, QMetaType::LongLong, 19, -1, FieldType::LargeInt, 0},  // SQL_BIGINT
        {"QODBC", 2, QMetaType::Double, 10, 3, FieldType::BCD, 3},           // SQL_NUMERIC
        {"QODBC", 93, QMetaType::QDateTime, 19, -1, FieldType::DateTime, 0}, // SQL_TYPE_TIMESTAMP
        {"QODBC", -4, QMetaType::QByteArray, -1, -1, FieldType::Blob, 0},    // SQL_LONGVARBINARY
        {"QODBC", -11, QMetaType::QString, 36, -1, FieldType::Guid, 38},     // SQL_GUID
        // MySQL field types
        {"QMYSQL", 3, QMetaType::Int, 11, 0, FieldType::Integer, 0},
        {"QMYSQL", 246, QMetaType::Double, 10, 2, FieldType::BCD, 2},
        {"QMYSQL", 253, QMetaType::QString, 80, 0, FieldType::WideChar, 80},
        {"QMYSQL", 252, QMetaType::QString, -1, 0, FieldType::Memo, 0},
        {"QMYSQL", 252, QMetaType::QByteArray, -1, 0, FieldType::Blob, 0},
        {"QMYSQL", 12, QMetaType::QDateTime, 19, 0, FieldType::DateTime, 0},
        // unknown drivers: by the value's type
        {"QOCI", 0, QMetaType::QDateTime, -1, -1, FieldType::DateTime, 0},
        {"QOCI", 0, QMetaType::Double, -1, -1, FieldType::Float, 0},
        {"QOCI", 0, QMetaType::QString, 20, -1, FieldType::WideChar, 20},
    };
    for (const auto &c : cases) {
        // The field is built by hand with just the properties a driver would fill in, so no ODBC,
        // MySQL or Oracle server is needed.
        QSqlField f("f", QMetaType(c.meta));
        f.setSqlType(c.typeId);
        f.setLength(c.length);
        f.setPrecision(c.precision);
        const FieldKind k = fieldKind(c.driver, f);
        // Comparing names makes a failure print readable types instead of numbers.
        EXPECT_EQ(fieldTypeName(k.type), fieldTypeName(c.type)) << c.driver << " " << c.typeId;
        EXPECT_EQ(k.size, c.size) << c.driver << " " << c.typeId;
    }
}
