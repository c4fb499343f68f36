// A script too big to edit opens by its start only, read-only; Execute runs the whole file from disk, and
// nothing ever writes the shown start over the file.
#include "db/query.h"
#include "editor/ui/sql_form.h"
#include "sqlite_editor_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <Qsci/qsciscintilla.h>

class BigScriptTest : public SqliteEditorTest
{
};

TEST_F(BigScriptTest, AOneLineScriptOfMegabytesShowsItsStartAndRunsWhole)
{
    openEditor("big.db", "insert into t values (1, 'x')");
    // One line of 3 MB: more than an editor control lays out fast.
    const QString file = dir.filePath("one line.sql");
    QByteArray script = "create table long_values(v text); insert into long_values values ('" +
                        QByteArray(3 << 20, 'v') + "'); insert into t values (2, 'from the file');";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script);
    }
    form->loadFile(file);
    EXPECT_TRUE(form->showsFileStartOnly());
    EXPECT_TRUE(form->editor()->isReadOnly());
    EXPECT_LT(form->text().size(), 20000);
    auto *banner = form->findChild<QLabel *>("FileStartBanner");
    ASSERT_TRUE(banner);
    EXPECT_TRUE(banner->isVisibleTo(form.get()));
    EXPECT_TRUE(banner->text().contains("too long to edit here")) << banner->text().toStdString();

    // Keys change nothing; the tab is never marked changed.
    form->editor()->setFocus();
    QTest::keyClicks(form->editor(), "drop table t;");
    EXPECT_FALSE(form->isChanged());

    // F5 runs the whole file, every megabyte of its line.
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(form->editor(), Qt::Key_F5);
    form->waitIdle();
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + dir.filePath("big.db") + ";");
    db::Query q(c);
    q.setSql("select length(v) from long_values");
    q.open();
    q.fetchMore(10);
    ASSERT_EQ(q.rows().size(), 1);
    EXPECT_EQ(q.rows()[0][0].toLongLong(), 3 << 20);
    q.close();

    // Saving the start over the file is refused; the file keeps every byte.
    EXPECT_THROW(form->save(), std::runtime_error);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), script);
}

TEST_F(BigScriptTest, AnOrdinaryScriptOpensWholeAndEditable)
{
    openEditor("small.db", "insert into t values (1, 'x')");
    const QString file = dir.filePath("small.sql");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("select 1;\nselect '" + QByteArray(100000, 'a') + "';\n");
    }
    form->loadFile(file);
    EXPECT_FALSE(form->showsFileStartOnly());
    EXPECT_FALSE(form->editor()->isReadOnly());
    EXPECT_GT(form->text().size(), 100000);
    EXPECT_FALSE(form->findChild<QLabel *>("FileStartBanner")->isVisibleTo(form.get()));
}
