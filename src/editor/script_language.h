#pragma once
// Which client's command language a script file is written in, told from its own lines, for a
// script read with no connection to say the dialect (the dry run, an editor without a connection).

#include "db/sql_names.h"

#include <QString>

namespace editor {

// SQL*Plus: a line holding only "/"; psql: a line starting with a backslash command or a
// COPY ... FROM stdin; mysql: DELIMITER; sqlite3: a ".command" line. Only when exactly one of them
// shows is its dialect the answer; otherwise (none, or several) Generic.
db::Dialect clientLanguageOf(const QString &script);

// "oracle", "postgresql", "sqlite", "mysql", "mssql", "generic" (any case); false for another word.
bool dialectFromWord(const QString &word, db::Dialect &dialect);

} // namespace editor
