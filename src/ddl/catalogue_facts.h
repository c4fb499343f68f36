#pragma once
// The few catalogue facts PostgreSQL's object statements need: a routine's argument list, a
// trigger's table, whether a view is materialized. One small query each.

#include "ddl/object_statements.h"

namespace db {
class Connection;
}

namespace ddl {

inline constexpr const char *triggerNotFoundText = "The trigger %1 was not found.";
inline constexpr const char *triggerOnSeveralTablesText =
    "The trigger %1 is on several tables: choose it in the object tree.";

// Reads the facts `command` needs for `object` on an open PostgreSQL connection. `id` is the
// object's oid as the tree knows it (may be empty: the object is then found by its parts, and a
// name without schema by the search path). A routine that cannot be told apart keeps no argument
// list; a trigger whose table cannot be told throws db::Error.
CatalogueFacts lookUpFacts(db::Connection &connection, Command command, const ObjectName &object,
                           const QString &id);

} // namespace ddl
