#pragma once
#include "db/sql_names.h"

#include <QString>

namespace schemas {

// The statement a double click on an object opens: the template of its kind (by object icon)
// with `name` in the first place; empty when the kind has none on that database. `name` is SQL
// text already (the tree passes the object's quoted name). Oracle and databases without forms
// of their own get the templates as first written; PostgreSQL and SQLite get their own forms.
QString objectTemplate(int objectIcon, const QString &name, db::Dialect dialect = db::Dialect::Generic);

} // namespace schemas
