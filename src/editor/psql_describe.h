#pragma once
// psql's \d family (\d, \d NAME, \dt, \dv, \dm, \di, \ds, \dE, \df, \dn, \du, \l) answered from
// PostgreSQL's own catalogue, with psql's titles, column captions and pattern rules. The pattern
// reaches the server only inside quoted literals.

#include "db/connection.h"

#include <QList>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace editor {

// One table as psql would print it.
struct DescribedTable {
    QString sql;   // the catalogue query whose rows these are (a result opened again runs it)
    QString title; // "List of relations", "Table \"public.t\"" ...
    QStringList columns;
    QList<unsigned> types; // type oids, for the alignment of numbers
    QList<QVariantList> rows;
    // \d NAME's indexes, constraints and the like: printed in place of "(n rows)", also when empty.
    std::optional<QStringList> footers;
    // psql lays a relation's columns out as a table even with \x on.
    bool expandable = true;
};

struct Described {
    QList<DescribedTable> tables;
    // psql's words when nothing matched and it shows no table ("Did not find any relations.").
    QString notFound;
};

// A command of the family this answers: "\d", "\dt+", "\dtvS", "\df", "\dn+", "\du", "\l+" ...
bool isDescribeCommand(const QString &command);

// Runs the catalogue queries of `command` with its optional pattern. `quiet` (psql's QUIET) shows an
// empty table where psql would otherwise say that nothing was found. Throws db::Error, or
// db::pg::ServerError with the server's words.
Described describe(db::Connection &connection, const QString &command, const std::optional<QString> &pattern,
                   bool quiet = false);

// A PostgreSQL string literal of any text, whatever standard_conforming_strings says.
QString pgLiteral(const QString &text);

} // namespace editor
