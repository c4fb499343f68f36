#pragma once
// A forward-only query over a Connection: run a statement, walk its rows (first, next, eof), read
// fields by index or name, and fetch rows in batches for result grids without loading them all.
// Where the server streams one result at a time per connection (PostgreSQL, MySQL), running another
// statement on the connection first reads the rest of any open query into memory, so that query
// goes on unharmed.

#include "db/connection.h"
#include "db/field_types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class QSqlQuery;

namespace db {
namespace pg {
class RowStream;
}
namespace lite {
class StatementStream;
}

class Query;

// How a driver writes a statement's placeholders: SQLite "?NNN", PostgreSQL "$n", Oracle ":name",
// ODBC and MySQL one "?" per value.
enum class PlaceholderStyle { Numbered, Dollar, Named, Positional };
PlaceholderStyle placeholderStyle(const QString &driverName);

// One column of a query; its value is the one in the query's current row. Valid while the query
// stays open.
class Field
{
public:
    QString name() const;
    QString displayLabel() const;
    int dataType() const; // a FieldType number
    FieldType type() const;
    int size() const;

    bool isNull() const;
    // The plain text form: NULL gives "", dates "yyyy-MM-dd", date-times "yyyy-MM-dd hh:mm:ss"
    // (the time left out at midnight), booleans "True"/"False", floats in plain decimals.
    QString asString() const;
    // The driver's value; dates kept as text and booleans kept as numbers by SQLite come typed, and
    // NUMERIC values come as exact text.
    QVariant asVariant() const;
    // The raw bytes of a blob (text comes as UTF-8).
    QByteArray asBytes() const;

private:
    friend class Query;
    Field(const Query &query, int index) : m_query(&query), m_index(index) {}

    const Query *m_query;
    int m_index;
};

inline constexpr const char *fieldNotFoundText = "Field '%1' not found";
inline constexpr const char *fieldIndexText = "Field index %1 out of range";

class Query
{
public:
    explicit Query(Connection &connection);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QString &sql) { m_sql = sql; }
    QString sql() const { return m_sql; }

    // With the check on, bound values are filled into ":name" / "?" placeholders. With it off,
    // or with nothing bound, the text reaches the server exactly as written (":" included).
    void setParamCheck(bool on) { m_paramCheck = on; }
    bool paramCheck() const { return m_paramCheck; }
    void bindValue(const QString &placeholder, const QVariant &value);
    void clearBindings() { m_bindings.clear(); }
    // Values for placeholders the text already writes in the driver's own style (above): the
    // n-th value is "?n" / "$n" / the n-th "?", or the placeholder ":names[n]" (Named). They go
    // typed through the driver (qint64, double, QString, QDate, QDateTime, QByteArray, null) and
    // never into the text; the statement's rows still come lazily. Empty: nothing is bound.
    void setNativeParams(const QVariantList &values, const QStringList &names = {})
    {
        m_native = values;
        m_nativeNames = names;
    }

    // Runs the statement and stands on the first row. Throws db::Error with the driver's message.
    void open();
    // Runs a statement that returns no rows; rows affected, -1 when the driver cannot tell.
    qint64 execute();
    // Runs `sql` holding one placeholder ("?" or ":name") bound to `bytes` as a blob.
    qint64 writeBlob(const QString &sql, const QByteArray &bytes);
    void close();

    bool active() const { return m_active; }
    // The last statement returned a result set.
    bool isSelect() const { return m_isSelect; }
    qint64 rowsAffected() const { return m_rowsAffected; }

    // Forward only: first() after the first row runs the statement again.
    void first();
    void next();
    bool eof() const { return m_eof; }

    int fieldCount() const { return int(m_columns.size()); }
    Field field(int index) const;
    // Case-insensitive; a missing name throws db::Error.
    Field fieldByName(const QString &name) const;
    // -1 when no field has that name.
    int fieldIndex(const QString &name) const;
    // The current row's values; empty at the end.
    const QVariantList &values() const { return m_row; }

    // SQLite: an unfinished statement keeps a read lock that makes every other connection's writes
    // wait. park() lets the statement go while the query keeps its place; the next row read runs
    // it again and passes over the rows already read (rows changed meanwhile show as they are now).
    // Returns true when something was let go; does nothing elsewhere.
    bool park();
    bool parked() const { return m_parked; }

    // Goes on to the statement's next result (a MySQL procedure's CALL returns one per SELECT in it);
    // false when there is none. The rows of the current one must have been read.
    bool nextResult();

    // Moves the current row and up to n - 1 following ones into rows(); true when the end is reached.
    bool fetchMore(int n);
    const QList<QVariantList> &rows() const { return m_rows; }
    void clearRows() { m_rows.clear(); }

    // The plain text form of a value (see Field::asString), and a driver value brought to its
    // column's type (SQLite keeps dates as text and booleans as integers).
    static QString plainText(const QVariant &value);
    static QVariant typedValue(const QVariant &raw, FieldType type);

private:
    friend class Field;
    friend class Connection;

    struct Column {
        QString name;
        FieldKind kind;
    };

    Connection &connection() const;
    void run();
    void describeColumns();
    void advance();
    QVariantList readRow() const;
    void throwIfFetchFailed();
    // Reads the remaining rows into memory and lets go of the server's result.
    void detachFromServer();

    Connection *m_connection;
    QString m_sql;
    bool m_paramCheck = true;
    QList<QPair<QString, QVariant>> m_bindings;
    QVariantList m_native;
    QStringList m_nativeNames;

    bool m_active = false;
    std::unique_ptr<QSqlQuery> m_query; // null once detached from the server
    std::unique_ptr<pg::RowStream> m_pg; // PostgreSQL reads through libpq instead
    std::unique_ptr<lite::StatementStream> m_lite; // and SQLite through its own handle
    qint64 m_liteRead = 0; // rows the SQLite statement gave so far
    bool m_parked = false;
    std::unique_ptr<Connection::Running> m_running;
    QList<QVariantList> m_pending; // rows read ahead by detachFromServer()
    QString m_pendingError;        // and the error that ended that reading
    QList<Column> m_columns;
    QVariantList m_row;
    bool m_eof = true;
    bool m_isSelect = false;
    qint64 m_rowsAffected = -1;
    qint64 m_position = 0; // rows passed since the first
    QList<QVariantList> m_rows;
};

} // namespace db
