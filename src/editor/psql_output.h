#pragma once
// Rows laid out as psql prints them to a file (\g file, \gx file): its aligned table and its
// expanded records, so a script's output files match the ones the client writes.

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace editor {

struct PlainRows {
    QStringList columns;
    QList<bool> rightAligned;  // per column: numbers stand to the right
    QList<QStringList> rows;   // a null is an empty text, as psql shows it
};

// psql's aligned format: centred header, "-+-" rule, "+" where a value goes on to the next line,
// "(n rows)" and an empty line.
QByteArray psqlAligned(const PlainRows &rows);
// psql's expanded format (\gx): one "-[ RECORD n ]" block per row.
QByteArray psqlExpanded(const PlainRows &rows);

// The types psql aligns to the right, by type oid.
bool psqlRightAligned(unsigned typeOid);

} // namespace editor
