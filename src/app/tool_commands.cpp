/*
 * Turns command settings into argument lists, moves the passwords of some database clients into
 * the environment or a script, and starts programs. A setting is split into arguments first and
 * its placeholders are filled in afterwards. ToolLauncher::start checks and runs such a list, and
 * failureText turns its result codes into messages. The starter and the last environment are
 * static state shared by all calls. Version comparison and the re-decoding of text stand apart
 * from this.
 */
#include "app/tool_commands.h"

#include "app/cfg.h"
#include "app/options_settings.h"
#include "platform/shell.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <stdexcept>

namespace app {

namespace {

ToolLauncher::Starter &starter()
{
    static ToolLauncher::Starter s;
    return s;
}

bool isShellName(const QString &program)
{
    const QString base = QFileInfo(program).fileName().toLower();
    return base.isEmpty() || base == "cmd" || base == "bash" || base == "sh" || base == "zsh" || base == "dash";
}

} // namespace

QStringList splitCommandSetting(const QString &value)
{
    const QString v = value.trimmed();
    if (v.isEmpty())
        return {};
    // Must come before the split: an existing file whose path has spaces is one argument even
    // without quotes, while the same text with no such file is cut at the spaces.
    if (QFileInfo(v).isFile())
        return {v};
    return QProcess::splitCommand(v);
}

QStringList terminalPrefix(const QString &cmdSetting)
{
    // The setting may name a shell, which opens no window: "xterm" gives xterm -e, but "bash" or
    // an empty setting gives x-terminal-emulator -e. The result is never empty, which start relies
    // on when it takes the first element.
    const QStringList cmd = splitCommandSetting(cmdSetting);
    if (!cmd.isEmpty() && !isShellName(cmd.first()))
        return QStringList{cmd} << "-e";
    return {"x-terminal-emulator", "-e"};
}

namespace {

// Works on arguments already split, so a value with spaces stays one argument. Inserted text is
// not scanned again, so a user called DB stays DB. With user u1 and database test, "USERNAME@DB"
// becomes "u1@test", but "DB_1" is untouched because the underscore belongs to the word.
QStringList substituteWords(const QStringList &parts, const QString &user, const QString &password,
                            const QString &db, const QString &fileName)
{
    static const QRegularExpression words(QStringLiteral("\\b(USERNAME|PASSWORD|FILENAME|DB)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString &arg : parts) {
        QString result;
        qsizetype at = 0;
        for (auto it = words.globalMatch(arg); it.hasNext();) {
            const auto m = it.next();
            result += arg.mid(at, m.capturedStart() - at);
            const QString w = m.captured(1).toUpper();
            result += w == "USERNAME" ? user : w == "PASSWORD" ? password : w == "DB" ? db : fileName;
            at = m.capturedEnd();
        }
        out << result + arg.mid(at);
    }
    return out;
}

QList<QPair<QString, QString>> &lastEnv()
{
    static QList<QPair<QString, QString>> e;
    return e;
}

} // namespace

QStringList externalArgv(const QString &templ, const QString &user, const QString &password, const QString &db,
                         const QString &fileName)
{
    return substituteWords(splitCommandSetting(templ), user, password, db, fileName);
}

// Tells the client by the program's file name. For "mysql -u USERNAME --password=PASSWORD" and a
// password that is not empty, the argv is mysql, -u and the user, and MYSQL_PWD carries the
// password. A template without the word PASSWORD adds nothing to the environment.
ExternalCommand externalCommand(const QString &templ, const QString &user, const QString &password,
                                const QString &db, const QString &fileName)
{
    ExternalCommand out;
    static const QRegularExpression word(QStringLiteral("\\bPASSWORD\\b"), QRegularExpression::CaseInsensitiveOption);
    const QStringList parts = splitCommandSetting(templ);
    const QString program = parts.isEmpty() ? QString() : QFileInfo(parts.first()).fileName().toLower();
    static const QStringList postgres = {"psql",   "pg_dump", "pg_dumpall", "pg_restore", "pg_basebackup",
                                         "vacuumdb", "createdb", "dropdb",   "reindexdb",  "clusterdb"};
    const bool pg = postgres.contains(program);
    const bool my = program.startsWith("mysql") || program.startsWith("mariadb");
    const bool hidden = pg || my || isSqlPlus(program);
    QStringList kept;
    for (const QString &arg : parts) {
        if (!hidden || !arg.contains(word) || password.isEmpty()) {
            kept << arg;
            continue;
        }
        // "PASSWORD", "--password=PASSWORD": the option goes with the password; anything else
        // (a connection URI) keeps its place with the password left out.
        static const QRegularExpression option(QStringLiteral("^(--password=)?PASSWORD$"),
                                               QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression value(QStringLiteral("\\bPASSWORD\\b(?!=)"),
                                              QRegularExpression::CaseInsensitiveOption);
        if ((pg || my) && option.match(arg).hasMatch())
            continue;
        kept << (isSqlPlus(program) ? arg : QString(arg).remove(value));
    }
    out.argv = substituteWords(kept, user, password, db, fileName);
    // The flag is set just for programs outside the recognised clients, where the password was
    // filled in at the word's place.
    if (!password.isEmpty() && templ.contains(word)) {
        if (pg)
            out.environment << qMakePair(QStringLiteral("PGPASSWORD"), password);
        else if (my)
            out.environment << qMakePair(QStringLiteral("MYSQL_PWD"), password);
        else if (!isSqlPlus(program))
            out.passwordOnCommandLine = true;
    }
    return out;
}

QStringList sqlPlusArgv(const QString &setting, const QString &scriptPath)
{
    QStringList argv = splitCommandSetting(setting);
    if (!argv.isEmpty() && !scriptPath.isEmpty())
        argv << "@" + scriptPath;
    return argv;
}

bool isSqlPlus(const QString &program)
{
    return QFileInfo(program).fileName().toLower().startsWith("sqlplus");
}

// Moves a logon with a password out of the arguments into script text: sqlplus -S u/p@db as sysdba
// @run.sql 1 becomes sqlplus -S /nolog @wrapperPath, and the text is "CONNECT u/p@db AS sysdba"
// and then "@run.sql 1". The text is only returned, so the caller has to write it to wrapperPath;
// an empty wrapper means that argv is unchanged.
HiddenLogon hideSqlPlusLogon(const QStringList &argv, const QString &wrapperPath)
{
    HiddenLogon out{argv, {}};
    if (argv.isEmpty() || !isSqlPlus(argv.first()))
        return out;
    // SQL*Plus: [options] [logon] [@script [args]]; options start with "-".
    int i = 1;
    while (i < argv.size() && argv[i].startsWith('-'))
        ++i;
    if (i >= argv.size())
        return out;
    const QString logon = argv[i];
    const qsizetype slash = logon.indexOf('/');
    if (logon.startsWith('@') || slash < 0 || logon.compare("/nolog", Qt::CaseInsensitive) == 0)
        return out;
    const QString password = logon.mid(slash + 1).section('@', 0, 0);
    if (password.isEmpty())
        return out;
    QString connect = logon;
    int next = i + 1;
    // "as" counts only with a word after it; both belong to the logon and must not be taken for
    // the script.
    if (next + 1 < argv.size() && argv[next].compare("as", Qt::CaseInsensitive) == 0) {
        connect += " AS " + argv[next + 1];
        next += 2;
    }
    QStringList lines{"CONNECT " + connect};
    if (next < argv.size()) {
        QString script = argv[next];
        if (script.startsWith('@'))
            script = script.mid(1);
        QStringList run{"@" + script};
        for (int k = next + 1; k < argv.size(); ++k)
            run << argv[k];
        lines << run.join(' ');
    }
    out.argv = argv.mid(0, i);
    out.argv << "/nolog" << "@" + wrapperPath;
    out.wrapper = lines.join('\n') + '\n';
    return out;
}

bool isNewerVersion(const QString &remote, const QString &own, bool *ok)
{
    auto parse = [](const QString &text, bool *good) {
        QList<qlonglong> parts;
        *good = !text.trimmed().isEmpty();
        for (const QString &p : text.trimmed().split('.')) {
            bool isNumber = false;
            parts << p.toLongLong(&isNumber);
            if (!isNumber || p.startsWith('+') || p.startsWith('-'))
                *good = false;
        }
        while (parts.size() < 4)
            parts << 0;
        return parts;
    };
    bool goodRemote = false, goodOwn = false;
    const auto r = parse(remote, &goodRemote);
    const auto o = parse(own, &goodOwn);
    if (ok)
        *ok = goodRemote && goodOwn;
    if (!goodRemote || !goodOwn)
        return false;
    for (int i = 0; i < std::max(r.size(), o.size()); ++i) {
        const qlonglong a = i < r.size() ? r[i] : 0, b = i < o.size() ? o[i] : 0;
        if (a != b)
            return a > b;
    }
    return false;
}

namespace {

void requireEncoding(const QString &legacy)
{
    // encodingForName knows only Qt's built-in encodings; others may still be available through a
    // decoder made by name, so both must fail before this throws.
    if (!QStringConverter::encodingForName(legacy.toUtf8().constData()) &&
        !QStringDecoder(legacy.toUtf8().constData()).isValid())
        throw std::runtime_error(
            QStringLiteral("The encoding %1 is not available on this system.").arg(legacy).toStdString());
}

} // namespace

// Reads the UTF-8 bytes of the text in the legacy encoding: "é" is C3 A9 and shows as "Ã©" in
// windows-1252. rereadAsUtf8 goes the opposite way.
QString showUtf8Bytes(const QString &text, const QString &legacyEncoding)
{
    requireEncoding(legacyEncoding);
    QStringDecoder dec(legacyEncoding.toUtf8().constData(), QStringDecoder::Flag::Stateless);
    QString out = dec.decode(text.toUtf8());
    if (dec.hasError())
        throw std::runtime_error(
            QStringLiteral("The text cannot be shown in %1.").arg(legacyEncoding).toStdString());
    return out;
}

// Throws when the text does not fit the legacy encoding or when its bytes there are not UTF-8: in
// windows-1252 "é" alone is E9, an unfinished sequence.
QString rereadAsUtf8(const QString &text, const QString &legacyEncoding)
{
    requireEncoding(legacyEncoding);
    const std::runtime_error notUtf8(
        QStringLiteral("The text is not UTF-8 read as %1.").arg(legacyEncoding).toStdString());
    QStringEncoder enc(legacyEncoding.toUtf8().constData());
    const QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        throw notUtf8;
    // Stateless: a cut sequence at the end is an error, not silently held back.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = dec.decode(bytes);
    if (dec.hasError())
        throw notUtf8;
    return out;
}

QList<QPair<QString, QString>> ToolLauncher::lastEnvironment() { return lastEnv(); }

// Returns 0 when started, 2 when the program is not found, 5 when it cannot be run and 31 for the
// rest; failureText relies on these codes.
int ToolLauncher::start(QStringList argv, const QString &workDir, bool inTerminal,
                        const QList<QPair<QString, QString>> &environment)
{
    // Recorded before the checks, so lastEnvironment also shows it for a start that failed. The
    // starter is not given the environment.
    lastEnv() = environment;
    if (argv.isEmpty() || argv.first().isEmpty())
        return 31;
    const QString program = argv.first();
    const QFileInfo info(program);
    if (program.contains('/')) {
        // Existence is tested first, since a missing file is also not executable and would be
        // reported as 5.
        if (!info.exists())
            return 2;
        if (!info.isExecutable() || info.isDir())
            return 5;
    } else if (QStandardPaths::findExecutable(program).isEmpty()) {
        return 2;
    }
    if (inTerminal) {
        const QStringList term = terminalPrefix(optionText("cmd"));
        if (QStandardPaths::findExecutable(term.first()).isEmpty() && !QFileInfo(term.first()).isExecutable() &&
            !starter())
            return 31;
        argv = term + argv;
    }
    if (starter())
        return starter()(argv, workDir) ? 0 : 31;
    QProcess p;
    // takeFirst has to come before setArguments, or the program would be its own first argument.
    p.setProgram(argv.takeFirst());
    p.setArguments(argv);
    p.setWorkingDirectory(workDir);
    if (!environment.isEmpty()) {
        // The environment set on a process replaces the inherited one, so the additions go on top
        // of the system's variables; otherwise PATH and the like would be lost.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : environment)
            env.insert(name, value);
        p.setProcessEnvironment(env);
    }
    return p.startDetached() ? 0 : 31;
}

void ToolLauncher::setStarter(Starter s) { starter() = std::move(s); }

// Needs the argv and inTerminal of the failed start. The terminal setting is read again here, so
// the message names the terminal set now.
QString ToolLauncher::failureText(const QStringList &argv, int code, bool inTerminal)
{
    const QString program = argv.value(0);
    const QString name = QFileInfo(program).fileName();
    if (code == 2)
        return QStringLiteral("Error load program: %1").arg(platform::missingProgramText(name.isEmpty() ? program : name));
    if (code == 5)
        return QStringLiteral("Error load program: %1 is not a program that can be run.").arg(program);
    if (code == 31 && inTerminal) {
        const QString term = terminalPrefix(optionText("cmd")).value(0);
        return QStringLiteral("Error load program: no terminal to run %1 in. %2 Choose another terminal in "
                              "Options.")
            .arg(name, platform::missingProgramText(term));
    }
    if (code == 31 && program.isEmpty())
        return QStringLiteral("Error load program: no program is set for this command; set it in Options.");
    return QStringLiteral("Error load program: %1 could not be started (code %2).").arg(program).arg(code);
}

} // namespace app
