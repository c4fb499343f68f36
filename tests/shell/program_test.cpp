// The program as a user meets it: every command does something or says it is not there yet, keys
// reach their commands from wherever the focus is, nothing typed is lost when tabs or the window
// close.

#include "app/command_table.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "app/ui/search_box.h"
#include "editor/recovery.h"
#include "editor/ui/recovered.h"
#include "editor/ui/sql_form.h"
#include "settings_fixture.h"
#include "shell/ui/program.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QWidgetAction>

using namespace shell;

namespace {

// QObject::receivers is protected; this reads it for a QAction.
struct ActionPeek : QAction {
    // Both signals are counted because a checkable command may be connected through toggled alone;
    // such an action gives 0 + 1 and is not taken for dead.
    int triggeredReceivers() const { return receivers(SIGNAL(triggered(bool))) + receivers(SIGNAL(toggled(bool))); }
};
int connectedReceivers(const QAction *a) { return static_cast<const ActionPeek *>(a)->triggeredReceivers(); }

} // namespace

// Builds a fresh program for each test and collects in told what the window reports as kept, so
// that no box blocks the run.
class ProgramTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Closing the window would ask "Close Dabrion ?" first: these tests close it without.
        app::cfg().SetBool("ConExit", false);
        editor::Recovery::setFolder(dir.filePath("recovery"));
        program = std::make_unique<Program>();
        w().tellKept = [this](const QString &m) { told << m; };
    }
    void TearDown() override
    {
        // The order matters: the program that feeds the recovery store goes first, then pending
        // copies are flushed while the folder is still set, and the folder is unset last.
        program.reset();
        editor::Recovery::flush();
        editor::Recovery::setFolder(QString());
        SettingsTest::TearDown();
    }
    app::TAForm &w() { return program->window(); }
    // Key tests need this first, since Qt reports no focus widget while none of its windows is
    // active. A failed ASSERT leaves just this helper, not the test that called it.
    void showActive()
    {
        w().show();
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    // Opens an unnamed script and lets pending events run, so the focus has settled before a test
    // sends keys.
    editor::TSQLForm *newEditor(const QString &text = {})
    {
        auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm(text, QString()));
        f->editor()->setFocus();
        QApplication::processEvents();
        return f;
    }

    std::unique_ptr<Program> program;
    QStringList told;
};

TEST_F(ProgramTest, EveryEnabledCommandIsConnectedAndTheListSaysWhichWork)
{
    showActive();
    // Disabled actions are skipped below, so an editor is opened first to bring in commands that
    // depend on one.
    newEditor("select 1");
    QStringList dead;
    auto check = [&](QAction *a, const QString &where) {
        // A widget action hosts a control (the connection list), not a command.
        if (a->isSeparator() || a->menu() || !a->isEnabled() || !a->isVisible() || qobject_cast<QWidgetAction *>(a))
            return;
        if (connectedReceivers(a) == 0)
            dead << where + ": " + a->objectName() + " '" + a->text() + "' in " +
                        (a->parent() ? a->parent()->metaObject()->className() : "none");
    };
    for (QAction *a : w().findChildren<QAction *>())
        check(a, "window");
    // Menus are walked as well, because a menu can show an action that is not a child of the
    // window. An action met twice does no harm: the list of dead ones just has to stay empty.
    for (QMenu *m : w().findChildren<QMenu *>())
        for (QAction *a : m->actions())
            check(a, m->objectName());
    EXPECT_TRUE(dead.isEmpty()) << dead.join('\n').toStdString();

    // The list comes from the same source: a command listed "available" is enabled and connected.
    const QStringList lines = program->commandLines();
    ASSERT_EQ(lines.size(), qsizetype(app::mainCommands().size() + app::treeCommands().size()));
    int available = 0;
    for (const QString &line : lines) {
        // The fields are name, caption, shortcut and state. split keeps empty parts, so a command
        // without a shortcut still gives four.
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 4) << line.toStdString();
        QAction *a = w().action(f[0]);
        ASSERT_TRUE(a) << f[0].toStdString();
        if (f[3] == "available") {
            ++available;
            EXPECT_GT(connectedReceivers(a), 0) << f[0].toStdString();
        } else {
            EXPECT_EQ(f[3], "not available yet");
            EXPECT_FALSE(a->isEnabled()) << f[0].toStdString();
            EXPECT_EQ(a->toolTip(), "Not available yet");
        }
    }
    // Keeps the loop from passing on a list where nearly every command is marked as not available
    // yet.
    EXPECT_GT(available, 20);
    EXPECT_TRUE(lines.contains("NewSQL\tNew sql script\tCtrl+N\tavailable"));
}

TEST_F(ProgramTest, EveryPaneHasItsWindowAndItsViewCommandTogglesIt)
{
    showActive();
    EXPECT_TRUE(w().pane("ConnectCenter")->isVisible());
    EXPECT_TRUE(w().pane("HistoryForm")->isVisible());
    EXPECT_TRUE(w().pane("WinForm")->isVisible());
    for (const char *built : {"WindowsList", "SQLMostUsed"})
        EXPECT_TRUE(w().action(built)->isEnabled()) << built;
    // The Parameters pane has its window: a page of the bottom area with its command.
    EXPECT_TRUE(w().action("Param")->isEnabled());
    EXPECT_EQ(w().dockWidgetArea(w().pane("FParam")), Qt::BottomDockWidgetArea);

    // The plug-in list is a page of the left area; one choice of its command toggles it once.
    QDockWidget *plugins = w().pane("PlugForm");
    EXPECT_TRUE(plugins->toggleViewAction()->isVisible());
    EXPECT_EQ(w().dockWidgetArea(plugins), Qt::LeftDockWidgetArea);
    QAction *show = w().action(app::TAForm::paneCommand("PlugForm"));
    EXPECT_TRUE(show->isVisible());
    EXPECT_TRUE(show->isEnabled());
    // Hiding the pane first gives a known start. Were the command wired twice, one trigger would
    // show and hide it again, and the check after it would fail.
    plugins->hide();
    show->trigger();
    EXPECT_TRUE(plugins->isVisible());
    show->trigger();
    EXPECT_FALSE(plugins->isVisible());
    // The note pad and the templates have their windows.
    for (const char *pane : {"NoteForm", "PatternForm"})
        EXPECT_TRUE(w().action(app::TAForm::paneCommand(pane))->isEnabled()) << pane;
}

// Keys pressed in the editor run the command that owns them and leave the text alone.
TEST_F(ProgramTest, CommandKeysRunTheirCommandsFromTheEditor)
{
    showActive();
    const struct {
        const char *command;
        QKeyCombination key;
    } cases[] = {
        {"LoadSQL", Qt::CTRL | Qt::Key_L},           {"DisconnectDB", Qt::CTRL | Qt::Key_D},
        {"Newtableform", Qt::CTRL | Qt::Key_T},      {"LockScreenNow", Qt::CTRL | Qt::SHIFT | Qt::Key_L},
        {"SaveGl", Qt::CTRL | Qt::Key_S},            {"SaveGl", QKeyCombination(Qt::Key_F2)},
        {"CloseCurrentTab", Qt::CTRL | Qt::Key_W},   {"NextTab", Qt::CTRL | Qt::Key_Tab},
        {"PrevTab", Qt::CTRL | Qt::SHIFT | Qt::Key_Tab}, {"FindWord", Qt::CTRL | Qt::Key_F},
        {"FindNext", QKeyCombination(Qt::Key_F3)},   {"GotoLine", Qt::CTRL | Qt::Key_G},
        {"ReplaceWord", Qt::CTRL | Qt::Key_R},       {"FormatStr", Qt::CTRL | Qt::SHIFT | Qt::Key_F},
    };
    editor::TSQLForm *f = newEditor("line one\nline two\nline three");
    // The cursor stands on the second line so that a key leaking into the editor shows:
    // Scintilla's own Ctrl+L cuts the line, and its Ctrl+T swaps it with the one above, which does
    // nothing on the first line.
    f->editor()->setCursorPosition(1, 2);
    for (const auto &c : cases) {
        int ran = 0;
        // The counter replaces the real handler, so no dialog opens, the screen is not locked and
        // the tab under test is not closed by Ctrl+W.
        w().setHandler(c.command, [&ran] { ++ran; });
        f->editor()->setFocus();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_EQ(focus, f->editor()) << c.command;
        QTest::keyClick(focus, c.key.key(), c.key.keyboardModifiers());
        // Zero would mean the editor swallowed the key, two that it reached the command twice.
        EXPECT_EQ(ran, 1) << c.command;
        EXPECT_EQ(f->text(), "line one\nline two\nline three") << c.command;
    }
}

TEST_F(ProgramTest, ANewEditorTakesTheKeyboard)
{
    showActive();
    auto *search = w().findChild<QLineEdit *>();
    ASSERT_TRUE(search);
    search->setFocus();
    // The key is pressed in the line edit, so the command must work from outside an editor and
    // then move the focus away from there.
    QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().GetSQLForm());
    ASSERT_TRUE(f);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), f->editor());
    QTest::keyClicks(QApplication::focusWidget(), "select");
    EXPECT_EQ(f->text(), "select");
    // Shows that none of the typed letters stayed behind in the field that had the focus before.
    EXPECT_TRUE(search->text().isEmpty());
}

TEST_F(ProgramTest, TabTitlesNameTheScriptAndMarkChanges)
{
    showActive();
    editor::TSQLForm *a = newEditor();
    editor::TSQLForm *b = newEditor();
    EXPECT_NE(a->scriptTitle(), b->scriptTitle());
    EXPECT_TRUE(a->scriptTitle().startsWith("Script "));
    app::PageBin *bin = w().pageBin();
    const int i = bin->indexOf(b);
    EXPECT_FALSE(bin->tabText(i).contains('*'));
    // Real typing sets the change mark; the title is then the script's title followed directly by
    // an asterisk.
    QTest::keyClicks(b->editor(), "x");
    EXPECT_TRUE(bin->tabText(i).contains(b->scriptTitle() + "*")) << bin->tabText(i).toStdString();

    const QString file = dir.filePath("report.sql");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("select 1\n");
    out.close();
    auto *c = w().forms().CreateNewSQLFormFromFile(file, QString());
    const int j = bin->indexOf(c);
    EXPECT_TRUE(bin->tabText(j).contains("report.sql")) << bin->tabText(j).toStdString();
    // The tab shows the bare file name, so the full path has to be readable from the tooltip.
    EXPECT_EQ(bin->tabToolTip(j), file);
}

TEST_F(ProgramTest, ClosingAChangedFileEditorAsks)
{
    showActive();
    const QString file = dir.filePath("a.sql");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file is opened without the Text flag, so these CRLF line ends reach the disk unchanged.
    out.write("select 1\r\nfrom t\r\n");
    out.close();
    auto *f = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLFormFromFile(file, QString()));
    ASSERT_TRUE(f);
    QStringList questions;
    int answer = QMessageBox::Cancel;
    // answer is captured by reference, so the same hook says Cancel at the first close and Yes at
    // the second.
    f->askSave = [&](const QString &q) {
        questions << q;
        return answer;
    };
    f->editor()->setFocus();
    // The text ends with a line break, so line index 2 is the empty third line and the typing is
    // appended to the script.
    f->editor()->setCursorPosition(2, 0);
    QTest::keyClicks(f->editor(), "where 1 = 1");
    QTest::keyClick(f->editor(), Qt::Key_Return);

    // Cancel keeps the tab; Yes saves with the file's own line ends and closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(questions, QStringList{"Save changes to a.sql?"});
    ASSERT_EQ(w().forms().GetSQLForm(), f);
    answer = QMessageBox::Yes;
    // The form is deleted by the close, so f must not be used afterwards; the QPointer turns null
    // and tells that it happened.
    QPointer<editor::TSQLForm> alive(f);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(alive.isNull());
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The Return typed in the editor must come out as CRLF too, matching the two lines the file
    // already had.
    EXPECT_EQ(in.readAll(), QByteArray("select 1\r\nfrom t\r\nwhere 1 = 1\r\n"));
}

TEST_F(ProgramTest, AnUnnamedScriptSurvivesTheWindowClosingAndACrash)
{
    showActive();
    editor::TSQLForm *f = newEditor();
    QTest::keyClicks(f->editor(), "select 42");
    // The recovery folder has it a moment after the typing, before any closing.
    QTest::qWait(editor::Recovery::kDelayMs + 300);
    editor::Recovery::flush();
    auto entries = editor::Recovery::entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, "select 42");

    EXPECT_TRUE(w().close());
    EXPECT_EQ(told.size(), 1);
    // The first program must be gone before the next is built, so that the second one meets the
    // stores as a new start would.
    program.reset();

    // Next start: the open-tabs record brings it back, unsaved, once.
    program = std::make_unique<Program>();
    // The hook belongs to the old window, so the new one needs it set again.
    w().tellKept = [this](const QString &m) { told << m; };
    w().firstShow({});
    // By now firstShow has reopened the script from the open-tabs record. The recovery copy of the
    // same text must not open a second tab, hence the count of one below.
    editor::restoreRecovered(w());
    int found = 0;
    // A page may hold something other than a script; the cast then gives null and the page is
    // passed over.
    for (int i = 0; i < w().pageBin()->count(); ++i)
        if (auto *doc = qobject_cast<editor::TSQLForm *>(w().pageBin()->document(i)); doc && doc->text() == "select 42") {
            ++found;
            EXPECT_TRUE(doc->isChanged());
        }
    EXPECT_EQ(found, 1);
}

TEST_F(ProgramTest, ARecoveryFileAloneIsOpenedAgain)
{
    // As a kill leaves it: the recovery file is there, the open-tabs record never got it.
    ASSERT_TRUE(editor::Recovery::writeNow("lost", "update t set a = 1", QString(), QString()));
    QFile junk(dir.filePath("recovery/junk.json"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // This cannot be parsed as JSON, so it must end up in aside and neither count as opened nor
    // stop the good file from being restored.
    junk.write("{not json");
    junk.close();
    QStringList aside;
    const QStringList opened = editor::restoreRecovered(w(), &aside);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(w().forms().GetSQLForm()->text(), "update t set a = 1");
    EXPECT_EQ(aside.size(), 1);
    editor::Recovery::flush();
    // No entry is left once the script is open, so a further restore would not bring it up again.
    EXPECT_TRUE(editor::Recovery::entries().isEmpty());
}

TEST_F(ProgramTest, LockScreenUnlocksWithTheWordTypedAnywhere)
{
    showActive();
    editor::TSQLForm *f = newEditor("select 1");
    QTest::keyClick(f->editor(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // Stops here if the lock failed, since the letters below would then be typed into the script.
    ASSERT_TRUE(w().FormLocked);
    // Locking may leave no widget with the focus; the keys then go to the window itself.
    QTest::keyClicks(QApplication::focusWidget() ? QApplication::focusWidget() : &w(), "lanternox");
    EXPECT_FALSE(w().FormLocked);
    EXPECT_EQ(f->text(), "select 1");
}

TEST_F(ProgramTest, LockingWithoutAWordAsksForOneFirst)
{
    showActive();
    app::cfg().SetString("UnlockWord", "");
    QString answer;
    // answer is read at the time of asking: empty for the first attempt, which must leave the
    // window unlocked, and a real word for the second.
    w().askUnlockWord = [&] { return answer; };
    w().runCommand("LockScreenNow");
    EXPECT_FALSE(w().FormLocked); // no word given: not locked
    answer = "opensesame";
    w().runCommand("LockScreenNow");
    ASSERT_TRUE(w().FormLocked);
    // Nine of the ten letters are not enough. The last one unlocks at once, with no Return needed.
    QTest::keyClicks(&w(), "opensesam");
    EXPECT_TRUE(w().FormLocked);
    QTest::keyClick(&w(), Qt::Key_E);
    EXPECT_FALSE(w().FormLocked);
}
