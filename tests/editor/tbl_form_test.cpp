// The table viewer as a user drives it, on real SQLite files and the PostgreSQL test server: rows
// come in batches, a changed row is saved when the user leaves it, names are never SQL, the
// record-limit question is never stacked, and a description outlives its grid.

#include "app/cfg.h"
#include "app/current_object.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "db/query.h"
#include "editor/sql_session.h"
#include "editor/table_source.h"
#include "editor/ui/table_model.h"
#include "editor/ui/tbl_form.h"
#include "schemas/ui/desc_form.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

using namespace editor;

namespace {

// Runs the event loop until the condition holds, since the viewer's answers arrive as events. The
// condition is tested before the clock, so one that already holds returns at once; false means the
// time ran out.
bool waitFor(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending, so the sleep keeps the wait from
        // using a whole core.
        QThread::msleep(2);
    }
    return true;
}

// Reads the first field of the first row through a connection of the test, so a check sees what
// the database holds and not what the grid shows. No row gives -1.
qint64 scalar(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setParamCheck(false);
    q.setSql(sql);
    q.open();
    const qint64 v = q.eof() ? -1 : q.field(0).asVariant().toLongLong();
    q.close();
    return v;
}

// Text counterpart of scalar. No row gives a null QString, which compares equal to an empty one,
// so the two cannot be told apart here.
QString text(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setParamCheck(false);
    q.setSql(sql);
    q.open();
    const QString v = q.eof() ? QString() : q.field(0).asString();
    q.close();
    return v;
}

} // namespace

// Fills an SQLite file, saves it as the profile "Lite" and drives a shown viewer on it by key
// presses. A test calls open, waits with opened, edits through typeInto and leaves the row through
// postBy. The separate connection lite then reads the same file to see what was really stored, and
// generated collects the SQL texts the viewer hands out.
class TblFormTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("v.sqlite"));
        lite.open("Provider=SQLite;Data Source=" + file + ";");
        // Another connection writes while the viewer still reads (WAL lets it).
        lite.execute("pragma journal_mode = wal");
        // The check gives the tests a value that is valid text and is still refused by the
        // database: 'bad'.
        lite.execute("create table emp(id integer primary key, name text not null, age integer, "
                     "check (name <> 'bad'))");
        // Contents follow from the id: row 17 is 'name 17' with age 17, and row 90 has age 0.
        lite.execute("insert into emp with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                     "select i, 'name ' || i, i % 90 from n");
        // Without a primary key a row here has to be found by its rowid.
        lite.execute("create table loose(a text, b int)");
        lite.execute("insert into loose values ('x', 1), ('y', 2)");
        lite.execute("create table victim(x int)");
        connections::SaveProfile("Lite", dir.filePath("v.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
        app::cfg().SetBool("RecLimit", false);
        // Far above the 3000 rows of emp, so opening it asks no question unless a test lowers this
        // value.
        app::cfg().SetInt("RecLimit5", 100000);
    }
    void TearDown() override
    {
        // The viewer goes first, while the file and the settings it was opened with are still
        // there.
        form.reset();
        lite.close();
        SettingsTest::TearDown();
    }
    // Opens a table in a shown viewer and waits for its rows.
    TTblForm *open(const QString &profile, const QString &table)
    {
        // The assignment destroys the viewer of an earlier open together with the signal
        // connections made to it, so a test has to connect its slots after calling open.
        form = std::make_unique<TTblForm>();
        form->sqlUpdate = [this](const QString &t) { generated << t; };
        form->resize(900, 600);
        form->show();
        form->activateWindow();
        form->UpdateConnectionWithoutOpen(profile);
        form->OpenTable(table, {});
        return form.get();
    }
    // A viewer that has loaded nothing has no columns, so a load that failed or stopped at the
    // record-limit question gives false after the ten seconds. Tests print lastError with the
    // failed check for that reason.
    bool opened() { return waitFor([this] { return form->model()->columnCount() > 0 && !form->opening(); }); }
    // Types into a cell the way a user does: stand on it, type, Enter.
    void typeInto(int row, int column, const QString &value)
    {
        QTableView *g = form->grid();
        g->setFocus();
        // F2 edits the current cell, so the cell has to be made current before the key is sent.
        g->setCurrentIndex(form->model()->index(row, column));
        QTest::keyClick(g, Qt::Key_F2);
        // The cell's editor: a visible line edit on the grid's viewport.
        QLineEdit *editor = nullptr;
        // Qt deletes a closed cell editor later, from the event loop, so one from an earlier call
        // may still be a child of the viewport. The visible one belongs to this cell.
        for (QLineEdit *e : g->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        // A failed assertion leaves this helper but not the test that called it.
        ASSERT_TRUE(editor);
        editor->selectAll();
        QTest::keyClicks(editor, value);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits queued
    }
    // Presses a key that moves off the edited row and returns what the posted signal reports. The
    // slot is connected before the key is sent, so an answer given during the key press is not
    // missed. If no answer comes in time the result is false as well.
    bool postBy(int key)
    {
        bool done = false, ok = false;
        auto c = QObject::connect(form.get(), &TTblForm::posted, [&](bool r) {
            done = true;
            ok = r;
        });
        QTest::keyClick(form->grid(), Qt::Key(key));
        waitFor([&] { return done; });
        // The slot refers to locals of this call, so it has to be cut off before they go out of
        // scope.
        QObject::disconnect(c);
        return ok;
    }

    // Members are destroyed in reverse order, so the folder outlives the connection and the viewer
    // that use the file in it.
    QTemporaryDir dir;
    QString file;
    db::Connection lite;
    std::unique_ptr<TTblForm> form;
    QStringList generated;
};

TEST_F(TblFormTest, OpensInBatchesAndSavesAChangedRowOnLeavingIt)
{
    open("Lite", "emp");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->countedRows(), 3000);
    EXPECT_EQ(form->model()->columns(), QStringList({"id", "name", "age"}));
    EXPECT_EQ(form->model()->rowCount(), TableModel::kBatch); // not the whole table
    EXPECT_FALSE(form->model()->atEnd());
    EXPECT_EQ(form->tabCaption(), "Lite :: emp  ");
    EXPECT_TRUE(form->statusNote().isEmpty());

    // Grid rows count from 0 and ids from 1, so row 1 is id 2. The quote in the value has to
    // arrive as data and not end an SQL literal.
    typeInto(1, 1, "O'Brien");
    EXPECT_TRUE(form->model()->dirty());
    EXPECT_EQ(text(lite, "select name from emp where id = 2"), "name 2"); // not yet
    EXPECT_TRUE(postBy(Qt::Key_Down));
    EXPECT_EQ(text(lite, "select name from emp where id = 2"), "O'Brien");
    EXPECT_FALSE(form->model()->dirty());


    // A value that does not fit its column: refused before sending, naming the column.
    typeInto(2, 2, "abc");
    EXPECT_TRUE(form->model()->dirty());
    EXPECT_EQ(form->model()->editRow(), 2);
    EXPECT_FALSE(postBy(Qt::Key_Down));
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->lastError().contains("age")) << form->lastError().toStdString();
    EXPECT_TRUE(form->model()->dirty());
    // A refused save keeps the cursor on its row, next to the value that has to be corrected.
    EXPECT_EQ(form->grid()->currentIndex().row(), 2);
    // The fill gave id 3 the age 3 % 90 = 3, and it is still there.
    EXPECT_EQ(scalar(lite, "select age from emp where id = 3"), 3);
    // Esc drops the changes.
    QTest::keyClick(form->grid(), Qt::Key_Escape);
    EXPECT_FALSE(form->model()->dirty());

    // The server refuses (a check): its message, and the edit stays for another try.
    typeInto(3, 1, "bad");
    EXPECT_FALSE(postBy(Qt::Key_Down));
    EXPECT_TRUE(form->lastError().contains("CHECK", Qt::CaseInsensitive)) << form->lastError().toStdString();
    EXPECT_TRUE(form->model()->dirty());
    EXPECT_EQ(form->model()->value(3, 1).toString(), "bad");
    EXPECT_EQ(text(lite, "select name from emp where id = 4"), "name 4");
    // Leaves no changed row behind when TearDown destroys the viewer.
    form->cancelEdits();

}

TEST_F(TblFormTest, AnOdbcSourceOpensAndSavesByItsKey)
{
    // The inner connection string has a semicolon of its own, so it is quoted to stay one value of
    // Data Source.
    connections::SaveCustomProfile("Odbc", "Provider=MSDASQL;Data Source=\"DRIVER=SQLite3;Database=" +
                                               dir.filePath("v.sqlite") + "\"", {});
    open("Odbc", "emp");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->countedRows(), 3000);
    EXPECT_EQ(form->model()->columns(), QStringList({"id", "name", "age"}));
    // The key has to be found through ODBC too, as the save below finds its row by it.
    EXPECT_EQ(form->model()->key().columns, QStringList{"id"});
    typeInto(4, 1, "over odbc");
    EXPECT_TRUE(postBy(Qt::Key_Down)) << form->lastError().toStdString();
    EXPECT_EQ(text(lite, "select name from emp where id = 5"), "over odbc");
}

TEST_F(TblFormTest, RowidKeysATableWithoutPrimaryKeyAndRowsCanBeAddedAndDeleted)
{
    open("Lite", "loose");
    ASSERT_TRUE(opened());
    EXPECT_TRUE(form->model()->key().rowid);
    EXPECT_EQ(form->model()->columns(), QStringList({"a", "b"})); // the rowid stays hidden
    // Row 0 is ('x', 1). Its b is not touched, so the check can look the row up by b = 1.
    typeInto(0, 0, "changed");
    EXPECT_TRUE(postBy(Qt::Key_Down));
    EXPECT_EQ(text(lite, "select a from loose where b = 1"), "changed");

    form->grid()->setFocus();
    QTest::keyClick(form->grid(), Qt::Key_Insert);
    EXPECT_TRUE(form->model()->isNewRow());
    // Kept for later, because the row is typed into again after its save, when it is no longer the
    // new row.
    const int row = form->model()->editRow();
    typeInto(row, 0, "added");
    typeInto(row, 1, "9");
    // Changing the current row from code saves just as a key does. The wait needs both conditions:
    // no change left and no save under way.
    form->grid()->setCurrentIndex(form->model()->index(0, 0));
    ASSERT_TRUE(waitFor([this] { return !form->model()->dirty() && !form->model()->posting(); }));
    EXPECT_EQ(text(lite, "select a from loose where b = 9"), "added");
    // The new row took its rowid from the database: it can be changed again at once.
    typeInto(row, 0, "again");
    EXPECT_TRUE(postBy(Qt::Key_Up));
    EXPECT_EQ(text(lite, "select a from loose where b = 9"), "again");
}

TEST_F(TblFormTest, SortAndFindAskTheDatabaseNotTheFetchedRows)
{
    open("Lite", "emp");
    ASSERT_TRUE(opened());
    bool opened = false;
    // The signal tells the second load from the first, whose columns are already in the grid.
    QObject::connect(form.get(), &TTblForm::tableOpened, [&] { opened = true; });
    form->sortBy(0, false);
    ASSERT_TRUE(waitFor([&] { return opened; }));
    // Sorting the first batch alone could not bring id 3000 to the top, since that batch ends long
    // before it.
    EXPECT_EQ(form->model()->value(0, 0).toLongLong(), 3000);

    bool done = false, found = false;
    QObject::connect(form.get(), &TTblForm::findDone, [&](bool f) {
        done = true;
        found = f;
    });
    form->findText("name 17"); // in the last batch of the descending order
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_TRUE(found);
    const QModelIndex at = form->grid()->currentIndex();
    // In descending order 'name 1799' and 'name 170' come before 'name 17', so stopping at 17
    // shows that the whole value is compared and not its beginning.
    EXPECT_EQ(form->model()->value(at.row(), 0).toLongLong(), 17);
    EXPECT_EQ(at.column(), 1);
    // The slot stays connected and serves the second search, so the flag has to be cleared before
    // it starts.
    done = false;
    form->findText("nowhere");
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(found);
}

TEST_F(TblFormTest, GeneratorsUseTheViewersOwnTableAndRow)
{
    open("Lite", "emp");
    ASSERT_TRUE(opened());
    // The cell decides what the generators write: row 0 is id 1, and column 1 is name.
    form->grid()->setCurrentIndex(form->model()->index(0, 1));
    app::SetRule("Tables", {}, "other"); // the tree selected another table since
    form->ownAction("GenInsert")->trigger();
    form->ownAction("GenUpdate")->trigger();
    form->ownAction("GenSelect")->trigger();
    ASSERT_EQ(generated.size(), 3);
    EXPECT_EQ(generated[0], "INSERT INTO emp (id,name,age) VALUES (1,'name 1',1);");
    // The update sets the column of the current cell alone and finds the row by its key, while the
    // insert lists all three columns.
    EXPECT_EQ(generated[1], "UPDATE emp SET name = 'name 1' WHERE id = 1;");
    EXPECT_EQ(generated[2], "Select id,name,age from emp;");
}

TEST_F(TblFormTest, ATypedNameThatIsNoIdentifierIsRefusedAndNothingIsSent)
{
    // Built without the fixture's open, so that no table has been loaded before and connected()
    // can show at the end that no connection was made.
    form = std::make_unique<TTblForm>();
    form->show();
    form->UpdateConnectionWithoutOpen("Lite");
    for (const char *bad : {"emp; drop table victim", "emp where 1=1", "(select 1)", ""}) {
        try {
            form->OpenTable(bad, {});
            // Reached when nothing was thrown. It records the failure and lets the loop go on to
            // the other names.
            ADD_FAILURE() << bad;
        } catch (const db::Error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString("Not a table name: %1").arg(QString(bad).trimmed()));
        }
    }
    // Typed into the name box and Enter: the same, told, and nothing reached the database.
    form->nameBox()->lineEdit()->setFocus();
    form->nameBox()->setEditText("emp; drop table victim");
    QTest::keyClick(form->nameBox()->lineEdit(), Qt::Key_Return);
    // From the name box the refusal ends up in lastError, where a direct call to OpenTable throws
    // it.
    EXPECT_TRUE(form->lastError().startsWith("Not a table name: "));
    EXPECT_FALSE(form->session()->connected());
    EXPECT_EQ(scalar(lite, "select count(*) from sqlite_master where name = 'victim'"), 1);
}

TEST_F(TblFormTest, OverTheLimitTheTimerNeverStacksQuestions)
{
    // The 3000 rows of emp are now over the limit.
    app::cfg().SetInt("RecLimit5", 10);
    open("Lite", "emp");
    // opened() would time out here, because the grid has no columns until the question is
    // answered.
    ASSERT_TRUE(waitFor([this] { return form->question() != nullptr; }));
    EXPECT_EQ(form->question()->text(), "Table have a lot of records! Record limit is 10. Open table?");
    form->timer()->setInterval(5);
    form->ownAction("TimerTable")->trigger(); // on
    ASSERT_TRUE(form->timer()->isActive());
    QTest::qWait(300); // sixty ticks
    // Counts the message boxes themselves, since question() returns one and would not reveal a
    // second.
    EXPECT_EQ(form->findChildren<QMessageBox *>().size(), 1);
    // "No": the grid stays as it was.
    QTest::keyClick(form->question(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([this] { return form->question() == nullptr; }));
    QTest::qWait(100);
    EXPECT_EQ(form->model()->columnCount(), 0);
    EXPECT_EQ(form->findChildren<QMessageBox *>().size(), 0);
    // With the timer stopped, the question awaited next comes from UpdateTable and not from a
    // tick.
    form->ownAction("TimerTable")->trigger(); // off

    // "Yes" opens; ticks after that re-read the rows and never ask.
    form->UpdateTable();
    ASSERT_TRUE(waitFor([this] { return form->question() != nullptr; }));
    form->question()->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(opened());
    // The limit is still 10 and the interval still 5 ms, so up to about forty ticks pass in the
    // 200 ms below, and one that asked again would leave a message box.
    form->ownAction("TimerTable")->trigger();
    QTest::qWait(200);
    EXPECT_EQ(form->findChildren<QMessageBox *>().size(), 0);
    EXPECT_EQ(form->model()->columnCount(), 3);
}

TEST_F(TblFormTest, TheDescriptionOutlivesItsGrid)
{
    open("Lite", "emp");
    ASSERT_TRUE(opened());
    schemas::TIForm desc;
    desc.Tablename = "emp";
    // Takes table facts such as the fields and the record count from the viewer. The text is kept
    // in the description and stays readable after the viewer is gone.
    desc.CreateInfo(form.get());
    EXPECT_TRUE(desc.descText().startsWith("Table : emp\r\n---\r\n    id LargeInt  , \r\n"))
        << desc.descText().toStdString();
    EXPECT_TRUE(desc.descText().contains(" Records : 3000  \r\n Fields : 3 \r\n Fields list : id,name,age "));
    EXPECT_TRUE(desc.updateAction()->isEnabled());
    EXPECT_EQ(desc.tabCaption(), " emp ");
    form.reset();
    // The description has to notice that its viewer was destroyed, as an update would have nothing
    // to read from.
    EXPECT_FALSE(desc.updateAction()->isEnabled());
    desc.updateAction()->trigger(); // disabled: nothing happens, nothing crashes
    desc.CreateInfo(nullptr);
    // Without a viewer there is no count, and -1 stands in its place.
    EXPECT_TRUE(desc.descText().contains("Records : -1"));
    // Find selects the first occurrence from the start.
    EXPECT_TRUE(desc.findFirst("Records"));
    // Save writes the text; a folder that is not there fails with a message.
    desc.saveTo(dir.filePath("d.sql"));
    QFile f(dir.filePath("d.sql"));
    // Opened without the Text flag, so the \r\n line ends are compared as they were written.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), desc.descText());
    EXPECT_THROW(desc.saveTo(dir.filePath("missing/d.sql")), std::exception);
}

// ---- PostgreSQL ----------------------------------------------------------------------------------

class TblFormPgTest : public TblFormTest
{
protected:
    void SetUp() override
    {
        TblFormTest::SetUp();
        const auto pg = testenv::pgServer();
        // Without a server admin stays unconnected, which TearDown checks, and REQUIRE_PG at the
        // start of a test then skips or fails it.
        if (!pg.available())
            return;
        admin.open("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user
                   + ";Password=" + pg.password + ";database=" + pg.database + ";");
        // The drop comes first so that a schema left by a broken-off run does not block the
        // create. The order matters further down too: the view needs nokey, and child needs
        // parent.
        for (const char *sql : {"set client_min_messages = warning", "drop schema if exists tv cascade",
                                "create schema tv", "create table tv.victim(x int)",
                                "create table tv.\"t; drop table victim; select 1\"(x int primary key)",
                                "insert into tv.\"t; drop table victim; select 1\" values (1)",
                                "create table tv.orders(a int primary key)", "insert into tv.orders values (1)",
                                "create table tv.\"Orders\"(b int primary key, c text)",
                                "insert into tv.\"Orders\" values (2, 'two')",
                                "create table tv.nokey(a int, b text)", "insert into tv.nokey values (1, 'x')",
                                "insert into tv.nokey values (1, 'x')",
                                "create view tv.nokey_v as select a, b from tv.nokey",
                                "create table tv.parent(a int)", "create table tv.child() inherits (tv.parent)",
                                "insert into tv.parent values (1)",
                                "create table tv.typed(id int primary key, flag boolean, day date, n numeric(8,2))",
                                "insert into tv.typed values (1, false, '2024-01-01', 1.5)"})
            admin.execute(sql);
        connections::SaveProfile("PG", pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database, {}, 0,
                                 "PostgreSQL (PostgreSQL)", pg.password);
    }
    void TearDown() override
    {
        // The viewer goes before the schema, because a read still open on one of its tables could
        // make the drop wait for its lock.
        form.reset();
        if (admin.connected())
            admin.execute("drop schema if exists tv cascade");
        TblFormTest::TearDown();
    }
    db::Connection admin;
};

// A macro because FAIL and GTEST_SKIP return from the function they stand in; inside a helper the
// test would go on. The do-while makes it a single statement. Under make test a missing server is
// a failure, elsewhere the test is skipped.
#define REQUIRE_PG()                                                                                       \
    do {                                                                                                   \
        if (!testenv::pgServer().available()) {                                                            \
            if (testenv::underMakeTest())                                                                  \
                FAIL() << "the PostgreSQL test server is not running";                                     \
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";                           \
        }                                                                                                  \
    } while (0)

TEST_F(TblFormPgTest, HostileAndMixedCaseNamesOpenTheirOwnTables)
{
    REQUIRE_PG();
    // The quotes make all of this one identifier, semicolons included.
    open("PG", "tv.\"t; drop table victim; select 1\"");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->countedRows(), 1);
    // An empty table counts 0, while a dropped one would make this query fail.
    EXPECT_EQ(scalar(admin, "select count(*) from tv.victim"), 0); // still there
    // PostgreSQL folds unquoted names to lower case, so these two names mean different tables.
    // Their columns tell which one was opened: b and c here, a for tv.orders.
    open("PG", "tv.\"Orders\"");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->model()->columns(), QStringList({"b", "c"}));
    open("PG", "tv.orders");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->model()->columns(), QStringList({"a"}));
}

TEST_F(TblFormPgTest, KeylessTableIsEditedByCtidAndTypedValuesAreSaved)
{
    REQUIRE_PG();
    // Of two equal rows only the one edited changes, and it can be edited again at once.
    open("PG", "tv.nokey");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    EXPECT_EQ(form->model()->columns(), QStringList({"a", "b"})); // the ctid stays hidden
    // PostgreSQL gives a row a new ctid with each update, so saving "z" works if the viewer took
    // up the new ctid after saving "y".
    for (const char *value : {"y", "z"}) {
        typeInto(1, 1, value);
        form->postRow();
        ASSERT_TRUE(waitFor([this] { return !form->model()->dirty(); })) << form->lastError().toStdString();
        // The aggregate is sorted, so the untouched row's x comes first. Had both rows changed,
        // the result would be "y,y".
        EXPECT_EQ(text(admin, "select string_agg(b, ',' order by b) from tv.nokey"), QString("x,") + value);
    }
    // A view and a table with children have no row identity of their own: read-only, and said.
    for (const char *table : {"tv.nokey_v", "tv.parent"}) {
        // A select on tv.parent also reads the rows of tv.child, and a ctid is unique within one
        // table, so it could not name a single row there.
        SCOPED_TRACE(table);
        open("PG", table);
        ASSERT_TRUE(opened()) << form->lastError().toStdString();
        EXPECT_EQ(form->statusNote(), readOnlyNoKeyText);
        EXPECT_FALSE(form->model()->flags(form->model()->index(0, 0)) & Qt::ItemIsEditable);
        EXPECT_FALSE(form->ownAction("InsertRow")->isEnabled());
    }

    open("PG", "tv.typed");
    ASSERT_TRUE(opened()) << form->lastError().toStdString();
    typeInto(0, 1, "true");
    // 2024 is a leap year, so this date exists. The three cells belong to one row and are saved
    // together by the postRow below.
    typeInto(0, 2, "2024-02-29");
    typeInto(0, 3, "12.25");
    form->postRow();
    ASSERT_TRUE(waitFor([this] { return !form->model()->dirty(); })) << form->lastError().toStdString();
    EXPECT_EQ(text(admin, "select flag::text || ' ' || day::text || ' ' || n::text from tv.typed"),
              "true 2024-02-29 12.25");
    // A missing table: the server's message, the grid unchanged.
    bool failed = false;
    QObject::connect(form.get(), &TTblForm::failed, [&] { failed = true; });
    // Called on the viewer that shows tv.typed. The fixture's open would build a new one, and
    // there would be no earlier grid to compare with.
    form->OpenTable("tv.missing", {});
    ASSERT_TRUE(waitFor([&] { return failed; }));
    EXPECT_TRUE(form->lastError().contains("missing"));
    EXPECT_EQ(form->model()->columns(), QStringList({"id", "flag", "day", "n"}));
}
