#pragma once
// The main window's version-control commands: each runs the chosen tool's client on the active
// script's folder, without waiting, and shows what it prints in the "Version control" pane.

#include <QObject>
#include <QPointer>

class QDockWidget;

namespace app {
class TAForm;
}

namespace vcs {

struct Invocation;
class VcsRunner;
class TVcsOutput;
class TOpenFromVCS;

constexpr const char *kCommentCaption = "Enter a comment string";
constexpr const char *kCommentPrompt = "Example : SQL query";
constexpr const char *kCustomCaption = "Custom command";
constexpr const char *kCustomPrompt = "Enter a command:";
constexpr const char *kChooseCaption = "Choose version control : ";
constexpr const char *kRevertCaption = "Revert";
constexpr const char *kRevertQuestion = "Revert %1?\nIts changes since the last commit are lost.";
constexpr const char *kNeedsFolder = "Save the script first: the command works in its folder.";

class VcsCommands : public QObject
{
    Q_OBJECT
public:
    explicit VcsCommands(app::TAForm &w);
    ~VcsCommands() override;
    static VcsCommands *of(const app::TAForm &w);

    // Runs the command with the given number (−1: custom command).
    void run(int number);
    void showOpenDialog();

    VcsRunner *runner() const { return m_runner; }
    VcsRunner *server() const { return m_server; }
    TVcsOutput *output() const { return m_output; }
    QDockWidget *dock() const { return m_dock; }
    TOpenFromVCS *openDialog() const;

private:
    void perform(const Invocation &what);

    app::TAForm &m_w;
    VcsRunner *m_runner;
    VcsRunner *m_server;
    TVcsOutput *m_output;
    QDockWidget *m_dock;
    QPointer<TOpenFromVCS> m_dialog;
};

void installVersionControlCommands(app::TAForm &w);

} // namespace vcs
