#pragma once
// What the main window's tool commands start: argument lists worked out from the settings, never a
// shell string, and the one place that starts them (tests swap in a recorder).

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>
#include <functional>

namespace app {

// A command-line setting: the whole value when it names an existing file (a path with blanks),
// else split as a command line that honours quotes.
QStringList splitCommandSetting(const QString &value);

// The terminal that runs console programs: the "cmd" setting when it names a terminal, else
// x-terminal-emulator; followed by "-e".
QStringList terminalPrefix(const QString &cmdSetting);

// "Open in external program": the template split first, then USERNAME, PASSWORD, FILENAME and DB
// replaced as whole words without regard to case, in one pass per argument.
QStringList externalArgv(const QString &templ, const QString &user, const QString &password, const QString &db,
                         const QString &fileName);

// The same, with the password kept off the command line where the program can take it otherwise:
// PostgreSQL's programs through PGPASSWORD, mysql's and mariadb's through MYSQL_PWD (the arguments
// that held it go), SQL*Plus through hideSqlPlusLogon. Any other program gets it on its command line,
// where every user of the machine can read it, and says so.
struct ExternalCommand {
    QStringList argv;
    QList<QPair<QString, QString>> environment; // for the started program only
    bool passwordOnCommandLine = false;
};
ExternalCommand externalCommand(const QString &templ, const QString &user, const QString &password,
                                const QString &db, const QString &fileName);
inline constexpr const char *kPasswordOnCommandLineText =
    "The password goes on the command line of %1, where other users of this computer can see it. Run it "
    "anyway?";

// "Open SQL* PLUS": the setting's argv followed by "@<script>" when a script is given.
QStringList sqlPlusArgv(const QString &setting, const QString &scriptPath);

// Keeps a SQL*Plus logon with a password off the command line: the logon ("user/pw@db", with a
// following "as sysdba") is replaced by "/nolog", and the script `wrapperPath` gets "CONNECT <logon>"
// as its first line and then runs what the command line would have run. Unchanged (wrapper empty)
// when argv is not SQL*Plus or carries no password.
struct HiddenLogon {
    QStringList argv;
    QString wrapper; // the text for wrapperPath; empty when nothing was moved
};
HiddenLogon hideSqlPlusLogon(const QStringList &argv, const QString &wrapperPath);
bool isSqlPlus(const QString &program);

// Version texts "a.b.c.d": parts split at ".", missing parts 0. A part that is not a number makes
// the text malformed (`ok` false) and never newer.
bool isNewerVersion(const QString &remote, const QString &own, bool *ok = nullptr);

// The encoding commands. "UTF-8": the text's UTF-8 bytes read as the legacy encoding. "ANSI": the
// exact inverse; throws "The text is not UTF-8 read as %1." when the text is not such a form.
QString showUtf8Bytes(const QString &text, const QString &legacyEncoding);
QString rereadAsUtf8(const QString &text, const QString &legacyEncoding);
constexpr const char *kLegacyEncodingSetting = "LegacyEncoding";
constexpr const char *kLegacyEncodingDefault = "windows-1252";

// Starting programs. Result codes: 0 started, 2 not found, 5 not executable, 31 nothing to start with.
class ToolLauncher
{
public:
    using Starter = std::function<bool(const QStringList &argv, const QString &workDir)>;
    // Starts argv[0] with the rest, detached; in a terminal when `inTerminal`; `environment` is
    // added to the program's own.
    static int start(QStringList argv, const QString &workDir, bool inTerminal,
                     const QList<QPair<QString, QString>> &environment = {});
    // The environment the last start added (tests).
    static QList<QPair<QString, QString>> lastEnvironment();
    // Tests record instead of starting.
    static void setStarter(Starter s);
    static QString errorText(int code) { return QStringLiteral("Error load program. Code : %1").arg(code); }
    // What went wrong when start(argv, …, inTerminal) gave `code`: the program (or terminal) that is
    // missing and the Debian package that provides it, where known.
    static QString failureText(const QStringList &argv, int code, bool inTerminal);
};

} // namespace app
