/*
 * Tests the form that shows a table record by record, with one editor for each column, on SQLite
 * and on PostgreSQL. The fixture creates the tables through its own connection, while the form
 * works through the saved profile "Db". Loading and posting report by signals, so the helpers wait
 * for these before a test goes on. What was stored is read back through the fixture's connection,
 * which shows the state of the database and not that of the form.
 */
#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/query.h"
#include "forms/ui/form_gen.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

using namespace forms;

// The parameter names the database. Only "PG" is compared, so any other value means SQLite.
class FormGenTest : public SettingsTest, public ::testing::WithParamInterface<const char *>
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        pg = QByteArray(GetParam()) == "PG";
        if (pg) {
            const testenv::PgServer s = testenv::pgServer();
            // Under make test a missing server is a failure, elsewhere the test is skipped. Both
            // leave SetUp at once, with admin not connected and no form made.
            if (!s.available()) {
                if (testenv::underMakeTest())
                    FAIL() << "the PostgreSQL test server is not running";
                GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
            }
            admin.open(QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
                           .arg(s.host, s.port, s.database, s.user, s.password));
            // The server's tables can outlast a broken run, so leftovers are dropped first. The
            // view goes before the table it reads, since PostgreSQL refuses to drop a table that a
            // view depends on.
            admin.execute("drop table if exists fg_notes");
            admin.execute("drop table if exists fg_other");
            admin.execute("drop view if exists fg_view");
            admin.execute("drop table if exists \"Order Details\"");
            connections::SaveProfile("Db", s.host + ":" + s.port, s.user, {}, {}, false, s.database, {}, 0,
                                     "PostgreSQL (PostgreSQL)", s.password);
        } else {
            admin.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("f.sqlite")) + ";");
            connections::SaveProfile("Db", dir.filePath("f.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                     "SQLite embedded database (SQLite)", {});
        }
        // The check gives both databases the same reason to reject a title, as SQLite does not
        // enforce the length of a varchar.
        admin.execute("create table fg_notes(id integer primary key, title varchar(40) "
                      "check (length(title) < 10), body text)");
        admin.execute("insert into fg_notes values (1, 'first', 'line one')");
        admin.execute("insert into fg_notes values (2, 'second', null)");
        admin.execute("create table fg_other(k integer primary key)");
        form = std::make_unique<TformGen>();
        form->setQuietMessages(true);
        form->setConnectionName("Db");
        form->resize(700, 500);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        // After a skipped start there is no connection and nothing to drop. The form is closed
        // first so that it cannot hold a lock on the tables.
        if (admin.connected() && pg) {
            admin.execute("drop view if exists fg_view");
            admin.execute("drop table if exists fg_notes");
            admin.execute("drop table if exists fg_other");
            admin.execute("drop table if exists \"Order Details\"");
        }
        SettingsTest::TearDown();
    }
    // Returns the message of the signal, empty on success. The spy is made before the call because
    // the signal may come before Generate returns.
    QString generate(const QString &table)
    {
        QSignalSpy spy(form.get(), &TformGen::generated);
        form->Generate(table);
        if (spy.isEmpty() && !spy.wait(10000))
            return "timeout";
        return spy.first().first().toString();
    }
    // Clicks the button in the tool bar as a user would, instead of triggering the action.
    void click(const char *command)
    {
        auto *bar = form->findChild<QToolBar *>("dbnvgr1");
        QAction *a = form->findChild<QAction *>(command);
        QTest::mouseClick(bar->widgetForAction(a), Qt::LeftButton);
    }
    // True only if the form reports a successful post. A refusal gives false, and so does no
    // answer within ten seconds.
    bool post(const char *command = "Post")
    {
        QSignalSpy spy(form.get(), &TformGen::posted);
        click(command);
        if (spy.isEmpty() && !spy.wait(10000))
            return false;
        return spy.first().first().toBool();
    }
    // Reads the first field of the first row. A missing row and a NULL get marks of their own, so
    // neither can be mistaken for an empty text.
    QString cell(const QString &sql)
    {
        db::Query q(admin);
        q.setSql(sql);
        q.open();
        return q.eof() ? QStringLiteral("<none>") : q.field(0).isNull() ? QStringLiteral("<null>")
                                                                        : q.field(0).asString();
    }
    // Uses keys to replace the old content, so the form sees the change as real typing.
    void typeInto(QWidget *w, const QString &text)
    {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(w, Qt::Key_Delete);
        QTest::keyClicks(w, text);
    }

    bool pg = false;
    db::Connection admin;
    std::unique_ptr<TformGen> form;
};

TEST_P(FormGenTest, TextColumnEditedAndPosted)
{
    ASSERT_EQ(generate("fg_notes"), "");
    EXPECT_EQ(form->tabCaption(), "Form :: Db :: fg_notes  ");
    ASSERT_EQ(form->captions().size(), 3);
    const auto eds = form->editors();
    // The editors follow the order of the columns: 0 is id, 1 title and 2 body. A varchar gets a
    // single line.
    EXPECT_TRUE(qobject_cast<QLineEdit *>(eds[1].data()));
    auto *body = qobject_cast<QPlainTextEdit *>(eds[2].data());
    ASSERT_TRUE(body) << "a text column gets a multi-line box";
    EXPECT_EQ(body->toPlainText(), "line one");

    typeInto(body, "two");
    // Return must add a line break to the text here and not post the record.
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "lines");
    EXPECT_TRUE(form->modified());
    ASSERT_TRUE(post());
    EXPECT_EQ(cell("select body from fg_notes where id = 1"), "two\nlines");

    // Moving on shows the next record; its NULL stays NULL when nothing is typed.
    click("Next");
    EXPECT_EQ(form->recordIndex(), 1);
    EXPECT_EQ(qobject_cast<QLineEdit *>(form->editors()[1].data())->text(), "second");
    click("First");
    EXPECT_EQ(form->recordIndex(), 0);

    // A new record: only what was typed is sent.
    click("Insert");
    typeInto(form->editors()[0], "7");
    typeInto(form->editors()[1], "new");
    ASSERT_TRUE(post());
    EXPECT_EQ(cell("select title from fg_notes where id = 7"), "new");
    // The body was left alone in the new record, so it must be NULL and not an empty text.
    EXPECT_EQ(cell("select body from fg_notes where id = 7"), "<null>");
}

TEST_P(FormGenTest, RejectedPostKeepsTheEdits)
{
    ASSERT_EQ(generate("fg_notes"), "");
    QWidget *title = form->editors()[1];
    // These 20 characters fit into varchar(40) but break the check for fewer than 10, so it is the
    // database that refuses.
    typeInto(title, "far too long a title");
    EXPECT_FALSE(post());
    EXPECT_FALSE(form->lastMessage().isEmpty());
    EXPECT_EQ(qobject_cast<QLineEdit *>(title)->text(), "far too long a title");
    EXPECT_EQ(cell("select title from fg_notes where id = 1"), "first");
    // Cancel brings back the stored title and clears the modified state.
    click("Cancel");
    EXPECT_EQ(qobject_cast<QLineEdit *>(title)->text(), "first");
    EXPECT_FALSE(form->modified());
}

TEST_P(FormGenTest, GenerateAgainReplacesControls)
{
    ASSERT_EQ(generate("fg_notes"), "");
    // A QPointer becomes null when its label is deleted, which shows that the old controls are
    // really gone and not just hidden.
    const QList<QPointer<QLabel>> old = form->captions();
    ASSERT_EQ(generate("fg_other"), "");
    for (const auto &p : old)
        EXPECT_TRUE(p.isNull());
    ASSERT_EQ(form->captions().size(), 1);
    // The table has one column but no rows, so there is a caption but no current record.
    EXPECT_EQ(form->recordIndex(), -1);

    EXPECT_NE(generate("no_such_table"), "");
    EXPECT_TRUE(form->captions().isEmpty());
    // The text is refused as a table name. Had its second part been run, the count below would
    // fail for want of the table.
    EXPECT_NE(generate("fg_notes; drop table fg_other"), "");
    EXPECT_EQ(cell("select count(*) from fg_other"), "0");
}

// A table without a primary key is edited by the row's own identity (SQLite's rowid, PostgreSQL's
// ctid): of two equal rows only the one shown changes, a second edit of it finds it again, and a
// view without any identity opens read-only and says why.
TEST_P(FormGenTest, KeylessTableEditedByTheRowsIdentity)
{
    admin.execute("create table \"Order Details\" (product varchar(20), qty int)");
    admin.execute("insert into \"Order Details\" values ('tea', 1)");
    admin.execute("insert into \"Order Details\" values ('tea', 1)");
    admin.execute("create view fg_view as select product from \"Order Details\"");
    // The name holds a blank, so it is passed with its quotes.
    ASSERT_EQ(generate("\"Order Details\""), "");
    ASSERT_EQ(form->captions().size(), 2);
    click("Next");
    ASSERT_EQ(form->recordIndex(), 1);
    auto *qty = qobject_cast<QLineEdit *>(form->editors()[1].data());
    ASSERT_TRUE(qty);
    EXPECT_FALSE(qty->isReadOnly());
    typeInto(qty, "5");
    ASSERT_TRUE(post());
    EXPECT_EQ(cell("select count(*) from \"Order Details\" where qty = 5"), "1");
    EXPECT_EQ(cell("select count(*) from \"Order Details\" where qty = 1"), "1");
    // In PostgreSQL an update gives the row a new ctid, so the form must have taken over the new
    // one after the first post to find the row again.
    typeInto(qty, "6");
    ASSERT_TRUE(post());
    EXPECT_EQ(cell("select count(*) from \"Order Details\" where qty = 6"), "1");
    EXPECT_EQ(cell("select count(*) from \"Order Details\" where qty = 1"), "1");

    // Someone else changes the row: the post says so and changes nothing.
    admin.execute("update \"Order Details\" set product = 'coffee' where qty = 6");
    // The other update has moved the row to a new ctid, so the one the form holds finds nothing.
    // SQLite's rowid stays the same through such an update, so this is checked on PostgreSQL
    // alone.
    if (pg) {
        typeInto(qty, "7");
        EXPECT_FALSE(post());
        EXPECT_EQ(cell("select count(*) from \"Order Details\" where qty = 7"), "0");
    }

    ASSERT_EQ(generate("fg_view"), "");
    ASSERT_FALSE(form->editors().isEmpty());
    EXPECT_TRUE(qobject_cast<QLineEdit *>(form->editors()[0].data())->isReadOnly());
    EXPECT_TRUE(form->findChild<QLabel *>("FormState")->text().contains("read-only"));
}

// Runs each test above once per name. "PG" must be spelled as SetUp compares it.
INSTANTIATE_TEST_SUITE_P(Databases, FormGenTest, ::testing::Values("SQLite", "PG"));
