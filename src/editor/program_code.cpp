/*
 * Writes SQL text as a literal in one of three forms. PHP's is escaped in one go; the Delphi and C
 * forms are built line by line, each line cut into pieces that are quoted one by one and joined
 * again. The newline escape goes on every line but the last, so the pieces add up to the source
 * with its breaks.
 */
#include "editor/program_code.h"

#include <QStringList>

namespace editor {

namespace {

// The source's lines: a break is CR LF, LF or CR.
QStringList sourceLines(const QString &sql)
{
    QStringList lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] != u'\n' && sql[i] != u'\r')
            continue;
        lines << sql.mid(from, i - from);
        // CR LF is one break; without the step over LF an empty line would appear between the two.
        if (sql[i] == u'\r' && i + 1 < sql.size() && sql[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    // The text after the last break is a line too, even when empty: "a" with a line feed gives "a"
    // and "".
    lines << sql.mid(from);
    return lines;
}

// Pieces of at most `n` characters, never cutting a surrogate pair.
QStringList chunks(const QString &line, qsizetype n)
{
    QStringList out;
    qsizetype i = 0;
    while (i < line.size()) {
        qsizetype len = std::min(n, line.size() - i);
        // A cut between the halves of a surrogate pair moves back by one. `n` must be at least 2,
        // or the length could fall to 0 and the loop would not advance.
        if (i + len < line.size() && line[i + len - 1].isHighSurrogate())
            --len;
        out << line.mid(i, len);
        i += len;
    }
    // An empty line still gives one piece, so the caller has a literal to quote and to put the
    // newline in.
    if (out.isEmpty())
        out << QString();
    return out;
}

// Delphi: '...' with ' doubled, control characters as #nn outside the quotes.
QString delphiLiteral(const QString &s)
{
    // `open` tells whether a quote is pending: a, tab, b comes out as 'a'#9'b'.
    QString out;
    bool open = false;
    for (QChar c : s) {
        if (c.unicode() < 32 || c.unicode() == 127) {
            if (open)
                out += u'\'';
            open = false;
            out += u'#' + QString::number(c.unicode());
            continue;
        }
        if (!open)
            out += u'\'';
        open = true;
        out += c;
        if (c == u'\'')
            out += c;
    }
    if (open)
        out += u'\'';
    if (out.isEmpty())
        out = "''";
    return out;
}

QString cLiteral(const QString &s)
{
    QString out = "\"";
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        switch (c.unicode()) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '?':
            // "??x" would be a trigraph for older compilers.
            out += (i + 1 < s.size() && s[i + 1] == u'?') ? "?\\" : "?";
            break;
        default:
            // The octal escape is always three digits long, so a digit that follows in the text is
            // not read as part of it.
            if (c.unicode() < 32 || c.unicode() == 127)
                out += QString("\\%1").arg(c.unicode(), 3, 8, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + "\"";
}

} // namespace

QString sqlToCode(const QString &sql, CodeLanguage language)
{
    if (language == CodeLanguage::Php) {
        QString s = sql;
        // Backslashes go first; the other way round, those added before the quotes would be
        // doubled.
        s.replace("\\", "\\\\").replace("'", "\\'");
        return "'" + s + "'";
    }
    if (sql.isEmpty())
        return {};
    const QStringList lines = sourceLines(sql);
    QStringList out;
    for (int i = 0; i < lines.size(); ++i) {
        const bool last = i == lines.size() - 1;
        if (language == CodeLanguage::Delphi) {
            // Delphi reads at most 255 characters in one literal.
            QStringList parts;
            for (const QString &c : chunks(lines[i], 250))
                parts << delphiLiteral(c);
            QString line = parts.join(" + ");
            if (!last)
                line += "#10 +";
            out << line;
        } else {
            QStringList parts;
            for (const QString &c : chunks(lines[i], 2000))
                parts << cLiteral(c);
            if (!last)
                parts.last().insert(parts.last().size() - 1, "\\n");
            out << parts.join(" ");
        }
    }
    return out.join("\r\n") + "\r\n";
}

} // namespace editor
