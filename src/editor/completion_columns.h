#pragma once
// Column names for completion after "alias.", per connection profile and table. Each table is
// asked once from the connection's column schema; the connection stays open for the next table.

#include <QDeadlineTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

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
        QDeadlineTimer retry{0};
    };
    Source &source(const QString &connection);

    QHash<QString, std::shared_ptr<Source>> m_sources;
};

} // namespace editor
