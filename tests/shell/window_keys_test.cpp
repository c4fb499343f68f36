// The windows a new user meets, inside the whole program and driven with keys and clicks: Enter in
// the name boxes, the dialogs' Enter and Esc, completion after shortcuts, a new editor's
// connection, the welcome page after closing every tab, the windows list and the caret place in
// the status line.

#include "app/cfg.h"
#include "app/ui/about_box.h"
#include "app/ui/form_factory.h"
#include "app/ui/hotkeys_form.h"
#include "app/ui/main_window.h"
#include "app/ui/options_form.h"
#include "app/ui/page_bin.h"
#include "app/ui/welcome.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "editor/recovery.h"
#include "editor/ui/da_form.h"
#include "editor/ui/file_find_form.h"
#include "editor/ui/form_code.h"
#include "editor/ui/sql_form.h"
#include "editor/ui/table_model.h"
#include "editor/ui/tbl_form.h"
#include "forms/ui/form_gen.h"
#include "settings_fixture.h"
#include "shell/ui/program.h"
#include "test_env.h"
#include "transfer/ui/gen_data_form.h"
#include "transfer/ui/imp_wzd.h"
#include "transfer/ui/pump_form.h"
#include "transfer/ui/wzd_ext.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace shell;

namespace {

// Turns the event loop while it waits, so queued signals, timers and repaints in this thread can
// bring the condition about. The condition is tested before the clock, so one that already holds
// succeeds at once. After more than ms milliseconds, 10 seconds by default, the result is false
// and the caller's assertion reports it.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Call it after the dialog is shown: isVisible() is false for the children of a hidden dialog, and
// the result would be empty. The visibility test also passes over a default button that sits on a
// hidden page.
QString defaultButton(QWidget *dialog)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->isDefault() && b->isVisible())
            return b->text();
    return {};
}

// Runs the whole Program over a small SQLite database. The settings, the recovery folder, the
// database and the "Lite" profile are in place before Program is built, and TearDown() takes
// things down in the opposite direction.
class WindowKeysTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown(), because the lines between use
        // its dir and the configuration.
        SettingsTest::SetUp();
        // These tests close the window without its question.
        app::cfg().SetBool("ConExit", false);
        editor::Recovery::setFolder(dir.filePath("recovery"));
        file = testenv::sqliteFile(dir.filePath("k.sqlite"));
        // This connection is closed before the program starts, so the program opens the file by
        // itself through the profile. The two rows inserted here are the row count that the table
        // viewer test waits for.
        db::Connection lite;
        lite.open("Provider=SQLite;Data Source=" + file + ";");
        lite.execute("create table emp(id integer primary key, name text)");
        lite.execute("insert into emp values (1, 'one'), (2, 'two')");
        lite.close();
        saveProfile("Lite");
        program = std::make_unique<Program>();
        // Wide enough that every tool bar shows its boxes.
        w().resize(1600, 1000);
        w().show();
        w().activateWindow();
        // focusWidget() is null while no window of the application is active, and the tests send
        // their keys to that widget. A failed assertion here skips the test body, but TearDown()
        // still runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    void TearDown() override
    {
        // The program is destroyed before the flush and the folder change, so none of its windows
        // is left to use Recovery afterwards.
        program.reset();
        editor::Recovery::flush();
        editor::Recovery::setFolder(QString());
        SettingsTest::TearDown();
    }
    void saveProfile(const QString &name)
    {
        // Every profile saved here points at the same database file. "Lite" and "Second" therefore
        // differ in name alone, which is enough for tests that compare GetDBName().
        const QString provider = "SQLite embedded database (SQLite)";
        connections::SaveProfile(name, file, {}, {}, {}, false, {}, {}, 2, provider, {});
    }
    app::TAForm &w() { return program->window(); }
    // Clicks into a box as a user does; the widget that then has the keyboard.
    QWidget *clickInto(QWidget *box)
    {
        // Waiting show and layout events have to run first, since mouseClick() without a position
        // aims at the middle of the widget's present rectangle.
        QApplication::processEvents();
        QTest::mouseClick(box, Qt::LeftButton);
        // This may be another widget than box, because a focus proxy can take the keyboard, and it
        // is null if nothing has the focus. Callers send their keys to the result and not to box.
        return QApplication::focusWidget();
    }
    // Null when there is no SQL editor to return, so tests assert it before the first use in a new
    // situation.
    editor::TSQLForm *activeEditor() { return qobject_cast<editor::TSQLForm *>(w().forms().GetSQLForm()); }
    // Ctrl+N as a hand presses it: the letter comes up after Ctrl.
    void pressCtrlNReleasingCtrlFirst()
    {
        // With no focus widget the keys go to the main window, where the shortcut can still be
        // found.
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w();
        QTest::keyPress(focus, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(focus, Qt::Key_N, Qt::ControlModifier);
        // Lets the shortcut finish opening its editor before the keys come up. The focus is then
        // read again, so both releases reach the new editor, the N without Ctrl, just as a quick
        // hand would send them.
        QApplication::processEvents();
        focus = QApplication::focusWidget() ? QApplication::focusWidget() : &w();
        QTest::keyRelease(focus, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(focus, Qt::Key_N, Qt::NoModifier);
    }

    // Reset in TearDown() rather than left to the fixture's destructor, because the recovery steps
    // must come after it. w() may be used only while it is set.
    std::unique_ptr<Program> program;
    QString file;
};

} // namespace

TEST_F(WindowKeysTest, EnterInTheNameBoxesOpensTheTableAndBuildsTheForm)
{
    auto *t = qobject_cast<editor::TTblForm *>(w().forms().CreateNewTableForm(QString(), "Lite", QString()));
    ASSERT_TRUE(t);
    QWidget *focus = clickInto(t->nameBox()->lineEdit());
    // The line edit of an editable QComboBox can hand its focus to the combo box, so either widget
    // is accepted as the one that takes the typing.
    ASSERT_TRUE(focus == t->nameBox() || focus == t->nameBox()->lineEdit());
    QTest::keyClicks(focus, "emp");
    QTest::keyClick(focus, Qt::Key_Return);
    // The rows may arrive after the key press has returned, hence the wait. On a timeout the
    // viewer's own last error is printed.
    EXPECT_TRUE(waitFor([t] { return t->model()->rowCount() == 2; })) << t->lastError().toStdString();

    auto *f = qobject_cast<forms::TformGen *>(w().forms().CreateForm());
    ASSERT_TRUE(f);
    f->setQuietMessages(true);
    f->setConnectionName("Lite");
    auto *box = f->findChild<QComboBox *>("TabName");
    ASSERT_TRUE(box);
    // wait() below counts a signal that arrives while it is running. The form therefore has to
    // report from the event loop; a signal sent inside the key press itself would not end the
    // wait.
    QSignalSpy generated(f, &forms::TformGen::generated);
    focus = clickInto(box->lineEdit());
    QTest::keyClicks(focus, "emp");
    QTest::keyClick(focus, Qt::Key_Return);
    ASSERT_TRUE(generated.wait(10000));
    EXPECT_EQ(generated.first().first().toString(), QString());
    // Esc in the box closes the form's tab.
    const int tabs = w().pageBin()->count();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return w().pageBin()->count() == tabs - 1; }));
    EXPECT_EQ(w().pageBin()->indexOf(f), -1);
}

TEST_F(WindowKeysTest, EveryDialogHasItsDefaultButtonAndEscClosesIt)
{
    auto *sql = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm("select 1", "Lite"));
    ASSERT_TRUE(sql);
    // The table holds factories and not dialogs, so a dialog is built when its turn comes and the
    // one before it is already gone.
    const struct {
        const char *name;
        std::function<QDialog *()> make;
        const char *button;
    } cases[] = {
        {"Options", [this] { return new app::TaCfgForm(&w()); }, "Save"},
        {"Menu hotkeys", [this] { return new app::TShotForm(&w()); }, "Find"},
        {"About", [this] { return new app::TABox(&w()); }, "OK"},
        {"Test SQL Script", [this, sql] { return new editor::TDAForm(sql, &w()); }, "Exec"},
        {"Search files", [this] { return new editor::TFileFindForm(&w()); }, "Find"},
        {"Fill table", [this] { return new transfer::TGenDataForm(&w()); }, "Generate"},
        {"Data pump", [this] { return new transfer::TPumpForm(&w()); }, "Start move"},
        {"Import", [this] { return new transfer::TImpWzd(&w()); }, "Next >"},
        {"Export", [this] { return new transfer::TWzdExt(&w()); }, "Next >"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog also has the main window as parent. Deleting the child first takes it off the
        // parent's list, so it is not deleted twice. A dialog added to the table must not delete
        // itself on close, since this pointer would then delete it again.
        std::unique_ptr<QDialog> d(c.make());
        d->show();
        d->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
        // text() returns the caption as it was set, including an ampersand for a mnemonic, so the
        // table must spell captions the same way.
        EXPECT_EQ(defaultButton(d.get()), c.button);
        // Esc wherever the keyboard is in the dialog, or on the dialog itself.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == d.get() ? focus : d.get(), Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !d->isVisible(); }));
    }
}

TEST_F(WindowKeysTest, AShortcutNeverOpensCompletionInTheNewEditor)
{
    // A fresh profile opens the list while typing.
    auto *first = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm(QString(), QString()));
    ASSERT_TRUE(first);
    QTest::keyClicks(clickInto(first->editor()), "sel");
    // The same object is checked for both editors, so a list left open by the first one would be
    // noticed after the second appears.
    editor::TFormCode *code = editor::TFormCode::instance();
    EXPECT_TRUE(code->CodeOpen);
    EXPECT_EQ(QApplication::focusWidget(), first->editor()); // the list never takes the keyboard
    QTest::keyClick(first->editor(), Qt::Key_Escape);
    // The list must be closed before the shortcut is pressed; otherwise the checks further down
    // could not tell an old list from a newly opened one.
    ASSERT_FALSE(code->CodeOpen);

    pressCtrlNReleasingCtrlFirst();
    editor::TSQLForm *second = activeEditor();
    ASSERT_TRUE(second);
    ASSERT_NE(second, first);
    EXPECT_EQ(QApplication::focusWidget(), second->editor())
        << QApplication::focusWidget()->metaObject()->className() << " "
        << QApplication::focusWidget()->objectName().toStdString() << " open " << code->CodeOpen;
    EXPECT_FALSE(code->CodeOpen);
    EXPECT_FALSE(code->isVisible());
    // Select all and paste the same way: still no list, and the text is as the keys left it.
    second->editor()->setText("x");
    // The order matters: "x" is selected, copied and pasted over itself, which leaves "x". A
    // letter typed as text, or a paste that did not replace the selection, would give a different
    // result.
    for (Qt::Key letter : {Qt::Key_A, Qt::Key_C, Qt::Key_V}) {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyPress(focus, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(focus, letter, Qt::ControlModifier);
        QTest::keyRelease(focus, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(focus, letter, Qt::NoModifier);
        EXPECT_FALSE(code->CodeOpen) << QKeySequence(letter).toString().toStdString();
    }
    EXPECT_EQ(second->text(), "x");
}

TEST_F(WindowKeysTest, ANewEditorTakesTheActiveDocumentsTheLastUsedOrTheOnlyConnection)
{
    // The only profile there is.
    pressCtrlNReleasingCtrlFirst();
    ASSERT_TRUE(activeEditor());
    EXPECT_EQ(activeEditor()->GetDBName(), "Lite");

    // With two, the active document's.
    saveProfile("Second");
    // The profile was saved behind the running program's back, so the connection lists have to be
    // refreshed before "Second" can be found in the box.
    w().forms().UpdateConnectionList();
    activeEditor()->connections()->setCurrentIndex(activeEditor()->connections()->findText("Second"));
    ASSERT_EQ(activeEditor()->GetDBName(), "Second");
    pressCtrlNReleasingCtrlFirst();
    EXPECT_EQ(activeEditor()->GetDBName(), "Second");
    // A table viewer in front counts as well.
    w().forms().CreateNewTableForm(QString(), "Lite", QString());
    // The tab at newDocTabIndex() opens a new editor when clicked. The last editor was on "Second"
    // and the viewer in front is on "Lite", so "Lite" below can be told apart from the earlier
    // editor's choice.
    QTest::mouseClick(w().pageBin()->tabBar(), Qt::LeftButton, {},
                      w().pageBin()->tabBar()->tabRect(w().pageBin()->newDocTabIndex()).center());
    ASSERT_TRUE(activeEditor());
    EXPECT_EQ(activeEditor()->GetDBName(), "Lite");

    // No document left: the connection used last.
    activeEditor()->connections()->setCurrentIndex(activeEditor()->connections()->findText("Second"));
    activeEditor()->setText("select 1");
    activeEditor()->findChild<QAction *>("SmartExec")->trigger();
    // The script has to finish before the last used connection is read.
    activeEditor()->waitIdle();
    EXPECT_EQ(app::FormFactory::lastUsedConnection(), "Second");
    w().runCommand("Closeall");
    // With two profiles saved and no document open, neither the rule of the only profile nor that
    // of the active document can supply the name.
    ASSERT_EQ(w().pageBin()->count(), 0);
    w().runCommand("NewSQL");
    ASSERT_TRUE(activeEditor());
    EXPECT_EQ(activeEditor()->GetDBName(), "Second");
}

TEST_F(WindowKeysTest, TheWelcomePageListsTheRecentFilesAfterClosingEveryTab)
{
    auto *welcome = w().findChild<app::TWelcome *>();
    ASSERT_TRUE(welcome);
    auto *last = welcome->findChild<QCommandLinkButton *>("Welcome_LastFiles");
    ASSERT_TRUE(last);
    // Nothing opened yet: said so.
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(last->description(), "No recent files yet");

    QStringList files;
    for (const char *name : {"one.sql", "two.sql", "three.sql"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("select 1;\n");
        files << f.fileName();
    }
    // Opened in the order one, two, three, so the menu must list them the other way round, the
    // latest first.
    for (const QString &f : files)
        w().forms().CreateNewSQLFormFromFile(f, QString());
    w().runCommand("Closeall");
    ASSERT_EQ(w().pageBin()->count(), 0);
    QApplication::processEvents();
    ASSERT_TRUE(welcome->isVisible());
    EXPECT_EQ(last->description(), "Load last files");
    QTest::mouseClick(last, Qt::LeftButton);
    QMenu *menu = welcome->lastFilesMenu();
    ASSERT_TRUE(waitFor([menu] { return menu->isVisible(); }));
    QStringList entries;
    // Hidden actions are left out, so the comparison covers what a user would see.
    for (QAction *a : menu->actions())
        if (a->isVisible())
            entries << a->text();
    EXPECT_EQ(entries, (QStringList{"Open three.sql", "Open two.sql", "Open one.sql"}));
    menu->hide();
}

TEST_F(WindowKeysTest, TheWindowsListFollowsTheTabCaptions)
{
    auto *list = w().findChild<app::TWinForm *>();
    ASSERT_TRUE(list);
    auto *view = list->findChild<QListWidget *>("WindowView");
    auto *doc = w().forms().CreateNewSQLForm("select 1", "Lite");
    // Reads the list again at each call, so the checks after a rename or typing see its present
    // state.
    auto captions = [view] {
        QStringList out;
        for (int i = 0; i < view->count(); ++i)
            out << view->item(i)->text();
        return out;
    };
    ASSERT_EQ(captions(), QStringList{w().pageBin()->tabText(w().pageBin()->indexOf(doc))});
    doc->SetNote("renamed");
    // A note replaces the caption and is followed by two spaces, so "renamed" is shown as "renamed
    // ".
    EXPECT_EQ(captions(), QStringList{"renamed  "});
    // Typing marks the tab changed, and the list shows it too.
    doc->SetNote(QString());
    QTest::keyClicks(clickInto(qobject_cast<editor::TSQLForm *>(doc)->editor()), "x");
    EXPECT_EQ(captions(), QStringList{w().pageBin()->tabText(w().pageBin()->indexOf(doc))});
    EXPECT_TRUE(captions().first().contains('*'));
}

TEST_F(WindowKeysTest, TheCaretPlaceInTheStatusLineIsTheFrontEditors)
{
    // While completion is on, typing can open the list, as the shortcut test shows. With it off,
    // the Return keys below simply break lines.
    app::cfg().SetBool("SmartAutoComplete", false);
    auto *a = qobject_cast<editor::TSQLForm *>(w().forms().CreateNewSQLForm(QString(), "Lite"));
    QWidget *focus = clickInto(a->editor());
    QTest::keyClicks(focus, "select 1");
    QTest::keyClick(focus, Qt::Key_Return);
    QTest::keyClicks(focus, "from t");
    QTest::keyClick(focus, Qt::Key_Return);
    // Two Returns leave the caret at the start of the third line, shown as Ln 3, Col 0. Only the
    // beginning is compared because the text length follows it. An untouched empty editor shows Ln
    // 0 instead, as checked next.
    ASSERT_TRUE(waitFor([this] { return w().statusText().startsWith(" Ln 3, Col 0"); }))
        << w().statusText().toStdString();

    // A new editor in front: its own place, not the other's.
    pressCtrlNReleasingCtrlFirst();
    ASSERT_NE(activeEditor(), a);
    EXPECT_EQ(w().statusText(), " Ln 0, Col 0, Len 0 ");
    // Back to the first: its place again.
    w().pageBin()->setCurrentWidget(a);
    EXPECT_TRUE(w().statusText().startsWith(" Ln 3, Col 0")) << w().statusText().toStdString();
    // A table viewer in front has no caret place.
    w().forms().CreateNewTableForm(QString(), "Lite", QString());
    EXPECT_EQ(w().statusText(), QString());
    // Something else said meanwhile stays.
    w().pageBin()->setCurrentWidget(a);
    QTest::keyClick(clickInto(a->editor()), Qt::Key_Return);
    ASSERT_TRUE(waitFor([this] { return w().statusText().startsWith(" Ln 4, Col 0"); }))
        << w().statusText().toStdString();
    w().SetStatus("Record count 2");
    w().forms().CreateNewTableForm(QString(), "Lite", QString());
    // Moving to a viewer clears a caret place, as seen above, but must leave a message set through
    // SetStatus() alone.
    EXPECT_EQ(w().statusText(), "Record count 2");
}
