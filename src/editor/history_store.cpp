#include "editor/history_store.h"

#include "app/duration.h"
#include "editor/script_runner.h"
#include "editor/sql_parser.h"
#include "platform/memory.h"
#include "platform/registry.h"

#include <QHash>
#include <QLocale>
#include <QStringEncoder>
#include <array>
#include <climits>
#include <vector>

namespace editor {

namespace {
platform::Registry &reg() { return platform::Registry::instance(); }

// The values of one entry, for one write of many entries.
void addRow(QList<platform::Registry::NamedValue> &out, int n, const HistoryRow &row)
{
    using platform::RegType;
    const QString ns = QString::number(n);
    out.append({"SubCount " + ns, {RegType::String, QString::number(row.sub.size() - 1), 0}});
    out.append({"Item " + ns, {RegType::ExpandString, row.caption, 0}});
    for (int m = 0; m < row.sub.size(); ++m)
        out.append({"SubItem " + ns + " " + QString::number(m), {RegType::ExpandString, row.sub[m], 0}});
}

// 0 … n-1 in the order of their decimal texts, as the store orders names: 0, 1, 10, 100, 11, …, 2.
std::vector<int> textOrder(int n)
{
    std::vector<int> out;
    if (n <= 0)
        return out;
    out.reserve(size_t(n));
    out.push_back(0);
    const qint64 last = n - 1;
    qint64 cur = 1;
    for (int i = 1; i < n; ++i) {
        out.push_back(int(cur));
        if (cur * 10 <= last) {
            cur *= 10;
        } else {
            while (cur % 10 == 9 || cur + 1 > last)
                cur /= 10;
            ++cur;
        }
    }
    return out;
}

// The stored history, read without trusting any count or index beyond the values that exist.
struct StoredHistory {
    QList<HistoryRow> rows; // the sound entries
    QList<int> places;      // and the store place of each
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
    // The entries are read into the list that is handed out; what is known of each beside them.
    struct Entry {
        qint64 subCount = -2; // -2: missing or unreadable
        int values = 0;
        bool hasCaption = false;
    };
    enum class Part : quint8 { Item, SubCount, SubItem };
    QList<HistoryRow> &rows = out.rows;
    std::vector<Entry> entries;
    auto apply = [&](qint64 n, Part part, qint64 m, QString &&text) {
        Entry &e = entries[size_t(n)];
        HistoryRow &r = rows[n];
        ++e.values;
        switch (part) {
        case Part::Item:
            r.caption = std::move(text);
            e.hasCaption = true;
            break;
        case Part::SubCount:
            e.subCount = m;
            // Counts come before the texts (by name): room for them at once.
            if (m >= 0 && m < kSizedSubs)
                r.sub.reserve(m + 1);
            break;
        case Part::SubItem:
            if (m >= r.sub.size())
                r.sub.resize(m + 1);
            r.sub[m] = std::move(text);
            break;
        }
    };
    auto resize = [&](size_t n) {
        entries.resize(n);
        rows.resize(qsizetype(n));
    };

    // A sound history has at least one value per entry and per sub-text, so no index can reach the
    // number of values; anything beyond is damage and would only cost memory. The number is known
    // only at the end of the one read: entries past a believable count wait until then.
    {
        const auto c = reg().value(HistoryStore::kKey, "Count");
        bool ok = false;
        const qlonglong n = c ? c->asText(false).trimmed().toLongLong(&ok) : -1;
        if (ok && n >= 0 && n < kSizedEntries &&
            reg().valueExists(HistoryStore::kKey, "Item " + QString::number(n)))
            resize(size_t(n) + 1);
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
    // Captions and statements repeat too (a script's entries run in the same second, a statement
    // is run again): a text seen lately is shared rather than stored once more.
    struct Recent {
        QByteArray bytes;
        QString text;
    };
    std::array<Recent, 64> recent;
    auto recentText = [&](QByteArrayView data) {
        if (data.size() > 512)
            return QString::fromUtf8(data);
        Recent &slot = recent[qHash(data) % recent.size()];
        if (slot.bytes == data && !slot.text.isNull())
            return slot.text;
        slot.bytes = data.toByteArray();
        slot.text = QString::fromUtf8(data);
        return slot.text;
    };
    qint64 placed = 0;
    auto place = [&](qint64 n, qint64 m, Part part, QString &&text) {
        if ((placed++ & 1023) == 0)
            platform::adviseHugePages(text.constData());
        if (n < sized && (part != Part::SubItem || m < kSizedSubs))
            apply(n, part, m, std::move(text));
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
            place(n, m, Part::SubItem,
                  isInt ? QString::number(num) : m == 0 ? recentText(data) : sharedText(m, data));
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
            place(n, 0, Part::Item, isInt ? QString::number(num) : recentText(data));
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
        resize(size_t(limit));
    }
    for (Raw &r : later) {
        if (r.n >= limit || (r.part == Part::SubItem && r.m >= limit)) {
            ++out.skipped;
            continue;
        }
        if (size_t(r.n) >= entries.size())
            resize(size_t(r.n) + 1);
        apply(r.n, r.part, r.m, std::move(r.text));
    }
    later = {};
    while (!entries.empty() && entries.back().values == 0)
        resize(entries.size() - 1);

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
    // The sound entries move up over the damaged ones, in the same list.
    out.places.reserve(last + 1);
    int damagedEntries = 0;
    qsizetype kept = 0;
    for (int n = 0; n <= last; ++n) {
        Entry &e = entries[size_t(n)];
        HistoryRow &r = rows[n];
        if (e.values == 0) {
            ++damagedEntries;
            continue;
        }
        if (r.sub.size() > limit) {
            ++out.skipped;
            r.sub.resize(limit);
        }
        // As many sub-texts as the entry says, but never more than it has.
        qint64 k = e.subCount >= -1 && e.subCount < limit ? e.subCount : -2;
        const int have = int(r.sub.size()) - 1;
        if (k == -2 || k > have) {
            if (have >= 0 || k != -2)
                ++damagedEntries;
            k = have;
        }
        if (!e.hasCaption && r.sub.isEmpty()) {
            ++damagedEntries;
            continue;
        }
        if (r.sub.size() != k + 1)
            r.sub.resize(k + 1);
        if (kept != n)
            rows[kept] = std::move(r);
        ++kept;
        out.places.append(n);
    }
    rows.resize(kept);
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
    platform::Registry::Batch tx(reg(), QStringLiteral("The SQL history"));
    const int last = storedLast();
    if (last + 1 > m_storeSeen) {
        // Places this program never wrote are another's; they are kept by a later rewrite.
        for (int p = m_storeSeen; p <= last; ++p)
            m_foreignPlaces.insert(p);
    }
    QList<platform::Registry::NamedValue> values;
    values.reserve(rows.size() * 6 + 1);
    for (int i = 0; i < rows.size(); ++i)
        addRow(values, last + 1 + i, rows[i]);
    values.append({"Count", {platform::RegType::String, QString::number(last + rows.size()), 0}});
    reg().setValues(kKey, values);
    if (!tx.commit())
        return false;
    m_storeSeen = last + 1 + int(rows.size());
    return true;
}

// Writes the whole list, followed by the entries other programs added since this one last looked.
bool HistoryStore::rewrite(const QList<HistoryRow> &rows, QList<HistoryRow> &foreign)
{
    platform::Registry::Batch tx(reg(), QStringLiteral("The SQL history"));
    QList<HistoryRow> others = m_foreign;
    if (storedLast() + 1 > m_storeSeen || !m_foreignPlaces.isEmpty()) {
        const StoredHistory stored = readStored();
        for (qsizetype i = 0; i < stored.rows.size(); ++i)
            if (const int place = stored.places[i]; place >= m_storeSeen || m_foreignPlaces.contains(place))
                others.append(stored.rows[i]);
    }
    const int total = int(rows.size() + others.size());
    auto entry = [&](int n) -> const HistoryRow & {
        return n < rows.size() ? rows[n] : others[n - rows.size()];
    };
    // The values in the store's order of names: "count", then "item n", "subcount n" and
    // "subitem n m", each with n in the order of its decimal text.
    const std::vector<int> order = textOrder(total);
    enum Phase { Count, Items, SubCounts, SubItems, Done };
    int phase = Count;
    size_t at = 0;
    int sub = -1;
    std::vector<int> subOrder;
    QByteArray lname, name, text;
    auto utf8 = [&](const QString &s) {
        QStringEncoder encoder(QStringEncoder::Utf8);
        text.resize(encoder.requiredSpace(s.size()));
        text.truncate(encoder.appendToBuffer(text.data(), s) - text.constData());
    };
    auto named = [&](const char *lower, const char *display, int n, int m = -1) {
        QByteArray digits = QByteArray::number(n);
        if (m >= 0)
            digits += ' ' + QByteArray::number(m);
        lname = lower + digits;
        name = display + digits;
    };
    const bool written = reg().replaceValues(kKey, [&](platform::Registry::ValueOut &v) {
        for (;;) {
            v.type = platform::RegType::ExpandString;
            switch (phase) {
            case Count:
                phase = Items;
                lname = "count";
                name = "Count";
                text = QByteArray::number(total - 1);
                v.type = platform::RegType::String;
                break;
            case Items:
                if (at == order.size()) {
                    phase = SubCounts;
                    at = 0;
                    continue;
                }
                named("item ", "Item ", order[at]);
                utf8(entry(order[at]).caption);
                ++at;
                break;
            case SubCounts:
                if (at == order.size()) {
                    phase = SubItems;
                    at = 0;
                    continue;
                }
                named("subcount ", "SubCount ", order[at]);
                text = QByteArray::number(entry(order[at]).sub.size() - 1);
                v.type = platform::RegType::String;
                ++at;
                break;
            case SubItems: {
                if (at == order.size()) {
                    phase = Done;
                    continue;
                }
                const HistoryRow &r = entry(order[at]);
                if (sub < 0) {
                    subOrder = textOrder(int(r.sub.size()));
                    sub = 0;
                }
                if (size_t(sub) == subOrder.size()) {
                    ++at;
                    sub = -1;
                    continue;
                }
                named("subitem ", "SubItem ", order[at], subOrder[size_t(sub)]);
                utf8(r.sub[subOrder[size_t(sub)]]);
                ++sub;
                break;
            }
            default:
                return false;
            }
            v.lname = lname;
            v.name = name;
            v.text = text;
            return true;
        }
    });
    if (!written || !tx.commit())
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
        bool savedStateChanged = false;
        {
            std::lock_guard lock(m_writeMutex);
            std::lock_guard rows(m_mutex);
            m_writing = false;
            // Every failed write is shown on its rows; a success after failures clears the marks.
            savedStateChanged = !ok || !m_writeError.isEmpty();
            m_writeError = ok ? QString() : reg().lastError();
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
        if (savedStateChanged)
            emit savedChanged();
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
    // Runs stamp in UTC (no time-zone work per statement); the caption shows local time.
    r.caption = caption(start.toLocalTime(), end.toLocalTime());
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

int HistoryStore::unsavedFrom() const
{
    std::lock_guard lock(m_mutex);
    return m_writeError.isEmpty() ? int(m_rows.size()) : m_stored;
}

QString HistoryStore::writeError() const
{
    std::lock_guard lock(m_mutex);
    return m_writeError;
}

QList<HistoryRow> HistoryStore::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

HistoryRow HistoryStore::row(int i) const
{
    std::lock_guard lock(m_mutex);
    return i >= 0 && i < m_rows.size() ? m_rows[i] : HistoryRow();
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
        m_rows = std::move(stored.rows);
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
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Contiguous ranges, highest first, so that the indexes of the ranges still to go hold.
    QList<std::pair<int, int>> ranges;
    for (qsizetype i = 0; i < indexes.size();) {
        qsizetype j = i;
        while (j + 1 < indexes.size() && indexes[j + 1] == indexes[j] - 1)
            ++j;
        ranges.append({indexes[j], indexes[i]});
        i = j + 1;
    }
    bool any = false;
    for (const auto &[first, last] : std::as_const(ranges)) {
        if (first < 0 || last >= count())
            continue;
        emit aboutToRemove(first, last);
        {
            std::lock_guard write(m_writeMutex);
            std::lock_guard lock(m_mutex);
            // Nobody else holds the list unless a write is reading it: then it is copied once.
            m_rows.remove(first, last - first + 1);
            m_stored = 0;
            m_rewrite = true;
            m_failedIdle = false;
            ++m_generation;
        }
        any = true;
        emit removed(first, last);
    }
    if (any)
        m_wake.notify_one();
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
