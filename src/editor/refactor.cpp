#include "editor/refactor.h"

#include "db/sql_names.h"
#include "editor/sql_parser.h"

#include <QHash>
#include <optional>
#include <vector>

namespace editor {

namespace {

struct Tok {
    Token t;
    int depth = 0; // parenthesis level; "(" and ")" carry the level outside them
};

bool isComment(const Tok &k) { return k.t.kind == TokenKind::Comment; }

// A comment that runs to its line's end ("--", "#"): what follows it must start a new line.
bool isLineComment(QStringView text, const Token &t)
{
    return t.kind == TokenKind::Comment && !text.sliced(t.start, t.end - t.start).startsWith(u"/*");
}

std::vector<Tok> lex(QStringView text, Dialect dialect)
{
    std::vector<Tok> out;
    SqlLexer lexer(text, dialect);
    Token t;
    int depth = 0;
    while (lexer.next(t)) {
        Tok k{t, depth};
        if (t.kind == TokenKind::Symbol && t.end - t.start == 1) {
            if (text[t.start] == u'(')
                ++depth;
            else if (text[t.start] == u')') {
                depth = std::max(0, depth - 1);
                k.depth = depth;
            }
        }
        out.push_back(k);
    }
    return out;
}

// One statement's tokens, with the keyword questions every clause rule asks.
struct Stmt {
    QStringView text;
    std::vector<Tok> toks;

    Stmt(QStringView s, Dialect d) : text(s), toks(lex(s, d)) {}

    QStringView str(int i) const { return text.sliced(toks[i].t.start, toks[i].t.end - toks[i].t.start); }
    int size() const { return int(toks.size()); }
    bool word(int i, const char *kw) const
    {
        return i >= 0 && i < size() && toks[i].t.kind == TokenKind::Word && toks[i].depth == 0 &&
               str(i).compare(QLatin1String(kw), Qt::CaseInsensitive) == 0;
    }
    bool symbol(int i, char c) const
    {
        return i >= 0 && i < size() && toks[i].t.kind == TokenKind::Symbol && toks[i].depth == 0 &&
               str(i) == QString(QChar(c));
    }
    // The next token that is not a comment, from i on; size() when none.
    int sig(int i) const
    {
        while (i < size() && isComment(toks[i]))
            ++i;
        return i;
    }
    int find(const char *kw, int from = 0) const
    {
        for (int i = from; i < size(); ++i)
            if (word(i, kw))
                return i;
        return -1;
    }
    int firstWord() const
    {
        int i = sig(0);
        while (i < size() && toks[i].t.kind == TokenKind::Symbol && str(i) == u"(")
            i = sig(i + 1);
        return i;
    }
    bool isSelect() const { return word(firstWord(), "SELECT") || word(firstWord(), "WITH"); }
    bool isInsert() const { return word(firstWord(), "INSERT"); }
    // The last non-comment token before `end` and after `after`; -1 when none.
    int lastSig(int after, int end) const
    {
        for (int i = end - 1; i > after; --i)
            if (!isComment(toks[i]))
                return i;
        return -1;
    }
    // Does the clause end at token i? `stops` are single words; pairs need their second word.
    bool stopsAt(int i, const QStringList &stops) const
    {
        if (symbol(i, ';') || toks[i].t.kind == TokenKind::Delimiter)
            return true;
        if (toks[i].t.kind != TokenKind::Word || toks[i].depth != 0)
            return false;
        const QString w = str(i).toString().toUpper();
        const int n = sig(i + 1);
        if (w == u"ORDER" || w == u"GROUP" || w == u"CONNECT")
            return stops.contains(w) && word(n, "BY");
        if (w == u"START")
            return stops.contains(w) && word(n, "WITH");
        if (w == u"FETCH")
            return stops.contains(w) && (word(n, "FIRST") || word(n, "NEXT"));
        if (w == u"FOR")
            return stops.contains(w) && (word(n, "UPDATE") || word(n, "SHARE") || word(n, "NO") ||
                                         word(n, "KEY") || word(n, "READ"));
        return stops.contains(w);
    }
    int clauseEnd(int from, const QStringList &stops) const
    {
        for (int i = from; i < size(); ++i)
            if (stopsAt(i, stops))
                return i;
        return size();
    }
    // The (qualified) name that starts at token i: its first and last token, or nothing.
    std::optional<std::pair<int, int>> nameAt(int i) const
    {
        i = sig(i);
        auto part = [&](int k) {
            return k < size() && (toks[k].t.kind == TokenKind::Word || toks[k].t.kind == TokenKind::QuotedName);
        };
        if (!part(i))
            return std::nullopt;
        int last = i;
        while (last + 2 < size() && toks[last + 1].t.kind == TokenKind::Symbol && str(last + 1) == u"." &&
               toks[last + 1].t.start == toks[last].t.end && part(last + 2))
            last += 2;
        return std::make_pair(i, last);
    }
    // Where a deletion of tokens [first, last] starts: with the white space before it, unless a
    // comment stands there (its line end must stay).
    qsizetype cutStart(int first) const
    {
        if (first == 0 || isComment(toks[first - 1]))
            return toks[first].t.start;
        return toks[first - 1].t.end;
    }
};

const QStringList kOrderStops = {"LIMIT", "OFFSET", "FETCH", "FOR", "UNION", "INTERSECT", "EXCEPT", "MINUS"};
const QStringList kWhereStops = {"GROUP",  "HAVING", "WINDOW", "ORDER",  "UNION", "INTERSECT",  "EXCEPT",
                                 "MINUS",  "LIMIT",  "OFFSET", "FETCH",  "FOR",   "RETURNING", "START",
                                 "CONNECT"};
const QStringList kTailStops = {"LIMIT", "OFFSET", "FETCH", "FOR"};

// Replaces [from, to) of the statement's text.
QString spliced(const Stmt &s, qsizetype from, qsizetype to, const QString &with)
{
    QString out = s.text.left(from).toString();
    out += with;
    out += s.text.mid(to);
    return out;
}

std::optional<QString> deleteOrder(const Stmt &s)
{
    int order = -1;
    for (int i = s.find("ORDER"); i >= 0; i = s.find("ORDER", i + 1))
        if (s.word(s.sig(i + 1), "BY")) {
            order = i;
            break;
        }
    if (order < 0)
        return std::nullopt;
    const int last = s.lastSig(order, s.clauseEnd(s.sig(order + 1) + 1, kOrderStops));
    return spliced(s, s.cutStart(order), s.toks[std::max(last, order)].t.end, {});
}

std::optional<QString> deleteWhere(const Stmt &s)
{
    const int where = s.find("WHERE");
    if (where < 0)
        return std::nullopt;
    const int last = s.lastSig(where, s.clauseEnd(where + 1, kWhereStops));
    return spliced(s, s.cutStart(where), s.toks[std::max(last, where)].t.end, {});
}

// FROM's position and the table name after it, for a SELECT.
struct SelectParts {
    int select = -1, from = -1;
    std::optional<std::pair<int, int>> table;
};

SelectParts selectParts(const Stmt &s)
{
    SelectParts p;
    p.select = s.find("SELECT");
    if (p.select < 0)
        return p;
    p.from = s.find("FROM", p.select + 1);
    if (p.from >= 0)
        p.table = s.nameAt(p.from + 1);
    return p;
}

QString nameText(const Stmt &s, std::pair<int, int> r)
{
    return s.text.sliced(s.toks[r.first].t.start, s.toks[r.second].t.end - s.toks[r.first].t.start).toString();
}

QString columnList(const QString &table, const RefactorContext &ctx)
{
    QStringList cols = ctx.columns ? ctx.columns(table) : QStringList();
    if (cols.isEmpty())
        throw RefactorError(kNoColumnsText);
    for (QString &c : cols)
        c = db::quoteIdentIfNeeded(c, ctx.dialect);
    return cols.join(", ");
}

std::optional<QString> replaceSelectList(const Stmt &s, const RefactorContext &ctx, bool all)
{
    const SelectParts p = selectParts(s);
    if (p.from < 0)
        return std::nullopt;
    int start = p.select;
    while (s.word(s.sig(start + 1), "DISTINCT") || s.word(s.sig(start + 1), "ALL"))
        start = s.sig(start + 1);
    QString list = " * ";
    if (!all) {
        if (!p.table)
            return std::nullopt;
        list = "  " + columnList(nameText(s, *p.table), ctx) + " ";
    }
    return spliced(s, s.toks[start].t.end, s.toks[p.from].t.start, list);
}

std::optional<QString> addOrder(const Stmt &s0, bool asc, Dialect dialect)
{
    std::optional<QString> cut = deleteOrder(s0);
    const QString text = cut ? *cut : s0.text.toString();
    const Stmt s(text, dialect);
    const SelectParts p = selectParts(s);
    if (!p.table)
        return std::nullopt;
    const int last = s.lastSig(p.table->second - 1, s.clauseEnd(p.table->second + 1, kTailStops));
    const qsizetype at = s.toks[std::max(last, p.table->second)].t.end;
    return spliced(s, at, at, asc ? " ORDER BY 1 ASC" : " ORDER BY 1 DESC");
}

std::optional<QString> replaceInsertList(const Stmt &s, const RefactorContext &ctx, bool fields)
{
    const int into = s.find("INTO");
    if (into < 0)
        return std::nullopt;
    const auto table = s.nameAt(into + 1);
    if (!table)
        return std::nullopt;
    int body = -1;
    for (int i = table->second + 1; i < s.size() && body < 0; ++i) {
        if (s.word(i, "VALUES") || s.word(i, "VALUE") || s.word(i, "SELECT") || s.word(i, "WITH") ||
            s.word(i, "DEFAULT"))
            body = i;
        else if (s.symbol(i, '(') && (s.word(s.sig(i + 1), "SELECT") || s.word(s.sig(i + 1), "WITH")))
            body = i;
    }
    if (body < 0)
        return std::nullopt;
    const QString list = fields ? " (" + columnList(nameText(s, *table), ctx) + ") " : QStringLiteral(" ");
    return spliced(s, s.toks[table->second].t.end, s.toks[body].t.start, list);
}

// Applies `rule` to every statement of the text; the text between statements stays.
template <typename Rule>
QString perStatement(const QString &text, const RefactorContext &ctx, Rule rule)
{
    ScriptSplitter splitter(text, ctx.delimiter.isEmpty() ? QStringLiteral(";") : ctx.delimiter, ctx.dialect);
    Statement st;
    QString out;
    qsizetype copied = 0;
    bool changed = false;
    while (splitter.next(st)) {
        if (st.client || st.block)
            continue;
        const editor::Statement &stmt = st;
        const QStringView piece = QStringView(text).sliced(stmt.start, stmt.end - stmt.start);
        const Stmt s(piece, ctx.dialect);
        std::optional<QString> r = rule(s);
        if (!r || *r == piece)
            continue;
        out += QStringView(text).sliced(copied, stmt.start - copied);
        out += *r;
        copied = stmt.end;
        changed = true;
    }
    if (!changed)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

} // namespace

void requireTerminated(const QString &text, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    while (lexer.next(t))
        if (!t.closed)
            throw RefactorError(kUnterminatedText);
}

QString removeComments(const QString &text, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    QString out;
    qsizetype copied = 0;
    while (lexer.next(t)) {
        if (t.kind != TokenKind::Comment || lexer.isExecutableComment(t))
            continue;
        out += QStringView(text).sliced(copied, t.start - copied);
        // Two words on either side of a block comment must not fuse.
        if (!isLineComment(text, t) && t.start > 0 && t.end < text.size() && !text[t.start - 1].isSpace() &&
            !text[t.end].isSpace())
            out += u' ';
        copied = t.end;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).sliced(copied);
    return out;
}

QString formatSql(const QString &text, Dialect dialect, const QString &lineEnd)
{
    static const QStringList breaks = {"WHERE", "ORDER", "UNION", "GROUP", "HAVING", "SET", "GO"};
    SqlLexer lexer(text, dialect);
    Token t, prev;
    bool first = true;
    QString out;
    out.reserve(text.size() + text.size() / 16);
    while (lexer.next(t)) {
        const QStringView word = lexer.text(t);
        if (!first) {
            const bool afterSemicolon =
                (prev.kind == TokenKind::Symbol && lexer.text(prev) == u";") || prev.kind == TokenKind::Delimiter;
            bool breakBefore = false;
            if (t.kind == TokenKind::Word && word.size() <= 6)
                for (const QString &b : breaks)
                    if (word.compare(b, Qt::CaseInsensitive) == 0)
                        breakBefore = true;
            if (isLineComment(text, prev) || afterSemicolon || breakBefore)
                out += lineEnd;
            else if (prev.end < t.start)
                out += u' ';
        }
        out += word;
        prev = t;
        first = false;
    }
    if (!first && isLineComment(text, prev))
        out += lineEnd;
    return out;
}

QString changeCase(const QString &text, LetterCase how, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (lexer.next(t)) {
        if (t.kind != TokenKind::Word)
            continue;
        out += QStringView(text).sliced(copied, t.start - copied);
        const QStringView w = lexer.text(t);
        switch (how) {
        case LetterCase::Upper:
            out += w.toString().toUpper();
            break;
        case LetterCase::Lower:
            out += w.toString().toLower();
            break;
        case LetterCase::FirstUpper:
            out += w.left(1).toString().toUpper() + w.mid(1).toString().toLower();
            break;
        }
        copied = t.end;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

QString removeCharacter(const QString &text, QChar c, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    auto copyWithout = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            if (text[i] != c)
                out += text[i];
    };
    while (lexer.next(t)) {
        copyWithout(copied, t.start);
        const QStringView s = lexer.text(t);
        if (t.kind == TokenKind::Comment)
            out += s;
        else if (t.kind == TokenKind::String || t.kind == TokenKind::QuotedName) {
            // Only the quotes around it may go: the text inside is never touched.
            if (s.size() >= 2 && t.closed && s.front() == c && s.back() == c)
                out += s.sliced(1, s.size() - 2);
            else
                out += s;
        } else
            copyWithout(t.start, t.end);
        copied = t.end;
    }
    copyWithout(copied, text.size());
    return out;
}

QString removeEmptyLines(const QString &text, Dialect dialect)
{
    // Spans of literals and comments that hold a line end: their blank lines are content.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    {
        SqlLexer lexer(text, dialect);
        Token t;
        while (lexer.next(t))
            if ((t.kind == TokenKind::String || t.kind == TokenKind::QuotedName || t.kind == TokenKind::Comment) &&
                (lexer.text(t).contains(u'\n') || lexer.text(t).contains(u'\r')))
                spans.emplace_back(t.start, t.end);
    }
    QString out;
    out.reserve(text.size());
    size_t span = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        qsizetype e = i;
        bool blank = true;
        while (e < n && text[e] != u'\n' && text[e] != u'\r') {
            if (text[e] != u' ')
                blank = false;
            ++e;
        }
        qsizetype next = e;
        if (next < n && text[next] == u'\r')
            ++next;
        if (next < n && text[next] == u'\n' && (next == e || text[e] == u'\r'))
            ++next;
        while (span < spans.size() && spans[span].second <= i)
            ++span;
        const bool inside = span < spans.size() && spans[span].first < i;
        if (!blank || inside)
            out += QStringView(text).sliced(i, next - i);
        i = next;
    }
    return out;
}

QString identifierAt(const QString &text, qsizetype caret, Dialect dialect)
{
    SqlLexer lexer(text, dialect);
    Token t;
    while (lexer.next(t)) {
        if (t.start > caret)
            break;
        if (caret <= t.end && (t.kind == TokenKind::Word || t.kind == TokenKind::QuotedName))
            return lexer.text(t).toString();
    }
    return {};
}

QString selectTableName(const QString &statement, Dialect dialect)
{
    const Stmt s(statement, dialect);
    const SelectParts p = selectParts(s);
    return p.table ? nameText(s, *p.table) : QString();
}

QString insertTableName(const QString &statement, Dialect dialect)
{
    const Stmt s(statement, dialect);
    const int into = s.find("INTO");
    const auto table = into < 0 ? std::nullopt : s.nameAt(into + 1);
    return table ? nameText(s, *table) : QString();
}

namespace {

QString rename(const QString &text, const RefactorContext &ctx)
{
    const QString from = identifierAt(text, ctx.caret, ctx.dialect);
    if (from.isEmpty())
        throw RefactorError("There is no name at the cursor.");
    const QString to = ctx.newName.trimmed();
    // The new name is one name, bare or quoted: never text that changes the statement.
    SqlLexer check(to, ctx.dialect);
    Token one, more;
    const bool single = check.next(one) && !check.next(more) && one.start == 0 && one.end == to.size() &&
                        (one.kind == TokenKind::Word || one.kind == TokenKind::QuotedName) && one.closed;
    if (!single)
        throw RefactorError(("Not a name: " + to).toStdString());
    const bool quoted = !SqlLexer::isWordStart(from.front()) && !SqlLexer::isWordChar(from.front());
    SqlLexer lexer(text, ctx.dialect);
    Token t;
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (lexer.next(t)) {
        const QStringView w = lexer.text(t);
        const bool same = quoted ? t.kind == TokenKind::QuotedName && w == from
                                 : t.kind == TokenKind::Word && w.compare(from, Qt::CaseInsensitive) == 0;
        if (!same)
            continue;
        out += QStringView(text).sliced(copied, t.start - copied);
        out += to;
        copied = t.end;
    }
    out += QStringView(text).sliced(copied);
    return out;
}

QString execToBlock(const QString &text, const RefactorContext &ctx)
{
    SqlLexer lexer(text, ctx.dialect);
    Token t;
    while (lexer.next(t) && t.kind == TokenKind::Comment) {
    }
    if (t.kind != TokenKind::Word ||
        (lexer.text(t).compare(u"EXEC", Qt::CaseInsensitive) != 0 &&
         lexer.text(t).compare(u"EXECUTE", Qt::CaseInsensitive) != 0))
        return text;
    return text.left(t.start) + "Begin" + ctx.lineEnd + text.mid(t.end) + ctx.lineEnd + "End;";
}

QString addSeparator(const QString &text, const RefactorContext &ctx)
{
    // After the last token that is not a comment: a ";" after "--" would be commented out.
    SqlLexer lexer(text, ctx.dialect);
    Token t;
    qsizetype at = -1;
    while (lexer.next(t))
        if (t.kind != TokenKind::Comment)
            at = t.end;
    if (at < 0)
        return text + ";";
    return text.left(at) + ";" + text.mid(at);
}

} // namespace

QString refactorText(const QString &text, Refactoring what, const RefactorContext &ctx)
{
    requireTerminated(text, ctx.dialect);
    switch (what) {
    case Refactoring::SelectFields:
    case Refactoring::SelectAll:
        return perStatement(text, ctx, [&](const Stmt &s) -> std::optional<QString> {
            if (!s.isSelect())
                return std::nullopt;
            return replaceSelectList(s, ctx, what == Refactoring::SelectAll);
        });
    case Refactoring::DeleteOrder:
        return perStatement(text, ctx, [](const Stmt &s) { return s.isSelect() ? deleteOrder(s) : std::nullopt; });
    case Refactoring::DeleteWhere:
        return perStatement(text, ctx, [](const Stmt &s) { return s.isSelect() ? deleteWhere(s) : std::nullopt; });
    case Refactoring::OrderAsc:
    case Refactoring::OrderDesc:
        return perStatement(text, ctx, [&](const Stmt &s) -> std::optional<QString> {
            if (!s.isSelect())
                return std::nullopt;
            return addOrder(s, what == Refactoring::OrderAsc, ctx.dialect);
        });
    case Refactoring::InsertToFields:
    case Refactoring::InsertToAll:
        return perStatement(text, ctx, [&](const Stmt &s) -> std::optional<QString> {
            if (!s.isInsert())
                return std::nullopt;
            return replaceInsertList(s, ctx, what == Refactoring::InsertToFields);
        });
    case Refactoring::Format:
        return formatSql(text, ctx.dialect, ctx.lineEnd);
    case Refactoring::Rename:
        return rename(text, ctx);
    case Refactoring::Duplicate:
        return text + ctx.lineEnd + text;
    case Refactoring::AddSeparator:
        return addSeparator(text, ctx);
    case Refactoring::ExecToBeginEnd:
        return execToBlock(text, ctx);
    case Refactoring::DeleteComments:
        return removeComments(text, ctx.dialect);
    }
    return text;
}

} // namespace editor
