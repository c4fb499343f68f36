#pragma once
// SQL automation: a query whose first column gives one script line per row, and the template
// files of such queries in the data folder's "Templates" folder.

#include "db/sql_names.h"

#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

namespace forms {

// The query the window starts with for a database of that kind.
QString automationInitialText(db::Dialect dialect);

// The data folder's "Templates/" folder.
QString templatesFolder();
// Makes the folder with a few sample templates when it is not there yet; an existing folder is
// left as the user keeps it. Returns false when it could not be made.
bool ensureTemplates();
// The "*.txt" files of the folder, names only.
QStringList templateFiles();
// A template's text; throws db::Error when it cannot be read.
QString readTemplate(const QString &name);

// Runs the query (its final ";" removed) and appends the first column of each row to `lines`
// (an empty line for NULL); lines produced before an error stay. Throws db::Error.
void generateLines(db::Connection &c, const QString &query, QStringList &lines);

} // namespace forms
