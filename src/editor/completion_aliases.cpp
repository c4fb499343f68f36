/*
 * Finds the table meant by a name typed before a full stop. qualifiedPrefixAt() splits the text
 * before the caret into qualifier and partial name by walking backwards; resolveQualifier() then
 * takes the statement around the caret, lists its tables with tableReferences() and compares names
 * without quotes or case. The list comes from a scan over lexer tokens that reacts to a few
 * keywords, not from a full parse, so incomplete statements still give what can be read.
 */
#include "editor/completion_aliases.h"

#include "editor/sql_parser.h"

#include <QSet>
#include <algorithm>
#include <vector>

namespace editor
{

namespace
{

// The text is a view, so the statement it was cut from must outlive the tokens.
struct Tok {
    TokenKind kind;
    QStringView text;
};

bool isWord(const Tok &t, const char *upper)
{
    return t.kind == TokenKind::Word && t.text.compare(QLatin1String(upper), Qt::CaseInsensitive) == 0;
}

bool isSymbol(const Tok &t, char c)
{
    return t.kind == TokenKind::Symbol && t.text.size() == 1 && t.text[0] == c;
}

// Words that may follow a table but are never its alias.
bool endsReference(const Tok &t)
{
    static const QSet<QString> words = {
        "WHERE",  "ON",        "USING",       "JOIN",  "INNER",         "LEFT",    "RIGHT",     "FULL",
        "OUTER",  "CROSS",     "NATURAL",     "GROUP", "ORDER",         "HAVING",  "LIMIT",     "OFFSET",
        "UNION",  "INTERSECT", "EXCEPT",      "MINUS", "SET",           "VALUES",  "SELECT",    "WINDOW",
        "FETCH",  "FOR",       "CONNECT",     "START", "PARTITION",     "SAMPLE",  "RETURNING", "DEFAULT",
        "WITH",   "LATERAL",   "INTO",        "AS",    "STRAIGHT_JOIN", "APPLY",   "PIVOT",     "UNPIVOT",
        "MODEL",  "QUALIFY",   "TABLESAMPLE", "WHEN",  "THEN",          "INDEXED", "NOT",       "VERSIONS",
        "AND",    "OR",        "END",         "LOCK",  "NOWAIT",        "DO",      "ELSE",      "FROM",
        "UPDATE", "DELETE",    "INSERT",      "MERGE", "BEGIN",         "IS",      "IN",        "LOOP",
    };
    return t.kind != TokenKind::Word || words.contains(t.text.toString().toUpper());
}

bool isName(const Tok &t)
{
    return t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName;
}

// Expects toks[i] to be the opening parenthesis and returns the index after its partner. An
// unclosed group, common while typing, runs to the end of the tokens.
qsizetype skipGroup(const std::vector<Tok> &toks, qsizetype i)
{
    int depth = 0;
    for (; i < qsizetype(toks.size()); ++i) {
        if (isSymbol(toks[i], '('))
            ++depth;
        else if (isSymbol(toks[i], ')') && --depth == 0)
            return i + 1;
    }
    return i;
}

using Found = std::vector<std::pair<qsizetype, TableReference>>; // token index, reference

// One table reference from toks[i]; appends it and returns the index after it.
qsizetype parseReference(const std::vector<Tok> &toks, qsizetype i, bool calls, Found &out)
{
    const qsizetype n = toks.size();
    while (i < n && (isWord(toks[i], "ONLY") || isWord(toks[i], "LATERAL")))
        ++i;
    // The position of the reference itself, kept as the key by which tableReferences() restores
    // text order.
    const qsizetype start = i;
    QString table;
    bool known = false;
    if (i < n && isSymbol(toks[i], '(')) {
        // Nothing is recorded for the subquery, but its alias is still read below so that a comma
        // after it is found and the FROM list goes on.
        i = skipGroup(toks, i); // a subquery: its columns are not known here
    } else if (i < n && isName(toks[i]) && !(toks[i].kind == TokenKind::Word && endsReference(toks[i]))) {
        table = toks[i].text.toString();
        ++i;
        while (i + 1 < n && isSymbol(toks[i], '.') && isName(toks[i + 1])) {
            table += u'.' + toks[i + 1].text.toString();
            i += 2;
        }
        known = true;
        // After INTO a parenthesis opens a column list, as in "INSERT INTO emp (id)", so callers
        // pass `calls` as false there and emp stays a known table.
        if (calls && i < n && isSymbol(toks[i], '(')) { // a table function
            i = skipGroup(toks, i);
            known = false;
        }
    } else {
        return i;
    }
    QString alias;
    // After AS any name is taken, even a word that would end the reference. Without AS a plain
    // word must not be in that list, or "FROM emp WHERE" would make WHERE an alias; a quoted name
    // is exempt.
    if (i + 1 < n && isWord(toks[i], "AS") && isName(toks[i + 1])) {
        alias = toks[i + 1].text.toString();
        i += 2;
    } else if (i < n && isName(toks[i]) &&
               (toks[i].kind == TokenKind::QuotedName || !endsReference(toks[i]))) {
        alias = toks[i].text.toString();
        ++i;
    }
    if (known)
        out.push_back({start, {table, alias}});
    return i;
}

// Brings both sides of a comparison to one form, part by part: scott."Emp" becomes SCOTT.EMP.
QString normalName(QStringView name)
{
    QStringList parts;
    for (QStringView part : name.split(u'.'))
        parts << unquotedName(part.trimmed()).toUpper();
    return parts.join(u'.');
}

bool insideLiteral(const QString &text, qsizetype at, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    while (lexer.next(t)) {
        // Tokens come in text order, so one that starts beyond the position means it lies in a gap
        // between tokens.
        if (t.start > at)
            return false;
        if (at < t.end)
            return t.kind == TokenKind::String || t.kind == TokenKind::Comment;
    }
    return false;
}

} // namespace

QString unquotedName(QStringView name)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (name.size() >= 2) {
        const QChar first = name.front(), last = name.back();
        if ((first == u'"' && last == u'"') || (first == u'`' && last == u'`') ||
            (first == u'[' && last == u']'))
            return name.sliced(1, name.size() - 2).toString();
    }
    return name.toString();
}

QList<TableReference> tableReferences(QStringView statement, Dialect dialect)
{
    std::vector<Tok> toks;
    SqlLexer lexer(statement, dialect);
    Token t;
    // Without comments the parser can look at the next token directly, even where a comment stands
    // between a table and its alias.
    while (lexer.next(t))
        if (t.kind != TokenKind::Comment)
            toks.push_back({t.kind, lexer.text(t)});

    Found found;
    for (qsizetype i = 0; i < qsizetype(toks.size()); ++i) {
        const Tok &k = toks[i];
        if (isWord(k, "FROM")) {
            // The index reached here does not move the outer loop, which must still visit the
            // tokens of skipped subqueries. For "FROM (SELECT * FROM dept) d, emp e" this finds
            // emp first, at token 9, and the loop meets dept later, at token 5; the sort below
            // puts dept first.
            qsizetype j = parseReference(toks, i + 1, true, found);
            while (j < qsizetype(toks.size()) && isSymbol(toks[j], ','))
                j = parseReference(toks, j + 1, true, found);
        } else if (isWord(k, "JOIN") || isWord(k, "USING")) {
            parseReference(toks, i + 1, true, found);
        } else if (isWord(k, "UPDATE") || isWord(k, "INTO")) {
            parseReference(toks, i + 1, false, found);
        }
    }
    // A FROM list continues after its subqueries, whose own tables stand earlier in the text.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TableReference> out;
    out.reserve(qsizetype(found.size()));
    for (auto &f : found)
        out.append(std::move(f.second));
    return out;
}

std::optional<QualifiedPrefix> qualifiedPrefixAt(QStringView text, qsizetype position)
{
    if (position <= 0 || position > text.size())
        return std::nullopt;
    qsizetype p = position;
    while (p > 0 && SqlLexer::isWordChar(text[p - 1]))
        --p;
    const QString partial = text.sliced(p, position - p).toString();
    if (p == 0 || text[p - 1] != u'.')
        return std::nullopt;
    const qsizetype dot = p - 1;
    qsizetype start = dot;
    // Each round takes one name to the left and goes on only across another full stop. For
    // "scott.emp.na" with the caret at the end, dot is 9, start moves to 6, then to 5 over the
    // full stop, then to 0, giving "scott.emp" and "na".
    for (;;) {
        qsizetype q = start;
        if (q > 0 && (text[q - 1] == u'"' || text[q - 1] == u'`' || text[q - 1] == u']')) {
            const QChar close = text[q - 1];
            const QChar open = close == u']' ? u'[' : close;
            qsizetype o = q - 2;
            while (o >= 0 && text[o] != open)
                --o;
            // q - o counts both quotes, so less than 3 means an empty name such as "".
            if (o < 0 || q - o < 3)
                break;
            q = o;
        } else {
            while (q > 0 && SqlLexer::isWordChar(text[q - 1]))
                --q;
            if (q == start || !SqlLexer::isWordStart(text[q]))
                break;
        }
        start = q;
        if (start > 0 && text[start - 1] == u'.')
            --start;
        else
            break;
    }
    // The walk may have stepped over a full stop and found no name before it, as in ").emp.na";
    // that full stop is not part of the qualifier.
    if (start < dot && text[start] == u'.')
        ++start;
    if (start >= dot)
        return std::nullopt;
    return QualifiedPrefix{text.sliced(start, dot - start).toString(), partial};
}

std::optional<QString> resolveQualifier(const QString &script, qsizetype position, const QString &qualifier,
                                        const QString &delimiter, Dialect dialect)
{
    const std::optional<Statement> st = statementAt(script, position, delimiter, dialect);
    if (!st || qualifier.isEmpty())
        return std::nullopt;
    // The character just before the caret, counted from the statement's start, because the lexer
    // sees only the statement's text.
    const qsizetype at = position - 1 - st->start;
    if (at >= 0 && at < st->text.size() && insideLiteral(st->text, at, dialect))
        return std::nullopt;
    const QList<TableReference> refs = tableReferences(st->text, dialect);
    const QString wanted = normalName(qualifier);
    // An alias is a single name, so a qualifier with an owner skips this pass. Aliases go first:
    // in "FROM emp dept, dept d" the qualifier dept means emp.
    if (!wanted.contains(u'.'))
        for (const TableReference &r : refs)
            if (!r.alias.isEmpty() && normalName(r.alias) == wanted)
                return r.table;
    for (const TableReference &r : refs) {
        const QString table = normalName(r.table);
        // The full stop in the suffix makes EMP match SCOTT.EMP but not TEMP. With several matches
        // the first in the text wins.
        if (table == wanted || table.endsWith(u'.' + wanted))
            return r.table;
    }
    return std::nullopt;
}

} // namespace editor
