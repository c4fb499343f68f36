#pragma once
// Work that Qt's PostgreSQL driver cannot do, done with libpq on the driver's own connection:
// the COPY protocol (COPY ... FROM STDIN and TO STDOUT) and server errors with their fields.

#include "db/connection.h"
#include "db/error.h"

#include <QByteArray>
#include <functional>

struct pg_result;

namespace db::pg {

// A server error with its fields; message() holds them one to a line:
//   "ERROR:  <message>", "SQLSTATE: <code>", "DETAIL:  ...", "HINT:  ...", "CONTEXT:  ...".
class ServerError : public Error
{
public:
    ServerError(const QString &text, const QString &sqlState, int position)
        : Error(text), m_sqlState(sqlState), m_position(position)
    {
    }
    QString sqlState() const { return m_sqlState; }
    // A COPY ... FROM STDIN the server refused before taking any data.
    bool refusedCopy() const { return m_refusedCopy; }
    void setRefusedCopy() { m_refusedCopy = true; }
    // The character (from 1) of the statement the error points at; 0 when it points at none.
    int position() const { return m_position; }

private:
    QString m_sqlState;
    int m_position;
    bool m_refusedCopy = false;
};

// The error of a failed result, as above; the connection's message when `result` is null.
ServerError errorOf(const Connection &connection, const pg_result *result);

// Runs `sql` (a COPY ... FROM STDIN) and sends `data`, lines in COPY's text format; the rows copied.
// Throws ServerError when the server refuses the statement or a data line.
qint64 copyIn(Connection &connection, const QString &sql, const QByteArray &data);
// The same for data lines held as text: sent as UTF-8 a piece at a time, never encoded whole.
qint64 copyIn(Connection &connection, const QString &sql, QStringView data);
// The data handed out piece by piece by `next` (false after the last), for data read as it goes.
qint64 copyIn(Connection &connection, const QString &sql, const std::function<bool(QByteArrayView &)> &next);

// Runs `sql` (a COPY ... TO STDOUT); every data line, without its line end, goes to `line`. The
// rows copied. With `raw`, each piece goes as the server sent it, line end and all (what psql
// prints; binary and CSV data are never touched).
qint64 copyOut(Connection &connection, const QString &sql, const std::function<void(const QByteArray &)> &line,
               bool raw = false);

// What a statement run whole through libpq gave.
struct Outcome {
    qint64 rowsAffected = -1; // from the command tag; -1 when it names none
    bool hasRows = false;     // it returned rows (INSERT ... RETURNING, a function call ...)
    QStringList columns;
    QList<unsigned> types;    // the columns' type oids
    QList<QVariantList> rows; // the server's text forms; null stays null
};

// Runs a statement through libpq and reads its result whole: for statements that change things,
// whose errors should carry their fields and position. Throws ServerError on failure.
Outcome execute(Connection &connection, const QString &sql);

// The fields of one line of COPY's text format: "\N" is null, backslash escapes decoded.
QList<QVariant> copyFields(const QByteArray &line);

} // namespace db::pg
