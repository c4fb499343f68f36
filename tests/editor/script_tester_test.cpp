/*
 * Drives the script tester window through its own widgets: it types a statement, sets the cycles
 * and clicks "Exec". The fixture creates a SQLite file with two tables, saves a profile for it,
 * opens an editor form on that profile and a tester on that form. run() returns the statistics row
 * that a run added, and count() then reads the tables over the separate connection admin, so the
 * row and the database are checked independently.
 */
#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/query.h"
#include "editor/ui/da_form.h"
#include "editor/ui/sql_form.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace editor;

namespace {

class ScriptTesterTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("tester.sqlite"));
        admin.open("Provider=SQLite;Data Source=" + file);
        admin.execute("create table t(a int)");
        // The unique column is what lets a later cycle fail on a repeated value.
        admin.execute("create table u(a int unique)");
        connections::SaveProfile("Db", file, {}, {}, {}, false, {}, {}, 2, "SQLite embedded database (SQLite)", {});
        form = std::make_unique<TSQLForm>();
        form->setConnectionName("Db");
        tester = std::make_unique<TDAForm>(form.get());
        tester->show();
    }
    void TearDown() override
    {
        // The tester was built on form.get(), so it goes before the form.
        tester.reset();
        form.reset();
        SettingsTest::TearDown();
    }
    // Types the statement and the cycles as a user does and presses Exec; the row it added.
    QStringList run(const QString &sql, int cycles)
    {
        QPlainTextEdit *script = tester->script();
        script->setFocus();
        // Typing replaces the selection, so the statement of an earlier run does not stay in front
        // of the new one.
        script->selectAll();
        QTest::keyClicks(script, sql);
        tester->cycles()->setValue(cycles);
        // The count before the run is also the index at which the new row is expected.
        const int before = tester->statistic()->topLevelItemCount();
        // The spy exists before the click, so a run that ends at once is still seen.
        QSignalSpy ended(tester.get(), &TDAForm::runEnded);
        for (auto *b : tester->findChildren<QPushButton *>())
            if (b->text() == "Exec")
                QTest::mouseClick(b, Qt::LeftButton);
        // A timeout or a run without a new row gives an empty list, which the callers' size checks
        // report as 0 instead of 5.
        if (!ended.wait(20000) || tester->statistic()->topLevelItemCount() == before)
            return {};
        QStringList row;
        const QTreeWidgetItem *item = tester->statistic()->topLevelItem(before);
        for (int i = 0; i < item->columnCount(); ++i)
            row << item->text(i);
        return row;
    }
    qint64 count(const QString &table)
    {
        db::Query q(admin);
        q.setSql("select count(*) from " + table);
        q.open();
        return q.field(0).asVariant().toLongLong();
    }

    QString file;
    db::Connection admin;
    std::unique_ptr<TSQLForm> form;
    std::unique_ptr<TDAForm> tester;
};

} // namespace

TEST_F(ScriptTesterTest, RunsTheCyclesOnTheEditorsConnectionAndStopsAtAFailure)
{
    const QStringList ok = run("insert into t values (1)", 10);
    ASSERT_EQ(ok.size(), 5);
    EXPECT_EQ(ok[2], "10"); // cycles done
    EXPECT_EQ(ok[3], "insert into t values (1)");
    EXPECT_EQ(ok[4], "1"); // rows of the last cycle
    EXPECT_EQ(count("t"), 10);

    // the third cycle repeats a unique value: two cycles done and the server's reason shown
    const QStringList failed = run("insert into u values ((select count(*) from u) % 2)", 10);
    ASSERT_EQ(failed.size(), 5);
    // The values inserted are 0 % 2 = 0, 1 % 2 = 1 and then 2 % 2 = 0 again, so the run stops at
    // the third of ten cycles.
    EXPECT_EQ(failed[2], "2");
    EXPECT_TRUE(failed[4].contains("UNIQUE", Qt::CaseInsensitive)) << failed[4].toStdString();
    EXPECT_EQ(count("u"), 2);

    // a dangerous statement asks first; "No" runs nothing
    QStringList asked;
    tester->ask = [&](const QString &q) {
        asked << q;
        return false;
    };
    QPlainTextEdit *script = tester->script();
    script->selectAll();
    QTest::keyClicks(script, "delete from t");
    for (auto *b : tester->findChildren<QPushButton *>())
        if (b->text() == "Exec")
            QTest::mouseClick(b, Qt::LeftButton);
    // A refused run gives no signal to wait for, so a fixed wait leaves time for a wrongly started
    // one to show up.
    QTest::qWait(300);
    EXPECT_EQ(asked.size(), 1);
    // The two rows are those of the runs above.
    EXPECT_EQ(tester->statistic()->topLevelItemCount(), 2);
    EXPECT_EQ(count("t"), 10);
}
