/*
 * Turns values that arrive as UTF-8 text or bytes into what a table's columns take and writes them
 * as rows, in batches that are committed or rolled back. openRowSink looks up the columns, picks a
 * sink by driver, hands over the rules and calls start(). The caller then fills column i with
 * setNull, setText or setBytes and closes the row with endRow(). A finished row does not clear the
 * values, so each column has to be set again for the next one. convertValue is the shared parser
 * behind the sinks' short cuts. Sinks borrow the connection, which must outlive them.
 */
#include "transfer/row_sink.h"

#include "db/connection.h"
#include "db/driver_handle.h"
#include "db/pg_direct.h"
#include "db/query.h"
#include "db/sql_names.h"
#include "transfer/row_source.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <charconv>
#include <postgresql/libpq-fe.h>
#include <sqlite3.h>

namespace transfer {

bool digitsAt(QByteArrayView s, qsizetype from, qsizetype n)
{
    // Checked first, so callers may ask past the end: in "12:3", two digits from position 3 would
    // need 5 characters of 4, and the answer is false.
    if (from + n > s.size())
        return false;
    for (qsizetype i = from; i < from + n; ++i)
        if (!isAsciiDigit(s[i]))
            return false;
    return true;
}

namespace {

using F = db::FieldType;

bool isIntegerType(F t)
{
    return t == F::Smallint || t == F::Integer || t == F::Word || t == F::AutoInc || t == F::LargeInt;
}

bool isRealType(F t) { return t == F::Float; }
// Declared ahead of its body because isTextualType needs it.
bool isDecimalType(F t);
// Columns whose values are the text itself.
bool isTextualType(F t)
{
    // Defined by exclusion: a field type that no other group claims counts as text and passes
    // through unconverted.
    return !isBinaryKind(t) && !isIntegerType(t) && !isRealType(t) && !isDecimalType(t) && t != F::Boolean
        && !isDateKind(t);
}
bool isDecimalType(F t) { return t == F::Currency || t == F::BCD || t == F::FmtBCD; }

QByteArrayView trimmed(QByteArrayView s)
{
    // Strips spaces and tabs only and copies nothing, so the result points into the caller's
    // bytes. Text made of blanks gives an empty view.
    qsizetype a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.sliced(a, b - a);
}


// "-12.50", "1e3", "+4": a decimal number as SQL reads it; the text with "." as its point.
bool decimalText(QByteArrayView s, bool comma, QByteArray &out)
{
    // Stops at the first character that does not fit and succeeds only if that is the end. With
    // comma set, "-3,5" gives "-3.5", while "1.234,5" fails because the dot has already used up
    // the one point. A leading "+" is dropped, since std::from_chars refuses it when convertValue
    // reads the result.
    out.clear();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        if (s[i] == '-')
            out += '-';
        ++i;
    }
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (isAsciiDigit(c)) {
            digits = true;
            out += c;
        } else if (!point && (c == '.' || (comma && c == ','))) {
            point = true;
            out += '.';
        } else {
            break;
        }
    }
    // Refuses a sign or a point alone, such as "-" or ".".
    if (!digits)
        return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        out += 'e';
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+'))
            out += s[i++];
        bool exp = false;
        while (i < s.size() && isAsciiDigit(s[i])) {
            out += s[i++];
            exp = true;
        }
        // An exponent mark needs a digit after it: "1e" and "1e+" fail.
        if (!exp)
            return false;
    }
    return i == s.size();
}

// ISO "yyyy-MM-dd[( |T)hh:mm[:ss[.fff]]]", or with dayFirst also "dd/MM/yyyy[ hh:mm[:ss]]" (also
// "." or "-" between the parts), as ISO text. Time columns take "hh:mm[:ss[.fff]]".
bool dateText(F type, QByteArrayView s, bool dayFirst, QByteArray &out)
{
    // Appends the time to o, with ":00" where seconds are missing: "08:30" gives "08:30:00".
    // Seconds up to 60 pass, which leaves room for a leap second. After a failure o may hold part
    // of a time, so it counts only when the answer is true.
    auto timePart = [&](QByteArrayView t, QByteArray &o) {
        if (t.size() < 5 || !digitsAt(t, 0, 2) || t[2] != ':' || !digitsAt(t, 3, 2))
            return false;
        if (t.sliced(0, 2).toInt() > 23 || t.sliced(3, 2).toInt() > 59)
            return false;
        o += t.sliced(0, 5);
        qsizetype i = 5;
        if (i < t.size()) {
            if (t[i] != ':' || !digitsAt(t, i + 1, 2) || t.sliced(i + 1, 2).toInt() > 60)
                return false;
            o += t.sliced(i, 3);
            i += 3;
            if (i < t.size() && t[i] == '.') {
                o += '.';
                ++i;
                if (i >= t.size())
                    return false;
                while (i < t.size() && isAsciiDigit(t[i]))
                    o += t[i++];
            }
        } else {
            o += ":00";
        }
        return i == t.size();
    };
    out.clear();
    if (type == F::Time)
        return timePart(s, out);
    qsizetype rest;
    int y, m, d;
    // The two layouts cannot both match: ISO has digits in its first four places, day-first has a
    // separator in the third.
    if (s.size() >= 10 && digitsAt(s, 0, 4) && s[4] == '-' && digitsAt(s, 5, 2) && s[7] == '-'
        && digitsAt(s, 8, 2)) {
        y = s.sliced(0, 4).toInt();
        m = s.sliced(5, 2).toInt();
        d = s.sliced(8, 2).toInt();
        rest = 10;
    } else if (dayFirst && s.size() >= 10 && digitsAt(s, 0, 2) && digitsAt(s, 3, 2) && digitsAt(s, 6, 4)
               && s[2] == s[5] && (s[2] == '/' || s[2] == '.' || s[2] == '-')) {
        // Both separators are the same here: "05/03/2024" is 5 March, while "05/03.2024" matches
        // neither layout.
        d = s.sliced(0, 2).toInt();
        m = s.sliced(3, 2).toInt();
        y = s.sliced(6, 4).toInt();
        rest = 10;
    } else {
        return false;
    }
    // Rules out days the month does not have, such as 2023-02-29.
    if (!QDate(y, m, d).isValid())
        return false;
    out = QByteArray::number(y).rightJustified(4, '0') + '-' + QByteArray::number(m).rightJustified(2, '0')
        + '-' + QByteArray::number(d).rightJustified(2, '0');
    if (rest == s.size())
        return true;
    if (s[rest] != ' ' && s[rest] != 'T')
        return false;
    // The time is parsed even for a date column, which then drops it, so "2024-03-05 99:00" is
    // refused there too.
    QByteArray time;
    if (!timePart(s.sliced(rest + 1), time))
        return false;
    if (type == F::Date) // a date column keeps the day, as the servers do
        return true;
    out += ' ';
    out += time;
    return true;
}

// "-12.50": digits with at most one point, as SQL writes a number; no spaces or exponent.
bool plainDecimal(QByteArrayView s)
{
    // A cheap gate for the sinks' short cuts. "+4", "1e3" and " 5" answer false and go on to
    // convertValue, which knows these forms; false does not mean that the value is bad.
    qsizetype i = s.startsWith('-') ? 1 : 0;
    bool digits = false, point = false;
    for (; i < s.size(); ++i) {
        if (isAsciiDigit(s[i]))
            digits = true;
        else if (s[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// "yyyy-MM-dd" for a date, "yyyy-MM-dd hh:mm:ss" for a date-time: taken as it is.
bool plainIsoDate(F type, QByteArrayView s)
{
    // The length expected: 10 for "2024-03-05", 19 with the time. A time column gets -1, which no
    // size equals, so its values go through convertValue.
    const qsizetype want = type == F::Date ? 10 : type == F::Time ? -1 : 19;
    if (s.size() != want || !digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-'
        || !digitsAt(s, 8, 2))
        return false;
    // The places are known to be digits by now. Each month has at least 28 days, so QDate is asked
    // only about days above that: 2024-02-29 passes, 2023-02-29 does not.
    const int m = (s[5] - '0') * 10 + (s[6] - '0'), d = (s[8] - '0') * 10 + (s[9] - '0');
    if (m < 1 || m > 12 || d < 1 || (d > 28 && !QDate(s.sliced(0, 4).toInt(), m, d).isValid()))
        return false;
    if (want == 10)
        return true;
    return s[10] == ' ' && digitsAt(s, 11, 2) && s[13] == ':' && digitsAt(s, 14, 2) && s[16] == ':'
        && digitsAt(s, 17, 2) && s.sliced(11, 2).toInt() < 24 && s.sliced(14, 2).toInt() < 60
        && s.sliced(17, 2).toInt() < 61;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hexBytes(QByteArrayView s, QByteArray &out)
{
    // Takes "0x" and an even number of hex digits: "0x4A6f" gives the two bytes 4A and 6F, "0x"
    // alone gives none. If a later digit is wrong, out holds a partial result, which convertValue
    // overwrites with the text as given.
    if (s.size() < 2 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || s.size() % 2)
        return false;
    out.resize((s.size() - 2) / 2);
    for (qsizetype i = 2, o = 0; i < s.size(); i += 2, ++o) {
        const int hi = hexDigit(s[i]), lo = hexDigit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[o] = char(hi * 16 + lo);
    }
    return true;
}

bool booleanValue(QByteArrayView s, qint64 &out)
{
    // Case does not matter. A word on neither list, "2" for instance, returns false and leaves out
    // untouched.
    const QByteArray l = s.toByteArray().toLower();
    if (l == "true" || l == "t" || l == "1" || l == "yes" || l == "y" || l == "on" || l == "-1") {
        out = 1;
        return true;
    }
    if (l == "false" || l == "f" || l == "0" || l == "no" || l == "n" || l == "off") {
        out = 0;
        return true;
    }
    return false;
}

} // namespace

TypedValue convertValue(db::FieldType type, QByteArrayView text, const ValueRules &rules)
{
    // The order of the cases matters. Binary columns come first, since empty text is an empty
    // value for them and not NULL. Text columns return before the trimming, so their spaces
    // survive. What is left is trimmed and parsed by type, and throws ValueError if it does not
    // parse.
    TypedValue v;
    if (isBinaryKind(type)) {
        v.kind = TypedValue::Bytes;
        // Hex notation is decoded; other text is kept byte for byte, so a binary column refuses
        // nothing here.
        if (!hexBytes(text, v.text))
            v.text = text.toByteArray();
        return v;
    }
    const bool textual = isTextualType(type);
    if (text.isEmpty()) {
        // In a number, boolean or date column empty text is NULL whatever the rule says;
        // emptyIsNull decides for text columns only.
        if (!textual || rules.emptyIsNull)
            return v; // Null
        v.kind = TypedValue::Text;
        return v;
    }
    if (textual) {
        v.kind = TypedValue::Text;
        v.text = text.toByteArray();
        return v;
    }
    const QByteArrayView t = trimmed(text);
    if (t.isEmpty())
        return v; // blanks in a typed column say "no value"

    if (isIntegerType(type)) {
        QByteArray dec;
        if (!decimalText(t, rules.decimalComma, dec))
            throw ValueError(QString::fromLatin1(notANumberText));
        qint64 n = 0;
        // Tried as an integer first because a double holds whole numbers exactly only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992. The parser must also reach the
        // end, or "12.5" would be read as 12.
        auto r = std::from_chars(dec.constData(), dec.constData() + dec.size(), n);
        if (r.ec == std::errc() && r.ptr == dec.constData() + dec.size()) {
            v.kind = TypedValue::Integer;
            v.integer = n;
            return v;
        }
        // "12.0" or "1e3" in an integer column: a whole number written another way
        bool ok = false;
        // "1e3" stops the integer parser after the 1 and is read here as 1000; "12.5" differs from
        // its whole part 12 and is refused.
        const double d = dec.toDouble(&ok);
        if (!ok || d != double(qint64(d)))
            throw ValueError(QString::fromLatin1(notANumberText));
        v.kind = TypedValue::Integer;
        v.integer = qint64(d);
        return v;
    }
    // OR with 0x20 folds ASCII capitals onto small letters, so one range test covers both.
    const auto letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
    if (isRealType(type) && (letter(t[0]) || (t.size() > 1 && t[0] == '-' && letter(t[1])))) {
        // the special values a float column keeps (SQLite stores NaN as NULL)
        const QByteArray l = t.toByteArray().toLower();
        if (l == "nan" || l == "infinity" || l == "-infinity" || l == "inf" || l == "-inf") {
            v.kind = TypedValue::Real;
            v.real = l == "nan" ? qQNaN() : l.startsWith('-') ? -qInf() : qInf();
            // PgSink sends this text, while SqliteSink binds v.real, so both are filled. A word
            // not on the list falls through to decimalText, which refuses it.
            v.text = l == "nan" ? "NaN" : l.startsWith('-') ? "-Infinity" : "Infinity";
            return v;
        }
    }
    if (isRealType(type) || isDecimalType(type)) {
        if (!decimalText(t, rules.decimalComma, v.text))
            throw ValueError(QString::fromLatin1(notANumberText));
        bool ok = false;
        // For a decimal the text stays the value and the double only proves that it can be read;
        // "1e999" overflows and is refused.
        v.real = v.text.toDouble(&ok);
        if (!ok)
            throw ValueError(QString::fromLatin1(notANumberText));
        v.kind = isRealType(type) ? TypedValue::Real : TypedValue::Decimal;
        return v;
    }
    if (type == F::Boolean) {
        if (!booleanValue(t, v.integer))
            throw ValueError(QString::fromLatin1(notABooleanText));
        v.kind = TypedValue::Boolean;
        return v;
    }
    // dates and times
    if (!dateText(type, t, rules.dayFirstDates, v.text))
        throw ValueError(QString::fromLatin1(notADateText));
    v.kind = TypedValue::Date;
    return v;
}

void RowSink::setEmptyText(int i)
{
    // Stricter than setText with empty text, which gives NULL in a number, boolean or date column:
    // with emptyIsNull off, such a column throws here.
    const F type = m_columns[i].type;
    if (m_rules.emptyIsNull) {
        setNull(i);
        return;
    }
    if (isTextualType(type) || isBinaryKind(type)) {
        // emptyIsNull is known to be off at this point, so convertValue keeps the value as empty
        // text instead of making it NULL.
        setText(i, QByteArrayView("", 0));
        return;
    }
    // "" is a value, not a missing one: a typed column cannot keep it, as COPY … CSV refuses it
    if (isIntegerType(type) || isRealType(type) || isDecimalType(type))
        throw ValueError(QString::fromLatin1(notANumberText));
    if (type == F::Boolean)
        throw ValueError(QString::fromLatin1(notABooleanText));
    throw ValueError(QString::fromLatin1(notADateText));
}

QVariant variantOf(const TypedValue &v)
{
    // InsertSink builds its literals from this. A decimal goes on as text, since a double would
    // round a number of, say, twenty digits.
    switch (v.kind) {
    case TypedValue::Null:
        return {};
    case TypedValue::Text:
    case TypedValue::Date:
        return QString::fromUtf8(v.text);
    case TypedValue::Decimal:
        return QString::fromLatin1(v.text);
    case TypedValue::Integer:
        return v.integer;
    case TypedValue::Real:
        return v.real;
    case TypedValue::Boolean:
        return v.integer != 0;
    case TypedValue::Bytes:
        return v.text;
    }
    return {};
}

QList<TargetColumn> targetColumns(db::Connection &connection, const QString &table)
{
    const QString name = db::requireIdentifierText(table);
    db::Query q(connection);
    // The condition is never true, so the query brings the columns' names, types and sizes but no
    // rows.
    q.setSql(QStringLiteral("select * from %1 where 1=0").arg(name));
    q.open();
    QList<TargetColumn> out;
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field f = q.field(i);
        out.append({f.name(), f.type(), f.size()});
    }
    q.close();
    return out;
}

namespace {

// Finds the table's columns for the names asked, in the order asked.
QList<TargetColumn> matchColumns(const QList<TargetColumn> &all, const QStringList &names, const QString &table)
{
    // No names means all columns in table order. Otherwise position i of the result belongs to
    // names[i], and that is the i the caller later gives to setText. The first unknown name
    // throws.
    if (names.isEmpty())
        return all;
    QList<TargetColumn> out;
    for (const QString &n : names) {
        const QString want = n.trimmed();
        auto it = std::find_if(all.begin(), all.end(),
                               [&](const TargetColumn &c) { return c.name.compare(want, Qt::CaseInsensitive) == 0; });
        if (it == all.end())
            throw db::Error(QString::fromLatin1(columnNotFoundText).arg(n, table));
        out.append(*it);
    }
    return out;
}

QString columnList(const QList<TargetColumn> &columns, db::Dialect dialect)
{
    QStringList names;
    for (const auto &c : columns)
        names << db::quoteIdent(c.name, dialect);
    return names.join(u',');
}

// Values kept per column until the row is sent.
struct Slot {
    // Its kind decides how the slot is bound; the view is looked at only when the kind is Text.
    TypedValue value;
    QByteArrayView view; // Text taken as given: valid until the row is sent
};

class SqliteSink : public RowSink
{
public:
    SqliteSink(sqlite3 *db) : m_db(db) {}
    ~SqliteSink() override
    {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        // A sink destroyed before commit() undoes its open batch. The result is ignored, since
        // SQLite may have ended the transaction by itself and a destructor should not throw.
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void start(const QList<TargetColumn> &columns, const QString &table)
    {
        // The statement is prepared before BEGIN, so a failed prepare leaves no transaction
        // behind. Marks count from 1, so three columns give ?1,?2,?3, which endRow() fills as i +
        // 1.
        m_columns = columns;
        m_table = table;
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?%1").arg(i + 1);
        m_sql = QStringLiteral("INSERT INTO %1 (%2) values (%3)")
                    .arg(table, columnList(columns, db::Dialect::SQLite), marks.join(u','));
        // Lets SQLite wait up to 5 seconds for another connection's lock before it gives up with
        // SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 5000);
        const QByteArray sql = m_sql.toUtf8();
        if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            fail();
        m_slots.resize(columns.size());
        // Worked out once, as setText needs the answer for each value.
        for (const TargetColumn &c : columns)
            m_textual.push_back(isTextualType(c.type));
        // A plain BEGIN is deferred: SQLite takes the write lock at the first write, so a lock
        // held elsewhere shows up there and not here.
        begin();
    }

    QString statementForm() const override
    {
        return QStringLiteral("INSERT INTO %1 (%2) values (…)").arg(m_table, columnList(m_columns, db::Dialect::SQLite));
    }
    bool failsRowByRow() const override { return m_rowFault; }

    // The view may still point at an earlier row; endRow() does not read it for a Null.
    void setNull(int i) override { m_slots[i].value = TypedValue(); }
    void setText(int i, QByteArrayView utf8) override
    {
        Slot &slot = m_slots[i];
        // Cleared first, because a converted value of kind Text has to be read from value.text and
        // not through an old view.
        slot.view = {};
        const F type = m_columns[i].type;
        // the common cases without a copy: text as given, whole numbers parsed in place
        if (!utf8.isEmpty()) {
            if (m_textual[i]) {
                slot.value.kind = TypedValue::Text;
                // Only the address is kept, so the caller's buffer must stay as it is until
                // endRow() returns.
                slot.view = utf8;
                return;
            }
            if (isIntegerType(type)) {
                qint64 n = 0;
                // Counts only if the parser used up the whole text without overflow; "+5" and
                // "12.0" do not, and go on to convertValue.
                auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), n);
                if (r.ec == std::errc() && r.ptr == utf8.data() + utf8.size()) {
                    slot.value.kind = TypedValue::Integer;
                    slot.value.integer = n;
                    return;
                }
            } else if (isRealType(type) && plainDecimal(utf8)) {
                // The plainDecimal test keeps out "inf", "nan" and exponents, which
                // std::from_chars would accept by itself.
                double d = 0;
                auto r = std::from_chars(utf8.data(), utf8.data() + utf8.size(), d);
                if (r.ec == std::errc() && r.ptr == utf8.data() + utf8.size()) {
                    slot.value.kind = TypedValue::Real;
                    slot.value.real = d;
                    return;
                }
            } else if ((isDecimalType(type) && plainDecimal(utf8)) || (isDateKind(type) && plainIsoDate(type, utf8))) {
                slot.value.kind = TypedValue::Text; // bound as the very text
                slot.view = utf8;
                return;
            }
        }
        // Empty text, booleans, binary columns and times also come this way. A ValueError leaves
        // here before the row is sent.
        slot.value = convertValue(type, utf8, m_rules);
    }
    void setBytes(int i, QByteArrayView bytes) override
    {
        m_slots[i].value.kind = TypedValue::Bytes;
        m_slots[i].view = {};
        // Copied, unlike the text in setText, so the caller may reuse its buffer at once.
        m_slots[i].value.text = bytes.toByteArray();
    }

    void endRow() override
    {
        // commit() and rollback() end the transaction; the next row opens a new one here.
        if (!m_open)
            begin();
        // A failure while binding counts as the row's own; only a failed step looks closer.
        m_rowFault = true;
        // SQLITE_STATIC makes SQLite read the bytes where they lie, so slots and views must not
        // change before sqlite3_step. Each parameter is bound anew for each row, as sqlite3_reset
        // keeps the old bindings.
        for (int i = 0; i < int(m_slots.size()); ++i) {
            const TypedValue &v = m_slots[i].value;
            int rc = SQLITE_OK;
            switch (v.kind) {
            case TypedValue::Null:
                rc = sqlite3_bind_null(m_stmt, i + 1);
                break;
            case TypedValue::Integer:
            case TypedValue::Boolean:
                rc = sqlite3_bind_int64(m_stmt, i + 1, v.integer);
                break;
            case TypedValue::Real:
                rc = sqlite3_bind_double(m_stmt, i + 1, v.real);
                break;
            case TypedValue::Decimal:
                // NUMERIC affinity stores the number; the exact text is kept where it cannot
                rc = sqlite3_bind_text(m_stmt, i + 1, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
                break;
            case TypedValue::Text:
                if (!m_slots[i].view.isNull()) {
                    const QByteArrayView t = m_slots[i].view;
                    rc = sqlite3_bind_text(m_stmt, i + 1, t.data(), int(t.size()), SQLITE_STATIC);
                    break;
                }
                [[fallthrough]];
            case TypedValue::Date:
                // constData() of an empty QByteArray is not null, so empty text is stored as ""
                // and not as NULL, which SQLite would make of a null pointer.
                rc = sqlite3_bind_text(m_stmt, i + 1, v.text.constData(), int(v.text.size()), SQLITE_STATIC);
                break;
            case TypedValue::Bytes:
                rc = sqlite3_bind_blob64(m_stmt, i + 1, v.text.constData(), sqlite3_uint64(v.text.size()),
                                         SQLITE_STATIC);
                break;
            }
            if (rc != SQLITE_OK)
                fail();
        }
        const int rc = sqlite3_step(m_stmt);
        // Reset whatever the result was, so that the statement can take new bindings; the error
        // message stays readable for fail().
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE) {
            // Only a row the table refuses can be left out while the rest goes on; a full disk, an
            // I/O error or a lock ends the batch, which SQLite may have rolled back by itself.
            const int primary = rc & 0xff;
            // The low byte is the primary code: a unique violation is 2067 = 8 * 256 + 19, which
            // masks to 19, SQLITE_CONSTRAINT. Autocommit being on means that SQLite has dropped
            // the transaction and the batch's earlier rows with it, so leaving out this one row
            // would not be enough.
            m_rowFault =
                (primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH || primary == SQLITE_TOOBIG)
                && !sqlite3_get_autocommit(m_db);
            fail(rc);
        }
    }

    void commit() override
    {
        if (!m_open)
            return;
        exec("COMMIT");
        // Cleared only after COMMIT worked; if it throws, rollback() still finds the transaction
        // marked open.
        m_open = false;
    }
    void rollback() override
    {
        if (!m_open)
            return;
        m_open = false;
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    qint64 executeInTransaction(const QString &sql) override
    {
        if (!m_open)
            begin();
        // The counter belongs to the connection and includes rows changed by triggers; 120 before
        // and 150 after gives 30.
        const qint64 before = sqlite3_total_changes64(m_db);
        exec(sql.toUtf8().constData());
        return sqlite3_total_changes64(m_db) - before;
    }

private:
    void begin()
    {
        exec("BEGIN");
        // Set only after BEGIN worked, so a refused BEGIN leaves nothing to roll back.
        m_open = true;
    }
    void exec(const char *sql)
    {
        char *msg = nullptr;
        const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            // SQLite allocates msg, so it is copied before sqlite3_free. Where it is null, the
            // connection's last message takes its place.
            const QString text = QString::fromUtf8(msg ? msg : sqlite3_errmsg(m_db));
            sqlite3_free(msg);
            throw db::Error(explained(rc, text));
        }
    }
    [[noreturn]] void fail(int rc = SQLITE_ERROR)
    {
        throw db::Error(explained(rc, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    // SQLite's words, with the system's where a file operation failed ("database or disk is full
    // (No space left on device)") and a hint where another connection holds the lock.
    QString explained(int rc, QString text) const
    {
        const int primary = rc & 0xff;
        if (text.isEmpty() || text == QLatin1String("unknown error"))
            text = QString::fromUtf8(sqlite3_errstr(rc));
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            text += QStringLiteral(" (another connection holds a write transaction)");
        if (primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
            // Zero means that the system recorded no error, and then nothing is added.
            if (const int e = sqlite3_system_errno(m_db))
                text += QStringLiteral(" (%1)").arg(qt_error_string(e));
        }
        return text;
    }

    // Borrowed from the driver; the destructor does not close it.
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    std::vector<Slot> m_slots;
    std::vector<char> m_textual;
    bool m_open = false;
    bool m_rowFault = true; // the last failure of endRow() was the row's own
};

// COPY … FROM STDIN in text format; the rows of a batch go out in chunks and the server's verdict
// on them arrives when the batch ends.
class PgSink : public RowSink
{
public:
    explicit PgSink(db::Connection &c) : m_c(c), m_pg(c.pgConnection()) {}
    ~PgSink() override
    {
        // Ending with a message makes the server fail the COPY and discard its rows. The results
        // are then read to the last, so that the connection is ready for ROLLBACK.
        if (m_copying)
            PQputCopyEnd(m_pg, "cancelled");
        if (m_copying)
            drainResults();
        if (m_open)
            PQclear(PQexec(m_pg, "ROLLBACK"));
    }

    void start(const QList<TargetColumn> &columns, const QString &table)
    {
        // Sends nothing: BEGIN and COPY go out with the first flush(), so a COPY that the server
        // refuses shows up there.
        m_columns = columns;
        m_table = table;
        m_copySql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columnList(columns, db::Dialect::PostgreSQL));
        m_cells.resize(columns.size());
        m_nulls.resize(columns.size());
    }

    QString statementForm() const override { return m_copySql; }

    // The cell keeps its old text; endRow() looks at the flag first.
    void setNull(int i) override { m_nulls[i] = true; }
    void setText(int i, QByteArrayView utf8) override
    {
        QByteArray &out = m_cells[i];
        out.clear();
        // the common cases straight into the line: text escaped, numbers and ISO dates as given
        if (!utf8.isEmpty()) {
            const F type = m_columns[i].type;
            if (isTextualType(type)) {
                m_nulls[i] = false;
                escapeInto(out, utf8);
                return;
            }
            // These forms hold no character that COPY needs escaped. An integer with a point is
            // left to convertValue, which turns "12.0" into 12. The range is not checked here, so
            // a number too large for its column is the server's to refuse.
            if (((isIntegerType(type) || isRealType(type) || isDecimalType(type)) && plainDecimal(utf8)
                 && (!isIntegerType(type) || !utf8.contains('.')))
                || (isDateKind(type) && plainIsoDate(type, utf8))) {
                m_nulls[i] = false;
                out.append(utf8);
                return;
            }
        }
        const TypedValue v = convertValue(m_columns[i].type, utf8, m_rules);
        m_nulls[i] = v.kind == TypedValue::Null;
        switch (v.kind) {
        case TypedValue::Null:
            break;
        case TypedValue::Integer:
            out = QByteArray::number(v.integer);
            break;
        case TypedValue::Boolean:
            out = v.integer ? "t" : "f";
            break;
        case TypedValue::Bytes:
            setBytes(i, v.text);
            break;
        // Text, Real, Decimal and Date have their final form in v.text, so a float goes out with
        // the digits it came with and not after a trip through a double.
        default:
            escapeInto(out, v.text);
        }
    }
    void setBytes(int i, QByteArrayView bytes) override
    {
        static const char hex[] = "0123456789abcdef";
        m_nulls[i] = false;
        QByteArray &out = m_cells[i];
        // COPY reads the doubled backslash as one, which leaves the hex form of bytea. Two bytes
        // 4A 0F become \\x4a0f, which is 3 + 2 * 2 = 7 characters.
        out.resize(3 + bytes.size() * 2);
        char *p = out.data();
        *p++ = '\\';
        *p++ = '\\';
        *p++ = 'x';
        for (char b : bytes) {
            *p++ = hex[(uchar(b) >> 4) & 15];
            *p++ = hex[uchar(b) & 15];
        }
    }

    void endRow() override
    {
        for (int i = 0; i < int(m_cells.size()); ++i) {
            if (i)
                m_buffer += '\t';
            // A missing value is \N. The same two characters as a text value were escaped to \\N,
            // so the server can tell them apart.
            if (m_nulls[i])
                m_buffer += "\\N";
            else
                m_buffer += m_cells[i];
            m_nulls[i] = false;
        }
        m_buffer += '\n';
        // The limit is 262,144 bytes, tested only after a line's end, so a chunk holds whole rows.
        if (m_buffer.size() >= (1 << 18))
            flush();
    }

    void commit() override
    {
        // Buffered rows count even without a transaction, as flush() opens one for them.
        if (!m_open && m_buffer.isEmpty())
            return;
        flush();
        // The verdict on the rows comes before COMMIT: if this throws, COMMIT is not sent and
        // m_open stays set for rollback().
        endCopy();
        run("COMMIT");
        m_open = false;
    }
    void rollback() override
    {
        // Rows not yet sent belong to the batch being dropped; if kept, they would go out with the
        // next one.
        m_buffer.clear();
        if (m_copying) {
            PQputCopyEnd(m_pg, "rolled back");
            drainResults();
            m_copying = false;
        }
        if (m_open) {
            PQclear(PQexec(m_pg, "ROLLBACK"));
            m_open = false;
        }
    }
    qint64 executeInTransaction(const QString &sql) override
    {
        // Waiting rows go out and the COPY ends first, since the connection cannot run another
        // statement during it; sql then sees those rows. flush() may already have opened the
        // transaction.
        flush();
        endCopy();
        if (!m_open)
            begin();
        return run(sql.toUtf8().constData());
    }

private:
    static void escapeInto(QByteArray &out, QByteArrayView s)
    {
        // Copies the run before the first special byte in one piece and goes on byte by byte from
        // there. An unescaped tab or line end would split the line, and a backslash would change
        // its meaning: C:\tmp goes out as C:\\tmp. UTF-8 stays whole, as the bytes of its longer
        // characters are all above 127.
        qsizetype plain = 0;
        while (plain < s.size() && s[plain] != '\\' && s[plain] != '\t' && s[plain] != '\n' && s[plain] != '\r')
            ++plain;
        out.append(s.first(plain));
        if (plain == s.size())
            return;
        s = s.sliced(plain);
        for (char c : s) {
            switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
    }
    void begin()
    {
        m_c.detachQueries();
        run("BEGIN");
        m_open = true;
    }
    void flush()
    {
        if (m_buffer.isEmpty())
            return;
        // One COPY stays open over many chunks. The transaction has to begin before it, so that
        // rollback() can undo it.
        if (!m_copying) {
            if (!m_open)
                begin();
            PGresult *r = PQexec(m_pg, m_copySql.toUtf8().constData());
            const bool ok = PQresultStatus(r) == PGRES_COPY_IN;
            if (!ok) {
                // Read before PQclear, which frees what the result holds.
                const QString e = errorText(r);
                PQclear(r);
                throw db::Error(e);
            }
            PQclear(r);
            m_copying = true;
        }
        if (PQputCopyData(m_pg, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw db::Error(errorText(nullptr));
        m_buffer.clear();
    }
    void endCopy()
    {
        if (!m_copying)
            return;
        // Cleared first, so that after a failure here rollback() does not try to end the same COPY
        // again.
        m_copying = false;
        if (PQputCopyEnd(m_pg, nullptr) != 1)
            throw db::Error(errorText(nullptr));
        QString error;
        // libpq wants its results read until null before the next command, so the loop goes on
        // after an error and keeps the first one.
        while (PGresult *r = PQgetResult(m_pg)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
                error = errorText(r);
            PQclear(r);
        }
        if (!error.isEmpty())
            throw db::Error(error);
    }
    // The server's error with its fields, else libpq's words. A connection that is gone is named
    // as such: the driver no longer hands out its handle then, and its own reading knows nothing.
    QString errorText(const PGresult *r) const
    {
        QString text;
        if (r && PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY))
            text = db::pg::errorOf(m_c, r).message();
        else
            text = m_c.mask(libpqWords());
        if (PQstatus(m_pg) == CONNECTION_BAD)
            return QString::fromLatin1(connectionLostText)
                .arg(text.isEmpty() ? QStringLiteral("libpq gave no reason") : text);
        return text.isEmpty() ? QStringLiteral("The server gave no reason") : text;
    }
    // PQerrorMessage on one line: its messages joined by "; ", a tab-led line continuing the last.
    QString libpqWords() const
    {
        QStringList parts;
        for (const QString &line : QString::fromUtf8(PQerrorMessage(m_pg)).split(u'\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(u'\t') && !parts.isEmpty())
                parts.last() += u' ' + line.simplified();
            else if (!line.trimmed().isEmpty())
                parts << line.simplified();
        }
        return parts.join(QStringLiteral("; "));
    }
    void drainResults()
    {
        while (PGresult *r = PQgetResult(m_pg))
            PQclear(r);
    }
    qint64 run(const char *sql)
    {
        PGresult *r = PQexec(m_pg, sql);
        if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
            const QString e = errorText(r);
            PQclear(r);
            throw db::Error(e);
        }
        // PQcmdTuples gives an empty string for a command such as BEGIN, which reads as 0. The
        // string belongs to r, so it is read before PQclear.
        const qint64 n = QByteArray(PQcmdTuples(r)).toLongLong();
        PQclear(r);
        return n;
    }

    db::Connection &m_c;
    PGconn *m_pg;
    QString m_copySql;
    std::vector<QByteArray> m_cells;
    std::vector<char> m_nulls;
    // Finished lines not yet handed to libpq. A row joins only in endRow(), so a value that throws
    // in setText leaves no half line.
    QByteArray m_buffer;
    bool m_open = false;
    // Set only while m_open is set: flush() begins the transaction before the COPY, and commit()
    // ends the COPY before the transaction.
    bool m_copying = false;
};

// Any other driver: multi-row INSERTs of literals, at most 500 rows or 60,000 values each.
class InsertSink : public RowSink
{
public:
    explicit InsertSink(db::Connection &c) : m_c(c), m_dialect(db::dialectOfConnection(c)) {}
    ~InsertSink() override
    {
        // A copied QSqlDatabase refers to the same connection. m_tx decides and not m_open, as
        // without a transaction there is nothing to roll back.
        if (m_tx)
            QSqlDatabase(m_c.database()).rollback();
    }

    void start(const QList<TargetColumn> &columns, const QString &table)
    {
        m_columns = columns;
        m_table = table;
        m_prefix = QStringLiteral("INSERT INTO %1 (%2) values ").arg(table, columnList(columns, m_dialect));
        m_values.resize(columns.size());
        // 300 columns give 60000 / 300 = 200 rows, 20 columns reach the cap of 500. The inner max
        // avoids a division by zero, the outer one keeps at least one row per statement.
        m_rowsPerStatement = std::max<qsizetype>(1, std::min<qsizetype>(500, 60000 / std::max<qsizetype>(1, columns.size())));
        // Oracle and some ODBC sources take one row per VALUES list only
        if (m_dialect == db::Dialect::Oracle)
            m_rowsPerStatement = 1;
    }

    QString statementForm() const override { return m_prefix + QStringLiteral("(…)"); }

    void setNull(int i) override { m_values[i] = QStringLiteral("NULL"); }
    void setText(int i, QByteArrayView utf8) override
    {
        // The literal is built here, so a value that does not convert throws before its row
        // reaches m_pending.
        const TypedValue v = convertValue(m_columns[i].type, utf8, m_rules);
        m_values[i] = db::sqlLiteral(variantOf(v), int(m_columns[i].type), m_dialect);
    }
    void setBytes(int i, QByteArrayView bytes) override
    {
        m_values[i] = db::sqlLiteral(QVariant(bytes.toByteArray()), int(db::FieldType::Blob), m_dialect);
    }
    void endRow() override
    {
        if (!m_open)
            begin();
        // Two rows give "(1,'a'),(2,'b')", which send() puts after m_prefix as one statement.
        m_pending += (m_pendingRows ? QStringLiteral(",(") : QStringLiteral("(")) + m_values.join(u',') + u')';
        if (++m_pendingRows >= m_rowsPerStatement)
            send();
    }
    void commit() override
    {
        // Sends a partly filled statement first; if that throws, the batch is still marked open
        // for rollback().
        send();
        if (!m_open)
            return;
        m_open = false;
        if (m_tx) {
            m_tx = false;
            if (!QSqlDatabase(m_c.database()).commit())
                throw db::Error(m_c.errorText(m_c.database().lastError()));
        }
    }
    void rollback() override
    {
        // Drops the rows not yet sent. Statements already sent are undone only where the driver
        // started a transaction.
        m_pending.clear();
        m_pendingRows = 0;
        if (m_tx)
            QSqlDatabase(m_c.database()).rollback();
        m_open = m_tx = false;
    }
    qint64 executeInTransaction(const QString &sql) override
    {
        // Waiting rows go out first, so that sql finds them in the table.
        send();
        if (!m_open)
            begin();
        return m_c.execute(sql);
    }

private:
    void begin()
    {
        m_c.detachQueries();
        m_tx = QSqlDatabase(m_c.database()).transaction(); // drivers without transactions write as they go
        m_open = true;
    }
    void send()
    {
        if (!m_pendingRows)
            return;
        const QString sql = m_prefix + m_pending;
        // Emptied before execute(), so that a statement that fails is not sent again by a later
        // send().
        m_pending.clear();
        m_pendingRows = 0;
        m_c.execute(sql);
    }

    db::Connection &m_c;
    db::Dialect m_dialect;
    QString m_prefix;
    QStringList m_values;
    QString m_pending;
    qsizetype m_pendingRows = 0;
    qsizetype m_rowsPerStatement = 500;
    // A batch has begun, with or without a transaction behind it.
    bool m_open = false;
    // The driver did start a transaction for the batch, so there is one to commit or roll back.
    bool m_tx = false;
};

} // namespace

std::unique_ptr<RowSink> openRowSink(db::Connection &connection, const QString &table, const QStringList &columns,
                                     const ValueRules &rules)
{
    const QString name = db::requireIdentifierText(table);
    // The order of the result fixes the column numbers that the sink's setters take.
    const QList<TargetColumn> chosen = matchColumns(targetColumns(connection, name), columns, name);
    if (chosen.isEmpty())
        throw db::Error(QStringLiteral("Table %1 has no columns").arg(name));
    connection.detachQueries();
    const QString driver = connection.driverName();
    if (driver == QLatin1String("QSQLITE")) {
        // If the driver gives no handle, control falls through to InsertSink at the end.
        if (auto *h = db::driverHandle<sqlite3 *>(connection.database().driver()->handle())) {
            auto sink = std::make_unique<SqliteSink>(h);
            // The rules go in before any value is converted. If start() then throws, the
            // unique_ptr destroys the sink, whose destructor frees the statement.
            sink->m_rules = rules;
            sink->start(chosen, name);
            return sink;
        }
    }
    if (driver == QLatin1String("QPSQL") && connection.pgConnection()) {
        auto sink = std::make_unique<PgSink>(connection);
        sink->m_rules = rules;
        sink->start(chosen, name);
        return sink;
    }
    auto sink = std::make_unique<InsertSink>(connection);
    sink->m_rules = rules;
    sink->start(chosen, name);
    return sink;
}

} // namespace transfer
