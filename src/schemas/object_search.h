#pragma once
// "Search for object": names of a connection's objects that contain a text (case-sensitive).

#include <QList>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace schemas {

struct FoundObject {
    QString name;
    QString type; // "Table", "Function", or the tree schema's kind ("View", "Trigger" …)
    bool operator==(const FoundObject &) const = default;
};

// A category query of the profile's tree schema, its placeholders expanded.
struct SearchCategory {
    QString type, sql, nameColumn, ownerColumn;
};

// The labels a catalogue query lists: its name column, prefixed "owner." when an owner column is
// given. Empty when the name column is missing; throws db::Error when the query fails.
QStringList objectLabels(db::Connection &connection, const QString &sql, const QString &nameColumn,
                         const QString &ownerColumn = {});

// The provider's tables (system tables included) as "Table", its procedures as "Function", then
// every category query's objects. A category that fails is skipped; the table list must answer.
QList<FoundObject> findObjects(db::Connection &connection, const QString &text,
                               const QList<SearchCategory> &categories = {});

} // namespace schemas
