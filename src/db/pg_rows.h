#pragma once
// A PostgreSQL statement read row by row through libpq's single-row mode on the driver's own
// connection: errors keep their fields and position, and values are made from the server's text
// without Qt's per-row conversions.

#include "db/connection.h"
#include "db/field_types.h"

#include <QList>
#include <QString>
#include <QVariant>

struct pg_result;

namespace db::pg {

class RowStream
{
public:
    struct Column {
        QString name;
        unsigned oid = 0;
        FieldKind kind;
    };

    // Sends `sql` and reads up to its first row. Throws ServerError when the server refuses it.
    // With `params`, the text holds one statement whose "$n" is params[n - 1], sent typed: qint64
    // as int8, double as float8, text, QDate as date, QDateTime as timestamp, QByteArray as bytea
    // in binary; null as NULL.
    RowStream(Connection &connection, const QString &sql, const QVariantList &params = {});
    // Lets go of the rows not read: the server is asked to stop when many remain.
    ~RowStream();
    RowStream(const RowStream &) = delete;
    RowStream &operator=(const RowStream &) = delete;

    bool hasRows() const { return m_hasRows; }
    qint64 rowsAffected() const { return m_rowsAffected; }
    const QList<Column> &columns() const { return m_columns; }
    // The next row; false at the end. Throws ServerError when the server fails midway.
    bool next(QVariantList &row);

    // A value from the server's text form for a column type; null stays an invalid QVariant.
    static QVariant value(const char *text, int length, unsigned oid);

private:
    void finish();
    void readRow(const pg_result *r, QVariantList &row) const;

    Connection &m_connection;
    ::pg_conn *m_pg;
    pg_result *m_first = nullptr; // the first row, read ahead to learn the columns
    bool m_hasRows = false;
    bool m_done = false;
    qint64 m_rowsAffected = -1;
    QList<Column> m_columns;
};

} // namespace db::pg
