// The version-control commands as a user meets them in the whole program: keys and menu commands
// on an SQL editor whose script lives in a real git working copy.

#include "vcs_fixture.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "editor/recovery.h"
#include "editor/ui/sql_form.h"
#include "shell/ui/program.h"
#include "vcs/ui/open_from_vcs.h"
#include "vcs/ui/vcs_commands.h"
#include "vcs/ui/vcs_output.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace vcs;

// Gives each test a git working copy with a.sql committed, and a whole program window running on
// it. Message boxes of the logger are collected in boxes. Commands go in through keys or
// runCommand, and their effect is read from the output pane, from the disk and from git itself.
class VcsCommandsTest : public VcsTest
{
protected:
    void SetUp() override
    {
        VcsTest::SetUp();
        // The skip returns from SetUp before the program exists. TearDown still runs then, and
        // resetting the empty pointer does nothing.
        if (!have("git"))
            GTEST_SKIP() << "git is not installed";
        // Set before the program is made, so that recovery files go to this test's own folder from
        // the start.
        editor::Recovery::setFolder(dir.filePath("recovery"));
        work = dir.filePath("work");
        makeWorkingCopy(Tool::Git, work);
        file = work + "/a.sql";
        write(file, "select 1;\n");
        sh("git", {"add", "."}, work);
        sh("git", {"commit", "-q", "-m", "first"}, work);
        // The value 2 chooses Git; the table in the test of the init command lists the other
        // numbers.
        app::cfg().SetInt(kToolSetting, 2);
        program = std::make_unique<shell::Program>();
        // A real box would wait for a click that nobody makes, so the text is only recorded.
        w().logger().showBox = [this](const QString &m) { boxes << m; };
        w().show();
        w().activateWindow();
        // Simulated keys and shortcuts depend on focus, which a window has only while it is
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
        commands = VcsCommands::of(w());
        ASSERT_NE(commands, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, then recovery is flushed while its folder is still the one of
        // this test, and only after that is the folder unset and the base class cleaned up.
        program.reset();
        editor::Recovery::flush();
        editor::Recovery::setFolder(QString());
        VcsTest::TearDown();
    }
    app::TAForm &w() { return program->window(); }
    editor::TSQLForm *openScript(const QString &path)
    {
        auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLFormFromFile(path, QString()));
        f->editor()->setFocus();
        QApplication::processEvents();
        return f;
    }
    void typeAtStart(editor::TSQLForm *f, const QString &text)
    {
        f->editor()->setCursorPosition(0, 0);
        // Line breaks are sent as the Return key. The text "-- changed\n" splits into "-- changed"
        // and an empty piece, so it is typed as the words, one Return and nothing more.
        const QStringList lines = text.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(f->editor(), Qt::Key_Return);
            QTest::keyClicks(f->editor(), lines[i]);
        }
    }
    // Acts on the next modal dialog once it is up (the command waits for it).
    static void whenModal(std::function<void(QWidget *)> act)
    {
        // Must be called before the command that opens the dialog: that command does not return
        // until the dialog closes, and the timer fires inside the dialog's own event loop, looking
        // every 20 ms.
        auto *t = new QTimer;
        t->setInterval(20);
        QObject::connect(t, &QTimer::timeout, [t, act] {
            if (QWidget *m = QApplication::activeModalWidget()) {
                // The timer is stopped before the dialog is acted on, because the action may
                // process events and would otherwise be started a second time.
                t->stop();
                t->deleteLater();
                act(m);
            }
        });
        t->start();
    }
    static QWidget *focusIn(QWidget *dialog)
    {
        // The focus may be nowhere or in another window; the first line edit of the dialog is
        // taken then.
        QWidget *f = QApplication::focusWidget();
        return f && dialog->isAncestorOf(f) ? f : dialog->findChild<QLineEdit *>();
    }
    static void answerText(const QString &text, QString *caption = nullptr)
    {
        // This only arms the answer and returns at once. The caption is written later, when the
        // dialog is up, so the string it points to must still exist at that time.
        whenModal([text, caption](QWidget *m) {
            if (caption)
                *caption = m->windowTitle();
            QWidget *edit = focusIn(m);
            QTest::keyClicks(edit, text);
            QTest::keyClick(edit, Qt::Key_Return);
        });
    }
    void waitForClient()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !commands->runner()->running(); }, 60000));
        // Lets events still waiting in the queue be handled before a test looks at the pane or the
        // editor.
        QApplication::processEvents();
    }
    QString pane() const { return commands->output()->text(); }

    QString work, file;
    std::unique_ptr<shell::Program> program;
    // A plain pointer to the commands of the window, not owned here; it is of use only as long as
    // program lives.
    VcsCommands *commands = nullptr;
    QStringList boxes;
};

TEST_F(VcsCommandsTest, AddAndCommitFromTheirKeysSaveFirstAndKeepTheCommentWhole)
{
    auto *f = openScript(file);
    typeAtStart(f, "-- changed\n");
    // The file is read right after this key, without waiting for the client, so the typed line can
    // be on disk only if the command saved it first.
    QTest::keyClick(f->editor(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(read(file).startsWith("-- changed\n")) << "saved before the client ran";
    waitForClient();
    EXPECT_TRUE(commands->dock()->isVisible());
    QString caption;
    // Armed before F9 is pressed, since the command asks for its comment in a dialog that holds up
    // the key click until it is answered.
    answerText("two words", &caption);
    QTest::keyClick(f->editor(), Qt::Key_F9);
    waitForClient();
    EXPECT_EQ(caption, kCommentCaption);
    // Git's own log is asked, not the pane. A comment split at the blank would have left "two" as
    // the subject and "words" as a path.
    EXPECT_EQ(sh("git", {"log", "-1", "--format=%s"}, work).trimmed(), "two words");
    EXPECT_TRUE(sh("git", {"show", "HEAD:a.sql"}, work).startsWith("-- changed"));
    EXPECT_TRUE(pane().contains("> git commit -m 'two words'")) << pane();
    EXPECT_TRUE(pane().contains("Exit status: 0")) << pane();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n');
}

TEST_F(VcsCommandsTest, RevertAsksNamingTheFileAndOnlyYesThrowsTheChangesAway)
{
    auto *f = openScript(file);
    QString reloadQuestion;
    // Stands in for the editor's own question, which comes when the file changes on disk, and
    // answers yes.
    f->ask = [&reloadQuestion](const QString &q) {
        reloadQuestion = q;
        return true;
    };
    typeAtStart(f, "drop table t;\n");
    // No comes first, so its round can show that nothing was lost; the same editor then goes on to
    // the Yes round, where the changes are dropped.
    for (const auto button : {QMessageBox::No, QMessageBox::Yes}) {
        QString question;
        whenModal([&question, button](QWidget *m) {
            auto *box = qobject_cast<QMessageBox *>(m);
            ASSERT_NE(box, nullptr);
            question = box->text();
            QTest::mouseClick(box->button(button), Qt::LeftButton);
        });
        w().runCommand("SVNRevert");
        waitForClient();
        EXPECT_TRUE(question.contains("a.sql")) << question;
        if (button == QMessageBox::No) {
            // The typed line is on disk although the answer was No: the script is saved, but git
            // is not called to restore it.
            EXPECT_EQ(read(file), "drop table t;\nselect 1;\n");
            EXPECT_FALSE(pane().contains("checkout"));
        }
    }
    EXPECT_EQ(read(file), "select 1;\n");
    EXPECT_TRUE(pane().contains("> git checkout -- a.sql")) << pane();
    // The editor notices the file it shows went back, and offers to reload it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return f->text() == "select 1;\n"; }, 10000)) << reloadQuestion;
}

TEST_F(VcsCommandsTest, ACustomCommandRunsWithoutAShellAndAFailureShowsItsOutputAndStatus)
{
    openScript(file);
    // An empty command line is the same as no command, so nothing starts and the pane stays empty.
    answerText("");
    w().runCommand("SVNCustomCommand");
    EXPECT_FALSE(commands->runner()->running());
    EXPECT_TRUE(pane().isEmpty());

    // A shell would take the semicolon as the end of a command and run touch, creating the file
    // hacked. Here the words go to git as plain arguments, and git exits with 1 on a command it
    // does not know.
    answerText("frobnicate; touch hacked");
    w().runCommand("SVNCustomCommand");
    waitForClient();
    EXPECT_TRUE(pane().contains("frobnicate")) << pane();
    EXPECT_TRUE(pane().contains("Exit status: 1")) << pane();
    EXPECT_FALSE(QFile::exists(work + "/hacked"));

    // The same way in works for a real git command, which shows that the failure above came from
    // the words and not from the way they are passed.
    answerText("status --short");
    w().runCommand("SVNCustomCommand");
    waitForClient();
    EXPECT_TRUE(pane().endsWith("Exit status: 0\n")) << pane();
}

TEST_F(VcsCommandsTest, AMissingClientIsReportedAndNothingIsAsked)
{
    openScript(file);
    // The folder nowhere does not exist, so the client cannot be started.
    app::cfg().SetString(kGitProgramSetting, dir.filePath("nowhere/git"));
    w().runCommand("SVNCommit");
    // No answer is armed here. A comment dialog would hold up runCommand, so reaching this check
    // at all already shows that the missing client was noticed before the question.
    EXPECT_EQ(boxes, QStringList({kGitError}));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(VcsCommandsTest, AScriptNeverSavedRunsNothing)
{
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm("select 1", QString()));
    int asked = 0;
    // An empty name is what a cancelled save dialog gives. Each of the three commands asks once
    // for a name, gets none and stops there without a message.
    f->saveFileName = [&] {
        ++asked;
        return QString();
    };
    for (const char *name : {"SVNLog", "SVNAdd", "SVNDiff"})
        w().runCommand(name);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(commands->runner()->running());
    EXPECT_TRUE(pane().isEmpty());
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(VcsCommandsTest, TheWindowStaysFreeWhileAClientWorksAndStopEndsIt)
{
    const QString slow = dir.filePath("slow-git");
    // The echo gives early output to look for. With exec the sleep takes the place of the shell in
    // the same process, so stopping that process leaves no sleeping child behind.
    write(slow, "#!/bin/sh\necho working\nexec sleep 30\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    app::cfg().SetString(kGitProgramSetting, slow);
    auto *f = openScript(file);
    w().runCommand("SVNLog");
    // Still running after runCommand has returned: the command starts the client and does not wait
    // for it.
    EXPECT_TRUE(commands->runner()->running());
    // The editor still takes keys while the client works.
    typeAtStart(f, "x");
    EXPECT_TRUE(f->editor()->text().startsWith("x"));
    // The word arrives while the script is still asleep, so output is shown as it comes and not
    // only at the end.
    EXPECT_TRUE(QTest::qWaitFor([this] { return pane().contains("working"); }, 10000));
    // A second command is refused while the first runs.
    w().runCommand("SVNCheckModification");
    EXPECT_EQ(boxes, QStringList({VcsRunner::kStillRunning}));
    auto *stop = commands->output()->findChild<QPushButton *>("VcsStop");
    QTest::mouseClick(stop, Qt::LeftButton);
    waitForClient();
    // The sleep would end by itself after 30 seconds, within the time waitForClient allows, so it
    // is this last line that tells a stopped client from one that ran out.
    EXPECT_TRUE(pane().endsWith("Stopped.\n")) << pane();
}

TEST_F(VcsCommandsTest, InitFollowsTheChosenToolAndTheCaptionNamesIt)
{
    // The value of the setting, whether init is offered for that tool, and the name expected in
    // the caption. Only SVN has init turned off.
    const std::tuple<int, bool, const char *> cases[] = {
        {0, false, "SVN"}, {1, true, "Mercurial"}, {2, true, "GIT"}, {3, true, "Bazaar"}};
    for (const auto &[tool, initOn, name] : cases) {
        app::cfg().SetInt(kToolSetting, tool);
        // Nothing here tells the window that the setting changed; the wait gives it time to bring
        // its actions up to date by itself.
        QTest::qWait(400);
        EXPECT_EQ(w().action("SVNInit")->isEnabled(), initOn) << tool;
        EXPECT_EQ(w().action("SVNConfigure")->text(), QString(kChooseCaption) + name);
    }
}

TEST_F(VcsCommandsTest, InitMakesTheScriptsFolderAWorkingCopy)
{
    // This folder lies beside the fixture's working copy, not inside it, so a .git found in it can
    // only come from the command.
    const QString fresh = dir.filePath("fresh");
    QDir().mkpath(fresh);
    write(fresh + "/b.sql", "select 2;\n");
    auto *f = openScript(fresh + "/b.sql");
    QTest::keyClick(f->editor(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    waitForClient();
    EXPECT_TRUE(QFileInfo(fresh + "/.git").isDir()) << pane();
}

TEST_F(VcsCommandsTest, OpenFromVersionControlClonesListsAndOpensAFileAndKeepsTheAddresses)
{
    // The second commit puts b.sql beside a.sql in the repository, which is why the list must hold
    // two files after cloning.
    write(work + "/b.sql", "select 2;\n");
    sh("git", {"add", "."}, work);
    sh("git", {"commit", "-q", "-m", "second"}, work);
    w().runCommand("OpenfromSVN");
    TOpenFromVCS *d = commands->openDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), TOpenFromVCS::kCaption);
    // The path is typed with its slash at the end, and the history is searched below for exactly
    // this text.
    const QString into = dir.filePath("clone") + "/";
    for (const auto &[box, text] : {std::pair{d->urlBox(), work}, std::pair{d->pathBox(), into}}) {
        QLineEdit *edit = box->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        // The box may already show an address, so its text is selected first and the typing
        // replaces it.
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    QTest::mouseClick(d->loadButton(), Qt::LeftButton);
    // Loading runs on after the click. The first entries in the list show that the clone is there,
    // and the dialog's log is printed if they never come.
    ASSERT_TRUE(QTest::qWaitFor([d] { return d->files()->count() > 0; }, 60000)) << d->log()->text();
    EXPECT_EQ(d->files()->count(), 2) << "files only, no .git";
    EXPECT_TRUE(d->openButton()->isEnabled());
    const auto found = d->files()->findItems("b.sql", Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    // List entries are not widgets, so the click goes to the viewport at the middle of the entry's
    // rectangle, after which the file can be opened.
    const QRect r = d->files()->visualItemRect(found.first());
    QTest::mouseClick(d->files()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseClick(d->openButton(), Qt::LeftButton);
    auto *opened = w().forms().GetSQLForm();
    ASSERT_NE(opened, nullptr);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, and one file would then have two spellings.
    EXPECT_EQ(QFileInfo(opened->fileName()).canonicalFilePath(), QFileInfo(into + "b.sql").canonicalFilePath());
    EXPECT_EQ(opened->text(), "select 2;\n");
    EXPECT_FALSE(d->isVisible());

    // The addresses are kept for the next showing.
    TOpenFromVCS again;
    // A second dialog object finds both addresses, so they are stored outside the first one.
    // findText gives -1 for a text that is not in the list.
    EXPECT_GE(again.urlBox()->findText(work), 0);
    EXPECT_GE(again.pathBox()->findText(into), 0);
}

TEST_F(VcsCommandsTest, AddChangesTextPutsTheExpandedTemplateInPlaceOfTheSelection)
{
    app::cfg().SetString("ComText", "-- Author is %author%");
    app::cfg().SetString("Author", "Tess Ter");
    auto *f = openScript(file);
    // The selection covers the whole script, so the expanded template must be all that is left;
    // the old select line would show if the text were merely inserted.
    f->editor()->selectAll();
    w().runCommand("Addchanges");
    EXPECT_EQ(f->editor()->text(), "-- Author is Tess Ter");
}
