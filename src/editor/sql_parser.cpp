#include "editor/sql_parser.h"

#include <QRegularExpression>
#include <QSet>
#include <initializer_list>

namespace editor {

namespace {

bool same(QStringView text, QLatin1StringView word)
{
    return text.compare(word, Qt::CaseInsensitive) == 0;
}

bool oneOf(QStringView text, std::initializer_list<QLatin1StringView> words)
{
    for (const auto w : words) {
        if (same(text, w))
            return true;
    }
    return false;
}

enum class DelimiterMode { Semicolon, Slash, Go, Custom };

QString normalDelimiter(const QString &delimiter)
{
    const QString d = delimiter.trimmed();
    return d.isEmpty() ? QStringLiteral(";") : d;
}

DelimiterMode modeOf(const QString &d)
{
    if (d == u";")
        return DelimiterMode::Semicolon;
    if (d == u"/")
        return DelimiterMode::Slash;
    if (same(d, QLatin1StringView("go")))
        return DelimiterMode::Go;
    return DelimiterMode::Custom;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Script splitting
//
// Where a block ends:
// - Oracle: triggers, procedures, functions, packages, type bodies, Java sources and anonymous
//   DECLARE/BEGIN blocks run to a line holding only "/", as in SQL*Plus.
// - SQLite: a trigger whose body opens with BEGIN ends at the ";" after its matching END.
// - PostgreSQL: bodies are dollar-quoted, so only BEGIN ATOMIC bodies need the END matching;
//   as in psql, a ";" inside parentheses (a rule's action list) does not cut.
// - Generic: bodies that open with BEGIN (SQLite and MySQL triggers and routines, BEGIN ATOMIC,
//   anonymous BEGIN blocks) end at their matching END; units whose nesting BEGIN/END cannot tell
//   (packages, type bodies, IS/AS routines, DECLARE sections) wait for the "/" line. A "/" line
//   after a block that has already ended finds an empty buffer and does nothing.

struct ScriptSplitter::State {
    enum class Head { Start, Create, CreateType, Begin, Declare, DeclareName, Done };
    enum class Body { Plain, Pending, SlashBlock, EndBlock };

    State(const QString &text, const QString &delimiter, Dialect dialect)
        : script(text), d(normalDelimiter(delimiter)), mode(modeOf(d)), dialect(dialect),
          lexer(script, dialect, mode == DelimiterMode::Custom ? d : QString())
    {
        slashLines = mode == DelimiterMode::Slash || (mode == DelimiterMode::Semicolon && plsql());
    }

    bool oracle() const { return dialect == Dialect::Oracle; }
    bool generic() const { return dialect == Dialect::Generic; }
    bool plsql() const { return oracle() || generic(); }
    QStringView text(const Token &t) const { return lexer.text(t); }
    bool word(const Token &t, QLatin1StringView w) const
    {
        return t.kind == TokenKind::Word && same(text(t), w);
    }
    bool wordIn(const Token &t, std::initializer_list<QLatin1StringView> ws) const
    {
        return t.kind == TokenKind::Word && oneOf(text(t), ws);
    }
    bool wholeLine(const Token &t) const { return t.lineStart && lexer.restOfLineBlank(t); }

    bool next(Statement &out);
    void begin(const Token &t);
    void headToken(const Token &t);
    void createToken(const Token &t);
    void pendingToken(const Token &t);
    void blockToken(const Token &t);
    bool finish(Statement &out, qsizetype terminatorEnd);

    bool clientCommand(const Token &t, Statement &out);
    bool commandInStatement(const Token &t, Statement &out);
    void takeCopyData(Statement &out, bool byCallerIfAsked = false);
    void setDelimiter(const QString &delimiter);
    void afterStatement(Statement &out);

    const QString script;
    QString d;
    DelimiterMode mode;
    const Dialect dialect;
    SqlLexer lexer;
    bool slashLines = false;

    // The statement being read; start < 0 until its first token.
    qsizetype start = -1;
    qsizetype end = 0;
    Head head = Head::Start;
    Body body = Body::Plain;
    int headTokens = 0;     // tokens after CREATE, to give up on long headers
    bool definer = false;   // skipping MySQL's DEFINER = user@host
    bool trigger = false;   // Pending: a trigger header, else a routine header
    int parens = 0;         // parenthesis depth
    bool afterIsAs = false; // Pending: the header's IS/AS was the last token
    int depth = 0;          // EndBlock: open BEGIN and CASE
    bool afterEnd = false;  // EndBlock: END was the last token
    bool closing = false;   // EndBlock: END [name] brought the depth to zero
    // psql commands met inside the statement: they run on their own and leave the statement's text.
    QList<std::pair<qsizetype, qsizetype>> holes;
    bool copyDataByCaller = false;
    // psql keeps a /* */ comment met between statements in its buffer (a "--" one only after it), and
    // sends a buffer that holds nothing else at a ";" or at the end of the script.
    qsizetype commentStart = -1;
    qsizetype commentEnd = 0;
    bool commentOnly(Statement &out, qsizetype terminatorEnd);
};

ScriptSplitter::ScriptSplitter(const QString &script, const QString &delimiter, Dialect dialect)
    : d(std::make_unique<State>(script, delimiter, dialect))
{
}

ScriptSplitter::~ScriptSplitter() = default;

bool ScriptSplitter::next(Statement &statement)
{
    statement.dataFollows = false;
    return d->next(statement);
}

void ScriptSplitter::resumeAt(qsizetype position)
{
    d->lexer.seek(position);
}

ScriptSplitter::Carry ScriptSplitter::carry() const
{
    return {d->d, d->lexer.backslashStrings()};
}

void ScriptSplitter::setCarry(const Carry &carry)
{
    d->setDelimiter(carry.delimiter);
    d->lexer.setBackslashStrings(carry.backslashStrings);
}

bool ScriptSplitter::inStatement() const
{
    return d->start >= 0;
}

void ScriptSplitter::leaveCopyDataToCaller()
{
    d->copyDataByCaller = true;
}

bool ScriptSplitter::State::next(Statement &out)
{
    Token t;
    while (lexer.next(t)) {
        if (t.kind == TokenKind::Comment && !lexer.isExecutableComment(t)) {
            const bool keep = commentStart >= 0 || text(t).startsWith(u"/*");
            if (dialect == Dialect::PostgreSQL && start < 0 && keep) {
                if (commentStart < 0)
                    commentStart = t.start;
                commentEnd = t.end;
            }
            continue;
        }
        // psql takes a backslash outside literals as a command wherever it stands.
        const bool backslash = dialect == Dialect::PostgreSQL && t.kind == TokenKind::Symbol && text(t) == u"\\";
        if (start < 0 && (t.lineStart || backslash) && clientCommand(t, out)) {
            // psql drops what a branch not taken added to its buffer; a comment before a branch
            // command is not sent after it.
            if (isPsqlBranchCommand(out.command))
                commentStart = -1;
            return true;
        }
        if (start >= 0 && backslash)
            return commandInStatement(t, out);
        switch (mode) {
        case DelimiterMode::Go:
            if (word(t, QLatin1StringView("GO")) && wholeLine(t)) {
                if (start >= 0)
                    return finish(out, t.end);
                continue;
            }
            break;
        case DelimiterMode::Custom:
            if (t.kind == TokenKind::Delimiter) {
                if (start >= 0)
                    return finish(out, t.end);
                continue;
            }
            break;
        case DelimiterMode::Semicolon:
        case DelimiterMode::Slash:
            if (slashLines && t.kind == TokenKind::Symbol && text(t) == u"/" && wholeLine(t)) {
                // SQL*Plus runs the buffer; an empty one (after "END;" or ";") runs nothing here.
                if (start >= 0)
                    return finish(out, t.end);
                continue;
            }
            if (t.kind == TokenKind::Symbol && text(t) == u";") {
                if (start < 0 && commentStart >= 0)
                    return commentOnly(out, t.end);
                if (start < 0)
                    continue;
                // psql reads a ";" inside parentheses (a rule's action list) as part of the statement
                const bool inParens = parens > 0 && dialect == Dialect::PostgreSQL;
                if ((body == Body::Plain || body == Body::Pending) && !inParens)
                    return finish(out, t.end);
                end = t.end;
                if (body == Body::EndBlock) {
                    if (afterEnd) {
                        afterEnd = false;
                        closing = --depth <= 0;
                    }
                    if (closing)
                        return finish(out, t.end);
                }
                continue;
            }
            break;
        }
        if (start < 0)
            begin(t);
        end = t.end;
        if (t.kind == TokenKind::Symbol) {
            if (text(t) == u"(")
                ++parens;
            else if (text(t) == u")")
                --parens;
        }
        if (mode == DelimiterMode::Semicolon || mode == DelimiterMode::Slash)
            headToken(t);
    }
    if (start < 0 && commentStart >= 0)
        return commentOnly(out, commentEnd);
    if (start < 0)
        return false;
    return finish(out, end);
}

bool ScriptSplitter::State::commentOnly(Statement &out, qsizetype terminatorEnd)
{
    out = Statement{};
    out.start = commentStart;
    out.end = commentEnd;
    out.terminatorEnd = terminatorEnd;
    out.text = script.mid(commentStart, commentEnd - commentStart);
    commentStart = -1;
    return true;
}

void ScriptSplitter::State::begin(const Token &t)
{
    start = t.start;
    commentStart = -1;
    head = Head::Start;
    body = Body::Plain;
    headTokens = 0;
    definer = trigger = afterIsAs = afterEnd = closing = false;
    parens = depth = 0;
    holes.clear();
}

bool ScriptSplitter::State::finish(Statement &out, qsizetype terminatorEnd)
{
    out.start = start;
    out.end = end;
    out.terminatorEnd = terminatorEnd;
    out.text.clear();
    qsizetype from = start;
    for (const auto &[holeStart, holeEnd] : std::as_const(holes)) {
        if (holeStart >= end)
            break;
        out.text += QStringView(script).sliced(from, holeStart - from);
        from = holeEnd;
    }
    out.text += QStringView(script).sliced(from, qMax<qsizetype>(end - from, 0));
    out.block = body == Body::SlashBlock || body == Body::EndBlock;
    out.client = false;
    out.command.clear();
    out.argument.clear();
    out.dataStart = out.dataEnd = -1;
    start = -1;
    if (dialect == Dialect::PostgreSQL)
        afterStatement(out);
    return true;
}

namespace {

qsizetype lineEndAt(const QString &text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && text[i] != u'\n' && text[i] != u'\r')
        ++i;
    return i;
}

qsizetype nextLineAt(const QString &text, qsizetype from)
{
    qsizetype i = lineEndAt(text, from);
    if (i < text.size() && text[i] == u'\r')
        ++i;
    if (i < text.size() && text[i] == u'\n')
        ++i;
    return i;
}

// The words of a statement outside literals and comments, upper-cased, at most `limit` of them.
QStringList leadingWords(const QString &text, int limit)
{
    QStringList words;
    SqlLexer lexer(text, Dialect::PostgreSQL);
    Token t;
    while (words.size() < limit && lexer.next(t)) {
        if (t.kind == TokenKind::Comment)
            continue;
        words << lexer.text(t).toString().toUpper();
    }
    return words;
}

bool startsWithWord(const QString &text, QLatin1StringView word)
{
    return text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive)
           && !SqlLexer::isWordChar(text[word.size()]);
}

// SQL*Plus commands, with the shortest forms it takes; SET is SQL when a SQL word follows.
const QSet<QString> &sqlPlusCommands()
{
    static const QSet<QString> words = {
        "REM", "REMA", "REMAR", "REMARK", "PRO", "PROM", "PROMP", "PROMPT", "SET", "DEF", "DEFI", "DEFIN",
        "DEFINE", "UNDEF", "UNDEFINE", "SPO", "SPOOL", "SHO", "SHOW", "WHENEVER", "EXIT", "QUIT", "CONN",
        "CONNECT", "DISC", "DISCONNECT", "COL", "COLUMN", "TTI", "TTITLE", "BTI", "BTITLE", "BRE", "BREAK",
        "COMP", "COMPUTE", "CL", "CLEAR", "PAU", "PAUSE", "ACC", "ACCEPT", "VAR", "VARIABLE", "PRI",
        "PRINT", "HO", "HOST", "TIMI", "TIMING", "STA", "START", "REPH", "REPHEADER", "REPF", "REPFOOTER",
        "PASSW", "PASSWORD", "ATTRIBUTE", "STARTUP", "SHUTDOWN", "ARCHIVE", "RECOVER", "SPOOL", "STORE",
        "XQUERY"};
    return words;
}

} // namespace

// A command of the dialect's client at the start of a line, taken to the end of its line.
bool ScriptSplitter::State::clientCommand(const Token &t, Statement &out)
{
    using L = QLatin1StringView;
    const QStringView tt = text(t);
    qsizetype argStart = t.end;
    QString name;
    switch (dialect) {
    case Dialect::PostgreSQL:
        // psql: a backslash and its command name; a backslash alone is the name too ("\\" aside)
        if (t.kind != TokenKind::Symbol || tt != u"\\")
            return false;
        argStart = t.end;
        while (argStart < script.size() && !script[argStart].isSpace() && script[argStart] != u'\\')
            ++argStart;
        if (argStart == t.end && argStart < script.size() && script[argStart] == u'\\')
            ++argStart;
        name = script.mid(t.start, argStart - t.start);
        break;
    case Dialect::Oracle:
        if (t.kind == TokenKind::Symbol && tt == u"@") {
            argStart = t.end;
            if (argStart < script.size() && script[argStart] == u'@')
                ++argStart;
            name = script.mid(t.start, argStart - t.start);
            break;
        }
        if (t.kind != TokenKind::Word || !sqlPlusCommands().contains(tt.toString().toUpper()))
            return false;
        name = tt.toString();
        if (same(tt, L("SET"))) {
            const QStringList w = leadingWords(script.mid(t.start, lineEndAt(script, t.start) - t.start), 2);
            if (w.size() > 1 && QStringList({"TRANSACTION", "ROLE", "CONSTRAINT", "CONSTRAINTS"}).contains(w[1]))
                return false;
        }
        break;
    case Dialect::MySQL:
        if (t.kind == TokenKind::Symbol && tt == u"\\") {
            argStart = qMin(t.end + 1, script.size());
            name = script.mid(t.start, argStart - t.start);
            break;
        }
        if (t.kind != TokenKind::Word || !wordIn(t, {L("DELIMITER"), L("USE"), L("SOURCE")}))
            return false;
        name = tt.toString();
        break;
    case Dialect::SQLite:
        if (t.kind != TokenKind::Symbol || tt != u"." || t.end >= script.size()
            || !SqlLexer::isWordStart(script[t.end]))
            return false;
        argStart = t.end;
        while (argStart < script.size() && SqlLexer::isWordChar(script[argStart]))
            ++argStart;
        name = script.mid(t.start, argStart - t.start);
        break;
    default:
        return false;
    }
    qsizetype lineEnd = lineEndAt(script, t.start);
    // SQL*Plus continues a command on the next line after a trailing "-".
    while (dialect == Dialect::Oracle && name != u"@" && name != u"@@"
           && script.mid(t.start, lineEnd - t.start).trimmed().endsWith(u'-') && lineEnd < script.size())
        lineEnd = lineEndAt(script, nextLineAt(script, lineEnd));
    QString argument = script.mid(argStart, lineEnd - argStart);
    if (dialect == Dialect::Oracle && name.size() > 0 && name[0] != u'@')
        argument.replace(QRegularExpression(QStringLiteral("[ \\t]*-[ \\t]*\\r?\\n[ \\t]*")), QStringLiteral(" "));
    out = Statement{};
    out.start = t.start;
    out.end = lineEnd;
    out.terminatorEnd = lineEnd;
    out.text = script.mid(t.start, lineEnd - t.start);
    out.client = true;
    out.command = name;
    out.argument = argument.trimmed();
    lexer.seek(nextLineAt(script, lineEnd));
    if (dialect == Dialect::MySQL && same(name, L("DELIMITER")))
        setDelimiter(out.argument.section(QRegularExpression(QStringLiteral("\\s")), 0, 0));
    // As psql: "\\copy ... from stdin" reads its rows from the script itself.
    static const QRegularExpression fromStdin(QStringLiteral("\\bfrom\\s+stdin\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (dialect == Dialect::PostgreSQL && name == u"\\copy" && fromStdin.match(out.argument).hasMatch())
        takeCopyData(out);
    return true;
}

// A psql command inside a statement: the \g family sends the statement read so far; any other
// command runs on its own while the statement goes on after it, as psql keeps its query buffer.
bool ScriptSplitter::State::commandInStatement(const Token &t, Statement &out)
{
    const qsizetype statementEnd = end;
    const qsizetype commandStart = t.start;
    Statement command;
    clientCommand(t, command);
    if (isPsqlSendCommand(command.command)) {
        end = statementEnd;
        finish(out, command.terminatorEnd);
        out.command = command.command;
        out.argument = command.argument;
        return true;
    }
    // The statement's text skips the command's line from the backslash on.
    holes.append({commandStart, command.end});
    out = std::move(command);
    return true;
}

void ScriptSplitter::State::setDelimiter(const QString &delimiter)
{
    d = normalDelimiter(delimiter);
    mode = modeOf(d);
    lexer.setDelimiter(mode == DelimiterMode::Custom ? d : QString());
    slashLines = mode == DelimiterMode::Slash || (mode == DelimiterMode::Semicolon && plsql());
}

// The lines after a COPY ... FROM STDIN (or \\copy ... from stdin) up to a line holding only "\\."
// are its data, never statements.
void ScriptSplitter::State::takeCopyData(Statement &out, bool byCallerIfAsked)
{
    // The data starts on the line after the statement and ends at a line holding only "\\.".
    qsizetype pos = nextLineAt(script, out.terminatorEnd);
    out.dataStart = pos;
    if (copyDataByCaller && byCallerIfAsked) {
        out.dataEnd = pos;
        out.dataFollows = true;
        lexer.seek(pos);
        return;
    }
    out.dataEnd = script.size();
    while (pos < script.size()) {
        const qsizetype lineEnd = lineEndAt(script, pos);
        if (QStringView(script).sliced(pos, lineEnd - pos) == u"\\.") {
            out.dataEnd = pos;
            pos = nextLineAt(script, lineEnd);
            out.terminatorEnd = lineEnd;
            break;
        }
        pos = nextLineAt(script, lineEnd);
    }
    if (out.dataEnd == script.size())
        out.terminatorEnd = script.size();
    lexer.seek(pos);
}

// What a PostgreSQL statement changes for the text after it: COPY FROM STDIN takes the following
// lines as its data, and standard_conforming_strings decides whether '...' reads backslashes.
void ScriptSplitter::State::afterStatement(Statement &out)
{
    using L = QLatin1StringView;
    if (startsWithWord(out.text, L("COPY"))) {
        const QStringList w = leadingWords(out.text, 64);
        const qsizetype from = w.indexOf(QStringLiteral("FROM"));
        if (from < 0 || from + 1 >= w.size() || (w[from + 1] != u"STDIN" && w[from + 1] != u"PSTDIN"))
            return;
        takeCopyData(out, true);
    } else if (startsWithWord(out.text, L("SET")) || startsWithWord(out.text, L("RESET"))) {
        QStringList w = leadingWords(out.text, 6);
        if (w.size() > 1 && (w[1] == u"SESSION" || w[1] == u"LOCAL"))
            w.removeAt(1);
        if (w.size() < 2 || (w[1] != u"STANDARD_CONFORMING_STRINGS" && !(w[0] == u"RESET" && w[1] == u"ALL")))
            return;
        if (w[0] == u"RESET" || w.size() < 4) {
            lexer.setBackslashStrings(false);
            return;
        }
        QString value = w[3];
        value.remove(u'\'');
        value.remove(u'"');
        lexer.setBackslashStrings(value == u"OFF" || value == u"FALSE" || value == u"0" || value == u"NO");
    }
}

// Reads the first words of a statement to learn whether it is a block and how the block ends.
void ScriptSplitter::State::headToken(const Token &t)
{
    using L = QLatin1StringView;
    switch (head) {
    case Head::Start:
        head = Head::Done;
        if (word(t, L("CREATE")))
            head = Head::Create;
        else if (word(t, L("BEGIN")))
            head = Head::Begin;
        else if (word(t, L("DECLARE")) && oracle())
            body = Body::SlashBlock;
        else if (word(t, L("DECLARE")) && generic())
            head = Head::Declare;
        return;
    case Head::Create:
        createToken(t);
        return;
    case Head::CreateType:
        head = Head::Done;
        if (word(t, L("BODY")) && plsql())
            body = Body::SlashBlock;
        return;
    case Head::Begin:
        head = Head::Done;
        // BEGIN as a transaction start, in PostgreSQL, SQLite and SQL Server spellings
        if (wordIn(t, {L("TRANSACTION"), L("WORK"), L("TRAN"), L("IMMEDIATE"), L("DEFERRED"), L("EXCLUSIVE"),
                       L("ISOLATION"), L("READ"), L("DISTRIBUTED")}))
            return;
        if (oracle()) {
            body = Body::SlashBlock;
        } else if (generic()) {
            body = Body::EndBlock;
            depth = 1;
            blockToken(t);
        }
        return;
    case Head::Declare:
        // PostgreSQL's "DECLARE name [BINARY|SCROLL|...] CURSOR" is a plain statement.
        head = t.kind == TokenKind::Word ? Head::DeclareName : Head::Done;
        if (head == Head::Done)
            body = Body::SlashBlock;
        return;
    case Head::DeclareName:
        head = Head::Done;
        if (!wordIn(t, {L("CURSOR"), L("BINARY"), L("INSENSITIVE"), L("ASENSITIVE"), L("SCROLL"), L("NO")}))
            body = Body::SlashBlock;
        return;
    case Head::Done:
        if (body == Body::Pending)
            pendingToken(t);
        else if (body == Body::EndBlock)
            blockToken(t);
        return;
    }
}

void ScriptSplitter::State::createToken(const Token &t)
{
    using L = QLatin1StringView;
    if (++headTokens > 16) {
        head = Head::Done;
        return;
    }
    if (t.kind != TokenKind::Word) {
        if (!definer)
            head = Head::Done;
        return;
    }
    if (wordIn(t, {L("TRIGGER"), L("EVENT")})) { // MySQL events have BEGIN ... END bodies too
        head = Head::Done;
        trigger = true;
        body = oracle() ? Body::SlashBlock : Body::Pending;
    } else if (wordIn(t, {L("PROCEDURE"), L("FUNCTION")})) {
        head = Head::Done;
        body = oracle() ? Body::SlashBlock : Body::Pending;
    } else if (wordIn(t, {L("PACKAGE"), L("JAVA")})) {
        head = Head::Done;
        if (plsql())
            body = Body::SlashBlock;
    } else if (word(t, L("TYPE"))) {
        head = Head::CreateType;
    } else if (word(t, L("DEFINER"))) {
        definer = true;
    } else if (!definer && !wordIn(t, {L("OR"), L("REPLACE"), L("EDITIONABLE"), L("NONEDITIONABLE"),
                                       L("EDITIONING"), L("TEMP"), L("TEMPORARY"), L("CONSTRAINT"), L("AND"),
                                       L("COMPILE"), L("RESOLVE"), L("NOFORCE")})) {
        head = Head::Done;
    }
}

// A trigger or routine header before its body: a BEGIN opens a body that ends at its END; an
// Oracle IS/AS (not followed by a quoted body, as PostgreSQL's AS $$ is) opens a "/" unit.
void ScriptSplitter::State::pendingToken(const Token &t)
{
    using L = QLatin1StringView;
    if (afterIsAs) {
        afterIsAs = false;
        if (t.kind != TokenKind::String) {
            body = Body::SlashBlock;
            return;
        }
    }
    if (word(t, L("BEGIN"))) {
        body = Body::EndBlock;
        depth = 1;
    } else if (trigger && generic() && wordIn(t, {L("DECLARE"), L("COMPOUND")})) {
        // Oracle trigger sections may declare subprograms whose END would close too early.
        body = Body::SlashBlock;
    } else if (!trigger && generic() && parens == 0 && wordIn(t, {L("IS"), L("AS")})) {
        afterIsAs = true;
    }
}

// Inside a body that ends at its matching END: BEGIN and CASE open, END closes, except END IF,
// END LOOP and the like, which close what neither opened.
void ScriptSplitter::State::blockToken(const Token &t)
{
    using L = QLatin1StringView;
    if (afterEnd) {
        afterEnd = false;
        if (wordIn(t, {L("IF"), L("LOOP"), L("WHILE"), L("REPEAT"), L("FOR")}))
            return;
        --depth;
        if (word(t, L("CASE")))
            return;
        if (depth <= 0 && (t.kind == TokenKind::QuotedName ||
                           (t.kind == TokenKind::Word && !wordIn(t, {L("BEGIN"), L("END")})))) {
            closing = true; // "END name" - the ";" decides
            return;
        }
    }
    closing = false;
    if (wordIn(t, {L("BEGIN"), L("CASE")}))
        ++depth;
    else if (word(t, L("END")))
        afterEnd = true;
}

bool isPsqlBranchCommand(const QString &name)
{
    return name == u"\\if" || name == u"\\elif" || name == u"\\else" || name == u"\\endif";
}

bool isPsqlSendCommand(const QString &name)
{
    return name == u"\\g" || name == u"\\gx" || name == u"\\gset" || name == u"\\gexec" || name == u"\\gdesc";
}

QList<Statement> SplitScript(const QString &script, const QString &delimiter, Dialect dialect)
{
    QList<Statement> result;
    ScriptSplitter splitter(script, delimiter, dialect);
    Statement s;
    while (splitter.next(s))
        result.append(std::move(s));
    return result;
}

std::optional<Statement> statementAt(const QString &script, qsizetype position, const QString &delimiter,
                                     Dialect dialect)
{
    ScriptSplitter splitter(script, delimiter, dialect);
    std::optional<Statement> before;
    Statement s;
    while (splitter.next(s)) {
        if (position < s.start) {
            if (!before)
                return s;
            const QStringView gap =
                QStringView(script).sliced(before->terminatorEnd, position - before->terminatorEnd);
            if (gap.contains(u'\n') || gap.contains(u'\r'))
                return s;
            return before;
        }
        // Right after a terminator the cursor still belongs to its statement, unless the next
        // one starts right there.
        if (position < s.terminatorEnd || position == s.start)
            return s;
        before = std::move(s);
    }
    return before;
}

bool isMultiScript(const QString &sql, const QString &delimiter, Dialect dialect)
{
    ScriptSplitter splitter(sql, delimiter, dialect);
    Statement s;
    return splitter.next(s) && splitter.next(s);
}

// ---------------------------------------------------------------------------------------------
// Statement kinds

namespace {

using L = QLatin1StringView;

// The words of a text outside literals, quoted names and comments, upper-cased.
struct Words {
    QSet<QString> set;
    QString leading; // the first word, past opening parentheses; empty when something else leads
    QString main;    // after a leading WITH: its first statement verb outside parentheses

    explicit Words(const QString &sql)
    {
        SqlLexer lexer(sql);
        Token t;
        int parens = 0;
        bool first = true;
        while (lexer.next(t)) {
            if (t.kind == TokenKind::Comment)
                continue;
            if (t.kind == TokenKind::Symbol) {
                const QStringView s = lexer.text(t);
                if (s == u"(")
                    ++parens;
                else if (s == u")")
                    --parens;
                if (s != u"(")
                    first = false;
                continue;
            }
            if (t.kind != TokenKind::Word) {
                first = false;
                continue;
            }
            const QString w = lexer.text(t).toString().toUpper();
            if (first)
                leading = w;
            else if (leading == u"WITH" && main.isEmpty() && parens == 0 &&
                     oneOf(w, {L("SELECT"), L("INSERT"), L("UPDATE"), L("DELETE"), L("MERGE")}))
                main = w;
            first = false;
            set.insert(w);
        }
    }

    bool has(L w) const { return set.contains(QString(w)); }
    bool any(std::initializer_list<L> ws) const
    {
        for (const auto w : ws) {
            if (has(w))
                return true;
        }
        return false;
    }
};

bool explainPlan(const Words &w)
{
    return w.has(L("EXPLAIN")) && w.has(L("PLAN"));
}

bool update(const Words &w)
{
    return w.has(L("UPDATE")) && w.has(L("SET"));
}

bool insert(const Words &w)
{
    return w.has(L("INSERT")) && w.has(L("INTO"));
}

bool select(const Words &w)
{
    if (!w.has(L("SELECT")) || w.has(L("CREATE")) || w.has(L("REPLACE")))
        return false;
    if (w.has(L("UPDATE")) && w.has(L("FROM")))
        return false;
    return !insert(w) && !explainPlan(w);
}

bool ddl(const Words &w)
{
    if (w.has(L("DESC")) && w.has(L("ORDER")) && w.has(L("BY")))
        return false;
    // DESCRIBE: the SQL*Plus spelling that a substring test on DESC used to catch
    return w.any({L("CREATE"), L("ALTER"), L("ANALYZE"), L("DROP"), L("TRUNCATE"), L("COMMENT"), L("RENAME"),
                  L("DESC"), L("DESCRIBE")}) ||
           (w.has(L("SET")) && !update(w));
}

bool exec(const Words &w)
{
    return w.any({L("EXEC"), L("EXECUTE"), L("CALL"), L("ANALYZE"), L("DECLARE")}) ||
           (w.has(L("BEGIN")) && w.has(L("END")));
}

bool tcl(const Words &w)
{
    return w.any({L("COMMIT"), L("ROLLBACK"), L("SAVEPOINT")}) ||
           (w.has(L("SET")) && w.has(L("TRANSACTION")));
}

bool dcl(const Words &w)
{
    return w.any({L("GRANT"), L("REVOKE")});
}

bool merge(const Words &w)
{
    return w.has(L("MERGE")) && w.has(L("INTO")) && w.has(L("ON")) && w.has(L("USING"));
}

bool deletes(const Words &w)
{
    return w.has(L("DELETE"));
}

// The kind a statement's first word names; null when it names none.
const char *leadingKind(const Words &w)
{
    const QString &k = w.leading == u"WITH" ? w.main : w.leading;
    struct Entry {
        L word;
        const char *kind;
    };
    static const Entry table[] = {
        {L("SELECT"), kind::Select}, {L("INSERT"), kind::Insert}, {L("UPDATE"), kind::Update},
        {L("DELETE"), kind::Delete}, {L("MERGE"), kind::Merge},   {L("CREATE"), kind::Ddl},
        {L("ALTER"), kind::Ddl},     {L("DROP"), kind::Ddl},      {L("TRUNCATE"), kind::Ddl},
        {L("COMMENT"), kind::Ddl},   {L("RENAME"), kind::Ddl},    {L("ANALYZE"), kind::Ddl},
        {L("BEGIN"), kind::Exec},    {L("DECLARE"), kind::Exec},  {L("EXEC"), kind::Exec},
        {L("EXECUTE"), kind::Exec},  {L("CALL"), kind::Exec},     {L("DO"), kind::Exec},
        {L("COMMIT"), kind::Tcl},    {L("ROLLBACK"), kind::Tcl},  {L("SAVEPOINT"), kind::Tcl},
        {L("GRANT"), kind::Dcl},     {L("REVOKE"), kind::Dcl},    {L("EXPLAIN"), kind::Plan},
    };
    for (const auto &e : table) {
        if (k == e.word)
            return e.kind;
    }
    return nullptr;
}

} // namespace

bool isSelect(const QString &sql)
{
    return select(Words(sql));
}
bool isDDL(const QString &sql)
{
    return ddl(Words(sql));
}
bool isExec(const QString &sql)
{
    return exec(Words(sql));
}
bool isTCL(const QString &sql)
{
    return tcl(Words(sql));
}
bool isDCL(const QString &sql)
{
    return dcl(Words(sql));
}
bool isMerge(const QString &sql)
{
    return merge(Words(sql));
}
bool isInsert(const QString &sql)
{
    return insert(Words(sql));
}
bool isUpdate(const QString &sql)
{
    return update(Words(sql));
}
bool isDelete(const QString &sql)
{
    return deletes(Words(sql));
}
bool isExplainPlan(const QString &sql)
{
    return explainPlan(Words(sql));
}

QString getSQLCommandType(const QString &sqlscript)
{
    // A long statement is never empty and mostly names its kind in its first word: decide from that
    // word without reading the rest (scripts of many statements classify each one).
    if (sqlscript.size() >= 64) {
        SqlLexer lexer(sqlscript);
        Token t;
        while (lexer.next(t)) {
            if (t.kind == TokenKind::Comment || (t.kind == TokenKind::Symbol && lexer.text(t) == u"("))
                continue;
            if (t.kind == TokenKind::Word) {
                Words first{QString()};
                first.leading = lexer.text(t).toString().toUpper();
                if (first.leading != u"WITH")
                    if (const char *k = leadingKind(first))
                        return k;
            }
            break;
        }
    }
    QString result = isSQLEmpty(sqlscript) ? kind::Empty : kind::Unknown;
    const Words w(sqlscript);
    if (const char *k = leadingKind(w))
        return k;
    // Otherwise each matching test overwrites the kind: the last one decides.
    const std::pair<bool (*)(const Words &), const char *> tests[] = {
        {select, kind::Select}, {ddl, kind::Ddl},          {exec, kind::Exec},   {deletes, kind::Delete},
        {update, kind::Update}, {insert, kind::Insert},    {merge, kind::Merge}, {dcl, kind::Dcl},
        {tcl, kind::Tcl},       {explainPlan, kind::Plan},
    };
    for (const auto &[test, k] : tests) {
        if (test(w))
            result = k;
    }
    return result;
}

bool isSQLEmpty(const QString &sql)
{
    return DeleteAllComments(sql).trimmed().size() < 5;
}

bool isSQLCommand(const QString &sql)
{
    return !isSQLEmpty(sql) && getSQLCommandType(sql) != kind::Unknown;
}

bool isDangerCode(const QString &sql)
{
    ScriptSplitter splitter(sql);
    Statement s;
    while (splitter.next(s)) {
        const Words w(s.text);
        if ((w.has(L("DELETE")) && !w.has(L("WHERE"))) ||
            w.any({L("ALTER"), L("DROP"), L("PURGE"), L("TRUNCATE")}))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Text operations

QString DeleteString(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    bool inside = false;
    for (const QChar c : sql) {
        if (c == u'\'')
            inside = !inside;
        else if (!inside)
            out.append(c);
    }
    return out;
}

namespace {

enum class CommentKinds { Line, Block, All };

QString withoutComments(const QString &sql, CommentKinds which)
{
    SqlLexer lexer(sql);
    QString out;
    out.reserve(sql.size());
    qsizetype copied = 0;
    Token t;
    while (lexer.next(t)) {
        if (t.kind != TokenKind::Comment)
            continue;
        const bool line = lexer.text(t).startsWith(u"--");
        if (which == CommentKinds::All || line == (which == CommentKinds::Line)) {
            out.append(QStringView(sql).sliced(copied, t.start - copied));
            copied = t.end;
        }
    }
    out.append(QStringView(sql).sliced(copied));
    return out;
}

} // namespace

QString DeleteOneLineComment(const QString &sql)
{
    return withoutComments(sql, CommentKinds::Line);
}

QString DeleteComment(const QString &sql)
{
    return withoutComments(sql, CommentKinds::Block);
}

QString DeleteAllComments(const QString &sql)
{
    return withoutComments(sql, CommentKinds::All);
}

QString DeleteLastDelimiter(const QString &sql, const QString &Delimiter)
{
    const QString d = Delimiter.trimmed();
    if (d.isEmpty())
        return sql;
    const DelimiterMode mode = modeOf(d);
    SqlLexer lexer(sql, Dialect::Generic, mode == DelimiterMode::Custom ? d : QString());
    Token t, last;
    bool found = false;
    while (lexer.next(t)) {
        if (t.kind != TokenKind::Comment) {
            last = t;
            found = true;
        }
    }
    if (!found)
        return sql;
    const QStringView lastText = lexer.text(last);
    bool isDelimiter = false;
    switch (mode) {
    case DelimiterMode::Semicolon:
    case DelimiterMode::Slash:
        isDelimiter = last.kind == TokenKind::Symbol && lastText == d;
        break;
    case DelimiterMode::Go:
        isDelimiter = last.kind == TokenKind::Word && same(lastText, L("GO")) && last.lineStart;
        break;
    case DelimiterMode::Custom:
        isDelimiter = last.kind == TokenKind::Delimiter;
        break;
    }
    if (!isDelimiter)
        return sql;
    if (mode == DelimiterMode::Semicolon) {
        // The ";" after a block's END belongs to the block: PL/SQL needs it.
        ScriptSplitter splitter(sql, d);
        Statement s;
        while (splitter.next(s)) {
            if (s.block && last.start >= s.start && last.end <= s.end)
                return sql;
        }
    }
    return sql.left(last.start) + sql.mid(last.end);
}

QString DeleteEmptyLines(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype lineEnd = i;
        while (lineEnd < n && sql[lineEnd] != u'\n' && sql[lineEnd] != u'\r')
            ++lineEnd;
        qsizetype next = lineEnd;
        if (next < n)
            next += (sql[next] == u'\r' && next + 1 < n && sql[next + 1] == u'\n') ? 2 : 1;
        bool blank = true;
        for (qsizetype k = i; k < lineEnd && blank; ++k)
            blank = sql[k] == u' ';
        if (!blank)
            out.append(QStringView(sql).sliced(i, next - i));
        i = next;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Token operations

int CountOccurrences(const QString &text, const QString &sub)
{
    if (sub.isEmpty())
        return 0;
    int count = 0;
    for (qsizetype p = text.indexOf(sub); p >= 0; p = text.indexOf(sub, p + sub.size()))
        ++count;
    return count;
}

QString GetToken(const QString &text, int index, const QString &sub, bool dropSingle)
{
    if (index < 0 || sub.isEmpty())
        return {};
    qsizetype from = 0;
    for (int k = 0; k < index; ++k) {
        const qsizetype p = text.indexOf(sub, from);
        if (p < 0)
            return {};
        from = p + sub.size();
    }
    const qsizetype stop = text.indexOf(sub, from);
    if (index == 0)
        return stop < 0 ? QString() : text.left(stop);
    const QString piece = stop < 0 ? text.mid(from) : text.mid(from, stop - from);
    return dropSingle && piece.size() == 1 ? QString() : piece;
}

QString RemoveBlanks(const QString &text)
{
    QString out = text;
    out.remove(u' ');
    return out;
}

} // namespace editor
