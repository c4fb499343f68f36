#pragma once
// Rows for export, read straight from the driver where it allows (SQLite statements, libpq's
// single-row mode), else through db::Query. Each cell is its plain text form as UTF-8 bytes, or the
// raw bytes of a binary value; no QVariant is made per cell.

#include "db/error.h"
#include "db/field_types.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <memory>

namespace db {
class Connection;
}

namespace transfer {

struct Column {
    QString name;
    db::FieldKind kind;
};

// `data` always has one readable byte past `size` (a terminator where the driver gives one).
struct Cell {
    const char *data = "";
    qsizetype size = 0;
    bool null = true;
    bool binary = false; // raw bytes of a binary value, not text
    // A CSV field written in quotes: an empty one is the empty text, not a missing value.
    bool quoted = false;
    QByteArrayView view() const { return QByteArrayView(data, size); }
};

// A row the source read but cannot give whole (a record with more or fewer fields than the
// columns); the next call of next() goes on after it, so the row may be skipped.
class BadRowError : public db::Error
{
public:
    using db::Error::Error;
};

class RowSource
{
public:
    virtual ~RowSource() = default;
    const QList<Column> &columns() const { return m_columns; }
    // Moves to the next row; false at the end. Throws db::Error when the driver fails midway.
    virtual bool next() = 0;
    // The current row's cells, valid until the next call of next().
    const Cell &cell(int i) const { return m_cells[size_t(i)]; }
    qint64 rowNumber() const { return m_row; } // 1-based; 0 before the first row

protected:
    QList<Column> m_columns;
    std::vector<Cell> m_cells;
    qint64 m_row = 0;
};

// Runs `sql` on `connection` (on the thread that opened it). Throws db::Error when it fails, and
// "The statement returned no rows to export" when it is not a query.
std::unique_ptr<RowSource> openRowSource(db::Connection &connection, const QString &sql);

inline constexpr const char *noRowsText = "The statement returned no rows to export";

// A date or time text brought to the plain text form of its kind ("2024-01-02 00:00:00" in a
// date-time column reads "2024-01-02"). Returns false when `in` needs no change.
bool normalizeDateText(db::FieldType type, QByteArrayView in, QByteArray &out);

// Booleans stored as numbers or letters, as "True" / "False"; null when `in` is neither.
const char *booleanText(QByteArrayView in);

bool isBinaryKind(db::FieldType type);
bool isDateKind(db::FieldType type);

} // namespace transfer
