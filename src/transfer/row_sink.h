#pragma once
// Rows into a table through the fastest path the driver gives: a prepared sqlite3 statement on
// SQLite, COPY … FROM STDIN on PostgreSQL, multi-row INSERTs elsewhere. Values arrive as plain text
// forms (or raw bytes) and are converted by the target column's type, so "007" stays text in a
// text column and "12a" is refused by a number column instead of becoming 0.

#include "db/error.h"
#include "db/field_types.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace db {
class Connection;
}

namespace transfer {

inline bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// `n` ASCII digits stand at `from` in `s`.
bool digitsAt(QByteArrayView s, qsizetype from, qsizetype n);

struct TargetColumn {
    QString name; // the table's own spelling
    db::FieldType type = db::FieldType::Unknown;
    int size = 0; // characters of a text column, digits after the point of a decimal; 0 unknown
};

// A value the target column cannot take; the load names the row and column around it.
class ValueError : public db::Error
{
public:
    using db::Error::Error;
};

// How text values are read for typed columns.
struct ValueRules {
    bool emptyIsNull = false;  // an empty text is NULL; else '' for text columns and NULL for others
    bool decimalComma = false; // "1,5" is 1.5 in number columns
    bool dayFirstDates = false; // "dd/MM/yyyy[ hh:mm[:ss]]" is read besides ISO dates
};

inline constexpr const char *notANumberText = "Not a number";
inline constexpr const char *notADateText = "Not a date (yyyy-MM-dd [hh:mm[:ss]])";
inline constexpr const char *notABooleanText = "Not a boolean";
inline constexpr const char *columnNotFoundText = "Column \"%1\" not found in table %2";
inline constexpr const char *connectionLostText = "The connection to the server was lost: %1";

// A text value read for a column type: what a sink binds and what an import script writes.
struct TypedValue {
    enum Kind { Null, Text, Integer, Real, Decimal, Boolean, Date, Bytes } kind = Null;
    QByteArray text; // Text, Decimal and Date (ISO), Bytes (raw); Real keeps its text too
    qint64 integer = 0; // Integer, Boolean (0 or 1)
    double real = 0;
};

// Reads `text` (UTF-8) for a column of `type`. Empty text follows rules.emptyIsNull for text
// columns and is NULL for the others. Binary columns take "0x" + hex as bytes, else the text's own
// bytes. Throws ValueError when the text does not convert.
TypedValue convertValue(db::FieldType type, QByteArrayView text, const ValueRules &rules);
// The value as a QVariant that db::sqlLiteral writes for the column's type.
QVariant variantOf(const TypedValue &value);

class RowSink
{
public:
    virtual ~RowSink() = default;
    const QList<TargetColumn> &columns() const { return m_columns; }
    // The table as it appears in the statements (quoted).
    QString table() const { return m_table; }
    // The statement form once, for a log: INSERT INTO "t" ("a","b") values (…) or
    // COPY "t" ("a","b") FROM STDIN.
    virtual QString statementForm() const = 0;

    // Values of the row being built, by column index; every column is set before endRow().
    virtual void setNull(int i) = 0;
    // The plain text form (UTF-8). Throws ValueError when it does not convert to column i's type.
    virtual void setText(int i, QByteArrayView utf8) = 0;
    virtual void setBytes(int i, QByteArrayView bytes) = 0;
    // An empty text the file wrote as such ("" in CSV): '' in a text column, NULL only under
    // rules.emptyIsNull; a number, date or boolean column refuses it (ValueError).
    void setEmptyText(int i);
    // The row is complete; it may be sent now or with the batch. Throws db::Error from the server.
    virtual void endRow() = 0;
    // Sends what is pending and commits; the next row starts a new transaction.
    virtual void commit() = 0;
    // Drops what is pending and rolls the open transaction back.
    virtual void rollback() = 0;
    // The server error endRow() just threw is about that very row (not a batch sent with it, nor
    // the disk or the connection), and the transaction stands: the row may be left out.
    virtual bool failsRowByRow() const { return false; }
    // Runs `sql` inside the open transaction (a DELETE before a load).
    virtual qint64 executeInTransaction(const QString &sql) = 0;

    ValueRules m_rules; // how texts are read; openRowSink sets them

protected:
    QList<TargetColumn> m_columns;
    QString m_table;
};

// Opens a sink on `connection` (on its thread) for `table`, a typed name (checked, split and quoted
// for the dialect), and `columns`, matched case-insensitively to the table's real columns: an
// unknown one throws db::Error columnNotFoundText before anything runs. Begins a transaction.
// An empty `columns` means every column of the table in its order.
std::unique_ptr<RowSink> openRowSink(db::Connection &connection, const QString &table,
                                     const QStringList &columns, const ValueRules &rules = {});

// The table's columns and types, read with `select * from <table> where 1=0`.
QList<TargetColumn> targetColumns(db::Connection &connection, const QString &table);

} // namespace transfer
