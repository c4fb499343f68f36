// The client command languages a script may hold: psql, SQL*Plus, the mysql client and the sqlite3
// shell. Commands that change what follows are carried out; the others are reported as skipped.

#include "db/pg_direct.h"
#include "platform/save_file.h"
#include "editor/psql_state.h"
#include "editor/script_file.h"
#include "editor/script_runner.h"
#include "editor/script_source.h"
#include "editor/script_stream.h"

#include <QRegularExpression>
#include <QSaveFile>

namespace editor {

namespace {

// Words of a command's argument; '...' and "..." keep blanks ('' inside stands for ').
// `stripSemicolons`: as psql reads the arguments of \c, \i and their like, trailing ";" of an
// unquoted argument go ("\c chinook;" connects to chinook).
QStringList commandArgs(const QString &argument, bool stripSemicolons = false)
{
    // "have" is kept apart from "cur" being empty, so '' still counts as an argument (an empty
    // one), while a run of blanks yields none. Quotes join what touches them: a'b c'd is the
    // single word "ab cd".
    QStringList out;
    QString cur;
    bool have = false;
    bool quoted = false;
    auto add = [&] {
        // One quoted part protects the whole word, so "a;" in quotes keeps its semicolon. A word
        // made only of semicolons vanishes: "\c chinook ;" yields just "chinook", not a second
        // argument that would be taken for the user.
        if (stripSemicolons && !quoted) {
            while (cur.endsWith(u';'))
                cur.chop(1);
            if (cur.isEmpty())
                return;
        }
        out << cur;
    };
    for (qsizetype i = 0; i < argument.size(); ++i) {
        const QChar c = argument[i];
        if (c.isSpace()) {
            if (have)
                add();
            cur.clear();
            have = false;
            quoted = false;
        } else if (c == u'\'' || c == u'"') {
            have = true;
            quoted = true;
            // Shares "i" with the outer loop, which goes on after the closing quote. 'it''s' gives
            // it's: at the doubled quote one is stored and the other stepped over. Without a
            // closing quote, the rest of the argument belongs to this word.
            for (++i; i < argument.size(); ++i) {
                if (argument[i] == c) {
                    if (i + 1 < argument.size() && argument[i + 1] == c) {
                        cur += c;
                        ++i;
                        continue;
                    }
                    break;
                }
                cur += argument[i];
            }
        } else {
            have = true;
            cur += c;
        }
    }
    if (have)
        add();
    return out;
}

// An empty value counts as on, so a switch named without an argument is turned on. Any word
// outside the list, such as "off" or "0", is false.
bool isOn(const QString &v)
{
    const QString s = v.trimmed().toLower();
    return s.isEmpty() || s == u"on" || s == u"1" || s == u"true" || s == u"yes";
}

bool is(const QString &name, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (name.compare(QLatin1StringView(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isSendCommand(const QString &name)
{
    return isPsqlSendCommand(name);
}

} // namespace

// Replaces variables in one pass and returns the text as it was when nothing matched. Inserted
// values are not scanned again, so a value holding ":x" or "&x" stays as it is. Dialects other
// than PostgreSQL and Oracle get their text back unchanged.
QString ScriptRunner::substitute(const QString &text) const
{
    if (dialect == Dialect::PostgreSQL && text.contains(u':')) {
        // psql: :name, :'name' (a literal), :"name" (a name) and :{?name} (whether it is set),
        // outside literals and comments.
        SqlLexer lexer(text, Dialect::PostgreSQL);
        QString out;
        // End of the part of "text" already dealt with in "out". Each replacement first copies the
        // stretch from here to its colon; zero at the end means there was no replacement at all.
        qsizetype copied = 0;
        Token t, prev;
        bool havePrev = false;
        while (lexer.next(t)) {
            const bool colon = t.kind == TokenKind::Symbol && lexer.text(t) == u":";
            // Recognises the second colon of "::" by the colon that ends exactly where this one
            // starts. In "x::int" the first colon is passed over because another follows, the
            // second because of this test, so a variable called "int" cannot spoil the cast.
            const bool cast = havePrev && prev.kind == TokenKind::Symbol && lexer.text(prev) == u":"
                              && prev.end == t.start;
            prev = t;
            havePrev = true;
            // The length test must come before text[t.end], since a colon may be the last
            // character.
            if (!colon || cast || t.end >= text.size() || text[t.end] == u':')
                continue;
            if (QStringView(text).sliced(t.end).startsWith(u"{?")) {
                // For ":{?ab}" at position 0, t.end is 1, so the name starts at 3 and j stops on
                // the brace at 5: the name is "ab" and copying resumes at 6. An empty name or
                // another character before the brace leaves the text alone.
                qsizetype j = t.end + 2;
                while (j < text.size() && (text[j].isLetterOrNumber() || text[j] == u'_'))
                    ++j;
                if (j < text.size() && text[j] == u'}' && j > t.end + 2) {
                    out += QStringView(text).sliced(copied, t.start - copied);
                    out += variables.contains(text.mid(t.end + 2, j - t.end - 2)) ? QStringLiteral("TRUE")
                                                                                  : QStringLiteral("FALSE");
                    copied = j + 1;
                    // The lexer still stands just behind the colon, so it is moved past the brace.
                    // The remembered token no longer adjoins what comes next and is forgotten.
                    lexer.seek(j + 1);
                    havePrev = false;
                    continue;
                }
            }
            Token v;
            // The name must touch the colon. When it does not, as in "a : b", the token read ahead
            // is given back, so that the main loop sees it too; it could be a colon that starts a
            // variable itself.
            const qsizetype save = lexer.position();
            if (!lexer.next(v) || v.start != t.end) {
                lexer.seek(save);
                continue;
            }
            QString replacement;
            bool found = false;
            // The bare form goes in exactly as stored, so a value may hold several words or a
            // whole piece of SQL. The two quoted forms below turn the value into one literal or
            // one name.
            if (v.kind == TokenKind::Word && variables.contains(lexer.text(v).toString())) {
                replacement = variables.value(lexer.text(v).toString());
                found = true;
            } else if ((v.kind == TokenKind::String && lexer.text(v).startsWith(u'\''))
                       || v.kind == TokenKind::QuotedName) {
                const QString name = lexer.text(v).mid(1, v.end - v.start - 2).toString();
                if (variables.contains(name)) {
                    const QString value = variables.value(name);
                    // A value a"b used as :"name" becomes "a""b"; the doubling keeps the quote
                    // from ending the name early.
                    replacement = v.kind == TokenKind::QuotedName
                                      ? u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"'
                                      : db::sqlLiteral(value, 24, Dialect::PostgreSQL);
                    found = true;
                }
            }
            // The token read ahead has been consumed, so it becomes the previous one for the cast
            // test. An unknown variable stays in the text, colon included, because "copied" has
            // not moved.
            prev = v;
            if (!found)
                continue;
            out += QStringView(text).sliced(copied, t.start - copied);
            out += replacement;
            copied = v.end;
        }
        if (copied == 0)
            return text;
        out += QStringView(text).sliced(copied);
        return out;
    }
    if (dialect == Dialect::Oracle && m_sqlPlusDefine && text.contains(u'&')) {
        // SQL*Plus: &name and &&name everywhere, literals included; a "." after the name ends it.
        static const QRegularExpression re(QStringLiteral("&&?([A-Za-z_][A-Za-z0-9_$#]*)(\\.?)"));
        QString out;
        qsizetype copied = 0;
        // With TAB set to emp, "&tab._old" gives "emp_old" and "&tab..id" gives "emp.id": one dot
        // is swallowed as the end of the name, a second one stays.
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // Names are stored in upper case by DEFINE and removed in upper case by UNDEFINE, so
            // the lookup has to use the same form.
            const QString name = m.captured(1).toUpper();
            auto found = variables.constFind(name);
            if (found == variables.constEnd())
                continue;
            out += QStringView(text).sliced(copied, m.capturedStart() - copied);
            out += *found;
            copied = m.capturedEnd();
        }
        if (copied == 0)
            return text;
        out += QStringView(text).sliced(copied);
        return out;
    }
    return text;
}

// Picks the command by dialect. A command is carried out, refused through report(), or announced
// by skipped(). Stopping commands only set m_stopped and return; they do not unwind the run from
// here.
void ScriptRunner::runClientCommand(const Statement &st, Source &src, RunObserver &observer)
{
    const QString &name = st.command;
    auto skipped = [&] { this->skipped(st, src, observer); };
    switch (dialect) {
    case Dialect::PostgreSQL: {
        // psqlCommand() sees the statement first, with its argument not yet substituted; true
        // means it has dealt with it and nothing below may run.
        if (psqlCommand(st, src, observer))
            return;
        // Variables are put in before the split into words, so a bare :x holding "shop ann" in "\c
        // :x" supplies both the database and the user.
        const QString argument = substitute(st.argument);
        const bool fileOrDatabase =
            is(name, {"\\c", "\\connect", "\\i", "\\include", "\\ir", "\\include_relative"});
        const QStringList args = commandArgs(argument, fileOrDatabase);
        if (is(name, {"\\c", "\\connect"})) {
            // "-" and a missing argument both become an empty string: "\c - ann" passes only a
            // user on to connectTo().
            const QString database = args.value(0) == u"-" ? QString() : args.value(0);
            const QString user = args.value(1) == u"-" ? QString() : args.value(1);
            connectTo(database, user, {}, st, src, observer);
        } else if (is(name, {"\\i", "\\include", "\\ir", "\\include_relative"})) {
            include(args.value(0), is(name, {"\\ir", "\\include_relative"}), st, src, observer);
        } else if (is(name, {"\\q", "\\quit"})) {
            m_stopped = true;
        } else if (name == u"\\.") {
            // The end of COPY data where no COPY took it: psql says so.
            return report(QStringLiteral("invalid command \\."), st, src, observer);
        } else if (is(name, {"\\copy"})) {
            // Gets the argument unsplit, because the quotes and parentheses that commandArgs()
            // would strip or cut are needed to find the parts of the command.
            backslashCopy(argument, st, src, observer);
        } else if (isSendCommand(name)) {
            // An empty buffer: psql sends the previous statement again.
            if (m_lastSql.isEmpty())
                return report(QStringLiteral("%1: no statement to send").arg(name), st, src, observer);
            // Sends m_lastSql under the current command's name and argument, so the same statement
            // can be sent again in another way.
            sendBuffer(m_lastSql, name, argument, st, src, observer);
        } else {
            skipped();
        }
        return;
    }
    case Dialect::Oracle: {
        // REM, PRO, DEF and UNDEF are compared by their beginning, so that short and long
        // spellings (PRO, PROMPT) both work. The other names must match in full.
        const QString upper = name.toUpper();
        const QStringList args = commandArgs(substitute(st.argument));
        if (upper.startsWith(u"REM")) {
            return;
        } else if (upper.startsWith(u"PRO")) {
            // Prints the argument rather than "args", so its blanks and quotes appear as written.
            observer.message(substitute(st.argument));
        } else if (upper == u"SET" && args.size() >= 2 && args[0].toUpper().startsWith(u"DEF")) {
            // Turns the "&" replacement in substitute() on or off for the statements that follow;
            // any word other than OFF turns it on.
            m_sqlPlusDefine = args[1].compare(u"OFF", Qt::CaseInsensitive) != 0;
        } else if (upper.startsWith(u"DEF")) {
            // DEFINE name = value, DEFINE name value
            static const QRegularExpression re(QStringLiteral("^([A-Za-z_][A-Za-z0-9_$#]*)\\s*=?\\s*(.*)$"));
            // Works on the raw argument so that a value with blanks stays whole: "dept = 'A B'"
            // stores A B under DEPT. A bare DEFINE, or one with a name but no value, changes
            // nothing and is reported as skipped.
            const auto m = re.match(st.argument.trimmed());
            if (!m.hasMatch() || m.captured(2).isEmpty())
                return skipped();
            QString value = m.captured(2).trimmed();
            // Quotes go only as a matching pair; the size test keeps a value that is a single
            // quote character from being taken for both ends.
            if (value.size() >= 2 && (value.front() == u'\'' || value.front() == u'"') && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            variables[m.captured(1).toUpper()] = value;
        } else if (upper.startsWith(u"UNDEF")) {
            for (const QString &a : args)
                variables.remove(a.toUpper());
        } else if (upper == u"@" || upper == u"@@" || upper == u"STA" || upper == u"START") {
            QString path = args.value(0);
            // "@setup" runs setup.sql, while "@setup.txt" is left as named. An empty path must
            // stay empty, or include() would look for a file called ".sql" and not say that the
            // name is missing.
            if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
                path += QStringLiteral(".sql");
            include(path, upper == u"@@", st, src, observer);
        } else if (upper == u"WHENEVER" && args.value(0).compare(u"SQLERROR", Qt::CaseInsensitive) == 0) {
            // Only CONTINUE lets the script go on after an error; EXIT, another word or no word at
            // all makes it stop. WHENEVER with a condition other than SQLERROR ends in skipped().
            stopOnError = args.value(1).compare(u"CONTINUE", Qt::CaseInsensitive) != 0;
        } else if (upper == u"EXIT" || upper == u"QUIT") {
            m_stopped = true;
        } else if (upper == u"CONN" || upper == u"CONNECT") {
            // user[/password][@connect_identifier]
            static const QRegularExpression re(QStringLiteral("^([^/@\\s]+)(?:/([^@\\s]*))?(?:@(\\S+))?$"));
            const auto m = re.match(args.value(0));
            if (!m.hasMatch())
                return skipped();
            // The parts are captured in written order but passed as database, user, password:
            // "ann/pw@db1" gives db1, ann, pw. Parts left out arrive empty.
            connectTo(m.captured(3), m.captured(1), m.captured(2), st, src, observer);
        } else {
            skipped();
        }
        return;
    }
    case Dialect::MySQL: {
        QStringList args = commandArgs(st.argument);
        if (is(name, {"DELIMITER"})) {
            return; // the splitter has taken it
        } else if (is(name, {"USE"})) {
            QString database = args.value(0);
            // The name may still carry the end of the statement. With the delimiter "//", "USE
            // shop//" loses two characters; a plain ";" is accepted as well, whatever the
            // delimiter is.
            if (database.endsWith(delimiter) || database.endsWith(u';'))
                database.chop(database.endsWith(delimiter) ? delimiter.size() : 1);
            database.remove(u'`');
            // As the mysql client: the same session changes its database, so what the script set
            // before (@variables, FOREIGN_KEY_CHECKS, sql_mode) stays in force.
            try {
                m_connection.detachQueries();
                const QString quoted = QString(database).replace(QStringLiteral("`"), QStringLiteral("``"));
                m_connection.execute(QStringLiteral("USE `%1`").arg(quoted));
                observer.message(QStringLiteral("Database changed"));
            } catch (const std::exception &e) {
                report(QString::fromUtf8(e.what()), st, src, observer);
            }
        } else if (is(name, {"SOURCE", "\\."})) {
            include(args.value(0), false, st, src, observer);
        } else {
            skipped();
        }
        return;
    }
    case Dialect::SQLite: {
        // These names are compared exactly, so ".READ" is not ".read" and is skipped, unlike the
        // commands of the other dialects, where case does not matter.
        const QStringList args = commandArgs(st.argument);
        if (name == u".read") {
            include(args.value(0), false, st, src, observer);
        } else if (name == u".bail") {
            // ".bail" alone turns stopping on, since isOn() takes an empty value as on.
            stopOnError = isOn(args.value(0));
        } else if (name == u".print") {
            // Words are joined by one blank: a   b prints as "a b", while blanks inside quotes are
            // kept.
            observer.message(args.join(u' '));
        } else if (name == u".open") {
            // Takes the last word as the file, so options written before it are passed over. With
            // no words the index is -1, for which value() returns an empty string.
            connectTo(args.value(args.size() - 1), {}, {}, st, src, observer);
        } else if (name == u".quit" || name == u".exit") {
            m_stopped = true;
        } else {
            skipped();
        }
        return;
    }
    default:
        skipped();
    }
}

// Only tells the observer about the command; it neither counts as an error nor stops the script.
// "note" is appended as it is, so the caller supplies its own leading blank or punctuation.
void ScriptRunner::skipped(const Statement &st, Source &src, RunObserver &observer, const QString &note)
{
    const auto [line, column] = src.lineColumn(st.start);
    Q_UNUSED(column);
    observer.message((src.file.isEmpty()
                          ? QStringLiteral("Skipped client command %1 (line %2)").arg(st.command).arg(line)
                          : QStringLiteral("Skipped client command %1 (%2, line %3)").arg(st.command, src.file).arg(line))
                     + note);
}

// A file a client command names: relative names start at the first script's folder.
QString ScriptRunner::clientPath(const QString &target) const
{
    // backslashCopy() finds its data files here, even when the command stands in an included file.
    // A script without a file name uses the current folder.
    if (QFileInfo(target).isAbsolute())
        return target;
    return QDir(fileName.isEmpty() ? QDir::currentPath() : QFileInfo(fileName).absolutePath()).filePath(target);
}

// Runs another file in place of the command: check name and depth, find the path, refuse loops,
// open, run as a child of "src", then put the \if state back. Problems up to the opening go to
// report() and nothing of the file is run.
void ScriptRunner::include(const QString &path, bool relative, const Statement &st, Source &src,
                           RunObserver &observer)
{
    if (path.isEmpty())
        return report(QStringLiteral("%1: a file name is missing").arg(st.command), st, src, observer);
    // Counts the file about to start: with a limit of 3, a source at depth 3 can include nothing
    // more.
    if (src.depth + 1 > maxIncludeDepth)
        return report(QStringLiteral("%1 %2: includes nest deeper than %3")
                          .arg(st.command, path)
                          .arg(maxIncludeDepth),
                      st, src, observer);
    // Relative includes start at the including file's folder; the others at the first script's.
    const QString base = relative ? src.folder : (fileName.isEmpty() ? QDir::currentPath()
                                                                      : QFileInfo(fileName).absolutePath());
    const QString full = QFileInfo(path).isAbsolute() ? path : QDir(base).filePath(path);
    // A file that is already running would run its statements again on every round of the loop.
    const QString canonical = QFileInfo(full).canonicalFilePath();
    QStringList chain;
    bool loop = false;
    // Climbs from the including source to the first script and prepends, so the message reads from
    // the outside in, as "a.sql -> b.sql -> a.sql". Only files still running are compared;
    // including one file twice in a row is allowed.
    for (const Source *s = &src; s; s = s->parent) {
        chain.prepend(s->file.isEmpty() ? QStringLiteral("the script") : QFileInfo(s->file).fileName());
        loop = loop || (!canonical.isEmpty() && !s->file.isEmpty()
                        && QFileInfo(s->file).canonicalFilePath() == canonical);
    }
    if (loop)
        return report(QStringLiteral("%1 %2: an include loop (%3 -> %4); it is not run again")
                          .arg(st.command, path, chain.join(QStringLiteral(" -> ")), QFileInfo(full).fileName()),
                      st, src, observer);
    // Read as it runs: an included dump is never held whole.
    std::unique_ptr<ScriptStream> stream;
    try {
        QString note;
        stream = openScriptStream(full, &note);
        if (!note.isEmpty())
            observer.message(note);
    } catch (const std::exception &e) {
        return report(QString::fromUtf8(e.what()), st, src, observer);
    }
    Source child(stream->text(), QFileInfo(full).absoluteFilePath(), src.depth + 1);
    child.parent = &src;
    // A bare pointer: "stream" keeps ownership and has to live until runStreamed() returns.
    child.stream = stream.get();
    // The splitter state (delimiter) belongs to each file, as the clients keep it; so do psql's
    // \if branches, which must close in the file that opened them.
    QList<PsqlState::Branch> outer;
    // The file starts with an empty branch list, so an \endif in it cannot close an \if of the
    // including file. The saved list returns once the file is done.
    if (m_psql)
        outer = std::exchange(m_psql->branches, {});
    runStreamed(child, observer);
    if (m_psql) {
        // A script stopped inside an \if, by \q for example, has not reached the end of the file,
        // so its open branches are no error.
        if (!m_psql->branches.isEmpty() && !stopped()) {
            Statement end;
            // Steps back over a final newline, so the error names the last written line and not
            // the empty one after it: for "a\n" the position is 1, still on the first line.
            end.start = child.text.endsWith(u'\n') ? child.text.size() - 1 : child.text.size();
            report(QStringLiteral("reached EOF without finding closing \\endif(s)"), end, child, observer);
        }
        m_psql->branches = outer;
    }
}

void ScriptRunner::connectTo(const QString &database, const QString &user, const QString &password,
                             const Statement &st, Source &src, RunObserver &observer)
{
    try {
        // Everything after this relies on reopen() throwing when it fails; only then is the
        // success message held back and the script stopped.
        m_connection.reopen(database, user, password);
        if (m_psql) {
            m_psql->described = nullptr; // DBNAME, USER ... name the new connection
            bool quiet = false;
            // QUIET suppresses only the message, and only when its value can be read as a boolean
            // and is true; the new connection stands either way.
            if (psqlBool(variables.value(QStringLiteral("QUIET")), quiet) && quiet)
                return;
        }
        observer.message(database.isEmpty() ? QStringLiteral("Connected again.")
                                            : QStringLiteral("You are now connected to database \"%1\".").arg(database));
    } catch (const std::exception &e) {
        report(QString::fromUtf8(e.what()), st, src, observer);
        // Without a connection every later statement would fail the same way.
        m_stopped = true;
    }
}

// \copy table [(columns)] | (query)  from | to  'file' | stdin | stdout  [options]
void ScriptRunner::backslashCopy(const QString &argument, const Statement &st, Source &src, RunObserver &observer)
{
    // Cuts the argument into what is copied, the target and the options, then sends a server COPY
    // with STDIN or STDOUT in place of the target, moving the data on this side. "t from 'd.csv'
    // csv" gives head "COPY t", target d.csv and rest " csv", sent as "COPY t FROM STDIN csv".
    SqlLexer lexer(argument, Dialect::PostgreSQL);
    Token t;
    // Words inside parentheses do not count: in "(select a from t) to 'x'" the split falls on
    // "to". The very first word is passed over too, so a table may itself be called "from" or
    // "to".
    int depth = 0;
    bool first = true;
    qsizetype split = -1, targetStart = -1, targetEnd = -1;
    bool from = false;
    while (lexer.next(t)) {
        const QStringView tt = lexer.text(t);
        if (t.kind == TokenKind::Symbol && tt == u"(")
            ++depth;
        else if (t.kind == TokenKind::Symbol && tt == u")")
            --depth;
        else if (!first && depth == 0 && split < 0 && t.kind == TokenKind::Word
                 && (tt.compare(u"from", Qt::CaseInsensitive) == 0 || tt.compare(u"to", Qt::CaseInsensitive) == 0)) {
            split = t.start;
            from = tt.compare(u"from", Qt::CaseInsensitive) == 0;
            // A direction with nothing behind it leaves targetStart at -1 and is refused below.
            if (lexer.next(t)) {
                targetStart = t.start;
                targetEnd = t.end;
            }
            break;
        }
        first = false;
    }
    if (split < 0 || targetStart < 0)
        return report(QStringLiteral("\\copy: cannot read \"%1\"").arg(argument), st, src, observer);
    QString target = argument.mid(targetStart, targetEnd - targetStart);
    const QString rest = argument.mid(targetEnd);
    const QString head = QStringLiteral("COPY ") + argument.left(split).trimmed();
    if (target.startsWith(u'\''))
        target = target.mid(1, target.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
    if (is(target, {"stdout"})) {
        // Rows to the output: a result, as COPY ... TO STDOUT shows them.
        runSql(head + QStringLiteral(" TO STDOUT") + rest, &st, &src, observer);
        return;
    }
    if (is(target, {"stdin"}) && st.dataStart >= 0) {
        // The rows follow in the script, up to "\\.".
        Statement data = st;
        data.client = false;
        data.text = head + QStringLiteral(" FROM STDIN") + rest;
        runCopyIn(data, src, observer);
        return;
    }
    // "from stdin" gets here only when no rows follow in the script; it then reads the same
    // standard input as pstdin.
    const bool processIn = is(target, {"pstdin"}) || (is(target, {"stdin"}) && from);
    const bool processOut = is(target, {"pstdout"});
    if ((processIn && !from) || (processOut && from))
        return report(QStringLiteral("\\copy: %1 goes with %2").arg(target, from ? "TO" : "FROM"), st, src, observer);
    if (processIn && !standardInput)
        return report(QStringLiteral("\\copy ... from %1: there is no standard input here; name a file, or use "
                                     "FROM STDIN with the rows after the command, ended by \\.")
                          .arg(target),
                      st, src, observer);
    if (processOut && !standardOutput)
        return report(QStringLiteral("\\copy ... to pstdout: there is no standard output here; name a file, "
                                     "or use TO STDOUT to see the rows"),
                      st, src, observer);
    // Stays empty for the standard streams; the error handling below uses that to tell a data file
    // from standard input.
    const QString file = processIn || processOut ? QString() : clientPath(target);
    // Filled before the transfer, so a failed copy is recorded with its text and start time as
    // well. The kind is taken from "head", which begins with COPY, and not from the backslash
    // command.
    HistoryEntry e;
    e.sql = st.text;
    e.start = QDateTime::currentDateTimeUtc();
    e.profile = profile;
    e.result = kSuccess;
    e.kind = getSQLCommandType(head);
    try {
        // Tested before a file is opened, and thrown inside the try so that it takes the same way
        // through fail() and finish() as other errors.
        if (!m_connection.pgConnection())
            throw db::Error(QStringLiteral("\\copy needs a PostgreSQL connection"));
        if (processIn) {
            // Reads up to the end of the input before anything is sent, so all the rows are in
            // memory at once.
            const QByteArray data = standardInput->readAll();
            e.rows = db::pg::copyIn(m_connection, head + QStringLiteral(" FROM STDIN") + rest, data);
        } else if (processOut) {
            // Pieces are written here just as they arrive, whereas the file route below adds the
            // line end to each one itself; the two callbacks are not interchangeable.
            e.rows = db::pg::copyOut(m_connection, head + QStringLiteral(" TO STDOUT") + rest,
                                     [&](const QByteArray &data) { standardOutput->write(data); }, true);
            // Pushes buffered rows out now, before later output. Devices that are not files give a
            // null cast and are left alone.
            if (auto *f = qobject_cast<QFileDevice *>(standardOutput))
                f->flush();
        } else if (from) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly))
                throw db::Error(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
            // The whole data file is held in memory during the copy, unlike an included script,
            // which is read as it runs.
            e.rows = db::pg::copyIn(m_connection, head + QStringLiteral(" FROM STDIN") + rest, in.readAll());
        } else {
            platform::SaveFile out(file);
            if (!out.open(QIODevice::WriteOnly))
                throw db::Error(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
            e.rows = db::pg::copyOut(m_connection, head + QStringLiteral(" TO STDOUT") + rest,
                                     [&](const QByteArray &line) {
                                         out.write(line);
                                         out.write("\n", 1);
                                     });
            // Reached only when copyOut() returned without an error. A failure here fails the
            // command, although the server has already sent its rows.
            if (!out.commit())
                throw db::Error(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()));
        }
        // A negative row count is shown as 0; the history entry keeps the value it was given.
        observer.message(QStringLiteral("COPY %1").arg(qMax<qint64>(e.rows, 0)));
    } catch (const db::pg::ServerError &ex) {
        // "COPY t, line 3": that line of the data file, which the script's line does not show.
        static const QRegularExpression lineRe(QStringLiteral("COPY [^,\\n]+, line (\\d+)"));
        const auto m = lineRe.match(ex.message());
        QString message = ex.message();
        if (m.hasMatch() && !file.isEmpty())
            message += QStringLiteral("\nData file %1, line %2").arg(file, m.captured(1));
        else if (m.hasMatch() && processIn)
            message += QStringLiteral("\nStandard input, line %1").arg(m.captured(1));
        fail(e, message, &st, &src, -1, observer);
    } catch (const std::exception &ex) {
        fail(e, QString::fromUtf8(ex.what()), &st, &src, -1, observer);
    }
    // Runs after success and failure alike. The earlier returns do not pass here: they leave
    // through report(), runSql() or runCopyIn().
    finish(e, observer);
}

} // namespace editor
