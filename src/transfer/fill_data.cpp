/*
 * Generates made-up rows for an existing table. readFillColumns collects types, keys and
 * references; prepareFill then adds what depends on the data present, namely the parent values and
 * the numbers from which unique values go on. FillSource copies the plan and produces its rows
 * from a seeded generator, and fillScript writes such rows as INSERT statements. prepareFill
 * therefore has to run before a FillSource is made. The same plan and seed repeat the same values,
 * except that dates follow the current day.
 */
#include "transfer/fill_data.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "transfer/row_sink.h"

#include <QDate>
#include <QHash>

namespace transfer {

namespace {

using F = db::FieldType;

bool isInteger(F t) { return t == F::Smallint || t == F::Integer || t == F::Word || t == F::AutoInc || t == F::LargeInt; }
bool isDecimal(F t) { return t == F::Float || t == F::Currency || t == F::BCD || t == F::FmtBCD; }
// Unknown and Variant count as text, so such columns are filled with words.
bool isText(F t)
{
    return t == F::Char || t == F::FixedChar || t == F::WideChar || t == F::Memo || t == F::FmtMemo
        || t == F::OraClob || t == F::Unknown || t == F::Variant;
}

// The parts of a typed name without their quotes: "main"."t" gives main, t.
QStringList unquotedParts(const QString &typed)
{
    QStringList parts;
    QString cur;
    QChar close;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        const QChar c = typed[i];
        // close holds the quote character being waited for and is null outside quotes. A dot
        // inside quotes does not split: "x.y".t gives x.y and t.
        if (!close.isNull()) {
            if (c == close) {
                // A doubled closing quote stands for the character itself: "a""b" gives a"b.
                if (i + 1 < typed.size() && typed[i + 1] == close) {
                    cur += c;
                    ++i;
                } else {
                    close = QChar();
                }
            } else {
                cur += c;
            }
        } else if (c == u'"' || c == u'`') {
            close = c;
        } else if (c == u'[') {
            close = u']';
        } else if (c == u'.') {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts << cur;
    return parts;
}

// Holds the whole result in memory, so it suits catalogue queries and short lists.
QList<QVariantList> rowsOf(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    QList<QVariantList> out;
    while (!q.eof()) {
        out << q.values();
        q.next();
    }
    return out;
}

// Ignores case and returns null for an unknown name. The pointer leads into the list, so it holds
// only while the list is not changed.
FillColumn *byName(QList<FillColumn> &cols, const QString &name)
{
    for (FillColumn &c : cols)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

void readSqliteFacts(db::Connection &c, const QString &table, QList<FillColumn> &cols)
{
    const QStringList parts = unquotedParts(table);
    const QString name = db::sqlLiteral(parts.last(), int(F::Char), db::Dialect::SQLite);
    const QString schema = parts.size() > 1 ? db::sqlLiteral(parts.first(), int(F::Char), db::Dialect::SQLite)
                                            : QStringLiteral("'main'");
    int pkCount = 0;
    QString pkName;
    for (const QVariantList &r :
         rowsOf(c, QStringLiteral("select name, \"notnull\", pk, hidden from pragma_table_xinfo(%1, %2)").arg(name, schema))) {
        FillColumn *f = byName(cols, r[0].toString());
        if (!f)
            continue;
        f->notNull = r[1].toInt() != 0;
        // pk is the column's position in the primary key, 0 when it is not part of it. A key over
        // two columns gives a count of 2, and then neither column is unique by itself.
        if (r[2].toInt() > 0) {
            ++pkCount;
            pkName = f->name;
        }
        // SQLite marks virtual generated columns with 2 and stored ones with 3; neither accepts a
        // value.
        f->generated = r[3].toInt() == 2 || r[3].toInt() == 3;
    }
    // pkName was copied from an entry of cols, so this lookup finds it.
    if (pkCount == 1)
        byName(cols, pkName)->unique = true;
    for (const QVariantList &r : rowsOf(c, QStringLiteral("select il.name from pragma_index_list(%1, %2) il "
                                                          "where il.\"unique\" = 1")
                                               .arg(name, schema))) {
        const auto info = rowsOf(c, QStringLiteral("select name from pragma_index_info(%1, %2)")
                                        .arg(db::sqlLiteral(r[0], int(F::Char), db::Dialect::SQLite), schema));
        // Only an index over a single column makes that column unique. An indexed expression has
        // no name here and so matches nothing.
        if (info.size() == 1)
            if (FillColumn *f = byName(cols, info[0][0].toString()))
                f->unique = true;
    }
    const auto keys = rowsOf(c, QStringLiteral("select id, \"from\", \"table\", \"to\" from pragma_foreign_key_list(%1, %2)")
                                    .arg(name, schema));
    QHash<int, int> perKey;
    // A foreign key has one row per column under a shared id, so this counts the columns of each
    // key.
    for (const QVariantList &r : keys)
        ++perKey[r[0].toInt()];
    for (const QVariantList &r : keys) {
        // Keys over several columns are skipped: each column is filled by itself, and independent
        // picks could form a combination the parent does not have.
        if (perKey[r[0].toInt()] != 1)
            continue;
        FillColumn *f = byName(cols, r[1].toString());
        if (!f)
            continue;
        f->refTable = db::quoteIdent(r[2].toString(), db::Dialect::SQLite);
        QString to = r[3].toString();
        if (to.isEmpty()) { // the parent's primary key
            for (const QVariantList &p : rowsOf(c, QStringLiteral("select name from pragma_table_info(%1) where pk = 1")
                                                       .arg(db::sqlLiteral(r[2], int(F::Char), db::Dialect::SQLite))))
                to = p[0].toString();
        }
        f->refColumn = to.isEmpty() ? QString() : db::quoteIdent(to, db::Dialect::SQLite);
        // prepareFill and value() go by refTable alone, so a reference whose parent column is not
        // known has to be cleared completely.
        if (f->refColumn.isEmpty())
            f->refTable.clear();
    }
}

void readPostgresFacts(db::Connection &c, const QString &table, QList<FillColumn> &cols)
{
    // to_regclass reads the name as typed, with its quotes and the search path, and gives null for
    // a missing table. The queries below then return no rows instead of failing.
    const QString rel = QStringLiteral("to_regclass(%1)").arg(db::sqlLiteral(table, int(F::Char), db::Dialect::PostgreSQL));
    // Identity 'a' means GENERATED ALWAYS and counts as generated; an identity "by default"
    // accepts values and stays fillable. attnum > 0 leaves out the system columns.
    for (const QVariantList &r : rowsOf(c, QStringLiteral("select attname, attnotnull, attidentity = 'a' or attgenerated <> '', "
                                                          "atttypmod, format_type(atttypid, null) from pg_attribute "
                                                          "where attrelid = %1 and attnum > 0 and not attisdropped")
                                               .arg(rel))) {
        FillColumn *f = byName(cols, r[0].toString());
        if (!f)
            continue;
        f->notNull = r[1].toBool();
        f->generated = r[2].toBool();
        const int mod = r[3].toInt();
        // PostgreSQL packs precision and scale as (precision << 16 | scale) + 4. numeric(10,2) is
        // stored as 655366: less 4 this is 655362, whose upper half is 10 and lower half 2. A
        // plain numeric has -1 and keeps the defaults.
        if (r[4].toString() == QLatin1String("numeric") && mod >= 4) {
            f->precision = ((mod - 4) >> 16) & 0xffff;
            f->scale = (mod - 4) & 0xffff;
        }
    }
    // Joins single-column primary, unique and foreign keys with single-column unique indexes,
    // since an index made without a constraint appears only in pg_index. indkey 0 stands for an
    // expression and is left out. A column listed twice merely has its flag set again.
    const QString keys = QStringLiteral(
        "select a.attname, x.kind, x.ref, (select attname from pg_attribute where attrelid = x.refrel and attnum = x.refnum) "
        "from (select conkey[1] as num, contype::text as kind, confrelid::regclass::text as ref, confrelid as refrel, "
        "confkey[1] as refnum from pg_constraint where conrelid = %1 and array_length(conkey, 1) = 1 "
        "and contype in ('p', 'u', 'f') "
        "union all select indkey[0], 'u', null, null, null from pg_index where indrelid = %1 and indisunique "
        "and indnatts = 1 and indkey[0] > 0) x join pg_attribute a on a.attrelid = %1 and a.attnum = x.num")
                             .arg(rel);
    for (const QVariantList &r : rowsOf(c, keys)) {
        FillColumn *f = byName(cols, r[0].toString());
        if (!f)
            continue;
        if (r[1].toString() == QLatin1String("f")) {
            f->refTable = r[2].toString(); // regclass text is already quoted where it must be
            // attname is the bare name, so unlike the regclass text it still needs quoting.
            f->refColumn = db::quoteIdent(r[3].toString(), db::Dialect::PostgreSQL);
        } else {
            f->unique = true;
        }
    }
}

QByteArray uuidText(std::mt19937_64 &rng)
{
    quint64 a = rng(), b = rng();
    // Clears bits 12 to 15, the 13th hex digit of the text, and sets them to 4.
    a = (a & 0xffffffffffff0fffULL) | 0x4000; // version 4
    // The two top bits become 10, the standard variant, so the 17th digit is 8, 9, a or b.
    b = (b & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
    // Padding restores leading zeros. The text must have 32 digits for the fixed cuts below to
    // fall in the right places.
    const QByteArray h = QByteArray::number(a, 16).rightJustified(16, '0') + QByteArray::number(b, 16).rightJustified(16, '0');
    return h.mid(0, 8) + '-' + h.mid(8, 4) + '-' + h.mid(12, 4) + '-' + h.mid(16, 4) + '-' + h.mid(20);
}

QByteArray two(int n) { return QByteArray::number(n).rightJustified(2, '0'); }

} // namespace

// The types accepted here have to match the branches of FillSource::value(), which gives NULL for
// a type it does not handle.
bool FillColumn::fillable() const
{
    if (generated)
        return false;
    return isText(type) || isInteger(type) || isDecimal(type) || type == F::Boolean || isDateKind(type)
        || isBinaryKind(type) || type == F::Guid;
}

// Name, type and size come from targetColumns for any database. Not-null flags, keys and
// references are read for SQLite and PostgreSQL only; elsewhere the defaults of FillColumn stay.
QList<FillColumn> readFillColumns(db::Connection &connection, const QString &table)
{
    const QString name = db::requireIdentifierText(table);
    QList<FillColumn> cols;
    for (const TargetColumn &t : targetColumns(connection, name)) {
        FillColumn f;
        f.name = t.name;
        f.type = t.type;
        // TargetColumn::size has two meanings: a length for texts and GUIDs, the number of
        // decimals for BCD types.
        if (isText(t.type) || t.type == F::Guid)
            f.size = t.size;
        else if (t.type == F::BCD || t.type == F::FmtBCD)
            f.scale = t.size;
        cols << f;
    }
    const QString driver = connection.driverName();
    if (driver == QLatin1String("QSQLITE"))
        readSqliteFacts(connection, name, cols);
    else if (driver == QLatin1String("QPSQL"))
        readPostgresFacts(connection, name, cols);
    return cols;
}

void prepareFill(db::Connection &connection, FillPlan &plan)
{
    plan.table = db::requireIdentifierText(plan.table);
    const db::Dialect d = db::dialectOfConnection(connection);
    bool anyUnique = false;
    for (FillColumn &c : plan.columns) {
        if (!c.refTable.isEmpty()) {
            // Cleared first, so preparing the same plan again does not pile up values.
            c.refValues.clear();
            // At most 10,000 parent values are kept. SQLite and PostgreSQL get the limit in the
            // query; for other dialects the check in the loop stops at the same number.
            for (const QVariantList &r :
                 rowsOf(connection, QStringLiteral("select distinct %1 from %2 where %1 is not null")
                                        .arg(c.refColumn, c.refTable)
                        + (d == db::Dialect::SQLite || d == db::Dialect::PostgreSQL ? QStringLiteral(" limit 10000")
                                                                                      : QString()))) {
                c.refValues << db::Query::plainText(r[0]);
                if (c.refValues.size() >= 10000)
                    break;
            }
            // An empty parent is an error only for a NOT NULL column; otherwise value() writes
            // NULL.
            if (c.refValues.isEmpty() && c.notNull)
                throw db::Error(QString::fromLatin1(fillNoParentRowsText).arg(c.refTable, c.name));
        }
        anyUnique = anyUnique || c.unique;
    }
    plan.uniqueBase = 0;
    if (anyUnique) {
        // numbers go on after the largest there; other unique values after the row count
        const auto n = rowsOf(connection, QStringLiteral("select count(*) from %1").arg(plan.table));
        // With 500 rows present the base is 500, so the first new row works with 501.
        plan.uniqueBase = n.isEmpty() ? 0 : n[0][0].toLongLong();
        for (FillColumn &c : plan.columns) {
            if (c.unique && isInteger(c.type)) {
                const auto m = rowsOf(connection, QStringLiteral("select max(%1) from %2")
                                                      .arg(db::quoteIdent(c.name, d), plan.table));
                const qint64 top = m.isEmpty() ? 0 : m[0][0].toLongLong();
                // The larger of the two is taken: 3 rows with a maximum of 10 start after 10, 3
                // rows with a maximum of -5 start after 3. An empty table gives a null maximum,
                // read as 0, so numbering begins at 1.
                c.start = std::max(top, plan.uniqueBase);
            }
        }
    }
}

FillSource::FillSource(const FillPlan &plan, quint64 seed) : m_plan(plan), m_rng(seed)
{
    for (const FillColumn &c : m_plan.columns)
        m_columns.append({c.name, {c.type, c.size}});
    m_cells.resize(size_t(m_plan.columns.size()));
    // One buffer per column. The cells point into these, so a cell's data lasts only until the
    // following next().
    m_buffers.resize(size_t(m_plan.columns.size()));
    m_today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
}

bool FillSource::next()
{
    if (m_row >= m_plan.rows)
        return false;
    // Counted up before the values are made, so value() sees 1 for the first row.
    ++m_row;
    for (int i = 0; i < int(m_cells.size()); ++i) {
        const FillColumn &c = m_plan.columns[i];
        Cell &cell = m_cells[size_t(i)];
        QByteArray &b = m_buffers[size_t(i)];
        cell.null = !value(i, b);
        cell.binary = isBinaryKind(c.type);
        // A NULL cell points at an empty literal, so data is never a null pointer.
        cell.data = cell.null ? "" : b.constData();
        cell.size = cell.null ? 0 : b.size();
    }
    return true;
}

// Writes column i of the current row into out and returns false for NULL. The order of the
// branches matters: a reference comes before any type, because its value must be one the parent
// has. The number of random draws per value is part of the result, so adding or removing one
// changes all later values for the same seed.
bool FillSource::value(int i, QByteArray &out)
{
    const FillColumn &c = m_plan.columns[i];
    const qint64 n = m_row; // 1-based
    if (!c.refTable.isEmpty()) {
        if (c.refValues.isEmpty())
            return false; // NULL: the parent table is empty
        out = c.refValues[int(m_rng() % quint64(c.refValues.size()))].toUtf8();
        return true;
    }
    const qint64 u = m_plan.uniqueBase + n;
    if (isText(c.type)) {
        const char *word = fillWords[m_rng() % 9];
        if (!c.unique) {
            const qsizetype n = qsizetype(strlen(word));
            // Refers to the word's bytes without copying them, and cuts the word to the column
            // size when one is known.
            out = QByteArray::fromRawData(word, c.size > 0 ? std::min<qsizetype>(n, c.size) : n);
            return true;
        }
        // The running number makes the text unique. If word and number do not fit, the number
        // alone is written in base 36, keeping its last digits: 501 in a column of size 3 gives
        // "dx". A size of 2 has room for 1,296 different endings.
        out = word + ('_' + QByteArray::number(u));
        if (c.size > 0 && out.size() > c.size)
            out = QByteArray::number(u, 36).right(c.size);
        return true;
    }
    if (isInteger(c.type)) {
        // A unique column goes on from start, so start 10 gives 11 in the first row; others get 0
        // to 9999.
        out.setNum(c.unique ? c.start + n : qint64(m_rng() % 10000));
        return true;
    }
    if (isDecimal(c.type)) {
        int intDigits = 4;
        int decimals = 2;
        // A known precision limits both sides: numeric(3,2) leaves one digit before the point and
        // two after, at most 9.99. numeric(2,2) leaves none before it, so the whole part stays 0.
        if (c.precision > 0) {
            intDigits = std::min(4, c.precision - c.scale);
            decimals = std::min(2, c.scale);
        } else if (c.type == F::BCD || c.type == F::FmtBCD) {
            // Without a precision, a scale of 0 is taken as not known and two decimals are
            // written.
            decimals = std::min(2, c.scale > 0 ? c.scale : 2);
        }
        qint64 whole = 0;
        if (intDigits > 0) {
            qint64 top = 1;
            for (int k = 0; k < intDigits; ++k)
                top *= 10;
            // top is 10 to the power of intDigits. The remainder keeps the whole part within the
            // digits there is room for, also when it follows the row number.
            whole = c.unique ? u % top : qint64(m_rng() % quint64(top));
        }
        out.setNum(whole);
        if (decimals > 0) {
            const int frac = int(m_rng() % (decimals == 1 ? 10 : 100));
            out += '.';
            // The tens digit is written separately, so a fraction of 7 comes out as .07 and not
            // .7.
            if (decimals == 2)
                out += char('0' + frac / 10);
            out += char('0' + frac % 10);
        }
        return true;
    }
    if (c.type == F::Boolean) {
        out = (m_rng() & 1) ? QByteArray::fromRawData("True", 4) : QByteArray::fromRawData("False", 5);
        return true;
    }
    if (c.type == F::Time) {
        // Seconds since midnight, wrapped at one day: 3661 gives 01:01:01.
        const qint64 s = c.unique ? u % 86400 : qint64(m_rng() % 86400);
        out = two(int(s / 3600)) + ':' + two(int(s / 60 % 60)) + ':' + two(int(s % 60));
        return true;
    }
    if (isDateKind(c.type)) {
        QByteArray day = m_today;
        qint64 s = c.unique ? u : qint64(m_rng() % 86400);
        // A unique date moves on one day per row. A unique date with time moves on one second per
        // row and carries full days over: 90061 is tomorrow at 01:01:01. Other values fall on
        // today, at a random time where there is one.
        if (c.unique && c.type == F::Date)
            day = QDate::currentDate().addDays(u).toString(Qt::ISODate).toLatin1();
        else if (c.unique && s >= 86400)
            day = QDate::currentDate().addDays(s / 86400).toString(Qt::ISODate).toLatin1();
        out = day;
        if (c.type == F::Date)
            return true;
        s %= 86400;
        // Takes the digits straight from the seconds: 45296 gives 12:34:56. s / 60 % 10 is the
        // last digit of the minutes because 60 is a multiple of 10. The closing 0 is not appended.
        char t[9] = {char('0' + s / 36000), char('0' + s / 3600 % 10), ':', char('0' + s / 60 % 60 / 10),
                     char('0' + s / 60 % 10), ':', char('0' + s % 60 / 10), char('0' + s % 10), 0};
        out += ' ';
        out.append(t, 8);
        return true;
    }
    if (isBinaryKind(c.type)) {
        out.resize(16);
        // Two draws of eight bytes fill the 16, in the byte order of the machine.
        for (int k = 0; k < 16; k += 8) {
            const quint64 r = m_rng();
            memcpy(out.data() + k, &r, 8);
        }
        return true;
    }
    if (c.type == F::Guid) {
        out = uuidText(m_rng);
        return true;
    }
    return false;
}

// The table name goes in as it stands in the plan, so the plan should have passed through
// prepareFill, which checks it. No columns is an error; zero rows gives an empty script.
QString fillScript(const FillPlan &plan, db::Dialect dialect, quint64 seed)
{
    if (plan.columns.isEmpty())
        throw db::Error(QString::fromLatin1(fillNoColumnText));
    FillSource src(plan, seed);
    QStringList names;
    for (const FillColumn &c : plan.columns)
        names << db::quoteIdent(c.name, dialect);
    const QString head = QStringLiteral("insert into %1 (%2) values (").arg(plan.table, names.join(u','));
    QString out;
    QStringList values;
    while (src.next()) {
        values.clear();
        for (int i = 0; i < plan.columns.size(); ++i) {
            const Cell &cell = src.cell(i);
            const int type = int(plan.columns[i].type);
            // Generated values are text, so they are first converted to the column's type and
            // sqlLiteral gets a typed value. Binary cells skip this and go in as raw bytes.
            if (cell.null)
                values << QStringLiteral("NULL");
            else if (cell.binary)
                values << db::sqlLiteral(QVariant(cell.view().toByteArray()), type, dialect);
            else
                values << db::sqlLiteral(variantOf(convertValue(plan.columns[i].type, cell.view(), {})), type, dialect);
        }
        // Appended piece by piece, not through arg(), so a percent sign in a value is left alone.
        out += head;
        out += values.join(u',');
        out += QStringLiteral(");\r\n");
    }
    return out;
}

} // namespace transfer
