/*
 * Exercises the unit test form and the rule that judges its cases. The rule is first called
 * directly with a table of outcomes. The database tests then drive the real widgets: the fixture
 * fills the table ut_rows through its own connection, saves a profile called Db and hands that
 * name to the form, which runs its cases and reports back with runFinished. These tests run once
 * for SQLite and once for PostgreSQL. The last fixture loads a handwritten file and needs no
 * database.
 */
#include "connections/profile_store.h"
#include "db/connection.h"
#include "forms/ui/unit_form.h"
#include "forms/unit_test.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

using namespace forms;

// A condition is a word and an optional operand. isEqual and isNotEqual compare the operand with
// the row count, while isNull and isNotNull look at firstIsNull, so the 5 in "isNull 5" changes
// nothing. A plain mismatch fails with an empty reason; a reason appears when the condition itself
// cannot be judged.
TEST(UnitTestLogic, Assertions)
{
    struct Case {
        const char *condition;
        qint64 rows;
        bool firstIsNull;
        bool passed;
        const char *reason;
    } cases[] = {
        {"isEqual 0", 0, true, true, ""},
        {"isEqual 0", 3, false, false, ""},
        {"isNotEqual 0", 3, false, true, ""},
        {"isEqual 3", 3, false, true, ""},
        {"isEqual abc", 0, true, false, "Expected value is not a number: abc"},
        {"isEqual", 0, true, false, "Expected value is not a number: "},
        {"isNull ", 0, true, true, ""},
        {"isNull 5", 2, false, false, ""},
        {"isNotNull ", 2, false, true, ""},
        {"isNotNull", 0, true, false, ""},
        {"isBig 1", 1, false, false, "Unknown assertion: isBig"},
    };
    // The checks do not stop the loop, so the condition is printed to tell which entry failed.
    for (const Case &c : cases) {
        StatementOutcome o;
        o.rows = c.rows;
        o.firstIsNull = c.firstIsNull;
        const Verdict v = evaluate(c.condition, o);
        EXPECT_EQ(v.passed, c.passed) << c.condition;
        EXPECT_EQ(v.reason, QString::fromUtf8(c.reason)) << c.condition;
    }
}

class UnitFormTest : public SettingsTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // GetParam() gives a C string, and wrapping it in QByteArray compares the characters
        // instead of the pointers.
        const bool pg = QByteArray(GetParam()) == "PG";
        if (pg) {
            const testenv::PgServer s = testenv::pgServer();
            if (!s.available()) {
                // Under make test the server is expected, so its absence is a failure. A test
                // started on its own is skipped instead.
                if (testenv::underMakeTest())
                    FAIL() << "the PostgreSQL test server is not running";
                GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
            }
            admin.open(QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
                           .arg(s.host, s.port, s.database, s.user, s.password));
            // The server's database can outlive a test process, so a table left by an aborted run
            // would make the create below fail.
            admin.execute("drop table if exists ut_rows");
            connections::SaveProfile("Db", s.host + ":" + s.port, s.user, {}, {}, false, s.database, {}, 0,
                                     "PostgreSQL (PostgreSQL)", s.password);
        } else {
            admin.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("u.sqlite")) + ";");
            connections::SaveProfile("Db", dir.filePath("u.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                     "SQLite embedded database (SQLite)", {});
        }
        admin.execute("create table ut_rows(a int)");
        admin.execute("insert into ut_rows values (1)");
        admin.execute("insert into ut_rows values (2)");
        admin.execute("insert into ut_rows values (3)");
        // The form comes last, when the profile is saved and the table holds the values 1, 2 and 3
        // that the expected row counts are based on.
        form = std::make_unique<TUnitForm>();
        form->setQuietMessages(true);
        form->setProfile("Db");
        form->show();
    }
    void TearDown() override
    {
        // The form goes before the table does, since a session still holding a lock on ut_rows
        // would make PostgreSQL wait in the drop.
        form.reset();
        // GoogleTest calls TearDown even when SetUp failed or skipped, and then admin may never
        // have been opened.
        if (admin.connected() && QByteArray(GetParam()) == "PG")
            admin.execute("drop table if exists ut_rows");
        SettingsTest::TearDown();
    }
    // Looks a widget up by type and object name, and gives null when either does not match.
    // Renaming a widget in the form therefore breaks these tests.
    template <class T> T *child(const char *name) { return form->findChild<T *>(name); }
    QTreeWidget *list() { return child<QTreeWidget>("testCase"); }
    // Clicks RunTest and spins the event loop until the form reports the end, or gives false after
    // 20 seconds. wait() counts signals that arrive while it is waiting, so this relies on the
    // form finishing after the click has returned.
    bool run()
    {
        QSignalSpy spy(form.get(), &TUnitForm::runFinished);
        QTest::mouseClick(child<QPushButton>("RunTest"), Qt::LeftButton);
        return spy.wait(20000);
    }

    db::Connection admin;
    std::unique_ptr<TUnitForm> form;
};

TEST_P(UnitFormTest, SavedReloadedAndRun)
{
    // One case typed through the fields, the others set as a list.
    QLineEdit *name = child<QLineEdit>("TestName");
    // Selecting first makes the typed text replace whatever the field holds.
    name->selectAll();
    QTest::keyClicks(name, "all rows");
    QTest::keyClicks(child<QPlainTextEdit>("TestSQL"), "select * from ut_rows;");
    QLineEdit *value = child<QLineEdit>("AssertValue");
    value->selectAll();
    QTest::keyClicks(value, "3");
    QTest::mouseClick(child<QPushButton>("AddTest"), Qt::LeftButton);
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // No assertion was chosen, so isEqual is the form's initial one, and column 2 shows it joined
    // with the typed 3.
    EXPECT_EQ(list()->topLevelItem(0)->text(2), "isEqual 3");

    // The list starts with the typed case, so the eight added below make nine.
    QList<UnitCase> cases = form->cases();
    auto add = [&cases](const char *name, const char *sql, const char *condition) {
        UnitCase c;
        c.name = name;
        c.sql = sql;
        c.condition = condition;
        c.message = QStringLiteral("%1 failed").arg(name);
        cases << c;
    };
    // No value is above 100, so this update touches 0 rows, while the next one touches all three
    // and must fail.
    add("no change", "update ut_rows set a = a where a > 100", "isEqual 0");
    add("three changed", "update ut_rows set a = a", "isEqual 0");
    add("null first", "select null", "isNull ");
    // A result without rows counts as null too, as does the single null row of the case before.
    add("no rows is null", "select a from ut_rows where a > 100", "isNull ");
    add("not null", "select a from ut_rows", "isNotNull ");
    add("not a number", "select a from ut_rows", "isEqual many");
    // The SQL error here must not keep the case after it from running; that one finds the single
    // row with a = 2.
    add("missing table", "select * from no_such_table", "isEqual 0");
    add("after error", "select a from ut_rows where a = 2", "isNotEqual 0");
    form->setCases(cases);

    const QString file = dir.filePath("cases.xml");
    ASSERT_TRUE(form->saveTo(file));
    // The list is emptied so that what is checked next can have come from the file alone.
    form->NewTest();
    ASSERT_EQ(list()->topLevelItemCount(), 0);
    ASSERT_TRUE(form->loadFrom(file));
    ASSERT_EQ(form->cases().size(), 9);
    EXPECT_EQ(form->cases()[0].sql, "select * from ut_rows;");

    ASSERT_TRUE(run());
    // Expected columns 4 and 5 and a part of the result's tooltip. An empty why matches any
    // tooltip. The case that failed its comparison shows its own message, the other two failures
    // show the reason, and a statement that raised an error has a blank row count.
    const struct {
        const char *rows, *result;
        const char *why;
    } want[] = {
        {"3", "Succes", ""}, {"0", "Succes", ""}, {"3", "Fail", "three changed failed"},
        {"1", "Succes", ""}, {"0", "Succes", ""}, {"3", "Succes", ""},
        {"3", "Fail", "Expected value is not a number: many"}, {" ", "Fail", "no_such_table"},
        {"1", "Succes", ""},
    };
    for (int i = 0; i < 9; ++i) {
        QTreeWidgetItem *item = list()->topLevelItem(i);
        EXPECT_EQ(item->text(4), want[i].rows) << i;
        EXPECT_EQ(item->text(5), want[i].result) << i;
        EXPECT_TRUE(item->toolTip(5).contains(want[i].why)) << i << " " << item->toolTip(5).toStdString();
    }
    EXPECT_TRUE(form->lastMessage().startsWith("9 tests run: 6 passed, 3 failed.")) << form->lastMessage().toStdString();

    // The results go into the file and come back with it.
    ASSERT_TRUE(form->saveTo(file));
    form->NewTest();
    ASSERT_TRUE(form->loadFrom(file));
    EXPECT_EQ(form->cases()[2].result, "Fail");
    EXPECT_EQ(form->cases()[2].rows, "3");
}

TEST_P(UnitFormTest, DamagedFileLeavesTheList)
{
    UnitCase c;
    c.name = "kept";
    c.sql = "select 1";
    c.condition = "isEqual 1";
    form->setCases({c});
    const QString good = dir.filePath("good.xml");
    ASSERT_TRUE(form->saveTo(good));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    const QString bad = dir.filePath("bad.xml");
    QFile b(bad);
    ASSERT_TRUE(b.open(QIODevice::WriteOnly));
    b.write(whole.left(whole.size() - 20)); // cut inside the last element
    b.close();

    // The file holds one case and the list now two, so a count of 2 tells an untouched list from a
    // cleared or partly loaded one.
    form->setCases({c, c});
    EXPECT_FALSE(form->loadFrom(bad));
    EXPECT_EQ(list()->topLevelItemCount(), 2);
    EXPECT_TRUE(form->lastMessage().contains("cannot be read")) << form->lastMessage().toStdString();
    EXPECT_FALSE(form->loadFrom(dir.filePath("absent.xml")));
    EXPECT_EQ(list()->topLevelItemCount(), 2);
}

TEST_P(UnitFormTest, CancelStopsTheRunAndSaysHowFarItGot)
{
    // Slow cases: the user cancels while the second or a later one runs.
    const bool pg = QByteArray(GetParam()) == "PG";
    // Twenty sleeps of 0.3 seconds take about six seconds. SQLite has no sleep function in SQL, so
    // it counts through three million rows instead. Both statements return one row.
    const char *slow = pg ? "select pg_sleep(0.3)"
                          : "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000000) "
                            "select count(*) from n";
    QList<UnitCase> cases;
    for (int i = 0; i < 20; ++i) {
        UnitCase c;
        c.name = QStringLiteral("slow %1").arg(i);
        c.sql = slow;
        c.condition = "isEqual 1";
        cases << c;
    }
    form->setCases(cases);
    // run() cannot be used here, because the cancel click has to come between the start and the
    // wait.
    QSignalSpy spy(form.get(), &TUnitForm::runFinished);
    QTest::mouseClick(child<QPushButton>("RunTest"), Qt::LeftButton);
    // qWait keeps handling events, so the run advances meanwhile.
    QTest::qWait(500);
    EXPECT_TRUE(child<QPushButton>("CancelRun")->isEnabled());
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(child<QPushButton>("CancelRun"), Qt::LeftButton);
    ASSERT_TRUE(spy.wait(10000));
    // An uncancelled PostgreSQL run would still have more than five seconds to go, so this bound
    // shows that the cancel shortened it.
    EXPECT_LT(t.elapsed(), 3000);
    // The signal's two numbers add up to the tests that were finished, the same figure the message
    // gives.
    const int done = spy.first().at(0).toInt() + spy.first().at(1).toInt();
    EXPECT_LT(done, 20);
    EXPECT_TRUE(form->lastMessage().startsWith(QStringLiteral("Run cancelled after %1 of 20 tests").arg(done)))
        << form->lastMessage().toStdString();
    EXPECT_TRUE(child<QPushButton>("RunTest")->isEnabled());
}

// "PG" must match the comparisons in the fixture exactly; any other value takes the SQLite branch.
INSTANTIATE_TEST_SUITE_P(Databases, UnitFormTest, ::testing::Values("SQLite", "PG"));

// A unit test saved after a run (here written by hand, as another copy or tool writes the list
// document) shows each row's result as its icon again, as the run did.
class UnitFormFileTest : public SettingsTest
{
};

TEST_F(UnitFormFileTest, ResultsLoadedFromAFileShowTheirIcons)
{
    const QString file = dir.filePath("saved.xml");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Three rows: one passed, one failed and one that has not run, whose row count and result are
    // a single space. Caption fills column 0 and Subitem0 to Subitem4 fill columns 1 to 5.
    f.write("<?xml version=\"1.0\"?>\n<ListView>\n <Columns Count=\"6\"><Column name=\"Name\"/></Columns>\n"
            " <Items Caption=\"rows\" Count=\"5\" Subitem0=\"select 1\" Subitem1=\"isEqual 1\" "
            "Subitem2=\"m\" Subitem3=\"1\" Subitem4=\"Succes\"/>\n"
            " <Items Caption=\"none\" Count=\"5\" Subitem0=\"select 1\" Subitem1=\"isEqual 0\" "
            "Subitem2=\"m\" Subitem3=\"1\" Subitem4=\"Fail\"/>\n"
            " <Items Caption=\"new\" Count=\"5\" Subitem0=\"select 1\" Subitem1=\"isEqual 0\" Subitem2=\"m\" "
            "Subitem3=\" \" Subitem4=\" \"/>\n"
            "</ListView>\n");
    f.close();
    TUnitForm form;
    form.setQuietMessages(true);
    ASSERT_TRUE(form.loadFrom(file));
    auto *list = form.findChild<QTreeWidget *>("testCase");
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QIcon passed = list->topLevelItem(0)->icon(0);
    const QIcon failed = list->topLevelItem(1)->icon(0);
    EXPECT_FALSE(passed.isNull());
    EXPECT_FALSE(failed.isNull());
    // QIcon has no equality operator, so the cache keys tell the two icons apart.
    EXPECT_NE(passed.cacheKey(), failed.cacheKey());
    EXPECT_TRUE(list->topLevelItem(2)->icon(0).isNull());
    EXPECT_EQ(list->topLevelItem(1)->text(5), "Fail");
}
