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
}

QString HistoryStore::caption(const QDateTime &start, const QDateTime &end)
{
    const QLocale loc;
    const QString sd = loc.toString(start.date(), QLocale::ShortFormat);
    const QString st = loc.toString(start.time(), QLocale::LongFormat);
    const QString ed = loc.toString(end.date(), QLocale::ShortFormat);
    const QString et = loc.toString(end.time(), QLocale::LongFormat);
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
        std::lock_guard lock(m_mutex);
        const int n = int(m_rows.size());
        platform::Registry::Batch batch(reg());
        writeRow(n, row);
        reg().setString(kKey, "Count", QString::number(n));
        batch.commit();
        m_rows.append(row);
    }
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
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        // One read of the whole key, then the entries by name.
        QHash<QString, QString> values;
        for (const auto &[name, value] : reg().values(kKey))
            values.insert(name.toLower(), value.asText(false));
        bool ok = false;
        const int count = values.value("count", "-1").toInt(&ok);
        if (ok && count >= 0) {
            m_rows.reserve(count + 1);
            for (int n = 0; n <= count; ++n) {
                const QString ns = QString::number(n);
                HistoryRow r;
                r.caption = values.value("item " + ns);
                bool subOk = false;
                const int k = values.value("subcount " + ns, "-1").toInt(&subOk);
                for (int m = 0; subOk && m <= k; ++m)
                    r.sub << values.value("subitem " + ns + " " + QString::number(m));
                m_rows.append(r);
            }
        }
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
    {
        std::lock_guard lock(m_mutex);
        m_rows.clear();
        writeAll();
    }
    emit reloaded();
}

void HistoryStore::removeRows(QList<int> indexes)
{
    {
        std::lock_guard lock(m_mutex);
        std::sort(indexes.begin(), indexes.end(), std::greater<int>());
        indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
        for (int i : indexes)
            if (i >= 0 && i < m_rows.size())
                m_rows.removeAt(i);
        writeAll();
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
