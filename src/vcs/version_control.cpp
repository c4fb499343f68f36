/*
 * Turns a version-control operation into an Invocation that says which program to start, with
 * which arguments and in which folder; it starts nothing itself. The factory picks an adapter by
 * tool, the adapter supplies the argument list, and the shared base finds the client and fills in
 * the rest. The client is looked up each time an invocation is built, so a missing client shows up
 * as an exception at that point and not when the process starts. Custom commands take the same
 * path, with their words split here instead of by a shell.
 */
#include "vcs/version_control.h"

#include "app/cfg.h"
#include "app/options_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vcs {

// The numbers are those stored in the settings, not the order of the enum: 3 is Bazaar, while 2
// and unknown values fall through to Git instead of failing.
Tool toolOfSetting(int vcversion)
{
    switch (vcversion) {
    case 0:
        return Tool::Subversion;
    case 1:
        return Tool::Mercurial;
    case 3:
        return Tool::Bazaar;
    default:
        return Tool::Git;
    }
}

Tool chosenTool() { return toolOfSetting(app::optionInt(kToolSetting)); }

QString Invocation::display() const
{
    // An invocation that opens a file has no program or arguments, so its path is all there is to
    // show.
    if (kind == Kind::OpenFile)
        return address;
    QStringList words{QFileInfo(program).fileName()};
    for (const QString &a : arguments) {
        // Quoting is for reading only; the process gets the raw arguments. An empty argument
        // appears as '' because it would otherwise vanish from the line.
        if (a.isEmpty() || a.contains(QRegularExpression("[\\s'\"\\\\$`]"))) {
            QString q = a;
            // A quote inside single quotes has to close them, add an escaped quote and reopen
            // them: it's becomes 'it'\''s'.
            words << "'" + q.replace("'", "'\\''") + "'";
        } else {
            words << a;
        }
    }
    return words.join(' ');
}

// A script called -x.sql becomes ./-x.sql, which names the same file in the working folder but
// does not begin with a dash.
QString fileArgument(const QString &name) { return name.startsWith('-') ? "./" + name : name; }

namespace {

// Words as a POSIX shell splits them: blanks separate, '…' keeps everything, "…" keeps all but
// \" and \\, a backslash keeps the next character. Nothing is expanded.
QStringList splitWords(const QString &cmd)
{
    // For example, commit -m "fix it" gives three words: commit, -m and fix it. A quote left open
    // runs to the end of the text, and a lone backslash at the very end is kept as it is.
    QStringList words;
    QString word;
    // Tells an empty word from no word: '' sets this flag without adding a character, so an empty
    // argument survives, while a run of blanks adds nothing.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < cmd.size(); ++i) {
        const QChar c = cmd[i];
        if (quote == u'\'') {
            if (c == u'\'')
                quote = QChar();
            else
                word += c;
        } else if (quote == u'"') {
            // Quotes only switch the mode and do not end the word, so a"b c"d is the single word
            // ab cd.
            if (c == u'"')
                quote = QChar();
            else if (c == u'\\' && i + 1 < cmd.size() && (cmd[i + 1] == u'"' || cmd[i + 1] == u'\\'))
                word += cmd[++i];
            else
                word += c;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            inWord = true;
            if (c == u'\'' || c == u'"')
                quote = c;
            else if (c == u'\\' && i + 1 < cmd.size())
                word += cmd[++i];
            else
                word += c;
        }
    }
    // The last word has no blank after it to end it.
    if (inWord)
        words << word;
    return words;
}

} // namespace

// With /usr/bin/git as the client, both "git status" and "/usr/bin/git status" leave just status.
// Only the first word is compared and at most one is removed, so a later argument that happens to
// be git stays.
QStringList customArguments(const QString &cmd, const QString &client)
{
    QStringList words = splitWords(cmd);
    if (!words.isEmpty() && !client.isEmpty()) {
        const QString first = words.first();
        if (first == client || first == QFileInfo(client).fileName())
            words.removeFirst();
    }
    return words;
}

// ---- the shared part

QString BasicVersionControl::client() const
{
    // The search order is the program setting, then the adapter's extra folder, then the default
    // name on PATH. A program setting that is filled in ends the search: if it cannot be found the
    // call throws and does not fall back to another client.
    QString named = app::cfg().GetString(programSetting(), QString()).trimmed();
    if (named.isEmpty()) {
        if (const QString folder = extraFolder(); !folder.isEmpty() && QFileInfo(folder).isDir())
            for (const char *sub : {"", "bin/", "cmd/"}) {
                const QFileInfo f(QDir(folder).filePath(QString::fromLatin1(sub) + defaultProgram()));
                if (f.isFile() && f.isExecutable())
                    return f.absoluteFilePath();
            }
        named = defaultProgram();
    }
    // A name with a slash is a path and is not looked up on PATH. The result is made absolute
    // because the client is started in another folder, where a relative path could mean something
    // else.
    if (named.contains('/')) {
        const QFileInfo f(QDir::fromNativeSeparators(named));
        if (f.isFile() && f.isExecutable())
            return f.absoluteFilePath();
        error();
    }
    const QString found = QStandardPaths::findExecutable(named);
    if (found.isEmpty())
        error();
    return found;
}

void BasicVersionControl::error() const { throw VersionControlError(errorText()); }

// Every adapter builds its client commands through here, so they share the lookup, the folder and
// the message for a failed start. It throws when there is no client.
Invocation BasicVersionControl::run(const QStringList &arguments) const
{
    Invocation i;
    i.program = client();
    i.arguments = arguments;
    i.folder = ProjectPath;
    i.startError = errorText();
    return i;
}

Invocation BasicVersionControl::CustomCommand(const QString &cmd)
{
    // The client is resolved first because its path is needed to recognize a leading client name.
    // A blank command leaves no arguments, and the client is then started bare.
    Invocation i = run({});
    i.arguments = customArguments(cmd, i.program);
    return i;
}

namespace {

// A settings file of the user's when it exists, else what the client itself reports.
Invocation openOrRun(const QString &file, Invocation whenMissing)
{
    if (!QFileInfo(file).isFile())
        return whenMissing;
    // Program and folder stay empty, since the file is opened and no client is run.
    Invocation i;
    i.kind = Invocation::Kind::OpenFile;
    i.address = file;
    return i;
}

class Subversion : public BasicVersionControl
{
public:
    using BasicVersionControl::BasicVersionControl;
    // The folder is normally versioned already, and svn would refuse to add it again; with --force
    // it goes on into the folder and picks up the unversioned files.
    Invocation Add() override { return run({"add", "--force", "."}); }
    Invocation Commit(const QString &comment) override { return run({"commit", "-m", comment, "."}); }
    // From the repository's newest revision: a commit leaves the folder itself at an older one.
    Invocation Log() override { return run({"log", "-r", "HEAD:0"}); }
    Invocation Status() override { return run({"status"}); }
    Invocation Update() override { return run({"update"}); }
    // The bare file name is enough because the client runs in the script's folder; any path in the
    // argument is dropped.
    Invocation Diff(const QString &f) override { return run({"diff", fileArgument(QFileInfo(f).fileName())}); }
    Invocation Revert(const QString &f) override
    {
        return run({"revert", fileArgument(QFileInfo(f).fileName())});
    }
    // The caret stands for the repository root and is understood by svn itself, so the whole
    // repository is listed, not just this folder.
    Invocation RepoBrowser() override { return run({"list", "-R", "^/"}); }
    Invocation Setting() override
    {
        // There is no client command to fall back on here, so a missing file is reported by name.
        const QString file = QDir::homePath() + "/.subversion/config";
        if (!QFileInfo(file).isFile())
            throw VersionControlError(QObject::tr("File not found: %1").arg(file));
        return openOrRun(file, {});
    }
    Invocation About() override { return run({"--version"}); }
    // Throws for every call, so callers must be ready for an exception even when svn is installed.
    Invocation Init() override { throw VersionControlError(kSvnNoInit); }
    Invocation Checkout() override { return run({"update"}); }
    Invocation Checkout(const QString &repository, const QString &path) override
    {
        // The double dash ends the options, so a repository or path beginning with a dash is still
        // taken as an operand.
        return run({"checkout", "--", repository, path});
    }
    QString Description() const override { return "SVN"; }

protected:
    QString errorText() const override { return kSvnError; }
    QString programSetting() const override { return kSvnProgramSetting; }
    QString defaultProgram() const override { return "svn"; }
};

class Mercurial : public BasicVersionControl
{
public:
    using BasicVersionControl::BasicVersionControl;
    Invocation Add() override { return run({"add", "."}); }
    Invocation Commit(const QString &comment) override { return run({"commit", "-m", comment}); }
    Invocation Log() override { return run({"log"}); }
    Invocation Status() override { return run({"status"}); }
    // Moves the working folder to a newer revision already in the local repository; hg does not
    // fetch from a remote here.
    Invocation Update() override { return run({"update"}); }
    Invocation Diff(const QString &f) override { return run({"diff", "--", QFileInfo(f).absoluteFilePath()}); }
    // Reverts the one file; the old "rollback" undid the last commit.
    Invocation Revert(const QString &f) override
    {
        return run({"revert", "--", QFileInfo(f).absoluteFilePath()});
    }
    Invocation RepoBrowser() override
    {
        // Binding to the loopback interface keeps the server out of reach of other machines. The
        // port appears again in the address below, and the two must be changed together.
        Invocation i = run({"serve", "-a", "127.0.0.1", "-p", "8000"});
        // This kind makes the runner watch the output for the server's ready message and then
        // announce the address.
        i.kind = Invocation::Kind::Serve;
        i.address = "http://127.0.0.1:8000/";
        return i;
    }
    Invocation Setting() override { return openOrRun(QDir::homePath() + "/.hgrc", run({"config"})); }
    Invocation About() override { return run({"version"}); }
    Invocation Init() override { return run({"init"}); }
    Invocation Checkout() override { return run({"checkout"}); }
    Invocation Checkout(const QString &repository, const QString &path) override
    {
        return run({"clone", "--", repository, path});
    }
    QString Description() const override { return "Mercurial"; }

protected:
    QString errorText() const override { return kHgError; }
    QString programSetting() const override { return kHgProgramSetting; }
    QString defaultProgram() const override { return "hg"; }
};

class Git : public BasicVersionControl
{
public:
    using BasicVersionControl::BasicVersionControl;
    Invocation Add() override { return run({"add", "."}); }
    // Commits what has been staged, so changes made after the last Add are not included.
    Invocation Commit(const QString &comment) override { return run({"commit", "-m", comment}); }
    Invocation Log() override { return run({"log"}); }
    Invocation Status() override { return run({"status"}); }
    // "Update" is no git command: bring the branch up to date from its remote.
    Invocation Update() override { return run({"pull"}); }
    Invocation Diff(const QString &f) override { return run({"diff", "--", QFileInfo(f).fileName()}); }
    // Throws away the file's changes only; a soft reset would have moved the branch.
    Invocation Revert(const QString &f) override { return run({"checkout", "--", QFileInfo(f).fileName()}); }
    // Shows the latest commit with its changes.
    Invocation RepoBrowser() override { return run({"show"}); }
    Invocation Setting() override
    {
        // Without a settings file of the user's, the client lists every value in effect together
        // with the file it comes from.
        return openOrRun(QDir::homePath() + "/.gitconfig", run({"config", "--list", "--show-origin"}));
    }
    Invocation About() override { return run({"version"}); }
    Invocation Init() override { return run({"init"}); }
    Invocation Checkout() override { return run({"checkout"}); }
    Invocation Checkout(const QString &repository, const QString &path) override
    {
        return run({"clone", "--", repository, path});
    }
    QString Description() const override { return "GIT"; }

protected:
    QString errorText() const override { return kGitError; }
    QString programSetting() const override { return kGitProgramSetting; }
    QString defaultProgram() const override { return "git"; }
    // Git is the one adapter with a folder of its own to search; the others inherit the empty
    // default and go straight to PATH.
    QString extraFolder() const override { return app::optionText(kGitFolderSetting).trimmed(); }
};

class Bazaar : public BasicVersionControl
{
public:
    using BasicVersionControl::BasicVersionControl;
    Invocation Add() override { return run({"add"}); }
    Invocation Commit(const QString &comment) override { return run({"commit", "-m", comment}); }
    Invocation Log() override { return run({"log"}); }
    Invocation Status() override { return run({"info"}); }
    // The GUI's "refresh" has no command-line counterpart; update is what it did.
    Invocation Update() override { return run({"update"}); }
    // The file name is ignored, and the diff covers the whole working tree.
    Invocation Diff(const QString &) override { return run({"diff"}); }
    Invocation Revert(const QString &f) override
    {
        return run({"revert", "--", QFileInfo(f).absoluteFilePath()});
    }
    Invocation RepoBrowser() override { return run({"ls", "-R"}); }
    Invocation Setting() override { return run({"config"}); }
    Invocation About() override { return run({"version"}); }
    Invocation Init() override { return run({"init"}); }
    Invocation Checkout() override { return run({"update"}); }
    Invocation Checkout(const QString &repository, const QString &path) override
    {
        // The result is a checkout bound to the given branch, so commits made in it also go to
        // that branch, unlike in a clone.
        return run({"checkout", "--", repository, path});
    }
    QString Description() const override { return "Bazaar"; }

protected:
    QString errorText() const override { return kBzrError; }
    QString programSetting() const override { return kBzrProgramSetting; }
    QString defaultProgram() const override { return "brz"; }
};

} // namespace

std::unique_ptr<IVersionControl> makeVersionControl(Tool tool, const QString &projectPath)
{
    switch (tool) {
    case Tool::Subversion:
        return std::make_unique<Subversion>(projectPath);
    case Tool::Mercurial:
        return std::make_unique<Mercurial>(projectPath);
    case Tool::Bazaar:
        return std::make_unique<Bazaar>(projectPath);
    case Tool::Git:
        // Git leaves the switch for the return below, which also serves any value outside the
        // enum, so the result is never null.
        break;
    }
    return std::make_unique<Git>(projectPath);
}

std::unique_ptr<IVersionControl> makeVersionControl(const QString &projectPath)
{
    return makeVersionControl(chosenTool(), projectPath);
}

// An empty folder is enough here, because a description needs neither the folder nor an installed
// client.
QString descriptionOf(Tool tool) { return makeVersionControl(tool, QString())->Description(); }

} // namespace vcs
