#include "transfer/import_job.h"

#include "db/error.h"

#include <QDate>
#include <QFileInfo>
#include <charconv>
#include <cstdio>

namespace transfer {

namespace {

class CounterSource : public RowSource
{
public:
    CounterSource(std::unique_ptr<RowSource> inner, QList<bool> isFile, qint64 numBase, int fileNumber)
        : m_inner(std::move(inner)), m_isFile(std::move(isFile)), m_numBase(numBase)
    {
        m_columns = m_inner->columns();
        for (qsizetype i = 0; i < m_isFile.size(); ++i)
            m_columns.append(Column{QStringLiteral("@NUM%1").arg(i), db::FieldKind{db::FieldType::LargeInt, 0}});
        m_cells.resize(size_t(m_columns.size()));
        m_fileText = QByteArray::number(fileNumber);
        m_texts.resize(size_t(m_isFile.size()));
    }
    bool next() override
    {
        if (!m_inner->next())
            return false;
        m_row = m_inner->rowNumber();
        ++m_index;
        const int own = int(m_inner->columns().size());
        for (int i = 0; i < own; ++i)
            m_cells[size_t(i)] = m_inner->cell(i);
        for (qsizetype k = 0; k < m_isFile.size(); ++k) {
            QByteArray &t = m_texts[size_t(k)];
            t = m_isFile[k] ? m_fileText : QByteArray::number(m_numBase + m_index);
            Cell &c = m_cells[size_t(own + k)];
            c.data = t.constData();
            c.size = t.size();
            c.null = false;
            c.binary = false;
        }
        return true;
    }
    qint64 count() const { return m_index; }

private:
    std::unique_ptr<RowSource> m_inner;
    QList<bool> m_isFile;
    qint64 m_numBase;
    qint64 m_index = 0;
    QByteArray m_fileText;
    std::vector<QByteArray> m_texts;
};

} // namespace

std::unique_ptr<RowSource> withCounters(std::unique_ptr<RowSource> inner, QList<LoadColumn> &columns,
                                        qint64 numBase, int fileNumber)
{
    QList<bool> isFile;
    const int own = int(inner->columns().size());
    for (LoadColumn &c : columns) {
        if (c.source >= 0)
            continue;
        const bool num = c.fixed.compare(u"@NUM", Qt::CaseInsensitive) == 0;
        const bool file = c.fixed.compare(u"@NUMFILE", Qt::CaseInsensitive) == 0;
        if (!num && !file)
            continue;
        c.source = own + int(isFile.size());
        isFile << file;
    }
    if (isFile.isEmpty())
        return inner;
    return std::make_unique<CounterSource>(std::move(inner), isFile, numBase, fileNumber);
}

ImportResult runImport(db::Connection &connection, const ImportRequest &request, LoadProgress &progress)
{
    // One loader for every file: what is committed is counted across them, and with a clear first
    // the delete and all the files are one transaction.
    ImportResult result;
    // A load never pads or cuts a record: one with other fields than the columns is a row error.
    ImportOptions options = request.source;
    options.strictFields = true;
    std::unique_ptr<Loader> loader;
    QStringList targets;
    qint64 numBase = 0;
    int fileNumber = 0;
    for (const QString &file : request.files) {
        ++fileNumber;
        QList<LoadColumn> columns = request.load.columns;
        auto file_source = openImportSource(file, options);
        ImportSource *plain = file_source.get();
        if (columns.isEmpty())
            for (int i = 0; i < plain->columns().size(); ++i)
                columns.append({plain->columns()[i].name, i, {}});
        std::unique_ptr<RowSource> source = withCounters(std::move(file_source), columns, numBase, fileNumber);
        QStringList names;
        for (const LoadColumn &c : columns)
            names << c.target;
        if (!loader) {
            for (const LoadColumn &c : columns)
                if (c.source >= source->columns().size())
                    throw db::Error(QStringLiteral("%1: the file has no field %2").arg(file).arg(c.source + 1));
            targets = names;
            loader = std::make_unique<Loader>(connection, request.load, targets, progress);
        } else if (names.join(u'\n').compare(targets.join(u'\n'), Qt::CaseInsensitive) != 0) {
            throw LoadError(QStringLiteral("%1: its columns differ from the first file's (%2)")
                                .arg(file, names.join(QStringLiteral(", "))),
                            progress.committed.load(), false);
        }
        const qint64 before = progress.rows.load();
        loader->feed(*source, columns, request.files.size() > 1 ? QFileInfo(file).fileName() : QString());
        result.errorCells += plain->errorCells();
        numBase += progress.rows.load() - before;
    }
    if (!loader)
        return result;
    const LoadOutcome out = loader->finish();
    result.rows = out.rows;
    result.skipped = out.skipped;
    result.deleted = out.deleted;
    result.statementForm = out.statementForm;
    return result;
}

namespace {

// The guesses below hold a text to the form the program reads a value back in (the plain text form:
// db::Query::plainText, the export, the grid), so the text that goes in is the text that comes out.

// "12", "-5": no sign, leading zero or blank that a number column would drop; within 64 bits.
bool integerText(QByteArrayView s)
{
    const qsizetype digits = s.startsWith('-') ? 1 : 0;
    if (s.size() == digits || (s[digits] == '0' && s.size() > digits + 1) || s == "-0")
        return false;
    qint64 n = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), n);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "2.5", "-0.125": what a double gives back as the same digits. Fifteen significant digits at
// most and no exponent (sqlite3 and PostgreSQL write doubles with %.15g-like rules).
bool realText(QByteArrayView s)
{
    if (s.isEmpty() || s.size() > 40)
        return false;
    for (char c : s)
        if (!isAsciiDigit(c) && c != '-' && c != '.')
            return false;
    double d = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    if (d == 0)
        return s == "0";
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.15g", d);
    return QByteArrayView(buf, n) == s;
}

// "yyyy-MM-dd", a day that exists.
bool dateText(QByteArrayView s)
{
    if (s.size() != 10 || !digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-'
        || !digitsAt(s, 8, 2))
        return false;
    const int y = s.sliced(0, 4).toInt();
    return y >= 1 && QDate(y, s.sliced(5, 2).toInt(), s.sliced(8, 2).toInt()).isValid();
}

// "yyyy-MM-dd hh:mm:ss[.fff]" as a timestamp reads back: milliseconds in three digits, and never
// midnight to the second (that reads back as the day alone, which dateText takes).
bool timestampText(QByteArrayView s)
{
    if ((s.size() != 19 && s.size() != 23) || !dateText(s.first(10)) || s[10] != ' ' || !digitsAt(s, 11, 2)
        || s[13] != ':' || !digitsAt(s, 14, 2) || s[16] != ':' || !digitsAt(s, 17, 2))
        return false;
    if (s.sliced(11, 2).toInt() > 23 || s.sliced(14, 2).toInt() > 59 || s.sliced(17, 2).toInt() > 59)
        return false;
    if (s.size() == 23)
        return s[19] == '.' && digitsAt(s, 20, 3) && s.sliced(20, 3) != "000";
    return s.sliced(11, 8) != "00:00:00";
}

// What every value of a column seen so far could be.
struct Guess {
    bool any = false;
    bool integer = true, real = true, date = true, timestamp = true, boolean = true;

    void see(QByteArrayView v)
    {
        any = true;
        const bool d = dateText(v);
        integer = integer && integerText(v);
        real = real && realText(v);
        date = date && d;
        timestamp = timestamp && (d || timestampText(v));
        boolean = boolean && (v == "True" || v == "False");
    }
    // "" written as such: a value only text keeps
    void seeEmptyText()
    {
        any = true;
        integer = real = date = timestamp = boolean = false;
    }
};

QString typeName(const Guess &g, db::Dialect d)
{
    using D = db::Dialect;
    if (!g.any)
        return d == D::Oracle ? QStringLiteral("VARCHAR2(4000)") : QStringLiteral("TEXT");
    if (g.integer)
        return d == D::SQLite ? QStringLiteral("INTEGER") : d == D::Oracle ? QStringLiteral("NUMBER(19)")
                                                                           : QStringLiteral("BIGINT");
    if (g.real)
        return d == D::SQLite ? QStringLiteral("REAL")
             : d == D::MySQL  ? QStringLiteral("DOUBLE")
             : d == D::Oracle ? QStringLiteral("BINARY_DOUBLE")
             : d == D::SqlServer ? QStringLiteral("FLOAT")
                                 : QStringLiteral("DOUBLE PRECISION");
    if (g.date)
        return QStringLiteral("DATE");
    if (g.timestamp)
        return d == D::MySQL ? QStringLiteral("DATETIME(3)")
             : d == D::SqlServer ? QStringLiteral("DATETIME2(3)")
                                 : QStringLiteral("TIMESTAMP");
    // only PostgreSQL's booleans read back as the same text; elsewhere they are numbers
    if (g.boolean && d == D::PostgreSQL)
        return QStringLiteral("BOOLEAN");
    return d == D::Oracle ? QStringLiteral("VARCHAR2(4000)")
         : d == D::SqlServer ? QStringLiteral("NVARCHAR(MAX)")
                             : QStringLiteral("TEXT");
}

} // namespace

QStringList NewTable::report() const
{
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i)
        lines << QStringLiteral("column \"%1\": %2").arg(names[i], types.value(i).toLower());
    return lines;
}

NewTable newTableFor(const QStringList &files, const ImportOptions &options, const QString &table,
                     db::Dialect dialect, const ValueRules &rules, const std::atomic<bool> *cancelled)
{
    const QString name = db::requireIdentifierText(table);
    ImportOptions load = options;
    load.strictFields = true; // the columns and rows a load reads
    NewTable out;
    std::vector<Guess> guesses;
    for (const QString &file : files) {
        auto source = openImportSource(file, load);
        if (out.names.isEmpty()) {
            for (const Column &c : source->columns())
                out.names << c.name;
            guesses.resize(size_t(out.names.size()));
        }
        const int n = std::min(int(guesses.size()), int(source->columns().size()));
        for (;;) {
            if (cancelled && cancelled->load(std::memory_order_relaxed))
                throw db::Error(QString::fromLatin1(loadCancelledText));
            try {
                if (!source->next())
                    break;
            } catch (const BadRowError &) {
                continue; // the load refuses it in its turn
            }
            for (int i = 0; i < n; ++i) {
                const Cell &c = source->cell(i);
                if (c.size > 0)
                    guesses[size_t(i)].see(c.view());
                else if (c.quoted && !rules.emptyIsNull)
                    guesses[size_t(i)].seeEmptyText();
            }
        }
    }
    if (out.names.isEmpty())
        throw db::Error(QStringLiteral("The file has no columns to make table %1 from").arg(name));
    QStringList defs;
    for (qsizetype i = 0; i < out.names.size(); ++i) {
        out.types << typeName(guesses[size_t(i)], dialect);
        defs << db::quoteIdent(out.names[i], dialect) + u' ' + out.types.last();
    }
    out.sql = "CREATE TABLE " + name + " (" + defs.join(", ") + ")";
    return out;
}

} // namespace transfer
