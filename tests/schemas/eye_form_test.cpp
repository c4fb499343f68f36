// EYE and "Search for object" driven as a user does: pick a database, click, wait for the worker.

#include "db/connection.h"
#include "schemas/ui/eye_form.h"
#include "schemas/ui/find_obj_form.h"
#include "schema_test_support.h"

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

using namespace schemas;

// Gives each test a SQLite file with three tables, registered under the name "Eye DB", which the
// tests then look up in the forms' database boxes.
class EyeFormTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("eye.db"));
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + file);
        for (const char *sql : {"create table DEPT_EMP(dept int, emp int, primary key(dept, emp))",
                                "create table emp(id integer primary key, name text)",
                                "create table salgrade(grade int, losal int)"})
            c.execute(sql);
        saveSqlite("Eye DB", file);
    }
    void TearDown() override
    {
        // The limit is static and outlives the window, so a test that lowers it would affect later
        // ones. Doing this in TearDown restores 268,435,456 pixels even when an ASSERT ended the
        // test early.
        TeyeForm::setBitmapPixelLimit(qint64(1) << 28);
        TreeTest::TearDown();
    }
    // Clicks the button that the toolbar made for the action, so the test takes the user's path
    // rather than triggering the action directly.
    static void click(QWidget *bar, QAction *action)
    {
        QWidget *button = qobject_cast<QToolBar *>(bar)->widgetForAction(action);
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QString file;
};

TEST_F(EyeFormTest, ConnectDrawsEveryTableAndSaves)
{
    TeyeForm eye;
    eye.resize(1000, 600);
    eye.show();
    // The spies have to exist before the click, or an early signal would be missed.
    QSignalSpy changed(&eye, &TeyeForm::pictureChanged);
    QSignalSpy failed(&eye, &TeyeForm::failed);

    // Without a database: told, nothing opened.
    click(eye.findChild<QToolBar *>(), eye.connectAction());
    EXPECT_EQ(eye.lastError(), "Choose a database.");
    EXPECT_FALSE(eye.busy());

    eye.connectionBox()->setCurrentIndex(eye.connectionBox()->findText("Eye DB"));
    click(eye.findChild<QToolBar *>(), eye.connectAction());
    // wait runs the event loop, which lets the worker's answer reach the window; it gives up after
    // 10 seconds.
    ASSERT_TRUE(changed.wait(10000));
    const QList<DrawTable> &tables = eye.view()->tables();
    // Three tables plus the summary box, which comes last.
    ASSERT_EQ(tables.size(), 4);
    EXPECT_EQ(tables.last().TableName, "Count : 3");
    EXPECT_EQ(tables[0].TableName, "DEPT_EMP");
    EXPECT_EQ(tables[0].Keys, QStringList({"Y", "Y"}));
    EXPECT_GT(eye.view()->verticalScrollBar()->maximum() + eye.view()->viewport()->height(), 0);

    // saveTo is given nothing but the path, so the extension has to select the format.
    for (const char *name : {"pic.png", "pic.bmp", "pic.svg", "pic.pdf"}) {
        const QString target = dir.filePath(name);
        eye.saveTo(target);
        EXPECT_GT(QFileInfo(target).size(), 100) << name;
    }
    const QImage png(dir.filePath("pic.png"));
    // The image is as high as the whole layout, not just the part visible in the window.
    EXPECT_EQ(png.height(), eye.view()->layout().CalcHi);
    // The boxes are filled with 15594746 (0x00EDF4FA, BGR).
    const QRect first = eye.view()->layout().boxes[0];
    // The low byte FA is red 250, F4 is green 244 and ED is blue 237. The point lies inside the
    // box, near its right edge.
    EXPECT_EQ(png.pixelColor(first.left() + 190, first.top() + 30), QColor(250, 244, 237));

    // Too large for one bitmap: an error and no file; SVG still works.
    TeyeForm::setBitmapPixelLimit(1000);
    // The limit of 1000 is far below even one box: 200 wide and 77 high for two columns is 15,400
    // pixels.
    EXPECT_THROW(eye.saveTo(dir.filePath("big.png")), std::runtime_error);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("big.png")));
    EXPECT_NO_THROW(eye.saveTo(dir.filePath("big.svg")));
    // An unwritable place: an error.
    EXPECT_THROW(eye.saveTo(dir.filePath("no/such/folder/pic.svg")), std::runtime_error);

    // A failed connection keeps the picture.
    QFile::remove(file);
    click(eye.findChild<QToolBar *>(), eye.connectAction());
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(eye.lastError().startsWith("Database connection error.")) << eye.lastError().toStdString();
    // Still the three tables and the summary from the first connection.
    EXPECT_EQ(eye.view()->tables().size(), 4);
}

TEST_F(EyeFormTest, ClosingWhileReadingReturnsAtOnce)
{
    // Made with new because closing the window deletes it; an object on the stack would be
    // destroyed twice.
    auto *eye = new TeyeForm;
    eye->show();
    eye->connectionBox()->setCurrentIndex(eye->connectionBox()->findText("Eye DB"));
    eye->connectToDatabase();
    // connectToDatabase returns while the reading is still going on, so the window can be closed
    // in the middle of it.
    EXPECT_TRUE(eye->busy());
    QTest::keyClick(eye, Qt::Key_Escape); // closes and deletes the window
    QTest::qWait(300);                    // a late answer finds nobody
    SUCCEED();
}

TEST_F(EyeFormTest, SearchFindsByTypedText)
{
    TFindObjForm form;
    form.show();
    QSignalSpy finished(&form, &TFindObjForm::searchFinished);
    QTest::mouseClick(form.findButton(), Qt::LeftButton);
    EXPECT_EQ(form.lastError(), "Choose a database.");

    form.databaseBox()->setCurrentIndex(form.databaseBox()->findText("Eye DB"));
    form.nameBox()->setFocus();
    QTest::keyClicks(form.nameBox(), "EMP");
    // Return in the name box starts the search, just as the button does.
    QTest::keyClick(form.nameBox(), Qt::Key_Return);
    ASSERT_TRUE(finished.wait(10000));
    // The search respects case: "EMP" finds DEPT_EMP but not the table emp.
    ASSERT_EQ(form.results()->topLevelItemCount(), 1);
    EXPECT_EQ(form.results()->topLevelItem(0)->text(0), "DEPT_EMP");
    EXPECT_EQ(form.results()->topLevelItem(0)->text(1), "Table");

    // The schema's own categories answer too: an index is found as one.
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    // Created over a separate connection after the first search, so the form has to read the
    // catalogue again to find it.
    c.execute("create index emp_by_name on emp(name)");
    form.nameBox()->setText("emp_by");
    QTest::mouseClick(form.findButton(), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(form.results()->topLevelItemCount(), 1);
    EXPECT_EQ(form.results()->topLevelItem(0)->text(0), "emp_by_name");
    EXPECT_EQ(form.results()->topLevelItem(0)->text(1), "Index");
}
