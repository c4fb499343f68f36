// psql's own commands carried out as psql carries them out: \if and its branches, \echo, \qecho,
// \warn, \set with the variables psql gives a meaning to, \getenv, \pset and its short forms, and
// the \d family; and what psql does around each statement (ECHO, AUTOCOMMIT off,
// ON_ERROR_ROLLBACK, the ERROR, SQLSTATE and ROW_COUNT variables).

#include "db/pg_direct.h"
#include "editor/psql_describe.h"
#include "editor/psql_state.h"
#include "editor/script_runner.h"
#include "editor/script_source.h"

#include <QRegularExpression>
#include <QSet>
#include <postgresql/libpq-fe.h>

namespace editor {

namespace {

// The comparison is exact and minds case, so callers lower the case first where it must not
// matter.
bool is(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name == QLatin1StringView(n))
            return true;
    return false;
}

// Everything from 0x80 up counts, both halves of a surrogate pair included, so a name is not
// broken inside a character.
bool variableChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c.unicode() >= 0x80;
}

QString identifier(const QString &value)
{
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

// A command's arguments as psql's lexer reads them: blanks part them; '...' quotes, with '' and
// backslash escapes inside; "..." is kept with its quotes; :name, :'name', :"name" and :{?name}
// are replaced from the variables; an unquoted backslash starts the next command of the line.
struct SlashArgs {
    QStringList args;
    QString next;           // the rest of the line from a backslash that starts another command
    bool backquote = false; // a `command` was met: psql runs it in a shell, which is not done here
};

// Pieces that touch form one argument: a'b c'd gives "ab cd". `have` tells an empty argument from
// none, so '' yields one empty string while blanks yield nothing. With `trimSemicolons` the
// semicolons at the end of each argument go, so "t;" is read as "t".
SlashArgs slashArgs(const QString &text, const QHash<QString, QString> &variables,
                    bool trimSemicolons = false)
{
    SlashArgs out;
    QString cur;
    bool have = false;
    auto flush = [&] {
        if (!have)
            return;
        if (trimSemicolons)
            while (cur.endsWith(u';'))
                cur.chop(1);
        out.args << cur;
        cur.clear();
        have = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isSpace()) {
            flush();
        } else if (c == u'\\') {
            flush();
            // The backslash stays at the front of `next`, where the caller expects it when it
            // splits off the command's name.
            out.next = text.mid(i);
            return out;
        } else if (c == u'\'') {
            have = true;
            for (++i; i < n; ++i) {
                const QChar q = text[i];
                if (q == u'\'') {
                    if (i + 1 < n && text[i + 1] == u'\'') {
                        cur += u'\'';
                        ++i;
                        continue;
                    }
                    // `i` rests on the closing quote and the outer loop steps past it. Without a
                    // closing quote the argument runs to the end of the text.
                    break;
                }
                // A backslash that is the very last character has nothing to escape and is kept as
                // it is.
                if (q != u'\\' || i + 1 >= n) {
                    cur += q;
                    continue;
                }
                const QChar e = text[++i];
                if (e == u'n')
                    cur += u'\n';
                else if (e == u't')
                    cur += u'\t';
                else if (e == u'b')
                    cur += u'\b';
                else if (e == u'r')
                    cur += u'\r';
                else if (e == u'f')
                    cur += u'\f';
                else if (e >= u'0' && e <= u'7') {
                    // Counting starts with the digit already in `e` and takes up to three: \101
                    // gives 1, 8, 65, which is "A". The loop ends one past the last digit, so `i`
                    // steps back for the increment of the loop around it.
                    int v = 0, k = 0;
                    for (; k < 3 && i < n && text[i] >= u'0' && text[i] <= u'7'; ++k, ++i)
                        v = v * 8 + (text[i].unicode() - '0');
                    --i;
                    cur += QChar(v);
                } else if (e == u'x' && i + 1 < n && isxdigit(text[i + 1].toLatin1())) {
                    // Up to two digits after the "x": \x41 gives 4 * 16 + 1 = 65. As with octal,
                    // `i` goes back to the last digit read.
                    int v = 0, k = 0;
                    for (++i; k < 2 && i < n && isxdigit(text[i].toLatin1()); ++k, ++i)
                        v = v * 16 + QString(text[i]).toInt(nullptr, 16);
                    --i;
                    cur += QChar(v);
                } else {
                    cur += e;
                }
            }
        } else if (c == u'"') {
            have = true;
            // A doubled quote needs no case of its own: "a""b" is read as two quoted runs that
            // touch, and both land in the same argument unchanged. An unclosed quote takes the
            // rest of the text.
            const qsizetype close = text.indexOf(u'"', i + 1);
            const qsizetype end = close < 0 ? n : close + 1;
            cur += QStringView(text).sliced(i, end - i);
            i = end - 1;
        } else if (c == u'`') {
            have = true;
            out.backquote = true;
            const qsizetype close = text.indexOf(u'`', i + 1);
            // The command's text is left out of the argument; the flag is what tells the caller
            // that something is missing.
            i = close < 0 ? n : close;
        } else if (c == u':' && i + 1 < n) {
            have = true;
            const QChar d = text[i + 1];
            qsizetype j = i + 1;
            if (variableChar(d)) {
                while (j < n && variableChar(text[j]))
                    ++j;
                const QString name = text.mid(i + 1, j - i - 1);
                if (variables.contains(name)) {
                    // The value goes in without being read again, so a value "a b" stays one
                    // argument and quotes or colons inside it mean nothing. When the variable is
                    // not set, only the colon is added further down and the name follows as plain
                    // characters, which leaves ":foo" as written.
                    cur += variables.value(name);
                    i = j - 1;
                    continue;
                }
            } else if ((d == u'\'' || d == u'"') && i + 2 < n) {
                j = i + 2;
                while (j < n && variableChar(text[j]))
                    ++j;
                const QString name = text.mid(i + 2, j - i - 2);
                // Without a name or the closing quote this is no variable: the colon is taken as
                // it is, and the next round reads the quote as the start of a quoted run.
                if (j < n && text[j] == d && !name.isEmpty()) {
                    // An unset variable stays as written, quotes and all.
                    if (!variables.contains(name))
                        cur += QStringView(text).sliced(i, j + 1 - i);
                    else if (d == u'\'')
                        cur += pgLiteral(variables.value(name));
                    else
                        cur += identifier(variables.value(name));
                    i = j;
                    continue;
                }
            } else if (d == u'{' && i + 2 < n && text[i + 2] == u'?') {
                j = i + 3;
                while (j < n && variableChar(text[j]))
                    ++j;
                const QString name = text.mid(i + 3, j - i - 3);
                if (j < n && text[j] == u'}' && !name.isEmpty()) {
                    // Only whether the variable is set counts, not its value; an empty one gives
                    // TRUE.
                    cur += variables.contains(name) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    i = j;
                    continue;
                }
            }
            cur += c;
        } else {
            have = true;
            cur += c;
        }
    }
    flush();
    return out;
}

bool isTrue(const QString &value)
{
    // A value that psqlBool does not take counts as false here; setVariable is where such values
    // are refused.
    bool b = false;
    return psqlBool(value, b) && b;
}

bool quiet(const QHash<QString, QString> &variables)
{
    return isTrue(variables.value(QStringLiteral("QUIET")));
}

// Statements psql never opens a transaction for when AUTOCOMMIT is off: transaction control and
// the commands that cannot run inside a transaction block.
bool noBegin(const QString &sql)
{
    QStringList w;
    SqlLexer lexer(sql, Dialect::PostgreSQL);
    Token t;
    // Four words are enough for the longest form tested, "create unique index concurrently".
    // Comments are passed over, so one in front of VACUUM does not hide it.
    while (w.size() < 4 && lexer.next(t))
        if (t.kind != TokenKind::Comment)
            w << lexer.text(t).toString().toLower();
    const QString a = w.value(0), b = w.value(1), c = w.value(2);
    if (is(a, {"abort", "begin", "start", "commit", "end", "rollback", "vacuum"}))
        return true;
    if (a == u"prepare")
        return b == u"transaction";
    // CLUSTER on a named table may run inside a transaction block; the form without a table may
    // not. The semicolon is tested because it can come out of the lexer as the second token.
    if (a == u"cluster")
        return b.isEmpty() || b == u"verbose" || b == u";";
    if (a == u"create") {
        if (is(b, {"database", "tablespace"}))
            return true;
        return (b == u"index" && c == u"concurrently") ||
               (b == u"unique" && c == u"index" && w.value(3) == u"concurrently");
    }
    if (a == u"alter")
        return b == u"system";
    if (a == u"drop")
        return is(b, {"database", "tablespace"}) || (b == u"index" && c == u"concurrently");
    // An option list in parentheses counts without a look at what it holds.
    if (a == u"reindex")
        return is(b, {"database", "system"}) || b == u"(" || c == u"concurrently";
    if (a == u"discard")
        return b == u"all";
    return false;
}

// Statements that end or handle savepoints themselves: psql's savepoint is gone after them.
bool endsSavepoint(const QString &sql)
{
    // Anchored to the start, and the word boundary keeps longer words such as "committed" out.
    static const QRegularExpression re(
        QStringLiteral("^\\s*(commit|end|savepoint|release|rollback|abort)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// The field type the grid and dabrion-cli align a catalogue column by.
int fieldTypeOf(unsigned oid)
{
    // The cases are PostgreSQL type OIDs; types not listed are told apart only by whether psql
    // aligns them to the right.
    switch (oid) {
    case 700:
    case 701:
        return 6; // Float
    case 790:
        return 7; // Currency
    case 1700:
        return 8; // BCD
    default:
        return psqlRightAligned(oid) ? 25 : 24; // LargeInt, WideChar
    }
}

// Where psql stands at the end of a file: on its last line.
qsizetype lastLine(const QString &text)
{
    // For "a", "b", each ended by a line feed, this is 3, the break that closes the second line;
    // the size, 4, would already lie on an empty third line.
    return text.endsWith(u'\n') ? text.size() - 1 : text.size();
}

// Sets a variable as \\set and \\unset do: the ones psql gives a meaning to take only the values it
// takes, and an unset one falls back to psql's value for it. The error in psql's words, or empty.
QString setVariable(QHash<QString, QString> &variables, bool &stopOnError, const QString &name,
                    const std::optional<QString> &value)
{
    QString v;
    bool b = false;
    auto choices = [](const QString &value, const QString &name, const char *allowed) {
        return QStringLiteral("unrecognized value \"%1\" for \"%2\"\nAvailable values are: %3.")
            .arg(value, name, QLatin1StringView(allowed));
    };
    if (is(name, {"AUTOCOMMIT", "ON_ERROR_STOP", "QUIET"})) {
        v = !value ? QStringLiteral("off") : value->isEmpty() ? QStringLiteral("on") : *value;
        if (!psqlBool(v, b))
            return psqlNotBoolean(v, name);
        // The runner's own flag has to follow the variable, and only once the value has been
        // accepted.
        if (name == u"ON_ERROR_STOP")
            stopOnError = b;
    } else if (name == u"ECHO") {
        v = value.value_or(QStringLiteral("none"));
        // Case is ignored for the check but the value is stored as written, so whoever reads ECHO
        // has to lower it again.
        if (!is(v.toLower(), {"none", "errors", "queries", "all"}))
            return choices(v, name, "none, errors, queries, all");
    } else if (name == u"ON_ERROR_ROLLBACK") {
        v = value.value_or(QStringLiteral("off"));
        if (v.compare(u"interactive", Qt::CaseInsensitive) != 0 && !psqlBool(v, b))
            return choices(v, name, "on, off, interactive");
    } else if (!value) {
        // Variables without a special meaning really disappear, so a later :name stays in the text
        // as written.
        variables.remove(name);
        return {};
    } else {
        v = *value;
    }
    variables[name] = v;
    return {};
}

// Passes everything on; keeps what a statement gave for psql's variables, and drops the COPY
// count under QUIET as psql does.
class PsqlObserver : public RunObserver
{
public:
    // Holds a reference only: `inner` must outlive this object. `quiet` is fixed for the statement
    // being run.
    PsqlObserver(RunObserver &inner, bool quiet) : m_inner(inner), m_quiet(quiet) {}
    void statementStarted(const Statement &st) override { m_inner.statementStarted(st); }
    void queryOpened(const std::shared_ptr<ResultSet> &r) override
    {
        m_inner.queryOpened(r);
        // Read after the inner observer has taken the result, so rows it fetched meanwhile are
        // counted. With several results the last one stands.
        rows = r->fetched;
    }
    void statementFinished(const HistoryEntry &e) override
    {
        entry = e;
        m_inner.statementFinished(e);
    }
    void message(const QString &text) override
    {
        static const QRegularExpression copyCount(QStringLiteral("^COPY \\d+$"));
        if (m_quiet && copyCount.match(text).hasMatch())
            return;
        m_inner.message(text);
    }
    void errorAt(const ScriptError &e) override { m_inner.errorAt(e); }

    // The last entry finished, or nothing when the statement never got that far.
    std::optional<HistoryEntry> entry;
    // -1 means that no result was opened, and the row count is then taken from the history entry.
    qint64 rows = -1;

private:
    RunObserver &m_inner;
    bool m_quiet;
};

} // namespace

// Gives the psql state, made on first use. The defaults are put in once, while the variables that
// describe the connection are filled in again whenever the connection handle has changed. Callers
// go through here before they read variables, so both are in place by then.
ScriptRunner::PsqlState &ScriptRunner::psql()
{
    if (!m_psql)
        m_psql = std::make_shared<PsqlState>();
    PsqlState &ps = *m_psql;
    if (!ps.seeded) {
        // Seeding again later would bring back variables that the script has removed since.
        ps.seeded = true;
        // psql's defaults, under what -v gave already.
        const QList<std::pair<const char *, QString>> defaults = {
            {"AUTOCOMMIT", "on"},
            {"ECHO", "none"},
            {"ON_ERROR_ROLLBACK", "off"},
            {"QUIET", "off"},
            {"ON_ERROR_STOP", stopOnError ? "on" : "off"},
            {"LAST_ERROR_MESSAGE", ""},
            {"LAST_ERROR_SQLSTATE", "00000"}};
        for (const auto &[name, value] : defaults)
            if (!variables.contains(QLatin1StringView(name)))
                variables.insert(QLatin1StringView(name), value);
        // -v ON_ERROR_STOP=1 is how psql scripts are usually run.
        if (isTrue(variables.value(QStringLiteral("ON_ERROR_STOP"))))
            stopOnError = true;
    }
    const pg_conn *pg = m_connection.pgConnection();
    // Only a different handle triggers this, so a script that sets DBNAME itself keeps its value
    // until the next connect.
    if (pg && pg != ps.described) {
        ps.described = pg;
        pg_conn *c = m_connection.pgConnection();
        variables[QStringLiteral("DBNAME")] = QString::fromUtf8(PQdb(c));
        variables[QStringLiteral("USER")] = QString::fromUtf8(PQuser(c));
        variables[QStringLiteral("HOST")] = QString::fromUtf8(PQhost(c));
        variables[QStringLiteral("PORT")] = QString::fromUtf8(PQport(c));
        variables[QStringLiteral("ENCODING")] = QString::fromUtf8(pg_encoding_to_char(PQclientEncoding(c)));
        variables[QStringLiteral("SERVER_VERSION_NAME")] =
            QString::fromUtf8(PQparameterStatus(c, "server_version"));
        variables[QStringLiteral("SERVER_VERSION_NUM")] = QString::number(PQserverVersion(c));
    }
    return ps;
}

// Returns true when the piece has been dealt with here, and false when the caller is to carry on
// with it. The order matters: branch commands first, since they count even in a branch not taken,
// then the test for an active branch, then the statement with its transaction steps. While `inner`
// is set it returns false at once, so a call made during the runPiece below passes through
// untouched.
bool ScriptRunner::psqlPiece(const Statement &st, Source &src, RunObserver &observer)
{
    if (dialect != Dialect::PostgreSQL || (m_psql && m_psql->inner))
        return false;
    PsqlState &ps = psql();
    const bool branching = st.client && isPsqlBranchCommand(st.command);
    const bool echoing = st.client && is(st.command, {"\\echo", "\\qecho", "\\warn"});
    // What "\echo -n" held back comes out before the next piece that is no echo; an echo command
    // joins it to its own text instead.
    if (!echoing && !ps.echoPending.isEmpty() && ps.active())
        observer.message(std::exchange(ps.echoPending, {}));
    // Read before the statement runs and used again after it for "errors".
    const QString echo = variables.value(QStringLiteral("ECHO")).toLower();
    if (echo == u"all") {
        // Every line as the script holds it, as it is read: up to the end of the piece's last line.
        qsizetype to = st.dataStart >= 0 || !st.command.isEmpty() ? st.end : st.terminatorEnd;
        const qsizetype nl = src.text.indexOf(u'\n', to);
        to = nl < 0 ? src.text.size() : nl;
        QString lines = src.text.mid(st.start, to - st.start);
        if (lines.endsWith(u'\r'))
            lines.chop(1);
        observer.message(lines);
    }
    // A command before the last one means the text is read again from an earlier place.
    if (ps.cutsIn != &src || (st.client && !ps.cuts.isEmpty() && st.start < ps.cuts.last().from)) {
        // The cuts are offsets into one text, read forwards; ranges from another source or an
        // earlier pass would cut the wrong characters.
        ps.cuts.clear();
        ps.cutsIn = &src;
    }
    // The command's own range, not marked as a branch: on its own it does not make the statement
    // be put together anew.
    if (st.client)
        ps.cuts << PsqlState::Cut{st.start, st.end, false};

    if (branching) {
        // Taken before the stack changes; the comparison below finds out whether this command
        // switched sending on or off.
        const bool wasActive = ps.active();
        auto misplaced = [&](const char *text) { report(QString::fromLatin1(text), st, src, observer); };
        // An expression that is no Boolean is told, and its branch is not taken; the script goes on.
        auto evaluate = [&] {
            const QString value = slashArgs(st.argument, variables).args.join(u' ');
            bool b = false;
            if (psqlBool(value, b))
                return b;
            // Reporting may stop the script; the old state is put back so that a bad expression
            // does not end it.
            const bool wasStopped = m_stopped;
            report(psqlNotBoolean(value, QStringLiteral("\\if expression")), st, src, observer);
            m_stopped = wasStopped;
            return false;
        };
        using B = PsqlState::Branch;
        if (st.command == u"\\if") {
            // Inside a branch not taken the expression is not evaluated, so it cannot raise an
            // error, and Ignored keeps all branches of this block closed.
            ps.branches << (ps.active() ? (evaluate() ? B::True : B::False) : B::Ignored);
        } else if (ps.branches.isEmpty()) {
            misplaced(st.command == u"\\elif"   ? "\\elif: no matching \\if"
                      : st.command == u"\\else" ? "\\else: no matching \\if"
                                                : "\\endif: no matching \\if");
        } else if (st.command == u"\\endif") {
            ps.branches.removeLast();
        } else if (ps.branches.last() == B::ElseTrue || ps.branches.last() == B::ElseFalse) {
            misplaced(st.command == u"\\elif" ? "\\elif: cannot occur after \\else"
                                              : "\\else: cannot occur after \\else");
        } else if (st.command == u"\\elif") {
            // Once a branch was taken the later ones are closed, and their expressions are not
            // evaluated. For \if false, \elif true, \elif true, \else the state goes False, True,
            // Ignored, ElseFalse.
            B &b = ps.branches.last();
            if (b == B::True)
                b = B::Ignored;
            else if (b == B::False)
                b = evaluate() ? B::True : B::False;
        } else {
            B &b = ps.branches.last();
            // Only False leads to ElseTrue: it means that no branch was taken so far and that the
            // surrounding block is active.
            b = b == B::False ? B::ElseTrue : B::ElseFalse;
        }
        // psql drops what a branch not taken added to a statement that goes on around it.
        if (wasActive && !ps.active()) {
            // Marks where the skipped text begins, just past this command. Further branch commands
            // that stay inactive leave it alone, so one cut covers several untaken branches in a
            // row.
            ps.inactiveFrom = st.end;
        } else if (!wasActive && ps.active() && ps.inactiveFrom >= 0) {
            ps.cuts << PsqlState::Cut{ps.inactiveFrom, st.start, true};
            ps.inactiveFrom = -1;
        }
        return true;
    }
    // Nothing in a branch not taken is carried out or sent.
    if (!ps.active()) {
        // These cuts belong to the statement that is dropped here as a whole.
        if (!st.client)
            ps.cuts.clear();
        return true;
    }

    // The caller carries the command out. Its cut stays in the list, as the statement around it
    // may still be going on.
    if (st.client)
        return false;

    // A statement with a branch not taken inside it: its text without that branch (nor the
    // commands, which the splitter took out already).
    Statement kept;
    // Only a branch cut that overlaps the statement calls for new text.
    const bool cut = std::any_of(ps.cuts.cbegin(), ps.cuts.cend(), [&](const PsqlState::Cut &c) {
        return c.branch && c.to > st.start && c.from < st.end;
    });
    if (cut) {
        // A branch cut is added when the branch ends, after the cuts of the commands inside it
        // though it starts before them, so the list is not in order of position yet.
        std::sort(ps.cuts.begin(), ps.cuts.end(),
                  [](const PsqlState::Cut &a, const PsqlState::Cut &b) { return a.from < b.from; });
        kept = st;
        kept.text.clear();
        qsizetype at = st.start;
        // Copies what lies between the cuts; `at` only moves forward, so cuts nested in an earlier
        // one are passed over. A statement from 0 to 40 with cuts 10-15, 15-30 and 30-35 keeps
        // 0-10 and 35-40.
        for (const PsqlState::Cut &c : std::as_const(ps.cuts)) {
            if (c.to <= at || c.from >= st.end)
                continue;
            kept.text += QStringView(src.text).sliced(at, qMax(c.from, at) - at);
            at = qMin(c.to, st.end);
        }
        kept.text += QStringView(src.text).sliced(at, st.end - at);
    }
    ps.cuts.clear();
    const Statement &piece = cut ? kept : st;

    // The statement as psql sends it: substituted, with its ";".
    auto sent = [&] {
        // Only a plain ";" is put back; other text between the statement's end and its
        // terminator's end is left out.
        const QString terminator = st.dataStart < 0 && st.command.isEmpty() && st.terminatorEnd > st.end
                                       ? src.text.mid(st.end, st.terminatorEnd - st.end).trimmed()
                                       : QString();
        return substitute(piece.text) + (terminator == u";" ? terminator : QString());
    };
    if (echo == u"queries")
        observer.message(sent());

    // Null when the connection is not a PostgreSQL one; the transaction steps below are then left
    // out and the statement runs all the same.
    pg_conn *pg = m_connection.pgConnection();
    auto run = [&](const char *sql) {
        // A failure of these helper commands is reported and not thrown, so the code after them
        // has to ask for the transaction state instead of assuming success.
        try {
            m_connection.detachQueries();
            db::pg::execute(m_connection, QString::fromLatin1(sql));
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()), st, src, observer);
        }
    };
    // A result still streaming keeps the connection busy: it is read whole before the transaction
    // state can be asked.
    const bool autocommit = isTrue(variables.value(QStringLiteral("AUTOCOMMIT"), QStringLiteral("on")));
    const bool rollbackToSavepoint = isTrue(variables.value(QStringLiteral("ON_ERROR_ROLLBACK")));
    if (pg && !m_cancelled && (!autocommit || rollbackToSavepoint))
        m_connection.detachQueries();
    // Only an idle connection gets a BEGIN; in a transaction that is already open, the script's
    // own included, a second one would be wrong.
    if (pg && !m_cancelled && !autocommit && PQtransactionStatus(pg) == PQTRANS_IDLE && !noBegin(st.text))
        run("BEGIN");
    bool savepoint = false;
    // Comes after the BEGIN, so that with AUTOCOMMIT off even the first statement has a savepoint.
    // A transaction already in error accepts none.
    if (pg && !m_cancelled && rollbackToSavepoint && PQtransactionStatus(pg) == PQTRANS_INTRANS) {
        run("SAVEPOINT pg_psql_temporary_savepoint");
        // A SAVEPOINT that failed leaves the transaction in error, and then there is nothing to
        // roll back to or release.
        savepoint = PQtransactionStatus(pg) == PQTRANS_INTRANS;
    }

    PsqlObserver wrap(observer, quiet(variables));
    ps.inner = true;
    try {
        runPiece(piece, src, wrap);
    } catch (...) {
        // Reset on a throw as well; left set, it would make later pieces bypass all of the psql
        // handling.
        ps.inner = false;
        throw;
    }
    ps.inner = false;

    if (savepoint) {
        // The statement's result may still be streaming, and the state read next is only
        // meaningful once that is over.
        m_connection.detachQueries();
        const PGTransactionStatusType status = PQtransactionStatus(pg);
        // In error, only the failed statement is undone and the transaction can go on. After
        // success the savepoint is released so that they do not pile up. When the connection is
        // idle, as after a COMMIT, it is gone and neither is sent.
        if (status == PQTRANS_INERROR)
            run("ROLLBACK TO pg_psql_temporary_savepoint");
        else if (status == PQTRANS_INTRANS && !endsSavepoint(st.text))
            run("RELEASE pg_psql_temporary_savepoint");
    }
    if (const auto &e = wrap.entry) {
        variables[QStringLiteral("ERROR")] = e->failed ? QStringLiteral("true") : QStringLiteral("false");
        if (e->failed) {
            // The code is read from the result text: "ERROR:  no such table", then a line
            // "SQLSTATE: 42P01", gives 42P01 and the message "no such table". Without such a line
            // the code is empty. The prefix cut off below is 8 characters long, both blanks
            // included.
            static const QRegularExpression state(QStringLiteral("\\nSQLSTATE: (\\w{5})"));
            const QString code = state.match(e->result).captured(1);
            QString message = e->result.section(u'\n', 0, 0);
            if (message.startsWith(QStringLiteral("ERROR:  ")))
                message = message.mid(8);
            variables[QStringLiteral("SQLSTATE")] = code;
            variables[QStringLiteral("ROW_COUNT")] = QStringLiteral("0");
            variables[QStringLiteral("LAST_ERROR_SQLSTATE")] = code;
            variables[QStringLiteral("LAST_ERROR_MESSAGE")] = message;
            if (echo == u"errors")
                observer.message(QStringLiteral("STATEMENT:  ") + sent());
        } else {
            // The LAST_ERROR variables are left alone here, so they still tell of the last
            // failure. A negative count is turned into 0.
            const qint64 rows = wrap.rows >= 0 ? wrap.rows : e->rows;
            variables[QStringLiteral("SQLSTATE")] = QStringLiteral("00000");
            variables[QStringLiteral("ROW_COUNT")] = QString::number(qMax<qint64>(rows, 0));
        }
    }
    return true;
}

// Closes what belongs to one run: pending echo text, open branches, cuts and the notices already
// given. Variables and the record of the connection stay for the next run.
void ScriptRunner::endPsqlRun(Source &src, RunObserver &observer)
{
    if (!m_psql)
        return;
    PsqlState &ps = *m_psql;
    if (!ps.echoPending.isEmpty())
        observer.message(std::exchange(ps.echoPending, {}));
    // psql ends a script on \q or at a failure with ON_ERROR_STOP without looking at open branches.
    if (!ps.branches.isEmpty() && !stopped()) {
        Statement end;
        end.start = lastLine(src.text);
        // A bare Statement with just a start is enough to give the report its position.
        report(QStringLiteral("reached EOF without finding closing \\endif(s)"), end, src, observer);
    }
    ps.branches.clear();
    ps.told.clear();
    ps.cuts.clear();
    ps.cutsIn = nullptr;
    ps.inactiveFrom = -1;
}

// Returns false only for commands it does not carry out, so the caller can treat them as it does
// others. An error in the arguments is reported and still returns true.
bool ScriptRunner::psqlCommand(const Statement &st, Source &src, RunObserver &observer)
{
    const QString &name = st.command;
    const bool printing = is(name, {"\\pset", "\\a", "\\t", "\\x", "\\f", "\\C", "\\T", "\\H"});
    const bool describing = isDescribeCommand(name);
    if (!printing && !describing &&
        !is(name, {"\\echo", "\\qecho", "\\warn", "\\set", "\\unset", "\\getenv"}))
        return false;
    if (describing && !m_connection.pgConnection())
        return false; // told as skipped, as on any other database
    PsqlState &ps = psql();
    // Only the describe commands lose the semicolons at the end of their arguments; "\echo a;"
    // prints "a;".
    const SlashArgs parsed = slashArgs(st.argument, variables, describing);
    const QStringList &args = parsed.args;
    // Nothing on the line is carried out then, a command that follows after a backslash included.
    if (parsed.backquote) {
        // psql would put a shell command's output there; without it the command would do otherwise.
        skipped(st, src, observer, QStringLiteral("; a `command` in its arguments is not run here"));
        return true;
    }

    if (is(name, {"\\echo", "\\qecho", "\\warn"})) {
        // "-n" counts only as the first argument. "\echo -n a" followed by "\echo b" gives one
        // message, "ab".
        const bool noNewline = args.value(0) == u"-n";
        const QString text = ps.echoPending + (noNewline ? args.mid(1) : args).join(u' ');
        if (noNewline) {
            ps.echoPending = text;
        } else {
            ps.echoPending.clear();
            observer.message(text);
        }
    } else if (name == u"\\set") {
        if (args.isEmpty()) {
            // The keys come out of a hash in no fixed order, hence the sort.
            QStringList names = variables.keys();
            names.sort();
            QStringList lines;
            for (const QString &n : std::as_const(names))
                lines << QStringLiteral("%1 = '%2'").arg(n, variables.value(n));
            if (!lines.isEmpty())
                observer.message(lines.join(u'\n'));
        } else if (!std::all_of(args[0].begin(), args[0].end(), variableChar)) {
            report(QStringLiteral("invalid variable name: \"%1\"").arg(args[0]), st, src, observer);
        } else {
            // The arguments are joined without blanks: "\set x a b" stores "ab". A blank has to be
            // quoted to survive.
            QString value;
            for (qsizetype i = 1; i < args.size(); ++i)
                value += args[i];
            const QString error = setVariable(variables, stopOnError, args[0], value);
            if (!error.isEmpty())
                report(error, st, src, observer);
        }
    } else if (name == u"\\unset") {
        if (args.isEmpty())
            report(QStringLiteral("\\unset: missing required argument"), st, src, observer);
        else
            setVariable(variables, stopOnError, args[0], std::nullopt);
    } else if (name == u"\\getenv") {
        if (args.size() < 2) {
            report(QStringLiteral("\\getenv: missing required argument"), st, src, observer);
        } else if (qEnvironmentVariableIsSet(args[1].toLocal8Bit().constData())) {
            // Goes through the same checks as \set, so ON_ERROR_STOP taken from the environment
            // also reaches the runner's flag. When the environment has no such name the variable
            // is left as it was.
            const QString error = setVariable(variables, stopOnError, args[0],
                                              qEnvironmentVariable(args[1].toLocal8Bit().constData()));
            if (!error.isEmpty())
                report(error, st, src, observer);
        }
    } else if (printing) {
        QString option;
        std::optional<QString> value = args.size() > 1 ? std::optional<QString>(args[1]) : std::nullopt;
        if (name == u"\\pset") {
            if (args.isEmpty()) {
                observer.message(psetListing(pset).join(u'\n'));
                return true;
            }
            option = args[0];
        } else {
            // The short forms have no option name in front, so their value is the first argument.
            value = args.isEmpty() ? std::nullopt : std::optional<QString>(args[0]);
            if (name == u"\\a") {
                option = QStringLiteral("format");
                // A toggle that ignores its argument: any format other than aligned, html for
                // example, goes back to aligned.
                value =
                    pset.formatName == u"aligned" ? QStringLiteral("unaligned") : QStringLiteral("aligned");
            } else if (name == u"\\H") {
                option = QStringLiteral("format");
                value = pset.formatName == u"html" ? QStringLiteral("aligned") : QStringLiteral("html");
            } else {
                option = name == u"\\t"   ? QStringLiteral("tuples_only")
                         : name == u"\\x" ? QStringLiteral("expanded")
                         : name == u"\\f" ? QStringLiteral("fieldsep")
                         : name == u"\\C" ? QStringLiteral("title")
                                          : QStringLiteral("tableattr");
            }
        }
        const PsetOutcome o = applyPset(pset, option, value);
        if (!o.error.isEmpty()) {
            report(o.error, st, src, observer);
        } else {
            if (!o.message.isEmpty() && !quiet(variables))
                observer.message(o.message);
            // Name and value together are the key, so each combination is told once per run;
            // endPsqlRun empties the set.
            const QString setting = option + (value ? u' ' + *value : QString());
            if (!o.honoured && !ps.told.contains(setting)) {
                ps.told.insert(setting);
                // A copy under the long name, so the notice for "\C x" speaks of "\pset title x".
                Statement what = st;
                what.command = QStringLiteral("\\pset ") + setting;
                skipped(what, src, observer, QStringLiteral("; rows are not laid out that way here"));
            }
        }
    } else {
        describeCommand(st, src, observer, args.isEmpty() ? std::nullopt : std::optional<QString>(args[0]));
    }
    if (!parsed.next.isEmpty()) {
        // psql reads the rest of the line after an unquoted backslash as the next command.
        Statement next = st;
        static const QRegularExpression nameEnd(QStringLiteral("[\\s\\\\]"));
        // The search starts at 1 because the backslash at 0 belongs to the name. "\x on" gives the
        // command "\x" with the argument "on", and "\a\t" ends the first name at the second
        // backslash.
        qsizetype end = parsed.next.indexOf(nameEnd, 1);
        if (end < 0)
            end = parsed.next.size();
        next.command = parsed.next.left(end);
        next.argument = parsed.next.mid(end).trimmed();
        next.text = parsed.next;
        // The copy keeps the offsets of the whole line, so reports point there. Each round takes
        // one command off the front, which ends the chain when `next` is empty.
        runPiece(next, src, observer);
    }
    return true;
}

// Runs a command of the \d family and hands each table it yields to the observer as a finished
// result with a history entry of its own. A failure, or a pattern that finds nothing, gives one
// entry instead.
void ScriptRunner::describeCommand(const Statement &st, Source &src, RunObserver &observer,
                                   const std::optional<QString> &pattern)
{
    HistoryEntry e;
    e.sql = st.text;
    e.start = QDateTime::currentDateTimeUtc();
    e.profile = profile;
    e.result = kSuccess;
    e.kind = QString::fromLatin1(kind::Select);
    Described d;
    try {
        // Thrown inside the try, so a cancelled run is recorded the same way as a failed one.
        if (m_cancelled)
            throw db::Error(QStringLiteral("Cancelled."));
        d = describe(m_connection, st.command, pattern, quiet(variables));
    } catch (const std::exception &ex) {
        fail(e, QString::fromUtf8(ex.what()), &st, &src, -1, observer);
        finish(e, observer);
        return;
    }
    if (d.tables.isEmpty()) {
        if (!d.notFound.isEmpty())
            observer.message(d.notFound);
        e.rows = 0;
        finish(e, observer);
        return;
    }
    // psql prints no title or footers without the header, nor in CSV.
    const bool decorated = !pset.tuplesOnly && pset.format != PsqlPrint::Format::Csv;
    for (DescribedTable &t : d.tables) {
        // The shared fields are copied, and the start is set anew, so the time counts from when
        // this table is handed over and not from the catalogue queries.
        HistoryEntry each = e;
        each.start = QDateTime::currentDateTimeUtc();
        auto r = newResult(t.sql);
        r->columns = t.columns;
        for (unsigned oid : std::as_const(t.types))
            r->types << fieldTypeOf(oid);
        // The rows are moved out of `t`, so the count must be taken from the result afterwards.
        r->rows = std::move(t.rows);
        r->fetched = r->rows.size();
        // All rows are here already; there is no cursor to fetch more from.
        r->atEnd = true;
        r->title = t.title;
        r->footers = t.footers;
        // With `printsTitles` set the title and footers travel only in the result. Otherwise they
        // go out as messages, the title before the rows and the footers after them.
        if (!printsTitles && decorated && !t.title.isEmpty())
            observer.message(t.title);
        {
            // The observer lays the rows out by these settings while it takes them.
            const PsqlPrint::Expanded expanded =
                std::exchange(pset.expanded, t.expandable ? pset.expanded : PsqlPrint::Expanded::Off);
            // `expanded` holds the user's setting, which the exchange returned; the destructor
            // puts it back even if the observer throws, so one table cannot change the layout of
            // later ones.
            struct Restore {
                PsqlPrint::Expanded &to;
                PsqlPrint::Expanded value;
                ~Restore() { to = value; }
            } restore{pset.expanded, expanded};
            observer.queryOpened(r);
        }
        if (!printsTitles && decorated && t.footers && !t.footers->isEmpty())
            observer.message(t.footers->join(u'\n'));
        each.rows = r->fetched;
        finish(each, observer);
    }
}

} // namespace editor
