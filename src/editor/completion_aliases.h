#pragma once
// Which table a name before a full stop stands for: the tables and aliases of the FROM, JOIN,
// UPDATE and INTO clauses of the statement around the caret.

#include "editor/sql_lexer.h"

#include <QList>
#include <QString>
#include <optional>

namespace editor
{

struct TableReference {
    QString table; // as written, owner included: scott.emp, "My Table"
    QString alias; // empty when none
    bool operator==(const TableReference &) const = default;
};

// Every table reference of a statement, subqueries included, in text order.
QList<TableReference> tableReferences(QStringView statement, Dialect dialect = Dialect::Generic);

// The text just before `position` read as qualifier "." partial: `e.na` gives "e" and "na",
// `scott.emp.` gives "scott.emp" and "". Nothing when no name stands before the full stop.
struct QualifiedPrefix {
    QString qualifier;
    QString partial;
};
std::optional<QualifiedPrefix> qualifiedPrefixAt(QStringView text, qsizetype position);

// The table `qualifier` names in the statement holding `position`: an alias, else a table
// written with that name (with or without its owner). Nothing inside a literal or comment.
std::optional<QString> resolveQualifier(const QString &script, qsizetype position, const QString &qualifier,
                                        const QString &delimiter = QStringLiteral(";"),
                                        Dialect dialect = Dialect::Generic);

// A name without its quotes, for comparing.
QString unquotedName(QStringView name);

} // namespace editor
