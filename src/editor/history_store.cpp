#include "editor/history_store.h"

#include "app/duration.h"
#include "editor/script_runner.h"
#include "editor/sql_parser.h"
#include "platform/registry.h"

#include <QHash>
#include <QLocale>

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
} // namespace

HistoryStore::HistoryStore(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<editor::HistoryRow>();
    m_writer = std::thread([this] { writerLoop(); });
}

HistoryStore::~HistoryStore()
{
    {
        std::lock_guard lock(m_writeMutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_writer.join();
}

void HistoryStore::writerLoop()
{
    for (;;) {
        QList<HistoryRow> batch;
        int first = 0;
        {
            std::unique_lock lock(m_writeMutex);
            m_wake.wait(lock, [this] {
                std::lock_guard rows(m_mutex);
                return m_stop || m_stored < m_rows.size();
            });
            std::lock_guard rows(m_mutex);
            if (m_stored >= m_rows.size()) {
                if (m_stop)
                    return;
                continue;
            }
            first = m_stored;
            batch = m_rows.mid(first);
            m_writing = true;
        }
        {
            platform::Registry::Batch tx(reg());
            for (int i = 0; i < batch.size(); ++i)
                writeRow(first + i, batch[i]);
            reg().setString(kKey, "Count", QString::number(first + batch.size() - 1));
            tx.commit();
        }
        {
            std::lock_guard lock(m_writeMutex);
            std::lock_guard rows(m_mutex);
            m_stored = std::max(m_stored, int(first + batch.size()));
            m_writing = false;
        }
        m_written.notify_all();
    }
}

void HistoryStore::flush()
{
    std::unique_lock lock(m_writeMutex);
    m_written.wait(lock, [this] {
        std::lock_guard rows(m_mutex);
        return m_stored >= m_rows.size() && !m_writing;
    });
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
    add(makeRow(e.sql, e.start, e.end.isValid() ? e.end : QDateTime::currentDateTime(), e.rows,
                e.failed ? (e.result.isEmpty() ? QStringLiteral("Error") : e.result) : QString(kSuccess), e.profile));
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
    flush();
    {
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        m_stored = 0;
        // One read of the whole key; each name says where its text belongs.
        const auto values = reg().values(kKey);
        int count = -1;
        QList<int> subCounts;
        QList<QString> captions;
        QList<QStringList> subs;
        auto grow = [&](int n) {
            if (n >= captions.size()) {
                captions.resize(n + 1);
                subs.resize(n + 1);
                subCounts.resize(n + 1, -1);
            }
        };
        for (const auto &[name, value] : values) {
            const QStringView v(name);
            bool ok = false;
            if (v.startsWith(u"SubItem ", Qt::CaseInsensitive)) {
                const QStringView rest = v.mid(8);
                const qsizetype blank = rest.indexOf(u' ');
                const int n = rest.left(blank).toInt(&ok);
                bool mOk = false;
                const int m = rest.mid(blank + 1).toInt(&mOk);
                if (!ok || !mOk || n < 0 || m < 0 || blank < 0)
                    continue;
                grow(n);
                if (m >= subs[n].size())
                    subs[n].resize(m + 1);
                subs[n][m] = value.asText(false);
            } else if (v.startsWith(u"SubCount ", Qt::CaseInsensitive)) {
                const int n = v.mid(9).toInt(&ok);
                if (ok && n >= 0) {
                    grow(n);
                    subCounts[n] = value.asText(false).toInt();
                }
            } else if (v.startsWith(u"Item ", Qt::CaseInsensitive)) {
                const int n = v.mid(5).toInt(&ok);
                if (ok && n >= 0) {
                    grow(n);
                    captions[n] = value.asText(false);
                }
            } else if (v.compare(u"Count", Qt::CaseInsensitive) == 0) {
                count = value.asText(false).trimmed().toInt(&ok);
                if (!ok)
                    count = -1;
            }
        }
        if (count >= 0) {
            grow(count);
            m_rows.reserve(count + 1);
            for (int n = 0; n <= count; ++n) {
                HistoryRow r;
                r.caption = captions[n];
                // As many sub-texts as the entry says it has; missing ones read as empty.
                for (int m = 0; m <= subCounts[n]; ++m)
                    r.sub << subs[n].value(m);
                m_rows.append(r);
            }
        }
        m_stored = int(m_rows.size());
    }
    emit reloaded();
}

void HistoryStore::writeAll()
{
    platform::Registry::Batch batch(reg());
    reg().deleteKey(kKey);
    reg().setString(kKey, "Count", QString::number(m_rows.size() - 1));
    for (int n = 0; n < m_rows.size(); ++n)
        writeRow(n, m_rows[n]);
    batch.commit();
}

void HistoryStore::clear()
{
    flush();
    {
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        writeAll();
        m_stored = 0;
    }
    emit reloaded();
}

void HistoryStore::removeRows(QList<int> indexes)
{
    flush();
    {
        std::lock_guard write(m_writeMutex);
        std::lock_guard lock(m_mutex);
        std::sort(indexes.begin(), indexes.end(), std::greater<int>());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        for (int i : indexes)
            if (i >= 0 && i < m_rows.size())
                m_rows.removeAt(i);
        writeAll();
        m_stored = int(m_rows.size());
    }
    emit reloaded();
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
