#include "editor/completion_columns.h"

#include "connections/profile_store.h"
#include "db/connection.h"

namespace editor
{

namespace
{

// The name with its unquoted parts in one case: databases fold unquoted names their own way, and
// the catalogue lookup under them does not.
QString folded(const QString &name, bool upper)
{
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

} // namespace

ColumnCache::ColumnCache() : connectionString(&connections::ConnectionStringForProfile) {}

ColumnCache::~ColumnCache() = default;

ColumnCache::Source &ColumnCache::source(const QString &connection)
{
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
        for (const QString &name : {table, folded(table, false), folded(table, true)}) {
            names = s.db->columns(name);
            if (!names.isEmpty())
                break;
        }
    } catch (const std::exception &) {
        // A lost connection: open again at the next table.
        s.db.reset();
        return {};
    }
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
