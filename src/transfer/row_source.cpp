/*
 * Turns the result of one SQL statement into rows of text or raw-byte cells, using one of three
 * readers picked by driver in openRowSource(). Each constructor runs the statement, fills the
 * column list and rejects a statement without a result set; next() then refills the same cell
 * array row by row. Cells only point at bytes, held by the driver's current row, by string
 * literals or by per-column buffers, so moving on invalidates them. The date and boolean helpers
 * bring differing driver spellings to one form. A reader keeps its connection or handle in use, so
 * it must be destroyed before the connection goes away.
 */
#include "transfer/row_source.h"

#include "db/connection.h"
#include "db/driver_handle.h"
#include "db/error.h"
#include "db/pg_direct.h"
#include "db/query.h"

#include <QSqlDriver>
#include <array>
#include <charconv>
#include <cmath>
#include <postgresql/libpq-fe.h>
#include <sqlite3.h>

namespace transfer {

// Decides how SqliteSource treats a text value in a column of type `t`: for these types it is
// passed on as raw bytes, and the boolean and date adjustments are skipped.
bool isBinaryKind(db::FieldType t)
{
    using F = db::FieldType;
    return t == F::Bytes || t == F::VarBytes || t == F::Blob || t == F::Graphic || t == F::TypedBinary
        || t == F::OraBlob || t == F::ParadoxOle || t == F::DBaseOle;
}

bool isDateKind(db::FieldType t)
{
    using F = db::FieldType;
    return t == F::Date || t == F::DateTime || t == F::TimeStamp || t == F::Time;
}

namespace {

// Makes no bounds check: the caller must already know that `s` holds at least from + n bytes.
bool digitsAt(QByteArrayView s, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

// Tests the shape of the first ten bytes only, so a time may follow and month or day ranges are
// not looked at. The size test comes first because the later index reads depend on it.
bool isoDate(QByteArrayView s)
{
    return s.size() >= 10 && digitsAt(s, 0, 4) && s[4] == '-' && digitsAt(s, 5, 2) && s[7] == '-'
        && digitsAt(s, 8, 2);
}

// Through the same conversions db::Query makes, for the rare forms the quick rules do not know.
bool slowDateText(db::FieldType type, QByteArrayView in, QByteArray &out)
{
    const QString text = QString::fromUtf8(in);
    const QString plain = db::Query::plainText(db::Query::typedValue(text, type));
    if (plain == text)
        return false;
    out = plain.toUtf8();
    return true;
}

// Shortest text that reads back as the same double, as db::Query::plainText writes it.
qsizetype doubleText(double d, char *buf, qsizetype cap)
{
    if (std::isnan(d))
        return qsizetype(std::strlen(std::strcpy(buf, "NaN")));
    if (std::isinf(d))
        return qsizetype(std::strlen(std::strcpy(buf, d > 0 ? "INF" : "-INF")));
    const double a = std::fabs(d);
    // Handled apart so that negative zero also reads "0" rather than "-0".
    if (a == 0) {
        buf[0] = '0';
        return 1;
    }
    // Plain digits within this range, exponent form outside it: 0.000001 and 123456 are written
    // out, while 1e21 becomes "1e+21".
    const auto fmt = a >= 1e-6 && a < 1e21 ? std::chars_format::fixed : std::chars_format::general;
    const auto r = std::to_chars(buf, buf + cap, d, fmt);
    return r.ptr - buf;
}

} // namespace

// The common ISO spellings are settled by looking at bytes, without building a QString or QVariant
// for the cell; other spellings go through slowDateText(). `out` is meaningful only when the
// result is true.
bool normalizeDateText(db::FieldType type, QByteArrayView in, QByteArray &out)
{
    using F = db::FieldType;
    if (type == F::Date) {
        if (in.size() == 10 && isoDate(in))
            return false;
        // A date column drops the time part: "2024-01-02 10:20:30" becomes "2024-01-02".
        if (in.size() >= 19 && isoDate(in) && (in[10] == ' ' || in[10] == 'T')) {
            out = in.first(10).toByteArray();
            return true;
        }
        return slowDateText(type, in, out);
    }
    if (type == F::DateTime || type == F::TimeStamp) {
        if (in.size() == 10 && isoDate(in))
            return false;
        if (in.size() >= 19 && isoDate(in) && (in[10] == ' ' || in[10] == 'T') && digitsAt(in, 11, 2)
            && in[13] == ':' && digitsAt(in, 14, 2) && in[16] == ':' && digitsAt(in, 17, 2)) {
            qsizetype end = 19;
            int ms = 0;
            if (in.size() > 19 && in[19] == '.') {
                end = 20;
                // Reads the fraction as milliseconds by place value: ".5" gives 500 and ".1234"
                // gives 123, since `scale` reaches 0 after three digits and later ones add
                // nothing. The loop still consumes them so that `end` can reach the end of the
                // text.
                int scale = 100;
                while (end < in.size() && in[end] >= '0' && in[end] <= '9') {
                    ms += (in[end] - '0') * scale;
                    scale /= 10;
                    ++end;
                }
            }
            if (end != in.size())
                return false; // a zone or a suffix: the server's own text stays
            const bool midnight = ms == 0 && in.sliced(11, 8) == QByteArrayView("00:00:00");
            if (midnight) {
                out = in.first(10).toByteArray();
                return true;
            }
            // Already in plain form: a blank between date and time, and either no fraction (19
            // bytes) or exactly three digits (23 bytes).
            if (in[10] == ' ' && (end == 19 || end == 23))
                return false;
            // Rebuilds the rest: "2024-01-02T10:20:30.05" becomes "2024-01-02 10:20:30.050", with
            // the milliseconds padded to three digits and left out when zero.
            out = in.first(10).toByteArray() + ' ' + in.sliced(11, 8).toByteArray();
            if (ms)
                out += '.' + QByteArray::number(ms).rightJustified(3, '0');
            return true;
        }
        return slowDateText(type, in, out);
    }
    if (type == F::Time)
        return slowDateText(type, in, out);
    return false;
}

// Returns a string literal, so a cell may point at it without a buffer. Case and surrounding
// blanks are ignored.
const char *booleanText(QByteArrayView in)
{
    const QByteArray s = in.trimmed().toByteArray().toLower();
    if (s == "1" || s == "true" || s == "t" || s == "yes" || s == "y")
        return "True";
    if (s == "0" || s == "false" || s == "f" || s == "no" || s == "n")
        return "False";
    // Other numeric spellings count by value: "2" is True and "0.00" is False. Text that is no
    // number gives null, and adjust() then leaves the cell as it was.
    bool ok = false;
    const double d = s.toDouble(&ok);
    if (ok)
        return d != 0 ? "True" : "False";
    return nullptr;
}

namespace {

// Numbers and adjusted dates of the current row live here, one slot per column.
class Scratch
{
public:
    void resize(int n)
    {
        m_num.resize(size_t(n));
        m_text.resize(size_t(n));
    }
    char *num(int i) { return m_num[size_t(i)].data(); }
    QByteArray &text(int i) { return m_text[size_t(i)]; }

private:
    std::vector<std::array<char, 64>> m_num;
    std::vector<QByteArray> m_text;
};

// Stores the pointer without copying, so the bytes must outlive the current row. It also resets
// `binary`, which is why callers with raw bytes set that flag after this call.
void setText(Cell &c, const char *data, qsizetype size)
{
    c.null = false;
    c.binary = false;
    c.data = data;
    c.size = size;
}

// A text cell adjusted to its column's kind: booleans and dates.
void adjust(Cell &c, db::FieldType type, Scratch &scratch, int i)
{
    if (type == db::FieldType::Boolean) {
        if (const char *b = booleanText(c.view()))
            setText(c, b, qsizetype(std::strlen(b)));
    } else if (isDateKind(type)) {
        QByteArray &t = scratch.text(i);
        if (normalizeDateText(type, c.view(), t))
            setText(c, t.constData(), t.size());
    }
}

class SqliteSource : public RowSource
{
public:
    // Runs the statement up to its first row, so errors that arise there are thrown on opening
    // rather than from next().
    SqliteSource(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
            throw db::Error(QString::fromUtf8(sqlite3_errmsg(db)));
        if (!m_stmt) // only blanks and comments
            throw db::Error(QString::fromLatin1(noRowsText));
        m_db = db;
        const int n = sqlite3_column_count(m_stmt);
        if (n == 0) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            throw db::Error(QString::fromLatin1(noRowsText));
        }
        // A constructor that throws gets no destructor call, so the statement has to be finalized
        // here before the error goes on.
        try {
            m_first = step();
        } catch (...) {
            sqlite3_finalize(m_stmt);
            throw;
        }
        m_cells.resize(size_t(n));
        m_scratch.resize(n);
        for (int i = 0; i < n; ++i) {
            const char *declared = sqlite3_column_decltype(m_stmt, i);
            // A declared type decides the kind when there is one. An expression such as count(*)
            // has none, so the first row's stored value is used, or -1 when the result is empty.
            // This is why the first step comes before the columns are described.
            db::FieldKind kind = declared ? db::sqliteDeclaredKind(QString::fromUtf8(declared))
                                          : db::sqliteValueKind(m_first ? sqlite3_column_type(m_stmt, i) : -1);
            m_columns.append({QString::fromUtf8(sqlite3_column_name(m_stmt, i)), kind});
        }
        // The row already stepped to must still be delivered: the first next() uses it instead of
        // stepping, otherwise it would be lost.
        m_pending = m_first;
    }
    ~SqliteSource() override
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
    }

    bool next() override
    {
        // Stepping a finished SQLite statement again can restart it, so the end is remembered here
        // and repeated calls keep returning false.
        if (m_done)
            return false;
        if (m_pending)
            m_pending = false;
        else if (!step())
            return false;
        ++m_row;
        const int n = int(m_cells.size());
        for (int i = 0; i < n; ++i) {
            Cell &c = m_cells[size_t(i)];
            const db::FieldType type = m_columns[i].kind.type;
            // SQLite types each value rather than the column, so the storage class is asked for in
            // every row. It is read before the value, as fetching a value may convert it.
            switch (sqlite3_column_type(m_stmt, i)) {
            case SQLITE_NULL:
                c = Cell();
                break;
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(m_stmt, i);
                if (type == db::FieldType::Boolean) {
                    const char *b = v ? "True" : "False";
                    setText(c, b, qsizetype(std::strlen(b)));
                } else {
                    char *buf = m_scratch.num(i);
                    const auto r = std::to_chars(buf, buf + 64, v);
                    setText(c, buf, r.ptr - buf);
                }
                break;
            }
            case SQLITE_FLOAT: {
                const double v = sqlite3_column_double(m_stmt, i);
                if (type == db::FieldType::Boolean) {
                    const char *b = v != 0 ? "True" : "False";
                    setText(c, b, qsizetype(std::strlen(b)));
                } else {
                    char *buf = m_scratch.num(i);
                    setText(c, buf, doubleText(v, buf, 64));
                }
                break;
            }
            case SQLITE_BLOB: {
                const void *p = sqlite3_column_blob(m_stmt, i);
                const int size = sqlite3_column_bytes(m_stmt, i);
                setText(c, static_cast<const char *>(p), size);
                c.binary = true;
                break;
            }
            default: {
                // The text is fetched before its byte count, since sqlite3_column_text() may
                // convert the value and the count must describe the converted form.
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
                setText(c, p, sqlite3_column_bytes(m_stmt, i));
                if (isBinaryKind(type))
                    c.binary = true;
                else
                    adjust(c, type, m_scratch, i);
                break;
            }
            }
        }
        return true;
    }

private:
    bool step()
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        // Set before the throw as well, so next() returns false after a failure instead of
        // stepping again.
        m_done = true; // the statement stays until the end: its columns are still asked for
        if (rc == SQLITE_DONE)
            return false;
        throw db::Error(QString::fromUtf8(sqlite3_errmsg(m_db)));
    }

    // Borrowed from the open connection and used only for error messages; the statement is the
    // part this class owns and finalizes.
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    bool m_done = false;
    bool m_first = false;
    bool m_pending = false;
    Scratch m_scratch;
};

// Rows left unread before an abandoned statement is cancelled instead of drained.
constexpr int kDrainRows = 1000;

class PgSource : public RowSource
{
public:
    PgSource(db::Connection &connection, const QString &sql) : m_connection(connection)
    {
        connection.detachQueries();
        m_pg = connection.pgConnection();
        if (!m_pg)
            throw db::Error(QString::fromLatin1(db::notConnectedText));
        if (!PQsendQuery(m_pg, sql.toUtf8().constData()))
            throw db::pg::errorOf(connection, nullptr);
        // libpq accepts this only right after the query is sent and before the first
        // PQgetResult(). Without it the whole result would be collected in memory before the first
        // row appears.
        PQsetSingleRowMode(m_pg);
        m_current = PQgetResult(m_pg);
        const ExecStatusType st = m_current ? PQresultStatus(m_current) : PGRES_FATAL_ERROR;
        // A first result of PGRES_TUPLES_OK means a query with zero rows. It still describes the
        // columns, so it is accepted and the source simply has nothing to deliver.
        if (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK) {
            std::unique_ptr<db::Error> error;
            // The error is built while m_current still exists, because clear() frees the result it
            // is read from. Draining then leaves the connection ready for another command, which
            // the destructor would not do for a failed constructor.
            if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || !m_current)
                error = std::make_unique<db::pg::ServerError>(db::pg::errorOf(connection, m_current));
            else
                error = std::make_unique<db::Error>(QString::fromLatin1(noRowsText));
            clear();
            drain();
            throw *error;
        }
        const int n = PQnfields(m_current);
        for (int i = 0; i < n; ++i) {
            const unsigned oid = PQftype(m_current, i);
            const int mod = PQfmod(m_current, i);
            // The type modifier is stored with 4 added: 24 gives length 20. For the scale the low
            // 16 bits are kept after subtracting 4, so 655366 gives 2. Without a modifier both
            // stay -1.
            const int length = (oid == 1042 || oid == 1043) && mod > 4 ? mod - 4 : -1;
            const int scale = oid == 1700 && mod > 4 ? ((mod - 4) & 0xffff) : -1;
            m_columns.append({QString::fromUtf8(PQfname(m_current, i)), db::postgresTypeKind(int(oid), length, scale)});
            m_oids.push_back(oid);
        }
        m_cells.resize(size_t(n));
        m_scratch.resize(n);
        m_pending = st == PGRES_SINGLE_TUPLE;
        if (!m_pending) {
            clear();
            drain();
        }
    }
    // Reading continues after the cancel until PQgetResult() returns null, since libpq takes no
    // new command before that. The equality test makes the cancel go out just once.
    ~PgSource() override
    {
        clear();
        if (m_done)
            return;
        int read = 0;
        while (PGresult *r = PQgetResult(m_pg)) {
            PQclear(r);
            if (++read == kDrainRows)
                m_connection.cancel();
        }
    }

    bool next() override
    {
        if (m_pending) {
            m_pending = false;
        } else {
            // Frees the previous row, and with it the bytes its cells pointed at.
            clear();
            if (m_done)
                return false;
            m_current = PQgetResult(m_pg);
            if (!m_current) {
                m_done = true;
                return false;
            }
            const ExecStatusType st = PQresultStatus(m_current);
            // In single-row mode the rows are followed by a result of another status: an empty one
            // closes a successful query, an error status means the server failed midway, possibly
            // after many rows were already delivered.
            if (st != PGRES_SINGLE_TUPLE) {
                std::unique_ptr<db::pg::ServerError> error;
                if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE)
                    error = std::make_unique<db::pg::ServerError>(db::pg::errorOf(m_connection, m_current));
                clear();
                drain();
                if (error)
                    throw *error;
                return false;
            }
        }
        ++m_row;
        const int n = int(m_cells.size());
        for (int i = 0; i < n; ++i) {
            Cell &c = m_cells[size_t(i)];
            if (PQgetisnull(m_current, 0, i)) {
                c = Cell();
                continue;
            }
            const char *s = PQgetvalue(m_current, 0, i);
            const int len = PQgetlength(m_current, 0, i);
            switch (m_oids[size_t(i)]) {
            case 16: { // bool
                const char *b = len > 0 && s[0] == 't' ? "True" : "False";
                setText(c, b, qsizetype(std::strlen(b)));
                break;
            }
            case 17: { // bytea: "\x" and hex digits
                QByteArray &t = m_scratch.text(i);
                if (len >= 2 && s[0] == '\\' && s[1] == 'x') {
                    // Decodes "\x4869" to the two bytes "Hi". fromRawData() only wraps the digits,
                    // and the decoded copy lands in the column's slot, where the cell can point at
                    // it.
                    t = QByteArray::fromHex(QByteArray::fromRawData(s + 2, len - 2));
                } else {
                    // The older escape format. libpq allocates the decoded bytes, so they are
                    // copied into the slot and released with PQfreemem(); a failed decode yields
                    // an empty value.
                    size_t size = 0;
                    unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(s), &size);
                    t = raw ? QByteArray(reinterpret_cast<const char *>(raw), qsizetype(size)) : QByteArray();
                    if (raw)
                        PQfreemem(raw);
                }
                setText(c, t.constData(), t.size());
                c.binary = true;
                break;
            }
            case 700:
            case 701:
                // Infinities get the same spelling doubleText() uses, so exports read alike
                // whatever the driver; other values keep the server's digits.
                setText(c, s, len);
                if (len == 8 && std::strncmp(s, "Infinity", 8) == 0)
                    setText(c, "INF", 3);
                else if (len == 9 && std::strncmp(s, "-Infinity", 9) == 0)
                    setText(c, "-INF", 4);
                break;
            default:
                setText(c, s, len);
                adjust(c, m_columns[i].kind.type, m_scratch, i);
                break;
            }
        }
        return true;
    }

private:
    void clear()
    {
        if (m_current)
            PQclear(m_current);
        m_current = nullptr;
    }
    // Reads to the null result that ends the command and marks the source done, so neither next()
    // nor the destructor asks for more.
    void drain()
    {
        while (PGresult *r = PQgetResult(m_pg))
            PQclear(r);
        m_done = true;
    }

    db::Connection &m_connection;
    pg_conn *m_pg = nullptr;
    PGresult *m_current = nullptr;
    bool m_pending = false;
    bool m_done = false;
    std::vector<unsigned> m_oids;
    Scratch m_scratch;
};

// Any other driver: db::Query and its plain text forms.
class QuerySource : public RowSource
{
public:
    QuerySource(db::Connection &connection, const QString &sql) : m_query(connection)
    {
        m_query.setSql(sql);
        m_query.setParamCheck(false);
        m_query.open();
        if (!m_query.isSelect())
            throw db::Error(QString::fromLatin1(noRowsText));
        const int n = m_query.fieldCount();
        for (int i = 0; i < n; ++i) {
            const db::Field f = m_query.field(i);
            m_columns.append({f.name(), {f.type(), f.size()}});
        }
        m_cells.resize(size_t(n));
        m_texts.resize(n);
    }

    bool next() override
    {
        // Opening the query already stands on the first row, so the first call must not advance or
        // that row would be skipped.
        if (m_started)
            m_query.next();
        m_started = true;
        if (m_query.eof())
            return false;
        ++m_row;
        const QVariantList &row = m_query.values();
        for (int i = 0; i < int(m_cells.size()); ++i) {
            Cell &c = m_cells[size_t(i)];
            const QVariant v = row.value(i);
            if (!v.isValid() || v.isNull()) {
                c = Cell();
                continue;
            }
            const bool binary = v.typeId() == QMetaType::QByteArray;
            // The converted bytes are kept in m_texts because the cell stores only a pointer; the
            // slot lives until the same column is filled for the next row.
            m_texts[i] = binary ? v.toByteArray() : db::Query::plainText(v).toUtf8();
            setText(c, m_texts[i].constData(), m_texts[i].size());
            c.binary = binary;
        }
        return true;
    }

private:
    db::Query m_query;
    QList<QByteArray> m_texts;
    bool m_started = false;
};

} // namespace

std::unique_ptr<RowSource> openRowSource(db::Connection &connection, const QString &sql)
{
    const QString driver = connection.driverName();
    if (driver == u"QSQLITE") {
        connection.detachQueries();
        // A driver that gives no native handle falls through to the general reader at the end, and
        // so does PostgreSQL without a libpq connection.
        if (auto *h = db::driverHandle<sqlite3 *>(connection.database().driver()->handle()))
            return std::make_unique<SqliteSource>(h, sql);
    }
    if (driver == u"QPSQL" && connection.pgConnection())
        return std::make_unique<PgSource>(connection, sql);
    return std::make_unique<QuerySource>(connection, sql);
}

} // namespace transfer
