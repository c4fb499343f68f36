/*
 * Cuts a script into consecutive pieces with ScriptSplitter, turns single pieces into comments or
 * captions, and joins the texts by plain concatenation, so the list order must be kept.
 */
#include "editor/sql_map.h"

#include "editor/sql_parser.h"

#include <QRegularExpression>

namespace editor {

QList<MapPiece> mapPieces(const QString &script, const QString &delimiter, Dialect dialect)
{
    QList<MapPiece> out;
    ScriptSplitter splitter(script, delimiter.isEmpty() ? QStringLiteral(";") : delimiter, dialect);
    Statement st;
    qsizetype prev = 0;
    while (splitter.next(st)) {
        // After COPY ... FROM STDIN, terminatorEnd lies past the data rows, which keeps them in
        // their statement's piece.
        const qsizetype end = std::max(st.terminatorEnd, st.end);
        MapPiece p;
        p.text = script.mid(prev, end - prev);
        p.bodyStart = st.start - prev;
        out.append(p);
        prev = end;
    }
    if (prev < script.size() && !out.isEmpty())
        out.last().text += QStringView(script).sliced(prev);
    return out;
}

QString joinPieces(const QList<MapPiece> &pieces)
{
    QString out;
    for (const MapPiece &p : pieces)
        out += p.text;
    return out;
}

MapPiece commentedPiece(const MapPiece &piece)
{
    if (piece.commented)
        return piece;
    MapPiece p = piece;
    const QString lead = piece.text.left(piece.bodyStart);
    QString body = piece.text.mid(piece.bodyStart);
    // Trailing blanks and line ends stay outside the comment.
    qsizetype keep = body.size();
    while (keep > 0 && body[keep - 1].isSpace())
        --keep;
    const QString tail = body.mid(keep);
    body.truncate(keep);
    if (body.contains(u"*/") || body.contains(u"/*")) {
        // "\r\n" is tried first so that it counts as one break: "a\r\nb" becomes "a\r\n-- b".
        body.replace(QRegularExpression("(\r\n|\n|\r)"), "\\1-- ");
        body = "-- " + body + "\n";
        // The added line end keeps the next piece out of the "--" comment; a tail that starts with
        // one makes it redundant.
        if (tail.startsWith(u'\n') || tail.startsWith(u'\r'))
            body.chop(1);
    } else
        body = "/* " + body + " */";
    p.text = lead + body + tail;
    p.commented = true;
    return p;
}

QString pieceCaption(const MapPiece &piece, int width)
{
    QString s = piece.text.mid(piece.bodyStart).simplified();
    // At width 200, longer text keeps 197 characters plus the dots.
    if (s.size() > width)
        s = s.left(width - 3) + "...";
    return s;
}

} // namespace editor
