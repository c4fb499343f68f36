#include "db/pg_direct.h"

#include <QVariant>
#include <QStringEncoder>
#include <functional>
#include <postgresql/libpq-fe.h>

namespace db::pg {

namespace {

PGconn *handleOf(Connection &c)
{
    PGconn *pg = c.pgConnection();
    if (!pg)
        throw Error(QString::fromLatin1(notConnectedText));
    // Qt's open queries read their rest first: the connection carries one result at a time.
    c.detachQueries();
    return pg;
}

QString field(const PGresult *r, int code)
{
    const char *v = PQresultErrorField(r, code);
    return v ? QString::fromUtf8(v).trimmed() : QString();
}

// Reads the results that remain after a statement, keeping the first error.
void drain(Connection &c, PGconn *pg, std::unique_ptr<ServerError> &error)
{
    while (PGresult *r = PQgetResult(pg)) {
        const ExecStatusType st = PQresultStatus(r);
        if (!error && (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE))
            error = std::make_unique<ServerError>(errorOf(c, r));
        PQclear(r);
    }
}

qint64 tupleCount(const PGresult *r)
{
    const char *n = PQcmdTuples(const_cast<PGresult *>(r));
    return n && *n ? QByteArray(n).toLongLong() : -1;
}

} // namespace

ServerError errorOf(const Connection &connection, const pg_result *result)
{
    if (!result || !PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) {
        PGconn *pg = connection.pgConnection();
        const QString text = pg ? QString::fromUtf8(PQerrorMessage(pg)).trimmed() : QString();
        return ServerError(connection.mask(text.isEmpty() ? QStringLiteral("Unknown server error") : text), {}, 0);
    }
    const QString severity = field(result, PG_DIAG_SEVERITY);
    const QString state = field(result, PG_DIAG_SQLSTATE);
    QStringList lines;
    lines << (severity.isEmpty() ? QStringLiteral("ERROR") : severity) + QStringLiteral(":  ")
                 + field(result, PG_DIAG_MESSAGE_PRIMARY);
    if (!state.isEmpty())
        lines << QStringLiteral("SQLSTATE: ") + state;
    const std::pair<int, const char *> extra[] = {
        {PG_DIAG_MESSAGE_DETAIL, "DETAIL:  "}, {PG_DIAG_MESSAGE_HINT, "HINT:  "}, {PG_DIAG_CONTEXT, "CONTEXT:  "}};
    for (const auto &[code, label] : extra) {
        const QString v = field(result, code);
        if (!v.isEmpty())
            lines << QString::fromLatin1(label) + v;
    }
    return ServerError(connection.mask(lines.join(u'\n')), state, field(result, PG_DIAG_STATEMENT_POSITION).toInt());
}

namespace {
// Sends what `next` hands out (false at the end) as the data of a COPY ... FROM STDIN.
qint64 copyInPieces(Connection &c, const QString &sql, const std::function<bool(QByteArrayView &)> &next);
} // namespace

qint64 copyIn(Connection &c, const QString &sql, const std::function<bool(QByteArrayView &)> &next)
{
    return copyInPieces(c, sql, next);
}

qint64 copyIn(Connection &c, const QString &sql, const QByteArray &data)
{
    // In pieces, so a large block never needs one huge send.
    constexpr qsizetype chunk = 1 << 20;
    qsizetype at = 0;
    return copyInPieces(c, sql, [&](QByteArrayView &piece) {
        if (at >= data.size())
            return false;
        piece = QByteArrayView(data).sliced(at, qMin(chunk, data.size() - at));
        at += piece.size();
        return true;
    });
}

qint64 copyIn(Connection &c, const QString &sql, QStringView data)
{
    constexpr qsizetype chunk = 1 << 19;
    QStringEncoder utf8(QStringEncoder::Utf8); // keeps a surrogate pair split between pieces whole
    QByteArray buffer;
    qsizetype at = 0;
    return copyInPieces(c, sql, [&](QByteArrayView &piece) {
        if (at >= data.size())
            return false;
        const QStringView part = data.sliced(at, qMin(chunk, data.size() - at));
        at += part.size();
        buffer.resize(utf8.requiredSpace(part.size()));
        piece = QByteArrayView(buffer.constData(), utf8.appendToBuffer(buffer.data(), part) - buffer.constData());
        return true;
    });
}

namespace {
qint64 copyInPieces(Connection &c, const QString &sql, const std::function<bool(QByteArrayView &)> &next)
{
    PGconn *pg = handleOf(c);
    PGresult *r = PQexec(pg, sql.toUtf8().constData());
    std::unique_ptr<ServerError> error;
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        // Not a COPY FROM STDIN after all (or refused): its own result decides.
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH) {
            PQclear(r);
            PQputCopyEnd(pg, "not a COPY FROM STDIN");
            drain(c, pg, error);
            throw Error(QStringLiteral("Not a COPY ... FROM STDIN statement"));
        }
        const qint64 n = tupleCount(r);
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
            error = std::make_unique<ServerError>(errorOf(c, r));
            error->setRefusedCopy();
        }
        PQclear(r);
        drain(c, pg, error);
        if (error)
            throw *error;
        return n;
    }
    PQclear(r);
    bool sent = true;
    char last = '\n';
    QByteArrayView piece;
    while (sent && next(piece)) {
        if (piece.isEmpty())
            continue;
        sent = PQputCopyData(pg, piece.data(), int(piece.size())) == 1;
        last = piece.back();
    }
    // A last row without its line end gets one; CR ends a line too (the server takes LF, CR LF or
    // CR, but one kind per COPY).
    if (last != '\n' && last != '\r' && sent)
        sent = PQputCopyData(pg, "\n", 1) == 1;
    PQputCopyEnd(pg, sent ? nullptr : "client could not send the data");
    qint64 rows = -1;
    while (PGresult *res = PQgetResult(pg)) {
        const ExecStatusType st = PQresultStatus(res);
        if (st == PGRES_COMMAND_OK && rows < 0)
            rows = tupleCount(res);
        else if (!error && (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE))
            error = std::make_unique<ServerError>(errorOf(c, res));
        PQclear(res);
    }
    if (error)
        throw *error;
    return rows;
}

} // namespace

qint64 copyOut(Connection &c, const QString &sql, const std::function<void(const QByteArray &)> &line, bool raw)
{
    PGconn *pg = handleOf(c);
    PGresult *r = PQexec(pg, sql.toUtf8().constData());
    std::unique_ptr<ServerError> error;
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_COPY_IN) {
        PQclear(r);
        PQputCopyEnd(pg, nullptr);
        drain(c, pg, error);
        throw Error(QStringLiteral("Not a COPY ... TO STDOUT statement"));
    }
    if (st != PGRES_COPY_OUT) {
        if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE)
            error = std::make_unique<ServerError>(errorOf(c, r));
        PQclear(r);
        drain(c, pg, error);
        if (error)
            throw *error;
        return -1;
    }
    PQclear(r);
    char *buffer = nullptr;
    int n;
    while ((n = PQgetCopyData(pg, &buffer, 0)) > 0) {
        QByteArray bytes(buffer, n);
        PQfreemem(buffer);
        buffer = nullptr;
        if (!raw && bytes.endsWith('\n'))
            bytes.chop(1);
        line(bytes);
    }
    qint64 rows = -1;
    while (PGresult *res = PQgetResult(pg)) {
        const ExecStatusType s = PQresultStatus(res);
        if (s == PGRES_COMMAND_OK && rows < 0)
            rows = tupleCount(res);
        else if (!error && (s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE))
            error = std::make_unique<ServerError>(errorOf(c, res));
        PQclear(res);
    }
    if (n == -2 && !error)
        error = std::make_unique<ServerError>(errorOf(c, nullptr));
    if (error)
        throw *error;
    return rows;
}

Outcome execute(Connection &c, const QString &sql)
{
    PGconn *pg = handleOf(c);
    Outcome out;
    std::unique_ptr<ServerError> error;
    if (!PQsendQuery(pg, sql.toUtf8().constData()))
        throw errorOf(c, nullptr);
    // A text of several statements gives several results: the last one with rows or a count wins.
    while (PGresult *r = PQgetResult(pg)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_TUPLES_OK) {
            out.hasRows = true;
            out.columns.clear();
            out.types.clear();
            out.rows.clear();
            const int cols = PQnfields(r);
            for (int i = 0; i < cols; ++i) {
                out.columns << QString::fromUtf8(PQfname(r, i));
                out.types << unsigned(PQftype(r, i));
            }
            const int count = PQntuples(r);
            out.rows.reserve(count);
            for (int row = 0; row < count; ++row) {
                QVariantList values;
                values.reserve(cols);
                for (int i = 0; i < cols; ++i)
                    values << (PQgetisnull(r, row, i) ? QVariant()
                                                      : QVariant(QString::fromUtf8(PQgetvalue(r, row, i),
                                                                                    PQgetlength(r, row, i))));
                out.rows << values;
            }
            out.rowsAffected = count;
        } else if (st == PGRES_COMMAND_OK) {
            out.rowsAffected = tupleCount(r);
        } else if (st == PGRES_COPY_IN) {
            PQputCopyEnd(pg, nullptr); // no data goes with a statement run this way
        } else if (st == PGRES_COPY_OUT) {
            char *buffer = nullptr;
            while (PQgetCopyData(pg, &buffer, 0) > 0) {
                PQfreemem(buffer);
                buffer = nullptr;
            }
        } else if (!error && (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE)) {
            error = std::make_unique<ServerError>(errorOf(c, r));
        }
        PQclear(r);
    }
    if (error)
        throw *error;
    return out;
}

QList<QVariant> copyFields(const QByteArray &line)
{
    QList<QVariant> fields;
    QByteArray cur;
    bool null = false;
    auto push = [&] {
        fields << (null ? QVariant() : QVariant(QString::fromUtf8(cur)));
        cur.clear();
        null = false;
    };
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (ch == '\t') {
            push();
        } else if (ch == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            switch (e) {
            case 'N': null = true; break;
            case 't': cur += '\t'; break;
            case 'n': cur += '\n'; break;
            case 'r': cur += '\r'; break;
            case 'b': cur += '\b'; break;
            case 'f': cur += '\f'; break;
            case 'v': cur += '\v'; break;
            default: cur += e; break;
            }
        } else {
            cur += ch;
        }
    }
    push();
    return fields;
}

} // namespace db::pg
