/*
 * Drives the export wizard through its visible buttons and fields and checks what the user is told
 * and what lands on disk. The fixture gives each test a fresh SQLite file and a shown wizard, and
 * swaps the message and open hooks for recorders, so a test reads messages and opened instead of
 * facing real boxes or programs. Most tests walk the pages with runTo, which returns when the run
 * is over, and then press the last button, go back or close. Files are read back from disk, partly
 * by python's csv module.
 */
#include "transfer_support.h"

#include "app/cfg.h"
#include "transfer/ui/wzd_ext.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace transfertest;
using transfer::TWzdExt;

namespace {

// Googletest makes a new object of this class for each test, so the temporary folder, the wizard
// and the recorded lists start out empty.
class ExportWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = awkwardSqlite(dir);
        // The hook is reached through a static function, not through one wizard, and the recorder
        // holds this fixture, so it must not outlive the test.
        TWzdExt::showMessage() = [this](QWidget *, const QString &m) { messages << m; };
        TWzdExt::openFile() = [this](const QString &p) { opened << p; };
        w = std::make_unique<TWzdExt>();
        w->setup("select id, v from t order by id", "Provider=SQLite;Data Source=" + file);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The wizard goes first, while the recorder it may still call is valid; after that the
        // message hook is replaced by one that holds no fixture.
        w.reset();
        TWzdExt::showMessage() = [](QWidget *, const QString &) {};
    }

    QAbstractButton *button(const QString &text) const
    {
        // Pages can carry buttons with the same text, so hidden ones are passed over. When none is
        // visible the test is marked failed and the caller gets null, which click checks before
        // using it.
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    void click(const QString &text)
    {
        QAbstractButton *b = button(text);
        ASSERT_TRUE(b);
        // Radio and check boxes take clicks on their mark and text, at the left of a wide box.
        const bool box = qobject_cast<QRadioButton *>(b) || qobject_cast<QCheckBox *>(b);
        QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(8, b->height() / 2) : b->rect().center());
    }
    // Types into a line edit the way a user does: focus, select all, type.
    void type(const char *name, const QString &text)
    {
        auto *e = w->findChild<QLineEdit *>(name);
        ASSERT_TRUE(e);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    // From the first page to "View Result" with a format, a file and the end of the run.
    void runTo(const QString &formatItem, const QString &path, const std::function<void()> &options = {})
    {
        // The first two steps leave the format page and the SQL page; the third "Next >" starts
        // the run. The options callback comes last before that, because its controls are on the
        // file page and must be visible to be clicked.
        click(formatItem);
        click("Next >");
        click("Next >");
        type("SQLFILE", path);
        if (options)
            options();
        click("Next >");
        // The export goes on after the click returns, so events are processed for up to ten
        // seconds until the wizard says it has stopped.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->running(); }, 10000));
    }
    QString caption() const { return w->findChild<QLabel *>("Caption")->text(); }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<TWzdExt> w;
    QStringList messages, opened;
};

} // namespace

TEST_F(ExportWizard, CsvRunsOnTheWorkerAndFinishPutsTheFileInPlace)
{
    EXPECT_EQ(caption(), "Select export format");
    EXPECT_FALSE(button("Next >")->isHidden() || !w->findChildren<QPushButton *>().size());
    const QString path = dir.filePath("out.csv");
    runTo("Export as CSV", path, [&] { click("End symbol"); });
    EXPECT_EQ(caption(), " View Result");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // The preview already holds the header and the first row, whose value a,b is quoted because it
    // contains the separator.
    EXPECT_TRUE(w->findChild<QPlainTextEdit *>("RView")->toPlainText().startsWith("id,v\n1,\"a,b\"\n"));
    EXPECT_FALSE(QFile::exists(path)); // not before "Finish"
    click("Next >");
    EXPECT_EQ(messages, QStringList{"Succesfull"});
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(opened.isEmpty());
    const QJsonArray rows = csvRows(path);
    // Thirteen awkward rows and the header make fourteen. A line break inside row 3 or 13 that was
    // not quoted properly would change this count.
    ASSERT_EQ(rows.size(), awkwardRows().size() + 1);
    EXPECT_EQ(rows[5].toArray(), QJsonArray({"5", "O'Brien"}));
}

TEST_F(ExportWizard, TheExportBomSettingPutsAByteOrderMarkFirst)
{
    // The setting belongs to the whole program, not to this wizard, so it is turned off again
    // below before the next test can see it.
    app::cfg().SetBool("ExportBOM", true);
    const QString path = dir.filePath("bom.csv");
    runTo("Export as CSV", path);
    click("Next >");
    app::cfg().SetBool("ExportBOM", false);
    EXPECT_TRUE(readAll(path).startsWith("\xEF\xBB\xBFid,v")) << readAll(path).left(20).toStdString();
    EXPECT_EQ(csvRows(path)[0].toArray()[0].toString(), "id"); // a reader that knows the mark drops it
}

TEST_F(ExportWizard, BackOrCloseAfterTheRunLeavesTheTargetAsItWas)
{
    const QString path = dir.filePath("old.csv");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old bytes");
    old.close();
    // Hidden files are listed too, so a temporary file left beside the target by either run would
    // show up in the last comparison.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    runTo("Export as CSV", path);
    // The first run is over but not finished with the last button; going back from it must drop
    // its result. The second run below is dropped by Escape instead.
    click("< Back");
    EXPECT_EQ(caption(), " Select file to save");
    click("< Back");
    EXPECT_EQ(caption(), " Enter sql script");
    click("Next >"); // the file name goes back to the format's default, in the same folder
    EXPECT_EQ(w->findChild<QLineEdit *>("SQLFILE")->text(), dir.filePath("export.csv"));
    // Passing the SQL page again has replaced the typed name with export.csv, so the old file has
    // to be named once more to be the target of the second run.
    type("SQLFILE", path);
    click("Next >");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->running(); }, 10000));
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(readAll(path), "old bytes");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
}

TEST_F(ExportWizard, HtmlAndXmlArePutInPlaceAtOnceAndExcelOpensAfterFinish)
{
    runTo("Export as HTML", dir.filePath("p.htm"));
    // No click follows the run: for this format the wizard closes by itself and the file is
    // already there.
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(readAll(dir.filePath("p.htm")).contains("<TD> O'Brien</TD>"));
    // The same wizard is used again, and setup gives it a new query of one column; the caption
    // shows that it is back on its first page.
    w->setup("select id from t", "Provider=SQLite;Data Source=" + file);
    w->show();
    EXPECT_EQ(caption(), "Select export format");
    runTo("Export as XML", dir.filePath("r.xml"));
    EXPECT_FALSE(w->isVisible());
    // The element name carries the row's number, so ROW13 with id 13 shows that the last of the
    // thirteen rows was written.
    EXPECT_TRUE(readAll(dir.filePath("r.xml")).contains("<ROW13 id=\"13\"/>"));
    w->show();
    // The name is typed with .xls, yet the file opened and read below is x.xlsx: the ending is
    // changed to suit what is written.
    runTo("Export as Excel", dir.filePath("x.xls"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    click("Next >");
    EXPECT_EQ(opened, QStringList{dir.filePath("x.xlsx")}); // "Open after export" is on for Excel
    // An .xlsx file is a zip package, and those begin with the letters PK.
    EXPECT_TRUE(readAll(dir.filePath("x.xlsx")).startsWith("PK"));
}

TEST_F(ExportWizard, FailuresAreToldAndWriteNoFile)
{
    const QString path = dir.filePath("e.csv");
    // The editor is found by name although its page is not up yet; runTo then passes that page
    // without touching the text.
    w->findChild<QPlainTextEdit *>("SQL")->setPlainText("select nada from nowhere");
    runTo("Export as CSV", path);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "no such table: nowhere");
    EXPECT_FALSE(button("Next >")->isEnabled()); // nothing to finish
    EXPECT_FALSE(QFile::exists(path));
    click("Close");

    messages.clear();
    // A delete statement yields no rows to export, so the run ends with a message. The window
    // stays open, unlike after a successful XML export.
    w->setup("delete from t", "Provider=SQLite;Data Source=" + file);
    w->show();
    runTo("Export as XML", dir.filePath("d.xml"));
    EXPECT_EQ(messages, QStringList{QString("Exception ") + transfer::noRowsText});
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(QFile::exists(dir.filePath("d.xml")));
}

TEST_F(ExportWizard, TheFilePageRefusesWhatCannotBeWritten)
{
    click("Export as CSV");
    click("Next >");
    click("Next >");
    // Three refusals follow in a row, each leaving the wizard on this page: an empty name, a
    // folder that does not exist, and an emptied separator. Their messages are compared together
    // afterwards, which also fixes their order.
    type("SQLFILE", "");
    click("Next >");
    type("SQLFILE", dir.filePath("none/x.csv"));
    click("Next >");
    type("SQLFILE", dir.filePath("x.csv"));
    auto *sep = w->findChild<QComboBox *>("RSym");
    sep->lineEdit()->setFocus();
    QTest::keyClick(sep->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(sep->lineEdit(), Qt::Key_Delete);
    click("Next >");
    EXPECT_EQ(messages, QStringList({"Enter a file name", "Folder does not exist: " + dir.filePath("none"),
                                     "Enter a separator"}));
    EXPECT_EQ(caption(), " Select file to save");

    messages.clear();
    click("< Back");
    click("< Back");
    click("Generate insert SQL Script");
    click("Next >");
    auto *sql = w->findChild<QPlainTextEdit *>("SQL");
    sql->setFocus();
    QTest::keyClick(sql, Qt::Key_A, Qt::ControlModifier);
    // With two tables in the query the wizard proposes no target table, so the field is empty and
    // the run is refused until a name is typed.
    QTest::keyClicks(sql, "select * from t a join t b on a.id = b.id");
    click("Next >");
    EXPECT_EQ(w->findChild<QLineEdit *>("TargetTable")->text(), "");
    click("Next >");
    EXPECT_EQ(messages, QStringList{"Enter the target table name"});
    type("TargetTable", "t");
    type("SQLFILE", dir.filePath("s.sql"));
    click("Next >");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->running(); }, 10000));
    click("Next >");
    // The join matches each row with itself on id, and star takes the columns of both sides, so id
    // and v appear twice and row 1 gives 1,'a,b',1,'a,b'.
    EXPECT_TRUE(readAll(dir.filePath("s.sql")).contains("INSERT INTO t (\"id\", \"v\", \"id\", \"v\") VALUES (1,'a,b',1,'a,b');"));
}

// "Open after export" hands the file to the desktop's opener; when there is none, or it can do
// nothing with the file, the user is told why instead of seeing nothing happen.
TEST_F(ExportWizard, OpenAfterExportTellsWhyNothingOpened)
{
    // PATH decides which xdg-open is found. It belongs to the whole process, so its value is kept
    // here and put back after the loop.
    const QByteArray path = qgetenv("PATH");
    const QString bin = dir.filePath("bin");
    QDir().mkpath(bin);
    // An opener that knows no program for the file, as xdg-open says it.
    QFile opener(bin + "/xdg-open");
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    // The script writes its complaint to standard error and exits with 3; that text is what the
    // user's message must repeat.
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The recorder from SetUp gives way to the real opener, which starts an outside program.
    TWzdExt::openFile() = &TWzdExt::openWithDesktop;
    const struct {
        const char *name;
        QString pathVariable;
        QString said;
    } cases[] = {
        {"an opener that cannot", bin, "xdg-open: no method available for opening '%1'"},
        {"no opener at all", dir.filePath("empty"), "xdg-open: execvp: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        qputenv("PATH", c.pathVariable.toLocal8Bit());
        // The pointer difference is the index of the case, giving "open 0.csv" and "open 1.csv".
        // The blank in the name shows that the path reaches the opener as one argument, since the
        // script repeats only $1.
        const QString target = dir.filePath(QString("open %1.csv").arg(&c - cases));
        w->show();
        // The click toggles the box, so it has to be off when the page comes up, on the second
        // pass as well as the first.
        runTo("Export as CSV", target, [&] { click("Open after export"); });
        click("Next >");
        // The complaint comes after the success message, once the opener has failed, so the test
        // waits for the second message and not just for the click.
        ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, 10000))
            << messages.join('|').toStdString();
        EXPECT_EQ(messages[0], "Succesfull");
        const QString said = c.said.contains("%1") ? c.said.arg(target) : c.said;
        EXPECT_EQ(messages[1], QString("Cannot open %1: %2").arg(target, said));
        EXPECT_TRUE(QFile::exists(target));
    }
    qputenv("PATH", path);
}
