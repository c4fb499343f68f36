#include "db/pg_rows.h"

#include "db/pg_direct.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include <postgresql/libpq-fe.h>

namespace db::pg {

namespace {

// Rows read to the end before an abandoned statement is cancelled instead.
constexpr int kDrainRows = 10000;

int digits(const char *s, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// "YYYY-MM-DD"
QDate isoDate(const char *s, int len)
{
    if (len != 10 || s[4] != '-' || s[7] != '-')
        return {};
    return QDate(digits(s, 4), digits(s + 5, 2), digits(s + 8, 2));
}

// "HH:MM:SS[.ffffff]"; `used` gets the characters read.
QTime isoTime(const char *s, int len, int &used)
{
    used = 0;
    if (len < 8 || s[2] != ':' || s[5] != ':')
        return {};
    int ms = 0;
    used = 8;
    if (len > 8 && s[8] == '.') {
        int scale = 100;
        used = 9;
        while (used < len && s[used] >= '0' && s[used] <= '9') {
            ms += (s[used] - '0') * scale;
            scale /= 10;
            ++used;
        }
    }
    return QTime(digits(s, 2), digits(s + 3, 2), digits(s + 6, 2), ms);
}

// "+HH", "+HH:MM", "-HH:MM:SS" in seconds; false when it is none.
bool zoneOffset(const char *s, int len, int &seconds)
{
    if (len < 3 || (s[0] != '+' && s[0] != '-'))
        return false;
    const int sign = s[0] == '-' ? -1 : 1;
    int h = digits(s + 1, 2), m = 0, sec = 0;
    if (len >= 6 && s[3] == ':')
        m = digits(s + 4, 2);
    if (len >= 9 && s[6] == ':')
        sec = digits(s + 7, 2);
    if (h < 0 || m < 0 || sec < 0)
        return false;
    seconds = sign * (h * 3600 + m * 60 + sec);
    return true;
}

QVariant dateTimeValue(const char *s, int len, bool zoned)
{
    if (len < 19 || s[10] != ' ')
        return QString::fromUtf8(s, len); // "infinity", BC dates ...
    const QDate d = isoDate(s, 10);
    int used = 0;
    const QTime t = isoTime(s + 11, len - 11, used);
    if (!d.isValid() || !t.isValid())
        return QString::fromUtf8(s, len);
    const int rest = len - 11 - used;
    int offset = 0;
    if (zoned && rest > 0 && zoneOffset(s + 11 + used, rest, offset))
        return QDateTime(d, t, Qt::OffsetFromUTC, offset);
    if (rest != 0)
        return QString::fromUtf8(s, len);
    return QDateTime(d, t);
}

QVariant doubleValue(const char *s, int len)
{
    if (len == 3 && std::strncmp(s, "NaN", 3) == 0)
        return std::numeric_limits<double>::quiet_NaN();
    if (len == 8 && std::strncmp(s, "Infinity", 8) == 0)
        return std::numeric_limits<double>::infinity();
    if (len == 9 && std::strncmp(s, "-Infinity", 9) == 0)
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double v = QByteArray::fromRawData(s, len).toDouble(&ok);
    return ok ? QVariant(v) : QVariant(QString::fromUtf8(s, len));
}

// A value as libpq sends it: type oid, text (or bytes for bytea), binary flag.
struct WireValue {
    unsigned oid = 0;
    QByteArray data;
    bool null = false;
    bool binary = false;
};

WireValue wireValue(const QVariant &v)
{
    WireValue w;
    if (!v.isValid() || v.isNull()) {
        w.null = true;
        return w;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        w.oid = 16;
        w.data = v.toBool() ? "t" : "f";
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        w.oid = 20;
        w.data = QByteArray::number(v.toLongLong());
        break;
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = v.toDouble();
        w.oid = 701;
        if (std::isnan(d))
            w.data = "NaN";
        else if (std::isinf(d))
            w.data = d > 0 ? "Infinity" : "-Infinity";
        else
            w.data = QString::number(d, 'g', QLocale::FloatingPointShortest).toLatin1();
        break;
    }
    case QMetaType::QDate:
        w.oid = 1082;
        w.data = v.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QDateTime:
        w.oid = 1114;
        w.data = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toLatin1();
        break;
    case QMetaType::QByteArray:
        w.oid = 17;
        w.data = v.toByteArray();
        w.binary = true;
        break;
    default:
        w.oid = 25;
        w.data = v.toString().toUtf8();
        break;
    }
    return w;
}

} // namespace

QVariant RowStream::value(const char *s, int len, unsigned oid)
{
    switch (oid) {
    case 16: // bool
        return len > 0 && s[0] == 't';
    case 17: { // bytea
        size_t n = 0;
        unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &n);
        if (!raw)
            return QByteArray();
        QByteArray out(reinterpret_cast<const char *>(raw), qsizetype(n));
        PQfreemem(raw);
        return out;
    }
    case 20: // int8
        return QByteArray::fromRawData(s, len).toLongLong();
    case 21: // int2
    case 23: // int4
        return QByteArray::fromRawData(s, len).toInt();
    case 26: // oid, unsigned
    case 28:
    case 29:
        return QByteArray::fromRawData(s, len).toLongLong();
    case 700: // float4
    case 701: // float8
        return doubleValue(s, len);
    case 1082: { // date
        const QDate d = isoDate(s, len);
        return d.isValid() ? QVariant(d) : QVariant(QString::fromUtf8(s, len));
    }
    case 1083: { // time
        int used = 0;
        const QTime t = isoTime(s, len, used);
        return t.isValid() && used == len ? QVariant(t) : QVariant(QString::fromUtf8(s, len));
    }
    case 1114: // timestamp
        return dateTimeValue(s, len, false);
    case 1184: // timestamptz: the server's own clock reading, as psql shows it
        return dateTimeValue(s, len, true);
    default:
        // numeric stays exact text; everything else is text too
        return QString::fromUtf8(s, len);
    }
}

RowStream::RowStream(Connection &connection, const QString &sql, const QVariantList &params)
    : m_connection(connection)
{
    m_pg = connection.pgConnection();
    if (!m_pg)
        throw Error(QString::fromLatin1(notConnectedText));
    if (params.isEmpty()) {
        if (!PQsendQuery(m_pg, sql.toUtf8().constData()))
            throw errorOf(connection, nullptr);
    } else {
        const int n = int(params.size());
        QList<WireValue> wire;
        wire.reserve(n);
        std::vector<Oid> types(n);
        std::vector<const char *> values(n);
        std::vector<int> lengths(n), formats(n);
        for (int i = 0; i < n; ++i) {
            wire.append(wireValue(params[i]));
            const WireValue &w = wire.last();
            types[i] = w.oid;
            values[i] = w.null ? nullptr : w.data.constData();
            lengths[i] = int(w.data.size());
            formats[i] = w.binary ? 1 : 0;
        }
        if (!PQsendQueryParams(m_pg, sql.toUtf8().constData(), n, types.data(), values.data(), lengths.data(),
                               formats.data(), 0))
            throw errorOf(connection, nullptr);
    }
    PQsetSingleRowMode(m_pg);
    std::unique_ptr<ServerError> error;
    while (PGresult *r = PQgetResult(m_pg)) {
        const ExecStatusType st = PQresultStatus(r);
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            m_hasRows = true;
            const int n = PQnfields(r);
            m_columns.reserve(n);
            for (int i = 0; i < n; ++i) {
                const unsigned oid = PQftype(r, i);
                const int mod = PQfmod(r, i);
                const int length = (oid == 1042 || oid == 1043) && mod > 4 ? mod - 4 : -1;
                const int scale = oid == 1700 && mod > 4 ? ((mod - 4) & 0xffff) : -1;
                m_columns.append({QString::fromUtf8(PQfname(r, i)), oid, postgresTypeKind(int(oid), length, scale)});
            }
            if (st == PGRES_SINGLE_TUPLE) {
                m_first = r;
                return;
            }
            PQclear(r); // no rows at all
            finish();
            return;
        }
        if (st == PGRES_COMMAND_OK) {
            const char *n = PQcmdTuples(r);
            m_rowsAffected = n && *n ? QByteArray(n).toLongLong() : -1;
        } else if (st == PGRES_COPY_IN || st == PGRES_COPY_BOTH) {
            PQputCopyEnd(m_pg, "COPY data is sent by the script runner");
        } else if (st == PGRES_COPY_OUT) {
            char *buffer = nullptr;
            while (PQgetCopyData(m_pg, &buffer, 0) > 0)
                PQfreemem(buffer);
        } else if (!error && (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE)) {
            error = std::make_unique<ServerError>(errorOf(connection, r));
        }
        PQclear(r);
    }
    m_done = true;
    if (error)
        throw *error;
}

RowStream::~RowStream()
{
    if (m_first)
        PQclear(m_first);
    m_first = nullptr;
    if (m_done)
        return;
    // Read what little remains; a long rest is cancelled rather than carried over the wire.
    int read = 0;
    while (PGresult *r = PQgetResult(m_pg)) {
        PQclear(r);
        if (++read == kDrainRows)
            m_connection.cancel();
    }
}

void RowStream::finish()
{
    while (PGresult *r = PQgetResult(m_pg))
        PQclear(r);
    m_done = true;
}

void RowStream::readRow(const pg_result *r, QVariantList &row) const
{
    const int n = int(m_columns.size());
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        if (PQgetisnull(r, 0, i))
            row[i] = QVariant();
        else
            row[i] = value(PQgetvalue(r, 0, i), PQgetlength(r, 0, i), m_columns[i].oid);
    }
}

bool RowStream::next(QVariantList &row)
{
    if (m_first) {
        readRow(m_first, row);
        PQclear(m_first);
        m_first = nullptr;
        return true;
    }
    if (m_done)
        return false;
    PGresult *r = PQgetResult(m_pg);
    if (!r) {
        m_done = true;
        return false;
    }
    const ExecStatusType st = PQresultStatus(r);
    if (st == PGRES_SINGLE_TUPLE) {
        readRow(r, row);
        PQclear(r);
        return true;
    }
    std::unique_ptr<ServerError> error;
    if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE)
        error = std::make_unique<ServerError>(errorOf(m_connection, r));
    PQclear(r);
    finish();
    if (error)
        throw *error;
    return false;
}

} // namespace db::pg
