// Outsized and odd input reaches the editor and the grid through real keys and the clipboard, and
// nothing of it is lost on the way: huge pastes, a very long line, NUL and bytes that are not UTF-8,
// a result cell of 100 MB.

#include "editor/ui/ex_form.h"
#include "editor/ui/result_grid.h"
#include "editor/ui/result_model.h"
#include "editor/ui/sql_form.h"
#include "sqlite_editor_fixture.h"

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace editor;

// Drives the editor and the result grid on a table of 5000 rows whose first column counts from 1.
// Text goes in through paste(), that is the clipboard and Ctrl+V, and is read back with
// form->text(); results come from run(), whose form gives both the model and the grid. Lengths are
// compared as well as texts, so a silent cut at a limit or at a NUL shows.
class BadInputTest : public SqliteEditorTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        openEditor("b.sqlite", "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 5000) select i, 'row ' || i from n");
    }
    QsciScintilla *focusedEditor()
    {
        QsciScintilla *ed = form->editor();
        ed->setFocus();
        return ed;
    }
    void paste(QsciScintilla *ed, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        QTest::keyClick(ed, Qt::Key_V, Qt::ControlModifier);
    }
};

TEST_F(BadInputTest, HugePastesAndLongLinesArriveWhole)
{
    struct Case {
        const char *name;
        QString text;
    };
    const QString line = "insert into t values (1, 'a line of some length to fill the script with');\n";
    QString manyLines;
    // The loop stops on the first line that reaches the size, so the text ends up less than one
    // line over 50 MB, and the reserve covers that.
    manyLines.reserve(50 * 1024 * 1024 + line.size());
    while (manyLines.size() < 50 * 1024 * 1024)
        manyLines += line;
    const QString longLine = "select '" + QString(10 * 1024 * 1024, 'y') + "' from t;";
    const QList<Case> cases{{"50 MB of lines", manyLines}, {"one line of 10 MB", longLine}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form->setText({});
        QsciScintilla *ed = focusedEditor();
        paste(ed, c.text);
        // The editor counts bytes and QString counts UTF-16 units; the two agree because the text
        // is plain ASCII.
        ASSERT_EQ(ed->length(), c.text.size());
        EXPECT_EQ(form->text(), c.text);
        EXPECT_EQ(ed->wrapMode(), QsciScintilla::WrapNone);
        // Typing at the end still goes where the caret is.
        QTest::keyClick(ed, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(ed, "--");
        EXPECT_TRUE(form->text().endsWith(QString(c.text.right(20)) + "--"));
    }
}

TEST_F(BadInputTest, NulAndBytesThatAreNotUtf8StayInTheText)
{
    // The NUL is added as a QChar because a C string literal would end there.
    const QString withNul = QString("select '") + QChar(0) + "x' from t; -- after the NUL";
    QsciScintilla *ed = focusedEditor();
    paste(ed, withNul);
    EXPECT_EQ(ed->length(), withNul.size());
    // What a run or a save takes.
    EXPECT_EQ(form->text(), withNul);
    QTest::keyClick(ed, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ed, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), withNul);

    // A file of bytes that are not UTF-8 (and a NUL) loads without losing its tail.
    const QString file = dir.filePath("odd.sql");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 opens a two-byte character but a quote follows
    // it. The NUL is joined on as a char, since QByteArray would take a literal only up to it.
    const QByteArray bytes =
        QByteArray("select '\xff\xfe\xc3' as v") + '\0' + QByteArray(" from t; -- tail");
    f.write(bytes);
    f.close();
    form->ReloadFilename(file);
    EXPECT_TRUE(form->text().endsWith("-- tail")) << form->text().toStdString();
}

TEST_F(BadInputTest, AHundredMegabyteCellIsShownShortenedAndCopiedWhole)
{
    const int size = 100 * 1024 * 1024;
    // SQLite repeats the character of %c as often as the precision says, so %.104857600c with 'z'
    // makes 100 MB of z.
    TExForm *r = run(QString("select 1 as n, printf('%.%1c', 'z') as v").arg(size));
    ASSERT_TRUE(r);
    ResultModel *m = r->model();
    ASSERT_EQ(m->rowCount(), 1);
    const QString shown = m->data(m->index(0, 1), Qt::DisplayRole).toString();
    EXPECT_EQ(shown.size(), ResultModel::kShownChars + 1);
    EXPECT_TRUE(m->data(m->index(0, 1), Qt::ToolTipRole).toString().contains(QString::number(size)));
    ResultGrid *g = r->resultGrid();
    g->setFocus();
    g->setCurrentIndex(m->index(0, 1));
    QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    ASSERT_EQ(copied.size(), size + 1);
    EXPECT_EQ(copied.count('z'), size);
}

TEST_F(BadInputTest, RowNumbersStayWithTheirRowsWhileFetching)
{
    TExForm *r = run("select a, b from t");
    ASSERT_TRUE(r);
    ResultGrid *g = r->resultGrid();
    ResultModel *m = r->model();
    // The rest depends on rows still to be fetched; with all 5000 in at once, nothing would be
    // tested.
    ASSERT_FALSE(m->atEnd());
    g->setFocus();
    g->setCurrentIndex(m->index(0, 0));
    // Page down until more rows come in, several times over.
    const int first = m->rowCount();
    // Ends when the rows have tripled or after 400 keys, so a grid that stops fetching cannot hang
    // the test.
    for (int i = 0; i < 400 && m->rowCount() < 3 * first; ++i) {
        QTest::keyClick(g, Qt::Key_PageDown);
        QApplication::processEvents();
    }
    ASSERT_GT(m->rowCount(), first);
    QHeaderView *rows = g->verticalHeader();
    EXPECT_EQ(rows->count(), m->rowCount());
    // The first row, both sides of the seam between the first batch and the next, and the last
    // row. Column a holds row + 1, the same number the heading must show.
    for (int row : {0, first - 1, first, m->rowCount() - 1}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(m->headerData(row, Qt::Vertical, Qt::DisplayRole).toInt(), row + 1);
        EXPECT_EQ(m->data(m->index(row, 0), Qt::DisplayRole).toString(), QString::number(row + 1));
        EXPECT_EQ(rows->sectionViewportPosition(row), g->rowViewportPosition(row));
    }
}
