#pragma once
// The SQL map's rows: a script cut into pieces that together are exactly the script, one per
// statement, so a row can be commented out or deleted and the rest written back unchanged.

#include "editor/sql_lexer.h"

#include <QList>
#include <QString>

namespace editor {

struct MapPiece {
    QString text;           // the piece as it stands in the script: white space, statement, terminator
    qsizetype bodyStart = 0; // where the statement starts within `text`
    bool commented = false;
};

// Every statement with the text before it and its terminator; comments and blanks after the last
// statement join the last piece. A script without statements gives no pieces.
QList<MapPiece> mapPieces(const QString &script, const QString &delimiter, Dialect dialect);
// The pieces joined: the script they were cut from, with the changes made to them.
QString joinPieces(const QList<MapPiece> &pieces);
// The statement put in a comment: "/* ... */", or "-- " on each line when it holds a comment mark.
MapPiece commentedPiece(const MapPiece &piece);
// One line of at most `width` characters for the list.
QString pieceCaption(const MapPiece &piece, int width = 200);

} // namespace editor
