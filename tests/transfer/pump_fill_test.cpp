/*
 * Checks copying rows between databases and filling tables with generated rows, first through
 * direct calls and then through the two forms. The direct tests build tables in a temporary SQLite
 * file or a throwaway PostgreSQL schema, run a pump or a fill plan, and compare what a query reads
 * back as text. The form tests type and click in real widgets, wait for the work to end, and look
 * at the messages and scripts caught by hooks that the fixture installs. Tests that need
 * PostgreSQL are skipped without a server, except under make test, where its absence is a failure.
 */
#include "transfer_support.h"

#include "connections/profile_store.h"
#include "db/query.h"
#include "settings_fixture.h"
#include "test_env.h"
#include "transfer/fill_data.h"
#include "transfer/pump.h"
#include "transfer/ui/gen_data_form.h"
#include "transfer/ui/pump_form.h"
#include "editor/ui/sql_text_edit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

using namespace transfer;

namespace {

// Turns a result set into one string per row, with fields joined by a bar, so that a whole table
// compares with a string list in one step. Rows come in query order, so a query returning several
// rows needs an order by for a stable comparison.
QStringList rowTexts(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    QStringList out;
    while (!q.eof()) {
        QStringList row;
        // A null is written as a word so that it stays distinct from an empty string: in the text
        // column, row 2 below starts "2|<null>" and row 3 starts "3||".
        for (int i = 0; i < q.fieldCount(); ++i)
            row << (q.field(i).isNull() ? QStringLiteral("<null>") : q.field(i).asString());
        out << row.join(u'|');
        q.next();
    }
    return out;
}

QString liteString(const QString &file) { return "Provider=SQLite;Data Source=" + file; }

// Awkward values of every kind, as each database writes them back.
const char *const kindsSqlite = "create table k(id integer, t text, flag boolean, d date, ts timestamp, "
                                "n numeric(20,5), b blob)";
// The same seven columns in PostgreSQL terms: bytea takes the place of blob, and timestamp(3) has
// room for the three decimals of 08:30:01.250.
const char *const kindsPostgres = "create table pf.k(id integer, t text, flag boolean, d date, ts timestamp(3), "
                                  "n numeric(20,5), b bytea)";

// Gives each test an empty SQLite file and, where a server is available, an empty schema named pf.
// The server connection stays closed when pg is empty, so a test must check pg before it uses
// server.
class PumpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = testenv::sqliteFile(dir.filePath("pump.db"));
        lite.open(liteString(file));
        pg = transfertest::pgString();
        if (!pg.isEmpty()) {
            server.open(pg);
            server.execute("SET client_min_messages = warning");
            // A run that broke off may have left the schema behind, and CREATE SCHEMA would then
            // fail. The message level is raised first, which also silences the notice PostgreSQL
            // gives when there is nothing to drop.
            server.execute("DROP SCHEMA IF EXISTS pf CASCADE");
            server.execute("CREATE SCHEMA pf");
        } else if (testenv::underMakeTest()) {
            FAIL() << "make test started no PostgreSQL server";
        }
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the connection may
        // never have been opened.
        if (server.connected())
            server.execute("DROP SCHEMA IF EXISTS pf CASCADE");
    }
    // Runs one pump and returns its outcome, letting errors pass through to the caller. The
    // default batch of 10000 is larger than the row count of the tests that rely on it, so their
    // rows fit in a single batch.
    LoadOutcome pump(db::Connection &from, db::Connection &to, const QString &sql, const QString &table,
                     const QStringList &columns, qint64 commit = 10000)
    {
        PumpRequest r;
        r.sql = sql;
        r.table = table;
        r.columns = columns;
        r.commitRows = commit;
        LoadProgress p;
        return runPump(from, to, r, p);
    }

    // Members are destroyed in reverse order, so the connections go before the temporary directory
    // that holds the SQLite file is removed. Keep dir above them.
    QTemporaryDir dir;
    QString file, pg;
    db::Connection lite, server;
};

const QStringList kindColumns = {"id", "t", "flag", "d", "ts", "n", "b"};

TEST_F(PumpTest, EveryKindOfValueCrossesBetweenSqliteAndPostgresBothWays)
{
    if (pg.isEmpty())
        GTEST_SKIP() << "No PostgreSQL test server";
    lite.execute(kindsSqlite);
    // Row 1 carries a quote, a CR LF pair, milliseconds and a zero byte in the blob. Row 2 is null
    // apart from id and flag, while row 3 has an empty string and an empty blob, so mixing up null
    // and empty would show. Row 3 also has a leap day and a time of exactly midnight.
    lite.execute("insert into k values (1, 'O''Brien' || char(13, 10) || 'next', 1, '2026-12-15', "
                 "'2026-12-15 08:30:01.250', 1234567.12345, x'00ff27'),"
                 "(2, NULL, 0, NULL, NULL, NULL, NULL), (3, '', NULL, '2024-02-29', '2024-02-29 00:00:00', -0.5, x'')");
    server.execute(kindsPostgres);
    EXPECT_EQ(pump(lite, server, "select * from k", "pf.k", kindColumns).rows, 3);
    const QStringList fromServer = rowTexts(server, "select id, t, flag, d, ts, n, encode(b, 'hex') from pf.k order by id");
    // The timestamp at midnight reads back as a bare date, and -0.5 gains zeros up to the five
    // decimals of numeric(20,5). The blob is compared as hex text.
    EXPECT_EQ(fromServer, QStringList({"1|O'Brien\r\nnext|True|2026-12-15|2026-12-15 08:30:01.250|"
                                       "1234567.12345|00ff27",
                                       "2|<null>|False|<null>|<null>|<null>|<null>",
                                       "3||<null>|2024-02-29|2024-02-29|-0.50000|"}))
        << fromServer.join('\n').toStdString();

    // and back into a fresh SQLite table whose columns stand in another order
    lite.execute("create table back(b blob, n numeric(20,5), ts timestamp, d date, flag boolean, t text, id integer)");
    // The source gives id first and the target table starts with b, so values land correctly only
    // if columns are matched by name and not by position.
    EXPECT_EQ(pump(server, lite, "select * from pf.k", "back", kindColumns).rows, 3);
    // The numeric column is left out here and looked at separately below, where row 3 is compared
    // as a number, so that -0.5 and -0.50000 count as equal.
    EXPECT_EQ(rowTexts(lite, "select id, t, flag, d, ts, hex(b) from back order by id"),
              rowTexts(lite, "select id, t, flag, d, ts, hex(b) from k order by id"));
    const QStringList numbers = rowTexts(lite, "select n from back order by id");
    EXPECT_EQ(numbers[1], "<null>");
    EXPECT_DOUBLE_EQ(numbers[2].toDouble(), -0.5);
}

TEST_F(PumpTest, ATableToAnotherInTheSameSqliteFileSharesItsConnection)
{
    lite.execute("create table a(x integer, y text)");
    lite.execute("create table b(y text, x integer)");
    lite.execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 2500) "
                 "insert into a select i, 'row ' || i from n");
    // batches of 1,000 commit while the reading statement still stands on the same connection
    EXPECT_EQ(pump(lite, lite, "select x, y from a", "b", {"x", "y"}, 1000).rows, 2500);
    // The sum of 1 to 2500 is 2500 * 2501 / 2 = 3126250, so a lost or doubled row would change it.
    // The maximum is "row 999" because y is text, and "9" sorts after the "2" of "row 2500".
    EXPECT_EQ(rowTexts(lite, "select count(*), sum(x), max(y) from b"), QStringList({"2500|3126250|row 999"}));
}

TEST_F(PumpTest, WrongRequestsAreRefusedBeforeAnyRowMoves)
{
    lite.execute("create table a(x integer, y text)");
    lite.execute("insert into a values (1, 'one')");
    struct Case {
        QString sql, table;
        QStringList columns;
        QString message;
    };
    // The column case gives the source aliases u and v, which the query does return, yet it must
    // fail: names are looked up in the target table, and the message lists both missing ones.
    const QList<Case> cases = {
        {"update a set x = 2", "a", {"x"}, "The source query returns no rows"},
        {"select x, y from a", "missing", {"x"}, "no such table: missing"},
        {"select x, y from a", "a", {"x", "y"}, ""}, // same table: checked by checkNotSameTable below
        {"select x as u, y as v from a", "a", {"u", "v"}, "Columns not found in table a: u, v"},
        {"select x from a", "a", {}, "Check at least one column"},
    };
    for (const Case &c : cases) {
        if (c.message.isEmpty())
            continue;
        SCOPED_TRACE(c.sql.toStdString());
        try {
            pump(lite, lite, c.sql, c.table, c.columns);
            // ADD_FAILURE lets the loop go on to the remaining cases, where FAIL would leave the
            // whole test.
            ADD_FAILURE() << "ran";
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
        }
    }
    PumpRequest same;
    same.table = "A";
    // The target is "A" while the queries name a in lower case, with a schema and quotes, or as
    // the second table of a join. All three must be recognised as the target. With false as the
    // second argument the same requests pass.
    for (const char *sql : {"select * from a", "SELECT x FROM main.\"a\" where 1", "select * from t join a on 1"}) {
        same.sql = sql;
        EXPECT_THROW(checkNotSameTable(same, true), db::Error) << sql;
        EXPECT_NO_THROW(checkNotSameTable(same, false));
    }
    // The name ab merely begins with the target's name, so the comparison has to be on the whole
    // table name.
    same.sql = "select * from ab";
    EXPECT_NO_THROW(checkNotSameTable(same, true));
    // The table still has the one row it started with, so none of the refused pumps added to it.
    EXPECT_EQ(rowTexts(lite, "select count(*) from a"), QStringList({"1"}));
}

TEST_F(PumpTest, AKeyFailureKeepsTheCommittedBatchesAndSaysSo)
{
    if (pg.isEmpty())
        GTEST_SKIP() << "No PostgreSQL test server";
    // Row 250 repeats the value 7 of row 7 and so breaks the primary key. With batches of 100,
    // rows 1 to 200 are already committed, and rows 201 to 249 are rolled back along with the
    // failing one. The source is read by rowid to keep these positions fixed.
    lite.execute("create table a(x integer)");
    lite.execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                 "insert into a select case when i = 250 then 7 else i end from n");
    server.execute("create table pf.t(x integer primary key)");
    try {
        pump(lite, server, "select x from a order by rowid", "pf.t", {"x"}, 100);
        FAIL();
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().startsWith("Row 250: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith("200 rows committed (up to row 200); the rest was rolled back."));
    }
    EXPECT_EQ(rowTexts(server, "select count(*) from pf.t"), QStringList({"200"}));
}

// Uses its own connection and its own schema ff, apart from the pump fixture. It fills the same
// table twice: first with 200 rows by running a generated script, then with 3000 rows through the
// loader.
TEST(FillData, ValuesFitTheirColumnsOnPostgres)
{
    const QString pg = transfertest::pgString();
    if (pg.isEmpty()) {
        if (testenv::underMakeTest())
            FAIL() << "make test started no PostgreSQL server";
        GTEST_SKIP() << "No PostgreSQL test server";
    }
    db::Connection c;
    c.open(pg);
    c.execute("SET client_min_messages = warning");
    // The drop at the end is not reached when an ASSERT returns early or an exception leaves the
    // test, so leftovers are cleared here.
    c.execute("DROP SCHEMA IF EXISTS ff CASCADE");
    c.execute("CREATE SCHEMA ff");
    c.execute("CREATE TABLE ff.parent(id int primary key)");
    c.execute("INSERT INTO ff.parent VALUES (10), (20)");
    c.execute("CREATE TABLE ff.t(id serial primary key, flag boolean not null, b bytea, n numeric(3,1), "
              "s varchar(3), d date, u uuid unique, ts timestamp, tm time, f float8, big bigint, "
              "p int not null references ff.parent, g int generated always as (1) stored)");
    QList<FillColumn> cols = readFillColumns(c, "ff.t");
    // The indexes below follow the order in CREATE TABLE: 0 is id, 3 is n, 4 is s, 6 is u, 11 is p
    // and 12 is g.
    ASSERT_EQ(cols.size(), 13);
    EXPECT_TRUE(cols[0].unique);
    EXPECT_EQ(cols[3].precision, 3);
    EXPECT_EQ(cols[3].scale, 1);
    EXPECT_EQ(cols[4].size, 3);
    EXPECT_TRUE(cols[6].unique);
    EXPECT_EQ(cols[11].refTable, "ff.parent");
    // PostgreSQL computes g itself and refuses an inserted value for it, so the column is taken
    // out before the plan is built.
    EXPECT_FALSE(cols[12].fillable());
    cols.removeLast();

    FillPlan plan;
    plan.table = "ff.t";
    plan.columns = cols;
    plan.rows = 200;
    // Needs the table, columns and row count to be set already, and comes before the script is
    // made.
    prepareFill(c, plan);
    const QString script = fillScript(plan, db::Dialect::PostgreSQL, 7);
    // Every statement ends with a line break, the last one too, so 200 rows give 200 breaks.
    // Splitting on them leaves an empty tail, which SkipEmptyParts drops.
    EXPECT_EQ(script.count("\r\n"), 200);
    c.execute("BEGIN");
    for (const QString &statement : script.split("\r\n", Qt::SkipEmptyParts))
        c.execute(statement);
    c.execute("COMMIT");
    // Two parent rows exist, 10 and 20, and both must turn up among the 200 values of p. The other
    // checks hold values to their types: numeric(3,1) ends at 99.9 and varchar(3) at three
    // characters. bool_and passes over nulls, so only values that are present are tested.
    EXPECT_EQ(rowTexts(c, "select count(*), count(distinct u), min(p), max(p), max(length(s)) <= 3, "
                          "bool_and(n between -99.9 and 99.9), bool_and(d = current_date), bool_and(length(b) = 16) "
                          "from ff.t"),
              QStringList({"200|200|10|20|True|True|True|True"}));
    // directly, after what is there: the serial key goes on without a clash
    plan.rows = 3000;
    // The table now holds the 200 scripted rows, so the plan is prepared anew. Afterwards 200 +
    // 3000 = 3200 ids and uuids must all differ.
    prepareFill(c, plan);
    FillSource source(plan, 11);
    LoadSettings s;
    s.table = plan.table;
    // Ties each target column to the source field at the same position in the plan.
    for (int i = 0; i < plan.columns.size(); ++i)
        s.columns.append({plan.columns[i].name, i, {}});
    // The 3000 rows go in as three batches of 1000.
    s.commitRows = 1000;
    LoadProgress p;
    EXPECT_EQ(runLoad(c, source, s, p).rows, 3000);
    EXPECT_EQ(rowTexts(c, "select count(*), count(distinct id), count(distinct u) from ff.t"),
              QStringList({"3200|3200|3200"}));
    c.execute("DROP SCHEMA ff CASCADE");
}

// Covers the SQLite side: a foreign key to an empty parent table, scripted rows that meet the key
// and unique rules, and the word list used for text.
TEST(FillData, SqliteKeysWordsAndEmptyParents)
{
    QTemporaryDir dir;
    db::Connection c;
    c.open(liteString(testenv::sqliteFile(dir.filePath("f.db"))));
    c.execute("create table parent(id integer primary key)");
    c.execute("create table t(id integer primary key, name varchar(20) not null unique, "
              "pid integer not null references parent(id), at date)");
    QList<FillColumn> cols = readFillColumns(c, "t");
    ASSERT_EQ(cols.size(), 4);
    EXPECT_TRUE(cols[0].unique);
    EXPECT_TRUE(cols[1].unique && cols[1].notNull);
    EXPECT_EQ(cols[2].refTable, "\"parent\"");
    FillPlan plan;
    plan.table = "t";
    plan.columns = cols;
    plan.rows = 5;
    // The parent table is still empty, so there is no value that pid could take. Preparing must
    // fail here, before a script exists, and the same plan goes through once parents 4 and 5 are
    // inserted.
    try {
        prepareFill(c, plan);
        FAIL();
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "Table \"parent\" has no rows for the foreign key of pid");
    }
    c.execute("insert into parent values (4), (5)");
    prepareFill(c, plan);
    const QString script = fillScript(plan, db::Dialect::SQLite, 3);
    const QStringList lines = script.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    // The table is empty, so the generated key starts at 1. Column names are quoted in the script
    // while the table name stands as given in the plan.
    EXPECT_TRUE(lines[0].startsWith("insert into t (\"id\",\"name\",\"pid\",\"at\") values (1,'")) << lines[0].toStdString();
    for (const QString &l : lines)
        c.execute(l);
    // SQLite returns comparisons as 1, where the PostgreSQL test above sees True. The date is
    // compared with today in local time, since date('now') alone would be UTC.
    EXPECT_EQ(rowTexts(c, "select count(distinct name), min(pid) >= 4, max(at) = date('now', 'localtime') from t"),
              QStringList({"5|1|1"}));

    // one text column, three rows: three statements, each with one of the nine words
    FillPlan words;
    words.table = "t";
    // Borrows the date column and retypes it as text, which is why the statements below still name
    // "at". The plan goes straight to fillScript without prepareFill.
    words.columns = {cols[3]};
    words.columns[0].type = db::FieldType::Char;
    words.columns[0].size = 0;
    words.rows = 3;
    const QStringList three = fillScript(words, db::Dialect::SQLite).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(three.size(), 3);
    // Anchored at both ends, so a statement must hold exactly one word and nothing after the
    // semicolon.
    const QRegularExpression word("^insert into t \\(\"at\"\\) values \\('(test|random|poison|life|future|belive|"
                                  "feels|fish|nuclear)'\\);$");
    for (const QString &l : three)
        EXPECT_TRUE(word.match(l).hasMatch()) << l.toStdString();
    // A plan without columns has nothing to insert and must be refused.
    words.columns.clear();
    EXPECT_THROW(fillScript(words, db::Dialect::SQLite), db::Error);
}

// Sets up a SQLite file with a filled table src and an empty dst, saved as the profile "Lite" that
// the forms offer. Messages and scripts from the forms land in lists, so a test can read them and
// no dialog has to be answered.
class PumpWindow : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("w.db"));
        {
            // The inner block ends this connection before a form opens the same file.
            db::Connection c;
            c.open(liteString(file));
            c.execute("create table src(a integer, b text)");
            c.execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                      "insert into src select i, 'v' || i from n");
            c.execute("create table dst(b text, a integer)");
        }
        connections::SaveCustomProfile("Lite", liteString(file), {});
        // The hooks are shared by all instances of a form and capture this fixture, so TearDown
        // must replace them before the fixture is destroyed; a later call would otherwise reach a
        // dead object.
        TPumpForm::showMessage() = [this](QWidget *, const QString &m) { messages << m; };
        TGenDataForm::showMessage() = [this](QWidget *, const QString &m) { messages << m; };
        TGenDataForm::scriptOut() = [this](const QString &s, const QString &, bool) { scripts << s; };
    }
    void TearDown() override
    {
        TPumpForm::showMessage() = [](QWidget *, const QString &) {};
        TGenDataForm::showMessage() = [](QWidget *, const QString &) {};
        TGenDataForm::scriptOut() = nullptr;
        SettingsTest::TearDown();
    }
    // Clicks the first button, at any depth below w, whose text matches exactly. A missing button
    // is recorded as a failure but does not stop the calling test.
    template<typename W>
    void click(W *w, const QString &text)
    {
        for (auto *b : w->template findChildren<QAbstractButton *>())
            if (b->text() == text) {
                QTest::mouseClick(b, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
    }
    // Selects the old text first so that typing replaces it. The ASSERT leaves only this helper,
    // and the calling test carries on.
    void type(QWidget *w, const char *name, const QString &text)
    {
        auto *e = w->findChild<QLineEdit *>(name);
        ASSERT_TRUE(e);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, text);
    }

    QTemporaryDir dir;
    QString file;
    QStringList messages, scripts;
};

// Walks through the pump form as a user would: connect, choose columns, name the target and start.
// The table dst has its columns in the reverse order of src, so the move also depends on matching
// by name.
TEST_F(PumpWindow, ConnectCheckAndMoveIntoAnotherTableOfTheSameFile)
{
    TPumpForm w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_EQ(w.findChild<QComboBox *>("firstBase")->currentText(), "Lite");
    w.findChild<editor::SqlTextEdit *>("PumpSQL")->setFocus();
    auto *sql = w.findChild<QWidget *>("PumpSQL");
    QTest::keyClick(sql, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sql, "select a, b from src");
    click(&w, "Connect");
    // The column list fills some time after the click, so it is polled, and collected messages are
    // printed if it never arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.columnTitles() == QStringList({"a", "b"}); }, 10000))
        << messages.join('\n').toStdString();
    w.setChecked({"a", "b"});
    type(&w, "TabName", "dst");
    click(&w, "Start move");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.running(); }, 20000));
    // This form reports success in its log, so after a good move the message list stays empty.
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_TRUE(w.logText().startsWith("INSERT INTO dst (\"a\",\"b\") values (…)")) << w.logText().toStdString();
    EXPECT_TRUE(w.logText().contains("5000 rows moved")) << w.logText().toStdString();
    db::Connection c;
    c.open(liteString(file));
    // The sum of 1 to 5000 is 5000 * 5001 / 2 = 12502500. As text, "v999" sorts after "v5000".
    EXPECT_EQ(rowTexts(c, "select count(*), sum(a), max(b) from dst"), QStringList({"5000|12502500|v999"}));

    // into itself: refused before anything runs
    type(&w, "TabName", "src");
    click(&w, "Start move");
    // Read without waiting: the refusal must come during the click itself, with no move started.
    EXPECT_EQ(messages, QStringList({"Source and target are the same table"}));
    EXPECT_FALSE(w.running());
}

TEST_F(PumpWindow, FillTableWritesAScriptOrInsertsDirectly)
{
    TGenDataForm w;
    w.setup("dst", "Lite");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The fields of dst load in the background after setup, and nothing can be checked before they
    // are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.fields() == QStringList({"b", "a"}); }, 10000));
    click(&w, "Generate");
    EXPECT_EQ(messages, QStringList({"Check at least one column"}));
    w.check({"b", "a"});
    auto *count = w.findChild<QSpinBox *>("RowsCount");
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "3");
    click(&w, "Generate");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scripts.isEmpty(); }, 10000)) << messages.join('\n').toStdString();
    EXPECT_EQ(scripts[0].count("insert into dst (\"b\",\"a\") values ("), 3);

    count->selectAll();
    QTest::keyClicks(count, "20000");
    click(&w, "Generate");
    // The earlier "Check at least one column" is message one, so the report of this run is the
    // second. Waiting for both conditions makes sure the work has ended and been reported.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.running() && messages.size() == 2; }, 20000));
    EXPECT_EQ(messages.last(), "20000 rows inserted into dst");
    // The row count decides the path: 3 rows produced a script, 20000 went directly into the
    // table, so no second script appears.
    EXPECT_EQ(scripts.size(), 1);

    w.setup("no_such_table", "Lite");
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 3; }, 10000));
    EXPECT_TRUE(messages.last().startsWith("Error! System can't get fields. ")) << messages.last().toStdString();
}

TEST_F(PumpWindow, FillTableEnterOpensInTheTableBoxAndGeneratesElsewhere)
{
    TGenDataForm w;
    w.setup("dst", "Lite");
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.fields() == QStringList({"b", "a"}); }, 10000));
    // Enter in the table box opens that table, and only that: nothing is generated.
    type(&w, "TabName", "src");
    QTest::keyClick(w.findChild<QLineEdit *>("TabName"), Qt::Key_Return);
    // The two tables list their fields in opposite order, so a, b shows that src has replaced dst.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.fields() == QStringList({"a", "b"}); }, 10000));
    EXPECT_TRUE(scripts.isEmpty());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Enter in the row count generates.
    w.check({"a"});
    auto *count = w.findChild<QSpinBox *>("RowsCount");
    count->setFocus();
    count->selectAll();
    QTest::keyClicks(count, "2");
    QTest::keyClick(count, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scripts.isEmpty(); }, 10000))
        << messages.join('\n').toStdString();
    // Only a was checked, so b must be absent from the column list, and two rows give two
    // statements.
    EXPECT_EQ(scripts[0].count("insert into src (\"a\") values ("), 2);
}

} // namespace
