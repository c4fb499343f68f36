/*
 * Connects the main window's version control actions to command-line clients.
 * installVersionControlCommands registers a handler per action; the numbered ones go to run, which
 * saves the current script where needed, asks its questions and has the chosen client build an
 * Invocation. perform then opens a file, starts a server or runs the client, according to the
 * Invocation's kind. Two runners share one output pane, so a server can stay up while ordinary
 * commands come and go through the other.
 */
#include "vcs/ui/vcs_commands.h"

#include "app/cfg.h"
#include "app/options_settings.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "platform/shell.h"
#include "vcs/ui/open_from_vcs.h"
#include "vcs/ui/vcs_output.h"
#include "vcs/vcs_runner.h"
#include "vcs/version_control.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

namespace vcs {

namespace {

// The commands and their numbers; below 7 the script is saved first and must have a file.
const std::pair<const char *, int> kNumbered[] = {
    {"SVNLog", 0},         {"SVNCheckModification", 1}, {"SVNAdd", 2},     {"SVNUpdateRevision", 3},
    {"SVNCommit", 4},      {"SVNDiff", 5},              {"SVNRevert", 6},  {"SVNRepositoryBrowser", 7},
    {"SVNSetting", 8},     {"SVNAbout", 9},             {"SVNCheckout", 10}, {"SVNInit", 11},
    {"SVNCustomCommand", -1},
};

} // namespace

VcsCommands::VcsCommands(app::TAForm &w) : QObject(&w), m_w(w)
{
    // VcsCommands::of finds the object by this name among the window's direct children, so the
    // name and the parent must both stay as they are.
    setObjectName("VersionControlCommands");
    m_runner = new VcsRunner(this);
    m_server = new VcsRunner(this);
    // Made without a parent; the dock takes ownership in setWidget below.
    m_output = new TVcsOutput;
    m_output->follow(m_runner);
    m_output->follow(m_server);
    m_dock = new QDockWidget(tr("Version control"), &w);
    m_dock->setObjectName("VcsOutputPane");
    m_dock->setWidget(m_output);
    w.addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    if (QDockWidget *history = w.pane("HistoryForm"))
        w.tabifyDockWidget(history, m_dock);
    m_dock->hide();
    // The browser is opened on this signal, not when the server is started, and perform emits the
    // same signal again to reopen a running server's address.
    connect(m_server, &VcsRunner::serving, this, [this](const QString &address) {
        if (!platform::shellOpen(address))
            m_w.ShowErrorMsg(tr("Can't open %1").arg(address), "EVersionControl");
    });
    // Failures the runner finds after the command returned reach the error report too.
    connect(m_runner, &VcsRunner::failed, this,
            [this](const QString &message) { m_w.ShowErrorMsg(message, "EVersionControl"); });
    connect(m_server, &VcsRunner::failed, this,
            [this](const QString &message) { m_w.ShowErrorMsg(message, "EVersionControl"); });
}

VcsCommands::~VcsCommands() = default;

TOpenFromVCS *VcsCommands::openDialog() const { return m_dialog; }

VcsCommands *VcsCommands::of(const app::TAForm &w)
{
    // Gives null for a window on which installVersionControlCommands has not been called.
    return w.findChild<VcsCommands *>("VersionControlCommands", Qt::FindDirectChildrenOnly);
}

void VcsCommands::run(int n)
{
    QString file;
    if (app::TDocumentForm *doc = m_w.forms().GetSQLForm()) {
        if (n < 7)
            doc->save();
        // Read after the save, so a script that gets its name there is used under that name. With
        // no script open the name stays empty.
        file = doc->fileName();
    }
    if (file.isEmpty() && n < 7)
        return;
    const QString folder = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
    // Commands below 7 have already returned without a file, so this concerns the folder commands
    // 7, 10 and 11. Numbers 8 and 9 go on with an empty folder.
    if (folder.isEmpty() && (n == 7 || n == 10 || n == 11)) {
        m_w.SetStatus(tr(kNeedsFolder));
        return;
    }
    // Refused before any question is asked, so no typed answer is lost. Numbers 7 and 8 are let
    // through while m_runner is busy.
    if (n != 7 && n != 8 && m_runner->running())
        throw VersionControlError(VcsRunner::kStillRunning);
    // The cast below is unchecked: whatever makeVersionControl returns must derive from
    // BasicVersionControl. The result of client() is dropped, as the call is made just for its
    // check.
    auto vc = makeVersionControl(folder);
    // A missing client is told before any question is asked.
    static_cast<BasicVersionControl &>(*vc).client();
    Invocation what;
    switch (n) {
    case 0:
        what = vc->Log();
        break;
    case 1:
        what = vc->Status();
        break;
    case 2:
        what = vc->Add();
        break;
    case 3:
        what = vc->Update();
        break;
    case 4: {
        // Every command-line client wants a message; without one it would open an editor.
        bool ok = false;
        const QString comment = QInputDialog::getText(&m_w, tr(kCommentCaption), tr(kCommentPrompt),
                                                      QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return;
        what = vc->Commit(comment);
        break;
    }
    case 5:
        what = vc->Diff(file);
        break;
    case 6: {
        // No is the default button, so a stray Enter does not throw away local changes; any answer
        // but Yes ends the command.
        const auto answer = QMessageBox::question(&m_w, tr(kRevertCaption),
                                                  tr(kRevertQuestion).arg(QFileInfo(file).fileName()),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        what = vc->Revert(file);
        break;
    }
    case 7:
        what = vc->RepoBrowser();
        break;
    case 8:
        what = vc->Setting();
        break;
    case 9:
        what = vc->About();
        break;
    case 10:
        what = vc->Checkout();
        break;
    case 11:
        what = vc->Init();
        break;
    // SVNCustomCommand arrives here as -1. Being below 7, it has also saved the script and needs a
    // file. Blank input, or a command that yields no arguments, runs nothing.
    default: {
        bool ok = false;
        const QString cmd = QInputDialog::getText(&m_w, tr(kCustomCaption), tr(kCustomPrompt), QLineEdit::Normal,
                                                  QString(), &ok);
        if (!ok || cmd.trimmed().isEmpty())
            return;
        what = vc->CustomCommand(cmd);
        if (what.arguments.isEmpty())
            return;
        break;
    }
    }
    perform(what);
}

void VcsCommands::perform(const Invocation &what)
{
    switch (what.kind) {
    case Invocation::Kind::OpenFile:
        if (!platform::shellOpen(what.address))
            throw VersionControlError(tr("Can't open %1").arg(what.address));
        return;
    case Invocation::Kind::Serve:
        // One server is enough: a second request sends the address through the serving signal
        // again, which opens it without a new start.
        if (m_server->running()) {
            emit m_server->serving(what.address);
            return;
        }
        m_dock->show();
        m_dock->raise();
        m_server->start(what);
        return;
    case Invocation::Kind::Run:
        m_dock->show();
        m_dock->raise();
        m_runner->start(what);
        return;
    }
}

void VcsCommands::showOpenDialog()
{
    // Built on first use and then reused, so the callback is set once and the boxes and file list
    // keep their contents between showings.
    if (!m_dialog) {
        m_dialog = new TOpenFromVCS(&m_w);
        m_dialog->openFile = [this](const QString &path) {
            m_w.forms().CreateNewSQLFormFromFile(path, QString());
        };
    }
    m_dialog->open();
    m_dialog->raise();
    m_dialog->activateWindow();
}

void installVersionControlCommands(app::TAForm &w)
{
    auto *commands = new VcsCommands(w);
    // The init capture copies the number into each handler, since C++17 does not let a lambda
    // capture a structured binding by name. The commands pointer stays good while the window, its
    // parent, lives.
    for (const auto &[name, number] : kNumbered)
        w.setHandler(name, [commands, n = number] { commands->run(n); });
    w.setHandler("OpenfromSVN", [commands] { commands->showOpenDialog(); });
    w.setEnabler("SVNInit", [] { return app::optionInt(kToolSetting) != 0; });
    // The caption names the tool the next command would use.
    app::TAForm *pw = &w;
    // This enabler returns true in every case; its real work is the side effect of refreshing the
    // caption whenever the window asks for the action's state.
    w.setEnabler("SVNConfigure", [pw] {
        if (QAction *a = pw->action("SVNConfigure")) {
            const QString caption = QObject::tr(kChooseCaption) + descriptionOf(chosenTool());
            if (a->text() != caption)
                a->setText(caption);
        }
        return true;
    });
}

} // namespace vcs
