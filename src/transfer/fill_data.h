#pragma once
// Test data for a table: values per column type that the column accepts (a word cut to the column
// size, today's date, a number within precision and scale, TRUE/FALSE, random bytes, a UUID),
// distinct values for unique columns and existing values for foreign keys.

#include "db/field_types.h"
#include "db/sql_names.h"
#include "transfer/row_source.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <random>

namespace db {
class Connection;
}

namespace transfer {

inline constexpr const char *const fillWords[] = {"test",   "random", "poison", "life",   "future",
                                                  "belive", "feels",  "fish",   "nuclear"};
inline constexpr qint64 fillMaxRows = 214748647;
inline constexpr qint64 fillScriptRows = 10000; // above this the rows go in directly
inline constexpr const char *fillNoColumnText = "Check at least one column";
inline constexpr const char *fillNoFieldsText = "Error! System can't get fields. ";
inline constexpr const char *fillNoParentRowsText = "Table %1 has no rows for the foreign key of %2";

struct FillColumn {
    QString name;
    db::FieldType type = db::FieldType::Unknown;
    int size = 0;      // characters of a text column
    int precision = 0; // digits of a decimal column; 0 unknown
    int scale = 0;     // digits after the point
    bool notNull = false;
    bool unique = false;   // a single-column primary key or unique constraint
    bool generated = false; // written by the database (identity always, generated columns)
    QString refTable, refColumn; // a single-column foreign key
    QStringList refValues;       // the values it may take, read before generating
    qint64 start = 0;            // a unique number column goes on after this

    // Types the generator knows; the others stay unchecked and disabled.
    bool fillable() const;
};

// The columns of `table` (a typed name) with what the catalogue says of their sizes and
// constraints: SQLite and PostgreSQL in full, other databases types and sizes only.
QList<FillColumn> readFillColumns(db::Connection &connection, const QString &table);

// Reads the values each foreign key column may take (up to 10,000) and where unique numbering
// starts. Throws db::Error fillNoParentRowsText for a NOT NULL key whose table is empty.
struct FillPlan {
    QString table; // as typed, checked
    QList<FillColumn> columns;
    qint64 rows = 0;
    qint64 uniqueBase = 0; // unique values continue after the rows already there
};
void prepareFill(db::Connection &connection, FillPlan &plan);

// Rows of generated values in their plain text forms (raw bytes for binary columns).
class FillSource : public RowSource
{
public:
    explicit FillSource(const FillPlan &plan, quint64 seed = std::random_device{}());
    bool next() override;

private:
    // The value of a column for the current row into `out`; false for NULL.
    bool value(int column, QByteArray &out);

    FillPlan m_plan;
    std::mt19937_64 m_rng;
    std::vector<QByteArray> m_buffers;
    QByteArray m_today, m_now;
};

// The INSERT script for up to fillScriptRows rows: "insert into t (a,b) values (…);" CR LF each.
QString fillScript(const FillPlan &plan, db::Dialect dialect, quint64 seed = std::random_device{}());

} // namespace transfer
