#pragma once
// An SQLite statement run on the driver's own handle: prepared, stepped and read without Qt's
// per-row machinery. Values come as Qt's SQLite driver gives them (integers as qint64, reals as
// doubles, text, blobs), so callers see no difference but speed.

#include "db/field_types.h"

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

namespace db::lite {

class StatementStream
{
public:
    struct Column {
        QString name;
        FieldKind kind;
    };

    // Prepares `sql` and runs it up to its first row. Throws db::Error with the engine's message.
    // `params[i]` is bound to "?i+1" by its type: qint64, double, text, a blob for QByteArray,
    // ISO text for dates; null binds NULL.
    StatementStream(sqlite3 *db, const QString &sql, const QVariantList &params = {});
    ~StatementStream();
    StatementStream(const StatementStream &) = delete;
    StatementStream &operator=(const StatementStream &) = delete;

    // The statement has result columns (a query, even one without rows).
    bool hasRows() const { return !m_columns.isEmpty(); }
    const QList<Column> &columns() const { return m_columns; }
    // The next row; false at the end. Throws db::Error when stepping fails.
    bool next(QVariantList &row);
    // Passes over n rows without reading them; false when the rows end first.
    bool skip(qint64 n);

private:
    void bind(const QVariantList &params);
    void step();
    void readRow(QVariantList &row) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_haveRow = false; // a stepped row not yet read
    bool m_done = false;
    QList<Column> m_columns;
};

} // namespace db::lite
