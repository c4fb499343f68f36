#pragma once
// Column names for completion after "alias.", per connection profile and table. Each table is
// asked once from the connection's column schema; the connection stays open for the next table.

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace db
{
class Connection;
}

namespace editor
{

class ColumnCache
{
public:
    ColumnCache();
    ~ColumnCache();
    ColumnCache(const ColumnCache &) = delete;
    ColumnCache &operator=(const ColumnCache &) = delete;

    // The columns of `table` (as written in the statement) on the profile `connection`. A table
    // the database does not know gives none and is not asked again; a connection that fails to
    // open is tried again only after a pause, so typing never waits on it twice in a row.
    QStringList columns(const QString &connection, const QString &table);
    bool isCached(const QString &connection, const QString &table) const;
    // The columns when they are known already; nothing otherwise.
    std::optional<QStringList> cached(const QString &connection, const QString &table) const;
    // Looks the columns up on a thread of its own, through a connection of that thread, so the
    // caller never waits on the database. `done` runs on the calling thread once they are cached
    // (not after clear() or when the cache is gone). A lookup under way is not started twice;
    // after a connection that failed, none starts until the pause is over.
    void lookUp(const QString &connection, const QString &table, std::function<void()> done);
    // Forgets a profile's columns and closes its connection (after a reconnect or a disconnect).
    void clear(const QString &connection);
    void clear();

    // The profile's connection string; the profile store's by default.
    std::function<QString(const QString &profile)> connectionString;

    static constexpr int kRetryAfterMs = 30000;

private:
    struct Source {
        std::unique_ptr<db::Connection> db;
        QHash<QString, QStringList> tables; // key: the table's name in capitals
        QSet<QString> pending;              // keys being looked up on a worker
        QDeadlineTimer retry{0};
    };
    // Where a worker hands its answer back; gone with the cache.
    struct Link;
    Source &source(const QString &connection);

    QHash<QString, std::shared_ptr<Source>> m_sources;
    std::unique_ptr<QObject> m_home;
    std::shared_ptr<Link> m_link;
};

} // namespace editor
