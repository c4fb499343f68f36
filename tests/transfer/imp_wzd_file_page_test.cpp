// The import wizard's file page: the encoding a CSV file is read in (refused while it is not the
// file's, remembered with the wizard's other states), and workbooks without shared strings.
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

// Drives the real wizard window with clicks and key strokes over a SQLite file of its own. The
// wizard's dialogs are replaced by handlers, so no test waits for a user: messages keeps each text
// shown, a question is answered yes, and a bad row rolls the load back.
class ImportWizardFilePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wizard remembers its state under this key; without the deletion a test would start
        // from the choices of the one before.
        platform::Registry::instance().deleteKey("SAVE\\ZQV\\Import");
        platform::setDataFolder(dir.filePath("data") + "/");
        QDir().mkpath(dir.filePath("data"));
        db = testenv::sqliteFile(dir.filePath("t.db"));
        {
            // The block closes this connection before the wizard works on the same file.
            db::Connection c;
            c.open("Provider=SQLite;Data Source=" + db);
            c.execute("create table people (name TEXT, qty INTEGER)");
            c.execute("insert into people values ('old', 1)");
        }
        TImpWzd::showMessage() = [this](QWidget *, const QString &title, const QString &text) {
            messages << title + "|" + text;
        };
        TImpWzd::askYesNo() = [](QWidget *, const QString &) { return true; };
        savedQuestion = transfer::rowErrorQuestion();
        transfer::rowErrorQuestion() = [](QWidget *, const QString &) {
            return transfer::RowErrorChoice::RollBack;
        };
        w = std::make_unique<TImpWzd>();
        w->setup("Provider=SQLite;Data Source=" + db, [](const QString &) {});
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The wizard goes first, while the test's handlers and data folder are still in place for
        // whatever it does on closing.
        w.reset();
        transfer::rowErrorQuestion() = savedQuestion;
        platform::setDataFolder();
    }
    void click(const QString &text)
    {
        // Only a visible button counts, since buttons on other pages of the wizard can have the
        // same text.
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text() == text && b->isVisible()) {
                // A radio button or check box reacts only on its mark and label, and the centre of
                // a wide one may lie beyond both; 8 pixels from the left hits the mark.
                const bool box = qobject_cast<QRadioButton *>(b) || qobject_cast<QCheckBox *>(b);
                const QPoint at = box ? QPoint(8, b->height() / 2) : b->rect().center();
                QTest::mouseClick(b, Qt::LeftButton, {}, at);
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    void type(QLineEdit *e, const QString &text)
    {
        ASSERT_TRUE(e);
        e->setFocus();
        // Ctrl+A and Delete take the old text away first; otherwise the new text would be added to
        // it.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
    }
    QLineEdit *edit(const char *name) { return w->findChild<QLineEdit *>(name); }
    QComboBox *encoding() { return w->findChild<QComboBox *>("Encoding"); }
    QString caption() { return w->findChild<QLabel *>("Caption")->text(); }
    QString firstPreviewCell()
    {
        auto *preview = w->findChild<QTableWidget *>("Preview");
        return preview->rowCount() && preview->item(0, 0) ? preview->item(0, 0)->text() : QString();
    }
    // number is the column in the file counted from 0: with name on "0" and qty on "1", the record
    // "café,7" gives café and 7.
    void mapField(const QString &field, const QString &cell, const QString &number)
    {
        type(edit("EdField"), field);
        type(edit("EdCellName"), cell);
        type(edit("EdCellNumber"), number);
        click("Add");
    }
    void runNow()
    {
        // An old message would end the wait below at once, before the new import has reported.
        messages.clear();
        click("Run import now");
        click("Next >");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 10000));
    }
    qint64 rows(const QString &sql)
    {
        // A connection of its own sees only what the wizard has committed.
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + db);
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.field(0).asVariant().toLongLong();
    }

    QTemporaryDir dir;
    QString db;
    QStringList messages;
    std::unique_ptr<TImpWzd> w;
    std::function<transfer::RowErrorChoice(QWidget *, const QString &)> savedQuestion;
};

} // namespace

TEST_F(ImportWizardFilePage, AFileNotInTheChosenEncodingIsRefusedUntilTheUserNamesIt)
{
    const QString csv = dir.filePath("latin.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name,Qty\r\ncaf\xE9,7\r\n");
    f.close();
    const QString refused = "Cannot read " + csv + ": invalid UTF-8 at line 2, byte 14; choose its encoding";

    click("Import from CSV");
    click("Next >");
    EXPECT_EQ(caption(), " File to import");
    EXPECT_EQ(encoding()->currentText(), "UTF-8");
    type(w->findChild<QComboBox *>("SQLFILE")->lineEdit(), csv);
    click("Next >");
    EXPECT_EQ(caption(), " Import fields");
    EXPECT_EQ(firstPreviewCell(), refused); // the preview says why instead of showing "cafÃ©"
    // The fields are typed in by hand, as the file gives no header while it cannot be read.
    mapField("name", "Name", "0");
    mapField("qty", "Qty", "1");
    click("Next >");
    type(edit("TableName"), "people");
    runNow();
    EXPECT_EQ(messages, QStringList{"Error.|Error!\n" + refused});
    EXPECT_EQ(rows("select count(*) from people"), 1);

    // Back on the file page the user names the encoding.
    click("< Back");
    // The first step back leads to the field page, this one to the file page. The mapping and the
    // table name made before are kept and serve the second run.
    click("< Back");
    EXPECT_EQ(caption(), " File to import");
    type(encoding()->lineEdit(), "latin1");
    click("Next >");
    EXPECT_EQ(firstPreviewCell(), "café");
    click("Next >");
    runNow();
    EXPECT_TRUE(messages.value(0).startsWith("Complete.|1 rows imported into people"))
        << messages.join('|').toStdString();
    EXPECT_EQ(rows("select count(*) from people where name = 'café' and qty = 7"), 1);

    // The choice is remembered with the wizard's other states.
    w->hide();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_EQ(encoding()->currentText(), "latin1");
}

TEST_F(ImportWizardFilePage, AnEncodingNobodyKnowsIsRefusedOnTheFilePage)
{
    const QString csv = dir.filePath("a.csv");
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("Name,Qty\r\nx,1\r\n");
    f.close();
    click("Import from CSV");
    click("Next >");
    type(w->findChild<QComboBox *>("SQLFILE")->lineEdit(), csv);
    type(encoding()->lineEdit(), "no-such-encoding");
    click("Next >");
    EXPECT_EQ(messages, QStringList{"Error|Unknown encoding \"no-such-encoding\""});
    EXPECT_EQ(caption(), " File to import");
    // One of the listed encodings goes on.
    encoding()->setFocus();
    // Down takes another entry of the list; which one does not matter, only that it is a known
    // encoding.
    QTest::keyClick(encoding(), Qt::Key_Down);
    EXPECT_NE(encoding()->currentText(), "no-such-encoding");
    click("Next >");
    EXPECT_EQ(caption(), " Import fields");
}

TEST_F(ImportWizardFilePage, AWorkbookWithoutSharedStringsLoads)
{
    // Inline strings only, no styles, x: prefixes, as some writers make them.
    const QString xlsx = dir.filePath("inline.xlsx");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TRANSFER_DATA "/inline_prefixed.xlsx"), xlsx));
    {
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + db);
        c.execute("create table sheet_t (id REAL, text TEXT, flag TEXT)");
    }
    click("Import from Excel");
    click("Next >");
    type(w->findChild<QComboBox *>("SQLFILE")->lineEdit(), xlsx);
    click("Next >");
    // The preview starts after the header row, so the first cell is the first id.
    EXPECT_EQ(firstPreviewCell(), "1");
    click("Generate header");
    auto *links = w->findChild<QTreeWidget *>("LinkList");
    ASSERT_EQ(links->topLevelItemCount(), 3);
    EXPECT_EQ(links->topLevelItem(1)->text(0), "text");
    click("Next >");
    type(edit("TableName"), "sheet_t");
    runNow();
    EXPECT_TRUE(messages.value(0).startsWith("Complete.|3 rows imported into sheet_t"))
        << messages.join('|').toStdString();
    // char(13, 10) is CR LF. The line break in the cell, the literal _x0041_ and the markup
    // characters must arrive unchanged, and the boolean becomes the word False in a TEXT column.
    EXPECT_EQ(rows("select count(*) from sheet_t where id = 2.25 and text = 'line1' || char(13, 10) || "
                   "'line2 _x0041_ & <' and flag = 'False'"),
              1);
    EXPECT_EQ(rows("select count(*) from sheet_t where id = 1 and text = 'rich text ' and flag = 'True'"),
              1);
}
