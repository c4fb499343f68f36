#include "editor/history_store.h"

#include "app/duration.h"
#include "editor/script_runner.h"
#include "editor/sql_parser.h"
#include "platform/registry.h"

#include <QHash>
#include <QLocale>
#include <array>
#include <climits>
#include <vector>

namespace editor {

namespace {
platform::Registry &reg() { return platform::Registry::instance(); }

void writeRow(int n, const HistoryRow &row)
{
    const QString k = HistoryStore::kKey;
    const QString ns = QString::number(n);
    reg().setString(k, "SubCount " + ns, QString::number(row.sub.size() - 1));
    reg().setExpandString(k, "Item " + ns, row.caption);
    for (int m = 0; m < row.sub.size(); ++m)
        reg().setExpandString(k, "SubItem " + ns + " " + QString::number(m), row.sub[m]);
}

// The stored history, read without trusting any count or index beyond the values that exist.
struct StoredHistory {
    QList<std::pair<int, HistoryRow>> rows; // store place and entry
    int last = -1;                          // the highest place in use
    int skipped = 0;                        // places or values that were not sound
    QStringList problems;
};

// Up to this many entries the store's own count, when a value exists at its place, sizes the list
// before reading; larger or doubtful histories are placed once the number of values is known.
constexpr int kSizedEntries = 1 << 21;
// Sub-texts placed as read; a higher place waits for the number of values.
constexpr qint64 kSizedSubs = 64;

StoredHistory readStored()
{
    StoredHistory out;
    struct Entry {
        QString caption;
        QStringList subs;
        qint64 subCount = -2; // -2: missing or unreadable
        int values = 0;
        bool hasCaption = false;
    };
    enum class Part : quint8 { Item, SubCount, SubItem };
    auto apply = [](Entry &e, Part part, qint64 m, QString &&text) {
        ++e.values;
        switch (part) {
        case Part::Item:
            e.caption = std::move(text);
            e.hasCaption = true;
            break;
        case Part::SubCount:
            e.subCount = m;
            // Counts come before the texts (by name): room for them at once.
            if (m >= 0 && m < kSizedSubs)
                e.subs.reserve(m + 1);
            break;
        case Part::SubItem:
            if (m >= e.subs.size())
                e.subs.resize(m + 1);
            e.subs[m] = std::move(text);
            break;
        }
    };

    // A sound history has at least one value per entry and per sub-text, so no index can reach the
    // number of values; anything beyond is damage and would only cost memory. The number is known
    // only at the end of the one read: entries past a believable count wait until then.
    std::vector<Entry> entries;
    {
        const auto c = reg().value(HistoryStore::kKey, "Count");
        bool ok = false;
        const qlonglong n = c ? c->asText(false).trimmed().toLongLong(&ok) : -1;
        if (ok && n >= 0 && n < kSizedEntries &&
            reg().valueExists(HistoryStore::kKey, "Item " + QString::number(n)))
            entries.resize(size_t(n) + 1);
    }
    const qint64 sized = qint64(entries.size());
    struct Raw {
        qint64 n;
        qint64 m; // SubItem: its place; SubCount: the count
        Part part;
        QString text;
    };
    std::vector<Raw> later;
    qsizetype limit = 0;
    int count = -2;
    // Types, results and connection names repeat from entry to entry: one string each is shared.
    struct Shared {
        QByteArray bytes;
        QString text;
    };
    std::array<std::vector<Shared>, 4> shared;
    auto sharedText = [&](qint64 m, QByteArrayView data) {
        if (m < 1 || m > 3 || data.size() > 64)
            return QString::fromUtf8(data);
        auto &known = shared[size_t(m)];
        for (const Shared &k : known)
            if (k.bytes == data)
                return k.text;
        QString t = QString::fromUtf8(data);
        if (known.size() < 32)
            known.push_back({data.toByteArray(), t});
        return t;
    };
    auto place = [&](qint64 n, qint64 m, Part part, QString &&text) {
        if (n < sized && (part != Part::SubItem || m < kSizedSubs))
            apply(entries[size_t(n)], part, m, std::move(text));
        else
            later.push_back({n, m, part, std::move(text)});
    };
    using platform::RegType;
    const auto visit = [&](QByteArrayView name, RegType type, QByteArrayView data, qint64 num) {
        ++limit;
        const bool isInt = type == RegType::Integer;
        auto number = [&](bool *ok) {
            *ok = true;
            return isInt ? num : data.trimmed().toLongLong(ok);
        };
        bool ok = false;
        if (name.startsWith("subitem ")) {
            const QByteArrayView rest = name.sliced(8);
            const qsizetype blank = rest.indexOf(' ');
            bool mOk = false;
            const qlonglong n = blank < 0 ? -1 : rest.first(blank).toLongLong(&ok);
            const qlonglong m = blank < 0 ? -1 : rest.sliced(blank + 1).toLongLong(&mOk);
            if (blank < 0 || !ok || !mOk || n < 0 || m < 0) {
                ++out.skipped;
                return;
            }
            place(n, m, Part::SubItem, isInt ? QString::number(num) : sharedText(m, data));
        } else if (name.startsWith("subcount ")) {
            const qlonglong n = name.sliced(9).toLongLong(&ok);
            if (!ok || n < 0) {
                ++out.skipped;
                return;
            }
            bool cOk = false;
            const qlonglong c = number(&cOk);
            place(n, cOk ? c : -2, Part::SubCount, QString());
        } else if (name.startsWith("item ")) {
            const qlonglong n = name.sliced(5).toLongLong(&ok);
            if (!ok || n < 0) {
                ++out.skipped;
                return;
            }
            place(n, 0, Part::Item, isInt ? QString::number(num) : QString::fromUtf8(data));
        } else if (name == "count") {
            const qlonglong c = number(&ok);
            count = ok && c >= -1 && c <= INT_MAX ? int(c) : -3;
        }
    };
    reg().visitValues(HistoryStore::kKey, visit);
    // Entries sized by a count that the values do not bear out are damage.
    if (qsizetype(entries.size()) > limit) {
        for (size_t n = size_t(limit); n < entries.size(); ++n)
            out.skipped += entries[n].values;
        entries.resize(size_t(limit));
    }
    for (Raw &r : later) {
        if (r.n >= limit || (r.part == Part::SubItem && r.m >= limit)) {
            ++out.skipped;
            continue;
        }
        if (size_t(r.n) >= entries.size())
            entries.resize(size_t(r.n) + 1);
        apply(entries[size_t(r.n)], r.part, r.m, std::move(r.text));
    }
    later = {};
    while (!entries.empty() && entries.back().values == 0)
        entries.pop_back();

    int last = int(entries.size()) - 1;
    if (count == -3 || (count == -2 && last >= 0))
        out.problems << QStringLiteral("the entry count is missing or not a number");
    else if (count > last)
        out.problems << QStringLiteral("the entry count says %1 entries, %2 were found")
                            .arg(qint64(count) + 1)
                            .arg(last + 1);
    else if (count >= -1 && count < last)
        out.problems << QStringLiteral("entries were found past the entry count");
    out.last = last;
    out.rows.reserve(qsizetype(entries.size()));
    int damagedEntries = 0;
    for (int n = 0; n <= last; ++n) {
        Entry &e = entries[size_t(n)];
        if (e.values == 0) {
            ++damagedEntries;
            continue;
        }
        if (e.subs.size() > limit) {
            ++out.skipped;
            e.subs.resize(limit);
        }
        // As many sub-texts as the entry says, but never more than it has.
        qint64 k = e.subCount >= -1 && e.subCount < limit ? e.subCount : -2;
        const int have = int(e.subs.size()) - 1;
        if (k == -2 || k > have) {
            if (have >= 0 || k != -2)
                ++damagedEntries;
            k = have;
        }
        if (!e.hasCaption && e.subs.isEmpty()) {
            ++damagedEntries;
            continue;
        }
        HistoryRow r;
        r.caption = std::move(e.caption);
        e.subs.resize(k + 1);
        r.sub = std::move(e.subs);
        out.rows.append({n, std::move(r)});
    }
    if (damagedEntries > 0)
        out.problems << QStringLiteral("%1 entries were incomplete").arg(damagedEntries);
    if (out.skipped > 0)
        out.problems << QStringLiteral("%1 values had names out of range").arg(out.skipped);
    return out;
}

// The store's entry count, checked against the values: a count pointing past them is not believed.
int storedLast()
{
    const auto v = reg().value(HistoryStore::kKey, "Count");
    bool ok = false;
    const qlonglong c = v ? v->asText(false).trimmed().toLongLong(&ok) : -1;
    if (v && !ok)
        return readStored().last;
    if (c < 0)
        return c == -1 || !v ? -1 : readStored().last;
    const QString n = QString::number(c);
    if (c < INT_MAX - 1 && (reg().valueExists(HistoryStore::kKey, "Item " + n) ||
                            reg().valueExists(HistoryStore::kKey, "SubCount " + n)))
        return int(c);
    return readStored().last;
}
} // namespace

HistoryStore::HistoryStore(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<editor::HistoryRow>();
    qRegisterMetaType<QList<int>>();
    m_writer = std::thread([this] { writerLoop(); });
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_writeMutex);
        m_stop = true;
        m_failedIdle = false; // one more try for what is still unsaved
    }
    m_wake.notify_all();
    m_writer.join();
}

bool HistoryStore::hasWork() const
{
    std::lock_guard rows(m_mutex);
    return !m_failedIdle && (m_rewrite || m_stored < m_rows.size());
}

// Appends after whatever the store holds now: another program may have added entries meanwhile.
bool HistoryStore::appendPending(const QList<HistoryRow> &rows)
{
    platform::Registry::Batch tx(reg());
    const int last = storedLast();
    if (last + 1 > m_storeSeen) {
        // Places this program never wrote are another's; they are kept by a later rewrite.
        for (int p = m_storeSeen; p <= last; ++p)
            m_foreignPlaces.insert(p);
    }
    for (int i = 0; i < rows.size(); ++i)
        writeRow(last + 1 + i, rows[i]);
    reg().setString(kKey, "Count", QString::number(last + rows.size()));
    if (!tx.commit())
        return false;
    m_storeSeen = last + 1 + int(rows.size());
    return true;
}

// Writes the whole list, followed by the entries other programs added since this one last looked.
bool HistoryStore::rewrite(const QList<HistoryRow> &rows, QList<HistoryRow> &foreign)
{
    platform::Registry::Batch tx(reg());
    QList<HistoryRow> others = m_foreign;
    if (storedLast() + 1 > m_storeSeen || !m_foreignPlaces.isEmpty()) {
        const StoredHistory stored = readStored();
        for (const auto &[place, row] : stored.rows)
            if (place >= m_storeSeen || m_foreignPlaces.contains(place))
                others.append(row);
    }
    reg().deleteKey(kKey);
    const int total = int(rows.size() + others.size());
    reg().setString(kKey, "Count", QString::number(total - 1));
    for (int n = 0; n < rows.size(); ++n)
        writeRow(n, rows[n]);
    for (int n = 0; n < others.size(); ++n)
        writeRow(int(rows.size()) + n, others[n]);
    if (!tx.commit())
        return false;
    m_storeSeen = total;
    m_foreignPlaces.clear();
    m_foreign.clear();
    foreign = others;
    return true;
}

void HistoryStore::writerLoop()
{
    for (;;) {
        QList<HistoryRow> batch;
        bool whole = false;
        int generation = 0;
        {
            std::unique_lock lock(m_writeMutex);
            m_wake.wait(lock, [this] { return m_stop || hasWork(); });
            if (!hasWork())
                return;
            std::lock_guard rows(m_mutex);
            whole = m_rewrite;
            generation = m_generation;
            batch = whole ? m_rows : m_rows.mid(m_stored);
            m_rewrite = false;
            m_writing = true;
        }
        QList<HistoryRow> foreign;
        const bool ok = whole ? rewrite(batch, foreign) : appendPending(batch);
        {
            std::lock_guard lock(m_writeMutex);
            std::lock_guard rows(m_mutex);
            m_writing = false;
            if (!ok) {
                m_failedIdle = true;
                m_rewrite = m_rewrite || whole;
            } else if (whole && generation == m_generation) {
                // Rows added while writing follow the written ones; other programs' entries come between.
                m_stored = int(batch.size());
                if (!foreign.isEmpty()) {
                    for (int i = 0; i < foreign.size(); ++i)
                        m_rows.insert(m_stored + i, foreign[i]);
                    m_stored += int(foreign.size());
                }
            } else if (whole) {
                m_foreign = foreign; // a newer rewrite is due and keeps them
            } else {
                m_stored += int(batch.size());
            }
        }
        if (ok && whole && !foreign.isEmpty())
            emit reloaded();
        m_written.notify_all();
        if (!ok) {
            std::lock_guard lock(m_writeMutex);
            if (m_stop)
                return;
        }
    }
}

void HistoryStore::flush()
{
    std::unique_lock lock(m_writeMutex);
    m_written.wait(lock, [this] { return !m_writing && !hasWork(); });
}

namespace {
// Formatting with the locale is slow, and a script's entries share their dates and seconds.
QString dateText(const QDate &d)
{
    thread_local QDate last;
    thread_local QString text;
    if (d != last) {
        last = d;
        text = QLocale().toString(d, QLocale::ShortFormat);
    }
    return text;
}

QString timeText(const QTime &t)
{
    thread_local QTime last;
    thread_local QString text;
    const QTime second(t.hour(), t.minute(), t.second());
    if (second != last || !last.isValid()) {
        last = second;
        text = QLocale().toString(second, QLocale::LongFormat);
    }
    return text;
}
} // namespace

QString HistoryStore::caption(const QDateTime &start, const QDateTime &end)
{
    const QString sd = dateText(start.date());
    const QString st = timeText(start.time());
    const QString ed = dateText(end.date());
    const QString et = timeText(end.time());
    QString c = sd + " " + st;
    if (ed != sd)
        c += " - " + ed;
    if (et != st)
        c += " - " + et;
    return c + " -" + app::DurationText(start, end);
}

HistoryRow HistoryStore::makeRow(const QString &cmd, const QDateTime &start, const QDateTime &end, qint64 len,
                                 const QString &err, const QString &connection)
{
    const bool error = !err.isEmpty() && err != kSuccess;
    HistoryRow r;
    r.caption = caption(start, end);
    r.sub = {cmd, error ? QStringLiteral("ERROR") : getSQLCommandType(cmd),
             error ? err : QString::number(len) + " rows", connection};
    return r;
}

void HistoryStore::AddToHistory(const HistoryEntry &e)
{
    HistoryRow row = makeRow(e.sql, e.start, e.end.isValid() ? e.end : QDateTime::currentDateTime(), e.rows,
                             e.failed ? (e.result.isEmpty() ? QStringLiteral("Error") : e.result) : QString(kSuccess),
                             e.profile);
    // The rows fetched so far are not the result's size.
    if (!e.failed && e.moreRows)
        row.sub[2] = rowCountText(e.rows, false) + " rows";
    add(row);
}

void HistoryStore::AddToHistory(const QString &cmd, const QDateTime &dt, qint64 len, const QString &err,
                                const QString &connection)
{
    add(makeRow(cmd, dt, QDateTime::currentDateTime(), len, err, connection));
}

HistoryRow HistoryStore::add(const HistoryRow &row)
{
    {
        std::lock_guard lock(m_writeMutex);
        std::lock_guard rows(m_mutex);
        m_rows.append(row);
        m_failedIdle = false;
    }
    m_wake.notify_one();
    emit appended(row);
    return row;
}

QList<HistoryRow> HistoryStore::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

int HistoryStore::count() const
{
    std::lock_guard lock(m_mutex);
    return int(m_rows.size());
}

void HistoryStore::LoadHistory()
{
    QString warning;
    {
        std::unique_lock write(m_writeMutex);
        m_written.wait(write, [this] { return !m_writing && !hasWork(); });
        std::lock_guard lock(m_mutex);
        StoredHistory stored = readStored();
        m_rows.clear();
        m_rows.reserve(stored.rows.size());
        for (auto &[place, row] : stored.rows)
            m_rows.append(std::move(row));
        m_stored = int(m_rows.size());
        m_storeSeen = stored.last + 1;
        m_foreignPlaces.clear();
        m_foreign.clear();
        if (!stored.problems.isEmpty())
            warning = QStringLiteral("The SQL history in the settings store was damaged (%1); the damaged "
                                     "entries were skipped.").arg(stored.problems.join("; "));
        m_loadWarning = warning;
        // The next save writes the sound entries back in order.
        if (!warning.isEmpty())
            m_rewrite = true;
    }
    if (!warning.isEmpty()) {
        qWarning("%s", qPrintable(warning));
        m_wake.notify_one();
        emit damaged(warning);
    }
    emit reloaded();
}

QString HistoryStore::loadWarning() const
{
    std::lock_guard lock(m_mutex);
    return m_loadWarning;
}

void HistoryStore::clear()
{
    {
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        m_stored = 0;
        m_rewrite = true;
        m_failedIdle = false;
        ++m_generation;
    }
    m_wake.notify_one();
    flush();
    emit reloaded();
}

void HistoryStore::removeRows(QList<int> indexes)
{
    {
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        std::sort(indexes.begin(), indexes.end(), std::greater<int>());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        indexes.removeIf([this](int i) { return i < 0 || i >= m_rows.size(); });
        if (indexes.isEmpty())
            return;
        for (int i : std::as_const(indexes))
            m_rows.removeAt(i);
        m_stored = 0;
        m_rewrite = true;
        m_failedIdle = false;
        ++m_generation;
    }
    m_wake.notify_one();
    emit removed(indexes);
}

const QStringList &HistoryStore::analyzedTypes()
{
    static const QStringList types{"EXEC", "DDL",   "INSERT", "DELETE", "UPDATE", "SELECT",
                                   "ERROR", "MERGE", "TCL",    "DCL",    "PLAN",   "UNKNOWN"};
    return types;
}

QString HistoryStore::analyze() const
{
    std::lock_guard lock(m_mutex);
    QStringList lines;
    for (const QString &t : analyzedTypes()) {
        int n = 0;
        for (const HistoryRow &r : m_rows)
            n += r.type() == t;
        lines << t + " : " + QString::number(n) + " ";
    }
    return lines.join("\r\n");
}

} // namespace editor
