/*
 * Tests the SQL editor's writing aids through real widgets: rewriting the text, the map of
 * statements, the note and the templates pane. The fixture opens a fresh editor form for each
 * test. Its rewrite helper starts a rewrite and waits for the callback that ends it, since the
 * work may be finished on another thread. Most tests then compare the whole editor text, which
 * also shows that nothing outside the intended part has changed.
 */
#include "editor/refactor.h"
#include "editor/ui/note_form.h"
#include "editor/ui/pattern_form.h"
#include "editor/ui/refactor_commands.h"
#include "editor/ui/refactor_form.h"
#include "editor/ui/sql_form.h"
#include "settings_fixture.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace editor;

class WritingUiTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        form = std::make_unique<TSQLForm>();
        form->show();
        form->editor()->setFocus();
    }
    void TearDown() override
    {
        // The form goes before the base fixture is torn down, so it does not outlive the settings
        // it was opened with.
        form.reset();
        SettingsTest::TearDown();
    }
    void type(const QString &text)
    {
        form->editor()->setFocus();
        QTest::keyClicks(form->editor(), text);
    }
    // Runs the event loop until the callback has set done, for at most 20 seconds. ASSERT_TRUE
    // returns without a value, so the helper has to be void.
    void rewrite(std::function<QString(const QString &)> t)
    {
        bool done = false;
        rewriteEditor(form.get(), std::move(t), true, [&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }
    std::unique_ptr<TSQLForm> form;
};

TEST_F(WritingUiTest, ARewriteIsOneUndoStep)
{
    type("select a from t where b = 1");
    rewrite([](const QString &s) { return refactorText(s, Refactoring::DeleteWhere, {}); });
    EXPECT_EQ(form->editor()->text(), "select a from t");
    // One Ctrl+Z must be enough. If removing the old text and putting in the new were two steps,
    // it would leave the editor in between.
    QTest::keyClick(form->editor(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(form->editor()->text(), "select a from t where b = 1");
}

TEST_F(WritingUiTest, ASelectionIsRewrittenAlone)
{
    form->editor()->setText("select 1;\nselect a from t where b = 1;\nselect 3;");
    // Lines and columns count from 0, and column 28 is just after the semicolon of the second
    // statement. The new text is selected again afterwards.
    form->editor()->setSelection(1, 0, 1, 28);
    rewrite([](const QString &s) { return changeCase(s, LetterCase::Upper); });
    EXPECT_EQ(form->editor()->text(), "select 1;\nSELECT A FROM T WHERE B = 1;\nselect 3;");
    EXPECT_EQ(form->editor()->selectedText(), "SELECT A FROM T WHERE B = 1;");
}

TEST_F(WritingUiTest, ARefusalIsToldAndTheTextStays)
{
    QString told;
    refactorHooks().tell = [&](const QString &m) { told = m; };
    form->editor()->setText("select 'open");
    // The quote is left open, so the refactoring refuses. The reason reaches the user through the
    // tell hook.
    rewrite([](const QString &s) { return refactorText(s, Refactoring::Format, {}); });
    EXPECT_EQ(told, kUnterminatedText);
    EXPECT_EQ(form->editor()->text(), "select 'open");
}

TEST_F(WritingUiTest, BigTextsAreRewrittenOnAWorker)
{
    QString big;
    // This makes about 829,000 characters. Each line also holds the word where inside a text
    // literal, which must not be taken for the clause.
    for (int i = 0; i < 20000; ++i)
        big += "select a, 'where' from t where b = " + QString::number(i) + ";\n";
    form->editor()->setText(big);
    bool done = false;
    // Calls rewriteEditor directly, because the fixture's helper returns only after the end and
    // the read-only state has to be seen while the work runs.
    rewriteEditor(form.get(), [](const QString &s) { return refactorText(s, Refactoring::DeleteWhere, {}); }, true,
                  [&] { done = true; });
    EXPECT_TRUE(form->editor()->isReadOnly());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    EXPECT_FALSE(form->editor()->isReadOnly());
    EXPECT_TRUE(form->editor()->text().startsWith("select a, 'where' from t;\nselect a, 'where' from t;\n"));
    form->editor()->undo();
    EXPECT_EQ(form->editor()->text(), big);
}

TEST_F(WritingUiTest, MapEditsTheEditorInPlace)
{
    form->editor()->setText("-- keep\nselect 1;\nselect 2;\nselect 3");
    TRefactorForm map(form.get());
    // The comment line gets no row of its own, so four lines give three rows.
    ASSERT_EQ(map.list()->count(), 3);
    map.deleteRow(1);
    EXPECT_EQ(form->editor()->text(), "-- keep\nselect 1;\nselect 3");
    // Rows are counted anew after the deletion, so row 1 is now "select 3".
    map.commentRow(1);
    EXPECT_EQ(form->editor()->text(), "-- keep\nselect 1;\n/* select 3 */");
    // A single undo takes back both the comment and the deletion.
    map.undo();
    EXPECT_EQ(form->editor()->text(), "-- keep\nselect 1;\nselect 2;\nselect 3");
    EXPECT_EQ(map.list()->count(), 3);
}

// With no connection, a SQL*Plus script is mapped as SQL*Plus cuts it: the procedure is one piece
// up to its "/", REM and SET are no statements.
TEST_F(WritingUiTest, MapWithoutAConnectionReadsTheScriptsOwnClientLanguage)
{
    form->editor()->setText("REM made by hand\nSET SERVEROUTPUT ON\nCREATE PROCEDURE p AS\nBEGIN\n  NULL;\nEND;\n/\n"
                            "select 1 from dual;\n");
    ASSERT_TRUE(form->GetDBName().isEmpty());
    TRefactorForm map(form.get());
    // REM and SET stand alone as the client's commands; the procedure is one piece with its END.
    QStringList rows;
    for (int i = 0; i < map.list()->count(); ++i)
        rows << map.list()->item(i)->text();
    // Eight lines give four rows: the semicolons inside the procedure do not end it, and the slash
    // has no row of its own.
    ASSERT_EQ(rows.size(), 4) << rows.join('|').toStdString();
    EXPECT_TRUE(rows[0].startsWith("REM")) << rows[0].toStdString();
    EXPECT_TRUE(rows[2].startsWith("CREATE PROCEDURE p AS") && rows[2].contains("END")) << rows[2].toStdString();
    EXPECT_TRUE(rows[3].startsWith("select 1 from dual")) << rows[3].toStdString();
}

TEST_F(WritingUiTest, MapOfASelectionLeavesTheRestAlone)
{
    form->editor()->setText("select 0;\nselect 1; select 2;\nselect 9;");
    form->editor()->setSelection(1, 0, 1, 19);
    TRefactorForm map(form.get());
    ASSERT_EQ(map.list()->count(), 2);
    // After the first deletion the second statement moves up to row 0, so the same call removes
    // both. The line break lies outside the 19 selected characters and stays as an empty line.
    map.deleteRow(0);
    map.deleteRow(0);
    EXPECT_EQ(form->editor()->text(), "select 0;\n\nselect 9;");
}

TEST_F(WritingUiTest, NoteKeepsItsTextAcrossStarts)
{
    {
        TNoteForm note;
        note.show();
        note.memo()->setFocus();
        QTest::keyClicks(note.memo(), "remember me");
        // Saved within two seconds of the change, before any exit.
        QTest::qWait(TNoteForm::kSaveDelayMs + 300);
        app::cfg().reset();
        EXPECT_EQ(app::cfg().GetString("Note", {}), "remember me");
    }
    TNoteForm again;
    EXPECT_EQ(again.memo()->toPlainText(), "remember me");
}

TEST_F(WritingUiTest, TemplatesPaneTellsOfADamagedIndex)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("Modules.lst"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("a:file0.sql\r\n\x00\x07junk", 17));
    f.close();
    TPatternForm pane(dir.path() + "/");
    QString told;
    pane.tell = [&](const QString &m) { told = m; };
    // The hook is set only after the pane is built, so the warning has to arrive later, through
    // the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !told.isEmpty(); }));
    EXPECT_TRUE(told.contains("was damaged and was set aside")) << told.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("Modules.lst")));
    EXPECT_EQ(QDir(dir.path()).entryList({"Modules.lst.damaged-*"}).size(), 1);
}
