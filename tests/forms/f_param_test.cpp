/*
 * Tests the parameters pane together with a real SQL editor form, whose parameters it edits. The
 * fixture replaces the pane's prompts, file choice and error display with functions that hand out
 * prepared answers and record what they were told, so no dialog stops a test. Commands are run
 * through their actions or by keys, and the tests then compare the rows of the list with the
 * parameters the editor holds. The last two tests run a statement with bound parameters and show
 * the pane in the main window.
 */
#include "app/ui/main_window.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "editor/ui/ex_form.h"
#include "editor/ui/result_model.h"
#include "editor/ui/sql_form.h"
#include "forms/ui/f_param.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

using namespace forms;

class FParamTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("p.sqlite")) + ";");
        c.execute("create table t(a int, b text)");
        c.execute("insert into t values (1, 'one'), (2, 'two')");
        connections::SaveProfile("Lite", dir.filePath("p.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
        editorForm = std::make_unique<editor::TSQLForm>();
        editorForm->UpdateConnection("Lite");
        dock = std::make_unique<QDockWidget>("Parameters");
        // The dock becomes the pane's parent and deletes it, so the fixture keeps only a plain
        // pointer.
        pane = new TFParam;
        dock->setWidget(pane);
        // Evaluated at each call, so a test can take the editor away later by clearing hasEditor.
        pane->owner = [this] { return hasEditor ? editorForm.get() : nullptr; };
        // Records title, label and proposed value, then uses up one answer. With no answer left it
        // returns false and leaves the value as it was.
        pane->askText = [this](const QString &title, const QString &label, QString &value) {
            prompts << title + "/" + label + "/" + value;
            if (answers.isEmpty())
                return false;
            value = answers.takeFirst();
            return true;
        };
        pane->askFile = [this](bool, const QString &) { return fileAnswer; };
        pane->showError = [this](const QString &m) { errors << m; };
        pane->openScript = [this](const QString &sql) { scripts << sql; };
        pane->tableName = [] { return QStringLiteral("\"t\""); };
        // Brings the pane up to date now that the owner can supply an editor.
        pane->SQLUpdateParam();
        dock->show();
        pane->list()->setFocus();
    }
    void TearDown() override
    {
        // The pane reaches the editor through its owner function, so the dock and the pane go
        // first.
        dock.reset();
        editorForm.reset();
        SettingsTest::TearDown();
    }
    void trigger(const char *command) { pane->findChild<QAction *>(command)->trigger(); }
    // Gives the texts of the four columns, or an empty list if there is no such row.
    QStringList row(int i) const
    {
        QStringList out;
        if (QTreeWidgetItem *item = pane->list()->topLevelItem(i))
            for (int c = 0; c < 4; ++c)
                out << item->text(c);
        return out;
    }
    // Moves the list's current row with keys, as the user does.
    void selectRow(int i)
    {
        QTest::keyClick(pane->list(), Qt::Key_Home);
        for (int k = 0; k < i; ++k)
            QTest::keyClick(pane->list(), Qt::Key_Down);
    }

    std::unique_ptr<editor::TSQLForm> editorForm;
    std::unique_ptr<QDockWidget> dock;
    TFParam *pane = nullptr;
    bool hasEditor = true;
    QStringList answers, prompts, errors, scripts;
    QString fileAnswer;
};

TEST_F(FParamTest, ToolBarHoldsTheCommandsInOrder)
{
    QStringList names;
    // The box for the types is an action without an object name, so it is listed as "Types" to
    // keep its place in the order.
    for (QAction *a : pane->toolBar()->actions())
        names << (a->objectName().isEmpty() ? "Types" : a->objectName());
    EXPECT_EQ(names, (QStringList{"ParamAdd", "Types", "ParamDelete", "ParamClear", "ParamUpdate", "ParamChangeName",
                                  "ParamEditValue", "ParamGenerate", "LoadParam", "SaveParam", "LinkParams"}));
    EXPECT_EQ(pane->findChild<QAction *>("AddCLOB")->toolTip(), "Add CLOB param");
    EXPECT_EQ(pane->findChild<QAction *>("LinkParams")->toolTip(), "Link params");
    EXPECT_EQ(pane->types()->currentText(), "String");
    EXPECT_EQ(pane->list()->headerItem()->text(3), "Value Size");
    EXPECT_TRUE(pane->list()->alternatingRowColors());
}

TEST_F(FParamTest, AddSetRenameDeleteAndGenerate)
{
    pane->types()->setCurrentText("Number");
    answers = {"n", "41"};
    trigger("ParamAdd");
    // The name is asked first with nothing proposed, then the value, with 0 proposed for a number.
    EXPECT_EQ(prompts, (QStringList{"New Param/Enter name/", "New Param/Enter value/0"}));
    // The size is the length of the shown value: 2 for "41", and 19 for the date below, whose
    // missing seconds are filled in.
    EXPECT_EQ(row(0), (QStringList{"n", "LargeInt", "41", "2"}));
    // Date creates a parameter.
    pane->types()->setCurrentText("Date");
    answers = {"D", "2024-02-29 10:30"};
    trigger("ParamAdd");
    EXPECT_EQ(row(1), (QStringList{"D", "DateTime", "2024-02-29 10:30:00", "19"}));
    // A name that is no identifier is told, nothing added.
    answers = {"a b"};
    trigger("ParamAdd");
    EXPECT_EQ(errors.takeFirst(), "Not a parameter name: a b");
    EXPECT_EQ(pane->list()->topLevelItemCount(), 2);

    // "12a" as a Number: refused, the old value stays.
    pane->types()->setCurrentText("Number");
    selectRow(0);
    answers = {"12a"};
    QTest::keyClick(pane->list(), Qt::Key_Return); // Enter sets the value, as "Set value" does
    EXPECT_EQ(errors.takeFirst(), "Not a number: 12a");
    EXPECT_EQ(row(0), (QStringList{"n", "LargeInt", "41", "2"}));
    answers = {"7"};
    trigger("ParamEditValue");
    // The editor holds a real 64-bit number, not the text that was typed.
    EXPECT_EQ(editorForm->params().at(0).value, QVariant(qint64(7)));

    // Names are compared without regard to case: "d" is refused because "D" is there.
    answers = {"d"};
    trigger("ParamChangeName");
    EXPECT_EQ(errors.takeFirst(), "Parameter d exists");
    answers = {"id"};
    trigger("ParamChangeName");
    EXPECT_EQ(row(0).value(0), "id");

    trigger("ParamGenerate");
    // The table name comes from the fixture's hook with its quotes, and the parameters follow in
    // the order of the list.
    EXPECT_EQ(scripts, QStringList{"insert into \"t\" values (:id,:D);"});

    selectRow(1);
    QTest::keyClick(pane->list(), Qt::Key_Delete);
    EXPECT_EQ(editorForm->params().size(), 1);
    trigger("ParamClear");
    EXPECT_EQ(pane->list()->topLevelItemCount(), 0);
    // Each expected message was taken out when it was checked, so whatever is left here was not
    // expected.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // Escape hides the pane.
    QTest::keyClick(pane->list(), Qt::Key_Escape);
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(FParamTest, FilesSaveLoadLinkAndLargeObjects)
{
    const QString blob = dir.filePath("photo 1.jpg");
    {
        QFile f(blob);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the third byte is zero and would end a plain C string.
        f.write(QByteArray("\xff\xd8\x00\x01", 4));
    }
    fileAnswer = blob;
    answers = {"photo_1"};
    trigger("AddBLOB");
    EXPECT_EQ(prompts.last(), "New Param/Enter name/photo_1"); // named after the file
    // The list shows the path of the file, while the size of 4 is that of its content.
    EXPECT_EQ(row(0), (QStringList{"photo_1", "Blob", blob, "4"}));
    fileAnswer = dir.filePath("missing.txt");
    answers = {"c"};
    trigger("AddCLOB");
    EXPECT_EQ(errors.takeFirst(), "File not found: " + fileAnswer);
    // The value holds a tab and a line break, which the saved list must bring back unchanged.
    answers = {"s", "tab\there\r\nand more"};
    trigger("ParamAdd");

    fileAnswer = dir.filePath("list.txt");
    trigger("SaveParam");
    trigger("ParamClear");
    trigger("LoadParam");
    trigger("LoadParam"); // twice: the rows are there twice, the parameters once after linking
    EXPECT_EQ(pane->list()->topLevelItemCount(), 4);
    // Loading fills only the list. The editor gets its parameters when they are linked.
    EXPECT_TRUE(editorForm->params().isEmpty());
    trigger("LinkParams");
    // Four rows with two different names become two parameters, and the list shrinks to match.
    ASSERT_EQ(editorForm->params().size(), 2);
    // Linking delivers the bytes of the file, although the list carries only its path.
    EXPECT_EQ(editorForm->params().at(0).value.toByteArray(), QByteArray("\xff\xd8\x00\x01", 4));
    EXPECT_EQ(editorForm->params().at(1).value.toString(), "tab\there\r\nand more");
    EXPECT_EQ(pane->list()->topLevelItemCount(), 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

TEST_F(FParamTest, WithoutAnEditorCommandsDoNothing)
{
    hasEditor = false;
    pane->SQLUpdateParam();
    EXPECT_FALSE(pane->findChild<QAction *>("ParamAdd")->isEnabled());
    answers = {"n", "1"};
    // The methods are called directly, past the disabled action, so they have to notice for
    // themselves that there is no editor.
    pane->ParamAddExecute();
    pane->LinkParamsExecute();
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(pane->list()->topLevelItemCount(), 0);
}

TEST_F(FParamTest, TheEditorsStatementsBindItsParameters)
{
    answers = {"n", "1"};
    pane->types()->setCurrentText("Number");
    trigger("ParamAdd");
    answers = {"b", "two"};
    pane->types()->setCurrentText("String");
    trigger("ParamAdd");
    // The parameter b is used as both :B and :b. The condition picks the row (2, 'two'), so the
    // first column is 2 + 1 = 3.
    editorForm->setText("select a + :n as next, :B as b from t where b = :b");
    editorForm->SmartExec();
    // The result can be read only after the statement has finished.
    editorForm->waitIdle();
    editor::TExForm *r = editorForm->result(0);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->model()->rowCount(), 1);
    EXPECT_EQ(r->model()->index(0, 0).data().toString(), "3");
    EXPECT_EQ(r->model()->index(0, 1).data().toString(), "two");
}

TEST_F(FParamTest, TheMainWindowsCommandShowsThePane)
{
    app::TAForm window;
    window.setPaneContent("HistoryForm", new QWidget);
    auto *p = new TFParam;
    window.setPaneContent("FParam", p);
    window.show();
    QDockWidget *d = window.pane("FParam");
    ASSERT_TRUE(window.action("Param")->isEnabled());
    // It starts as a page behind the history: the command brings it forward, then hides it.
    window.pane("HistoryForm")->raise();
    QTest::qWait(50);
    window.runCommand("Param");
    // A dock behind another tab may count as visible with nothing of it on the screen, so its
    // visible region is checked too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return d->isVisible() && !d->visibleRegion().isEmpty(); }, 1000));
    window.runCommand("Param");
    EXPECT_FALSE(d->isVisible());
    window.runCommand("Param");
    EXPECT_TRUE(d->isVisible());
}
