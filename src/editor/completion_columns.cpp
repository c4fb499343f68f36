/*
 * Fetches and remembers the column names of tables, with one Source per connection profile.
 * columns() asks on the calling thread over a connection kept in the Source, while lookUp() uses a
 * worker with its own connection and posts the answer back to the thread the cache was created on,
 * which needs a running event loop. Both fill the same table map and share one retry timer. The
 * map and timer are touched only on the cache's side, so they have no lock; the mutex in Link
 * guards just the worker's way back.
 */
#include "editor/completion_columns.h"

#include "connections/profile_store.h"
#include "db/connection.h"

#include <QThread>
#include <mutex>

namespace editor
{

namespace
{

// The name with its unquoted parts in one case: databases fold unquoted names their own way, and
// the catalogue lookup under them does not.
QString folded(const QString &name, bool upper)
{
    // A non-null `close` means the loop is inside quotes and copies unchanged: in capitals,
    // scott."My Table" becomes SCOTT."My Table".
    QString out;
    QChar close;
    for (const QChar c : name) {
        if (!close.isNull()) {
            out += c;
            if (c == close)
                close = QChar();
        } else if (c == u'"' || c == u'`' || c == u'[') {
            close = c == u'[' ? u']' : c;
            out += c;
        } else {
            out += upper ? c.toUpper() : c.toLower();
        }
    }
    return out;
}

// The columns of a table on an open connection, trying the name as written, then folded.
QStringList lookupColumns(db::Connection &c, const QString &table)
{
    QStringList names;
    for (const QString &name : {table, folded(table, false), folded(table, true)}) {
        names = c.columns(name);
        if (!names.isEmpty())
            break;
    }
    return names;
}

} // namespace

// Shared by the cache and its workers, so it outlives whichever ends first. `home` is null once
// the cache is going away.
struct ColumnCache::Link {
    std::mutex mutex;
    QObject *home = nullptr;
};

ColumnCache::ColumnCache()
    : connectionString(&connections::ConnectionStringForProfile), m_home(std::make_unique<QObject>()),
      m_link(std::make_shared<Link>())
{
    m_link->home = m_home.get();
}

ColumnCache::~ColumnCache()
{
    // A worker still waiting on its server finds nobody to answer and ends by itself.
    std::lock_guard lock(m_link->mutex);
    m_link->home = nullptr;
}

std::optional<QStringList> ColumnCache::cached(const QString &connection, const QString &table) const
{
    const auto it = m_sources.constFind(connection);
    if (it == m_sources.cend())
        return std::nullopt;
    // An empty list found here is an answer too: the table was asked for and gave no columns. Only
    // nullopt means not asked yet.
    const auto t = (*it)->tables.constFind(table.toUpper());
    if (t == (*it)->tables.cend())
        return std::nullopt;
    return *t;
}

void ColumnCache::lookUp(const QString &connection, const QString &table, std::function<void()> done)
{
    if (connection.isEmpty() || table.isEmpty())
        return;
    Source &s = source(connection);
    const QString key = table.toUpper();
    if (s.tables.contains(key) || s.pending.contains(key) || !s.retry.hasExpired())
        return;
    // Resolved before the worker starts, so the callback is never run on the worker's thread.
    const QString cs = connectionString ? connectionString(connection) : QString();
    if (cs.isEmpty())
        return;
    s.pending.insert(key);
    // Weak, so clear() can drop the Source during a lookup; the late answer then finds nothing to
    // write to, even if the profile has a new Source by then.
    std::weak_ptr<Source> weak = m_sources.value(connection);
    QThread *worker = QThread::create([link = m_link, weak, cs, table, key, done = std::move(done)] {
        std::optional<QStringList> names; // none: the connection failed
        try {
            // The connection lives inside the try block: it is opened, used and destroyed on the
            // worker before the lock is taken.
            db::Connection c;
            c.open(cs);
            names = lookupColumns(c, table);
        } catch (const std::exception &) {
        }
        // Held while posting, so the destructor cannot retire `home` between the test and the
        // call.
        std::lock_guard lock(link->mutex);
        if (!link->home)
            return;
        QMetaObject::invokeMethod(link->home, [weak, key, names, done] {
            const std::shared_ptr<Source> s = weak.lock();
            if (!s || !s->pending.remove(key))
                return; // forgotten meanwhile
            // A failed lookup leaves the table unknown and starts the pause for the whole profile,
            // without calling `done`.
            if (!names) {
                s->retry.setRemainingTime(kRetryAfterMs);
                return;
            }
            s->tables.insert(key, *names);
            if (done)
                done();
        });
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

ColumnCache::Source &ColumnCache::source(const QString &connection)
{
    // The hash stores pointers, so a returned reference survives later inserts; it ends with
    // clear() of the profile.
    std::shared_ptr<Source> &s = m_sources[connection];
    if (!s)
        s = std::make_shared<Source>();
    return *s;
}

QStringList ColumnCache::columns(const QString &connection, const QString &table)
{
    if (connection.isEmpty() || table.isEmpty())
        return {};
    Source &s = source(connection);
    const QString key = table.toUpper();
    if (auto it = s.tables.constFind(key); it != s.tables.cend())
        return *it;
    if (!s.db || !s.db->connected()) {
        if (!s.retry.hasExpired())
            return {};
        try {
            const QString cs = connectionString ? connectionString(connection) : QString();
            // Thrown to reach the handler below, so a profile without a connection string gets the
            // same pause as a failed open.
            if (cs.isEmpty())
                throw std::runtime_error("no connection string");
            auto c = std::make_unique<db::Connection>();
            c->open(cs);
            s.db = std::move(c);
        } catch (const std::exception &) {
            s.db.reset();
            s.retry.setRemainingTime(kRetryAfterMs);
            return {};
        }
    }
    QStringList names;
    try {
        names = lookupColumns(*s.db, table);
    } catch (const std::exception &) {
        // A lost connection: open again at the next table.
        s.db.reset();
        return {};
    }
    // Stored even when empty, so an unknown table costs one round of queries only.
    s.tables.insert(key, names);
    return names;
}

bool ColumnCache::isCached(const QString &connection, const QString &table) const
{
    const auto it = m_sources.constFind(connection);
    return it != m_sources.cend() && (*it)->tables.contains(table.toUpper());
}

void ColumnCache::clear(const QString &connection)
{
    m_sources.remove(connection);
}

void ColumnCache::clear()
{
    m_sources.clear();
}

} // namespace editor
