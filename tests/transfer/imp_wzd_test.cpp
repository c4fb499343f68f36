/*
 * Drives the import wizard as a user would, with clicks and key strokes, and checks its messages,
 * the scripts it hands over and the rows in a SQLite file. Most tests call toTargetPage(), which
 * goes from the first page to the target page with the CSV file mapped, and then end in their own
 * way: a script, a direct load, a cancel or a step back. An import reports through the replaced
 * message handler, so a test waits until messages is no longer empty, and a second run needs
 * messages cleared first.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "test_env.h"
#include "transfer/ui/imp_wzd.h"
#include "transfer/ui/row_error_question.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using transfer::TImpWzd;

namespace {

class ImportWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test starts from the wizard's defaults, not the state an earlier one left.
        platform::Registry::instance().deleteKey("SAVE\\ZQV\\Import");
        platform::setDataFolder(dir.filePath("data") + "/");
        QDir().mkpath(dir.filePath("data"));
        db = testenv::sqliteFile(dir.filePath("t.db"));
        {
            db::Connection c;
            c.open("Provider=SQLite;Data Source=" + db);
            c.execute("create table people (name TEXT, qty INTEGER)");
            c.execute("insert into people values ('old', 1)");
            // The files list import fills this table. The test for it chooses no names on the
            // wizard's page, so table and columns have to fit the wizard's defaults.
            c.execute("create table MEDIA (ID INTEGER, DATA BLOB, FILE_NAME TEXT)");
        }
        csv = dir.filePath("p.csv");
        QFile f(csv);
        f.open(QIODevice::WriteOnly);
        // The apostrophe tries the SQL quoting, and 007 the choice between number and text. The
        // three lines are 10 + 10 + 8 = 28 bytes, the length the files list test looks for.
        f.write("Name,Qty\r\nit's,007\r\nBob,12\r\n");
        f.close();
        TImpWzd::showMessage() = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + "|" + text;
        };
        // The question is kept as well as answered, so a test can check that it was put, or that
        // it was not.
        TImpWzd::askYesNo() = [this](QWidget *, const QString &text) {
            questions << text;
            return true;
        };
        savedQuestion = transfer::rowErrorQuestion();
        // rowAnswer is read when the question comes, so a test can change the answer between two
        // runs.
        transfer::rowErrorQuestion() = [this](QWidget *, const QString &line) {
            rowQuestions << line;
            return rowAnswer;
        };
        w = std::make_unique<TImpWzd>();
        w->setup("Provider=SQLite;Data Source=" + db, [this](const QString &s) { scripts << s; });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The wizard is destroyed before the handler and the data folder are set back, as it may
        // still use them while closing.
        w.reset();
        transfer::rowErrorQuestion() = savedQuestion;
        platform::setDataFolder();
    }
    std::function<transfer::RowErrorChoice(QWidget *, const QString &)> savedQuestion;
    QStringList rowQuestions;
    transfer::RowErrorChoice rowAnswer = transfer::RowErrorChoice::RollBack;
    void click(const QString &text)
    {
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text() == text && b->isVisible()) {
                // Radio buttons and check boxes take a click only on mark and label, which the
                // centre of a wide one can miss.
                const bool box = qobject_cast<QRadioButton *>(b) || qobject_cast<QCheckBox *>(b);
                QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(8, b->height() / 2) : b->rect().center());
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void type(QLineEdit *e, const QString &text)
    {
        ASSERT_TRUE(e);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    QLineEdit *edit(const char *name) { return w->findChild<QLineEdit *>(name); }
    QString caption() { return w->findChild<QLabel *>("Caption")->text(); }
    // CSV from the first page to "Import to ..", the header mapped.
    void toTargetPage()
    {
        click("Import from CSV");
        click("Next >");
        EXPECT_EQ(caption(), " File to import");
        type(w->findChild<QComboBox *>("SQLFILE")->lineEdit(), csv);
        click("Next >");
        EXPECT_EQ(caption(), " Import fields");
        auto *preview = w->findChild<QTableWidget *>("Preview");
        EXPECT_GT(preview->rowCount(), 0); // the file's first records, header left out
        EXPECT_NE(preview->item(0, 0)->text(), "Name");
        click("Generate header");
        auto *links = w->findChild<QTreeWidget *>("LinkList");
        EXPECT_EQ(links->topLevelItemCount(), 2);
        // Column 2 of the list holds the file's column counted from 0, so the second link shows 1.
        EXPECT_EQ(links->topLevelItem(1)->text(2), "1");
        EXPECT_EQ(links->topLevelItem(1)->checkState(0), Qt::Checked);
        click("Next >");
        EXPECT_EQ(caption(), " Import to ..");
        // The name is only typed here; the next click on "Next >" starts the work, so a test sets
        // its options before that.
        type(edit("TableName"), "people");
    }
    qint64 rows(const QString &sql)
    {
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + db);
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.field(0).asVariant().toLongLong();
    }

    QTemporaryDir dir;
    QString db, csv;
    QStringList messages, questions, scripts;
    std::unique_ptr<TImpWzd> w;
};

} // namespace

TEST_F(ImportWizard, CsvBecomesATypedScript)
{
    EXPECT_EQ(caption(), " Select import format");
    toTargetPage();
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_EQ(messages, QStringList{"Complete.|Generate sql script :2"});
    ASSERT_EQ(scripts.size(), 1);
    // qty is an INTEGER column, so 007 becomes the number 7 without quotes; name is text, and its
    // apostrophe is doubled.
    EXPECT_EQ(scripts[0], "Insert into people(name,qty) values ('it''s',7);\r\n"
                          "Insert into people(name,qty) values ('Bob',12);\r\n");
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(rows("select count(*) from people"), 1); // a script never runs by itself
}

TEST_F(ImportWizard, RunNowAsksBeforeClearingAndLoads)
{
    toTargetPage();
    click("Clear table before insert");
    click("Run import now");
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    // The row counted here is the one from SetUp. The question names how many rows are at stake
    // and is put only because the table has some.
    EXPECT_EQ(questions, QStringList{"Delete all 1 rows of people before importing?"});
    EXPECT_EQ(messages, QStringList{"Complete.|2 rows imported into people; 1 old rows deleted"});
    EXPECT_EQ(rows("select count(*) from people"), 2);
    // 7 + 12 = 19: the old row, with its 1, is gone.
    EXPECT_EQ(rows("select sum(qty) from people"), 19);
}

TEST_F(ImportWizard, RunNowMakesAMissingTableWithTypesFromTheData)
{
    toTargetPage();
    // toTargetPage() has put in people, but this test needs a name that no table has yet.
    type(edit("TableName"), "fresh");
    click("Create the table when it does not exist (types guessed from the data)");
    click("Clear table before insert"); // nothing to clear in a new table: no question
    click("Run import now");
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_TRUE(questions.isEmpty()) << questions.join('|').toStdString();
    // "007" would not read back as itself from a number column: Qty stays text, and says so.
    EXPECT_EQ(messages, QStringList{"Complete.|2 rows imported into fresh; the table was created\n"
                                    "column \"Name\": text\ncolumn \"Qty\": text"});
    // Both values are matched as text: a number column would have turned 007 into 7.
    EXPECT_EQ(rows("select count(*) from fresh where qty in ('007', '12') and typeof(qty) = 'text'"), 2);
    EXPECT_EQ(rows("select count(*) from fresh where name = 'it''s'"), 1);
}

TEST_F(ImportWizard, ABadValueIsReportedAndTheWizardStays)
{
    QFile f(csv);
    f.open(QIODevice::WriteOnly);
    f.write("Name,Qty\r\nx,12a\r\n");
    f.close();
    toTargetPage();
    click("Run import now");
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    // Rows are counted with the header as row 1, so the first record is row 2.
    EXPECT_TRUE(messages[0].startsWith("Error.|Error!\nRow 2, column \"qty\", value \"12a\"")) << messages[0].toStdString();
    EXPECT_EQ(rowQuestions.size(), 1); // the user chose to roll back
    EXPECT_EQ(caption(), " Import to ..");
    EXPECT_EQ(rows("select count(*) from people"), 1);

    // Skipping the row loads the others and says how many were left out.
    f.open(QIODevice::WriteOnly);
    // The wizard is still on the target page, and the changed file is read anew at the next click.
    f.write("Name,Qty\r\nx,12a\r\ny,5\r\n");
    f.close();
    messages.clear();
    rowAnswer = transfer::RowErrorChoice::Skip;
    // "Run import now" is still chosen from the first run, so it is not clicked again.
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_EQ(messages, QStringList{"Complete.|1 rows imported into people; 1 rows skipped"});
    EXPECT_EQ(rows("select count(*) from people"), 2);
}

TEST_F(ImportWizard, FilesListGoesThroughItsOwnPagesAndLoads)
{
    click("Import files list");
    click("Next >");
    EXPECT_EQ(caption(), " Select files");
    type(edit("DirEdit"), csv);
    click("Add");
    click("Next >");
    EXPECT_EQ(caption(), " Select tables and fields");
    click("< Back");
    EXPECT_EQ(caption(), " Select files");
    click("Next >");
    click("Misc Field :"); // off: no constant column
    click("Next >");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_TRUE(messages[0].startsWith("Complite|Sucess. File count : 1 Data size : ")) << messages[0].toStdString();
    // The whole file is stored as one value: 28 bytes, with the ID 1.
    EXPECT_EQ(rows("select count(*) from MEDIA where ID = 1 and length(DATA) = 28"), 1);
}

TEST_F(ImportWizard, MappingListSavesAndLoadsCellsDat)
{
    toTargetPage();
    click("< Back");
    click("Save");
    QFile f(platform::dataFolder() + "cells.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One line per link, with a tab after each of its three values: table field, cell name and
    // column counted from 0.
    EXPECT_EQ(f.readAll(), "Name\tName\t0\t\r\nQty\tQty\t1\t\r\n");
    // Clear empties the list and not the file, so Load can bring the two links back.
    click("Clear");
    auto *links = w->findChild<QTreeWidget *>("LinkList");
    EXPECT_EQ(links->topLevelItemCount(), 0);
    click("Load");
    EXPECT_EQ(links->topLevelItemCount(), 2);
}

TEST_F(ImportWizard, CancelReportsWhatStayedCommitted)
{
    QFile f(csv);
    f.open(QIODevice::WriteOnly);
    f.write("Name,Qty\r\n");
    // So many rows are meant to keep the load busy until the click on Cancel comes.
    for (int i = 0; i < 200000; ++i)
        f.write("n," + QByteArray::number(i) + "\r\n");
    f.close();
    toTargetPage();
    click("Run import now");
    click("Next >");
    // The event loop runs during these 50 ms, so the load can get under way before the click.
    QTest::qWait(50);
    click("Cancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 20000));
    // Either it finished before the click, or the report says what stayed.
    if (!messages[0].startsWith("Complete."))
        EXPECT_TRUE(messages[0].contains("The load was cancelled.")) << messages[0].toStdString();
    // The window closes after a complete load and stays open after a cancelled one.
    EXPECT_EQ(w->isVisible(), !messages[0].startsWith("Complete."));
}

TEST_F(ImportWizard, MappingRowsComeBackWithTheirCheckBoxes)
{
    toTargetPage();
    click("< Back");
    auto *links = w->findChild<QTreeWidget *>("LinkList");
    // Space on the first row takes its check mark off, as a user does.
    links->setFocus();
    links->setCurrentItem(links->topLevelItem(0));
    QTest::keyClick(links, Qt::Key_Space);
    ASSERT_EQ(links->topLevelItem(0)->checkState(0), Qt::Unchecked);
    // The window is only hidden, so links stays valid for the checks after the next show().
    click("Close");
    ASSERT_FALSE(w->isVisible());

    // Shown again: the rows, each with its check box as it was left.
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_EQ(links->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(links->topLevelItem(i)->flags() & Qt::ItemIsUserCheckable) << i;
    EXPECT_EQ(links->topLevelItem(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(links->topLevelItem(1)->checkState(0), Qt::Checked);

    // A record kept before check marks were: every row checked, as after loading a mapping file.
    click("Close");
    // The value has to go after Close, which stores the state, and before show(), which reads it.
    platform::Registry::instance().deleteValue("SAVE\\ZQV\\Import\\LinkList", "Checks");
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(links->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(links->topLevelItem(1)->checkState(0), Qt::Checked);

    // Nothing checked: "Finish" says so where the check boxes are.
    click("Import from CSV");
    click("Next >");
    // The file's path is remembered from the first round, so this page needs no typing.
    click("Next >");
    ASSERT_EQ(caption(), " Import fields");
    links->setFocus();
    for (int i = 0; i < 2; ++i) {
        links->setCurrentItem(links->topLevelItem(i));
        QTest::keyClick(links, Qt::Key_Space);
    }
    click("Next >");
    type(edit("TableName"), "people");
    click("Next >");
    // Here the message comes during the click itself, so the test does not wait for it.
    EXPECT_EQ(messages, QStringList{"Error|Check at least one column"});
    EXPECT_EQ(caption(), " Import fields");
    EXPECT_TRUE(scripts.isEmpty());
}
