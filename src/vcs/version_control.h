#pragma once
// The four version-control tools behind one interface. An adapter only says what to start: the
// client program, its arguments and the folder to start it in; the runner starts it. Nothing here
// goes through a shell, so a comment, a file name or a URL is always one argument.

#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

namespace vcs {

// "vcversion": 0 Subversion, 1 Mercurial, 3 Bazaar, anything else Git.
enum class Tool { Subversion, Mercurial, Git, Bazaar };
Tool toolOfSetting(int vcversion);
Tool chosenTool();
constexpr const char *kToolSetting = "vcversion";

// Settings that name another client program (a name looked up on PATH, or a path).
constexpr const char *kSvnProgramSetting = "SVNPath";
constexpr const char *kHgProgramSetting = "MercPath";
constexpr const char *kGitProgramSetting = "GitPath";
constexpr const char *kBzrProgramSetting = "BazaarPath";
// The Options window's "GIT directory :": a folder holding git (or bin/git) when set.
constexpr const char *kGitFolderSetting = "InitDirectory";

constexpr const char *kSvnError = "Program can't execute command.\r\nPlease check your SVN installation.";
constexpr const char *kHgError = "Program can't execute command.\r\nPlease check your Mercurial installation.";
constexpr const char *kGitError = "Program can't execute command.\r\nPlease check your GIT installation.";
constexpr const char *kBzrError = "Something wrong with Bazaar.\r\nI can't execute command. Please reinstall Bazaar!";
constexpr const char *kSvnNoInit = "Method \"Init\" not exist in Subversion.";

class VersionControlError : public std::runtime_error
{
public:
    explicit VersionControlError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// What to do for one operation.
struct Invocation {
    enum class Kind {
        Run,     // run `program` with `arguments` in `folder`, output shown, waited for (not blocking)
        Serve,   // start and leave running, then open `address`
        OpenFile // open `address` (a file) with the desktop's program
    };
    Kind kind = Kind::Run;
    QString program;
    QStringList arguments;
    QString folder;
    QString address;
    // Told when the client cannot be started.
    QString startError;
    // The command line as the user reads it.
    QString display() const;
};

class IVersionControl
{
public:
    virtual ~IVersionControl() = default;
    virtual Invocation Add() = 0;
    virtual Invocation Commit(const QString &comment) = 0;
    virtual Invocation Log() = 0;
    virtual Invocation Status() = 0;
    virtual Invocation Update() = 0;
    virtual Invocation Diff(const QString &projectFile) = 0;
    virtual Invocation Revert(const QString &projectFile) = 0;
    virtual Invocation RepoBrowser() = 0;
    virtual Invocation Setting() = 0;
    virtual Invocation About() = 0;
    virtual Invocation Init() = 0;
    virtual Invocation Checkout() = 0;
    virtual Invocation Checkout(const QString &repository, const QString &path) = 0;
    virtual Invocation CustomCommand(const QString &cmd) = 0;
    virtual QString Description() const = 0;
};

// Holds the working folder and finds the client; each adapter gives its arguments.
class BasicVersionControl : public IVersionControl
{
public:
    explicit BasicVersionControl(const QString &projectPath) : ProjectPath(projectPath) {}
    QString ProjectPath;

    Invocation CustomCommand(const QString &cmd) override;
    // The client program, found now; throws the adapter's message when there is none.
    QString client() const;

protected:
    Invocation run(const QStringList &arguments) const;
    [[noreturn]] void error() const;
    virtual QString errorText() const = 0;
    virtual QString programSetting() const = 0;
    virtual QString defaultProgram() const = 0;
    virtual QString extraFolder() const { return {}; }
};

std::unique_ptr<IVersionControl> makeVersionControl(Tool tool, const QString &projectPath);
// The tool chosen in the Options window.
std::unique_ptr<IVersionControl> makeVersionControl(const QString &projectPath);
QString descriptionOf(Tool tool);

// A file argument that can never be read as an option.
QString fileArgument(const QString &name);
// The words of a custom command, split as a shell would split them but never run by one; a first
// word naming the client itself is dropped ("git status" and "status" do the same).
QStringList customArguments(const QString &cmd, const QString &client);

} // namespace vcs
