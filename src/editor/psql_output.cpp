#include "editor/psql_output.h"

namespace editor {

namespace {

// What a line takes on screen, in characters (not UTF-16 units).
qsizetype widthOf(const QString &s)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s[i].isLowSurrogate())
            ++n;
    return n;
}

QString spaces(qsizetype n)
{
    return QString(qMax<qsizetype>(n, 0), u' ');
}

QStringList linesOf(const QString &value)
{
    return value.split(u'\n');
}

QString footer(qsizetype n)
{
    return n == 1 ? QStringLiteral("(1 row)\n") : QStringLiteral("(%1 rows)\n").arg(n);
}

} // namespace

bool psqlRightAligned(unsigned oid)
{
    switch (oid) {
    case 20:   // int8
    case 21:   // int2
    case 23:   // int4
    case 26:   // oid
    case 28:   // xid
    case 29:   // cid
    case 700:  // float4
    case 701:  // float8
    case 790:  // money
    case 1700: // numeric
    case 5069: // xid8
        return true;
    default:
        return false;
    }
}

QByteArray psqlAligned(const PlainRows &in)
{
    const qsizetype cols = in.columns.size();
    QList<qsizetype> width(cols);
    for (qsizetype c = 0; c < cols; ++c)
        width[c] = widthOf(in.columns[c]);
    QList<QList<QStringList>> cells;
    cells.reserve(in.rows.size());
    for (const QStringList &row : in.rows) {
        QList<QStringList> lines;
        for (qsizetype c = 0; c < cols; ++c) {
            lines << linesOf(row.value(c));
            for (const QString &l : lines.last())
                width[c] = qMax(width[c], widthOf(l));
        }
        cells << lines;
    }
    QString out;
    for (qsizetype c = 0; c < cols; ++c) {
        const qsizetype pad = width[c] - widthOf(in.columns[c]);
        out += (c ? QStringLiteral("| ") : QStringLiteral(" ")) + spaces(pad / 2) + in.columns[c]
               + spaces(pad - pad / 2) + u' ';
    }
    out += u'\n';
    for (qsizetype c = 0; c < cols; ++c)
        out += (c ? QStringLiteral("+") : QString()) + QString(width[c] + 2, u'-');
    out += u'\n';
    for (const QList<QStringList> &row : std::as_const(cells)) {
        qsizetype height = 1;
        for (const QStringList &l : row)
            height = qMax(height, l.size());
        for (qsizetype k = 0; k < height; ++k) {
            for (qsizetype c = 0; c < cols; ++c) {
                const QString text = row[c].value(k);
                const bool more = k + 1 < row[c].size();
                const bool last = c + 1 == cols;
                const qsizetype pad = width[c] - widthOf(text);
                out += c ? QStringLiteral("| ") : QStringLiteral(" ");
                if (in.rightAligned.value(c))
                    out += spaces(pad) + text;
                else
                    out += text + (last && !more ? QString() : spaces(pad));
                if (more)
                    out += u'+';
                else if (!last)
                    out += u' ';
            }
            out += u'\n';
        }
    }
    out += footer(in.rows.size()) + u'\n';
    return out.toUtf8();
}

QByteArray psqlExpanded(const PlainRows &in)
{
    if (in.rows.isEmpty())
        return QByteArrayLiteral("(0 rows)\n\n");
    qsizetype nameWidth = 0, valueWidth = 0;
    for (const QString &c : in.columns)
        nameWidth = qMax(nameWidth, widthOf(c));
    for (const QStringList &row : in.rows)
        for (const QString &v : row)
            for (const QString &l : linesOf(v))
                valueWidth = qMax(valueWidth, widthOf(l));
    QString out;
    for (qsizetype r = 0; r < in.rows.size(); ++r) {
        QString head = QStringLiteral("-[ RECORD %1 ]").arg(r + 1);
        if (head.size() < nameWidth + 1) {
            head += QString(nameWidth + 1 - head.size(), u'-') + u'+' + QString(valueWidth + 1, u'-');
        } else if (head.size() < nameWidth + 3 + valueWidth) {
            head += QString(nameWidth + 3 + valueWidth - head.size(), u'-');
        }
        out += head + u'\n';
        for (qsizetype c = 0; c < in.columns.size(); ++c) {
            const QStringList lines = linesOf(in.rows[r].value(c));
            for (qsizetype k = 0; k < lines.size(); ++k) {
                const QString name = k ? QString() : in.columns[c];
                out += name + spaces(nameWidth - widthOf(name)) + QStringLiteral(" | ") + lines[k];
                if (k + 1 < lines.size())
                    out += spaces(valueWidth - widthOf(lines[k])) + u'+';
                out += u'\n';
            }
        }
    }
    out += u'\n';
    return out.toUtf8();
}

} // namespace editor
