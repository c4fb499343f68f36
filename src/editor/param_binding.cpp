/*
 * Finds the ":name" marks of a statement by walking its lexer tokens, then rebuilds the text with
 * the driver's placeholders and collects the values in the order they bind. The scan yields marks
 * in rising offset order, and the rebuild relies on that to copy the text between them in one
 * pass. Every replacement leaves a shift record, which the offset mapping reads in the same order
 * to lead a position in the rewritten text back to the source.
 */
#include "editor/param_binding.h"

#include "editor/sql_parser.h"

namespace editor {

QList<ParamMark> scanParamMarks(QStringView sql, Dialect dialect)
{
    QList<ParamMark> marks;
    SqlLexer lexer(sql, dialect);
    Token t;
    // A ":" symbol token waiting for a word that touches it.
    qsizetype colon = -1;
    while (lexer.next(t)) {
        // The word has to touch the colon: in ": id" it starts two past it, so neither becomes a
        // mark.
        if (colon >= 0 && t.kind == TokenKind::Word && t.start == colon + 1) {
            const QStringView word = lexer.text(t);
            if (SqlLexer::isWordStart(word.front()))
                marks.append({colon, t.end, word.toString()});
            colon = -1;
            continue;
        }
        colon = -1;
        if (t.kind != TokenKind::Symbol || sql[t.start] != u':')
            continue;
        // "x::int" and "v := 1" are operators, not placeholders.
        const QChar before = t.start > 0 ? sql[t.start - 1] : QChar();
        const QChar after = t.end < sql.size() ? sql[t.end] : QChar();
        if (before == u':' || after == u':' || after == u'=')
            continue;
        colon = t.start;
    }
    return marks;
}

// For "a=:id and b" bound as "a=? and b" the shift is {2, 3, 2, 5}: offset 4 lies past it and
// gives 4 + (5 - 3) = 6. An offset inside a placeholder gives the colon of its name.
qsizetype ParamBinding::originalOffset(qsizetype pos) const
{
    qsizetype delta = 0;
    for (const Shift &s : shifts) {
        if (pos < s.from)
            break;
        if (pos < s.to)
            return s.origFrom;
        delta = s.origTo - s.to;
    }
    return pos + delta;
}

ParamBinding bindParams(const QString &sql, const db::ParamSet &params, Dialect dialect,
                        db::PlaceholderStyle style)
{
    ParamBinding b;
    const QList<ParamMark> marks = params.isEmpty() && style != db::PlaceholderStyle::Numbered
                                       ? QList<ParamMark>()
                                       : scanParamMarks(sql, dialect);
    if (marks.isEmpty()) {
        b.sql = sql;
        return b;
    }
    QList<qsizetype> numbers; // parameter index -> its placeholder number, 0 when not used yet
    numbers.resize(params.size(), 0);
    qsizetype copied = 0;
    for (const ParamMark &m : marks) {
        const qsizetype i = params.indexOf(m.name);
        if (i < 0) {
            if (!b.unlisted.contains(m.name, Qt::CaseInsensitive))
                b.unlisted << m.name;
            // `copied` stays where it is, so the name goes out unchanged with the next stretch of
            // text.
            continue;
        }
        QString placeholder;
        switch (style) {
        case db::PlaceholderStyle::Positional:
            b.values << params.at(i).value;
            placeholder = QStringLiteral("?");
            break;
        case db::PlaceholderStyle::Named:
            if (!numbers[i]) {
                b.values << params.at(i).value;
                b.names << params.at(i).name;
                numbers[i] = b.values.size();
            }
            // Spelled as the parameter set has it, not as the statement does, so it agrees with
            // `names`.
            placeholder = u':' + params.at(i).name;
            break;
        case db::PlaceholderStyle::Numbered:
        case db::PlaceholderStyle::Dollar:
            // With the Dollar style ":a, :b, :a" becomes "$1, $2, $1" and binds two values.
            if (!numbers[i]) {
                b.values << params.at(i).value;
                numbers[i] = b.values.size();
            }
            placeholder = (style == db::PlaceholderStyle::Dollar ? u'$' : u'?') + QString::number(numbers[i]);
            break;
        }
        b.sql += QStringView(sql).sliced(copied, m.start - copied);
        const qsizetype from = b.sql.size();
        b.sql += placeholder;
        b.shifts.append({from, b.sql.size(), m.start, m.end});
        copied = m.end;
    }
    b.sql += QStringView(sql).sliced(copied);
    return b;
}

bool kindBindsParams(const QString &kind)
{
    return kind == QLatin1String(kind::Select) || kind == QLatin1String(kind::Insert)
           || kind == QLatin1String(kind::Update) || kind == QLatin1String(kind::Delete)
           || kind == QLatin1String(kind::Merge);
}

} // namespace editor
