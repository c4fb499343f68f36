/*
 * Follows named parameters from the SQL text to the values a database receives. A table of
 * statements is first put through bindParams alone, once for each placeholder style, to compare
 * the rewritten text and the number of values bound. The fixture then runs one typed script
 * through ScriptRunner on real SQLite and PostgreSQL connections, with a recorder collecting what
 * the runner reports. The tests built on it add what differs between the two databases, such as
 * fetching in batches, and check that DDL text goes out unbound.
 */
#include "db/connection.h"
#include "db/param_set.h"
#include "editor/history_sink.h"
#include "editor/param_binding.h"
#include "editor/script_runner.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace editor;
using db::ParamKind;
using db::PlaceholderStyle;

namespace {

// The names are stored in lower case, so the :A and :B in the statements below match only if case
// is ignored. There is no "n" in the set, which is what leaves arr[1:n] untouched.
db::ParamSet paramsAB()
{
    db::ParamSet s;
    s.set(db::makeParam("a", ParamKind::Number, "1"));
    s.set(db::makeParam("b", ParamKind::String, "x"));
    return s;
}

// Keeps the runner's reports in the order they arrive, so entries[3] is the fourth statement of a
// script. Results are held by shared pointer, which lets a test go on fetching rows after the run
// has returned.
struct Recorder : RunObserver {
    QList<HistoryEntry> entries;
    QList<std::shared_ptr<ResultSet>> results;
    QList<ScriptError> errors;
    void queryOpened(const std::shared_ptr<ResultSet> &r) override { results << r; }
    void statementFinished(const HistoryEntry &e) override { entries << e; }
    void errorAt(const ScriptError &e) override { errors << e; }
};

// All 256 byte values, over and over: 1 MB.
QByteArray everyByte()
{
    // The buffer starts with undefined content, so the loop has to write each byte. The result
    // holds zero bytes and sequences that are not valid UTF-8, so a blob that passed through text
    // on its way would come back different.
    QByteArray b(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(i & 0xff);
    return b;
}

} // namespace

TEST(ParamBinding, StatementsBecomeTheDriversPlaceholders)
{
    // The order here is the index into bound and values of each case below: a driver added or
    // moved needs the same change in every row.
    const struct {
        Dialect dialect;
        PlaceholderStyle style;
        const char *name;
    } drivers[] = {
        {Dialect::SQLite, PlaceholderStyle::Numbered, "SQLite"},
        {Dialect::PostgreSQL, PlaceholderStyle::Dollar, "PostgreSQL"},
        {Dialect::Generic, PlaceholderStyle::Positional, "ODBC"},
        {Dialect::MySQL, PlaceholderStyle::Positional, "MySQL"},
        {Dialect::Oracle, PlaceholderStyle::Named, "Oracle"},
    };
    // Statement, then what each driver (in the order above) gets, and how many values it binds.
    const struct {
        const char *sql;
        const char *bound[5];
        // Numbered, Dollar and Named bind a name once however often it occurs, while Positional
        // binds one value per "?". For ":a, :B, :A" that makes 2, 2 and 2 against 3 and 3.
        int values[5];
    } cases[] = {
        {"select :a, :B, :A from t",
         {"select ?1, ?2, ?1 from t", "select $1, $2, $1 from t", "select ?, ?, ? from t", "select ?, ?, ? from t",
          "select :a, :b, :a from t"},
         {2, 2, 3, 3, 2}},
        {"select ':a', :a", {"select ':a', ?1", "select ':a', $1", "select ':a', ?", "select ':a', ?",
                             "select ':a', :a"}, {1, 1, 1, 1, 1}},
        {"select :a -- :b\n", {"select ?1 -- :b\n", "select $1 -- :b\n", "select ? -- :b\n", "select ? -- :b\n",
                               "select :a -- :b\n"}, {1, 1, 1, 1, 1}},
        {"select 1 /* it's :a */ , :b",
         {"select 1 /* it's :a */ , ?1", "select 1 /* it's :a */ , $1", "select 1 /* it's :a */ , ?",
          "select 1 /* it's :a */ , ?", "select 1 /* it's :a */ , :b"},
         {1, 1, 1, 1, 1}},
        {"select x::int, :a", {"select x::int, ?1", "select x::int, $1", "select x::int, ?", "select x::int, ?",
                               "select x::int, :a"}, {1, 1, 1, 1, 1}},
        {"begin v := 1; w:=:a; end", {"begin v := 1; w:=?1; end", "begin v := 1; w:=$1; end",
                                      "begin v := 1; w:=?; end", "begin v := 1; w:=?; end",
                                      "begin v := 1; w:=:a; end"}, {1, 1, 1, 1, 1}},
        // Dollar quotes are PostgreSQL's (and read wherever the dialect is not known).
        {"select $$ :a $$, :b", {"select $$ ?1 $$, ?2", "select $$ :a $$, $1", "select $$ :a $$, ?",
                                 "select $$ ? $$, ?", "select $$ :a $$, :b"}, {2, 1, 1, 2, 2}},
        {"select \"col:a\" from t", {"select \"col:a\" from t", "select \"col:a\" from t", "select \"col:a\" from t",
                                     "select \"col:a\" from t", "select \"col:a\" from t"}, {0, 0, 0, 0, 0}},
        {"select '{\"a\":1}'::jsonb ? 'a', :a",
         {"select '{\"a\":1}'::jsonb ? 'a', ?1", "select '{\"a\":1}'::jsonb ? 'a', $1",
          "select '{\"a\":1}'::jsonb ? 'a', ?", "select '{\"a\":1}'::jsonb ? 'a', ?",
          "select '{\"a\":1}'::jsonb ? 'a', :a"},
         {1, 1, 1, 1, 1}},
        {"select arr[1:n] from t", {"select arr[1:n] from t", "select arr[1:n] from t", "select arr[1:n] from t",
                                    "select arr[1:n] from t", "select arr[1:n] from t"}, {0, 0, 0, 0, 0}},
    };
    const db::ParamSet params = paramsAB();
    for (const auto &c : cases) {
        for (int d = 0; d < 5; ++d) {
            const ParamBinding b = bindParams(QString::fromUtf8(c.sql), params, drivers[d].dialect, drivers[d].style);
            EXPECT_EQ(b.sql, QString::fromUtf8(c.bound[d])) << c.sql << " / " << drivers[d].name;
            EXPECT_EQ(b.values.size(), c.values[d]) << c.sql << " / " << drivers[d].name;
        }
    }
    // A name without a value is not an error at this stage: the text stays as written, since it
    // may be an array slice, and the name is reported in unlisted for the caller to judge.
    const ParamBinding slice = bindParams("select arr[1:n], :a", params, Dialect::PostgreSQL, PlaceholderStyle::Dollar);
    EXPECT_EQ(slice.unlisted, QStringList{"n"});
    // Values in binding order, each name once where numbered.
    const ParamBinding ab = bindParams("select :b, :a, :B", params, Dialect::SQLite, PlaceholderStyle::Numbered);
    // The order is that of first use in the statement, not that of the set: b comes first with
    // "x", then a as the integer 1. The closing :B reuses ?1 and adds no value.
    EXPECT_EQ(ab.values, (QVariantList{"x", qint64(1)}));
    // Positions in the rewritten text lead back to the text as written.
    const ParamBinding pos = bindParams("select :a, :b, nosuch", params, Dialect::PostgreSQL, PlaceholderStyle::Dollar);
    EXPECT_EQ(pos.sql, "select $1, $2, nosuch");
    EXPECT_EQ(pos.originalOffset(pos.sql.indexOf("nosuch")), QString("select :a, :b, nosuch").indexOf("nosuch"));
    // An offset inside a placeholder leads to the start of its parameter. "$2" begins at 11, so
    // offset 12 is mapped to 11, where ":b" stands in the source.
    EXPECT_EQ(pos.originalOffset(pos.sql.indexOf("$2") + 1), QString("select :a, :b, nosuch").indexOf(":b"));
}

class ParamRunTest : public ::testing::Test
{
protected:
    // Runs the same script on either database; the caller passes an open connection and the column
    // types that database uses. Table pt is left in place afterwards, and the SQLite test puts its
    // trigger on it.
    void runTypedChecks(db::Connection &c, Dialect dialect, const QString &dateType, const QString &blobType)
    {
        ScriptRunner r(c);
        r.dialect = dialect;
        QTemporaryDir dir;
        const QString blobFile = dir.filePath("all.bin");
        const QByteArray bytes = everyByte();
        {
            // The inner block closes the file, and so flushes it, before the script reads it.
            // Otherwise part of the megabyte could still be sitting in the buffer.
            QFile f(blobFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        r.params.set(db::makeParam("n", ParamKind::Number, "41"));
        r.params.set(db::makeParam("f", ParamKind::Float, "1.25"));
        // Pasted into the SQL as text, this value would end the literal at its quote. Coming back
        // unchanged shows that it travelled as a value.
        r.params.set(db::makeParam("s", ParamKind::String, "O'Brien; drop table x"));
        r.params.set(db::makeParam("day", ParamKind::Date, "2024-02-29"));
        // A blob parameter holds the path of a file, and the content of the file is what gets
        // bound.
        r.params.set(db::makeParam("blob", ParamKind::Blob, blobFile));
        Recorder rec;
        // Seven statements: the update is entries[3], and the last three are selects that give
        // results 0 to 2. With n = 41, ":n + 1" is 42 and ":n - 39" is 2, the row the update
        // filled; f = 1.25 doubles to 2.5. ":DAY" has to find the parameter named "day".
        r.RunMulti("drop table if exists pt;\n"
                   "create table pt (id int, day " + dateType + ", data " + blobType + ");\n"
                   "insert into pt values (1, '2024-02-28', null), (2, '2024-02-29', null);\n"
                   "update pt set data = :blob where day = :DAY;\n"
                   "select :n + 1, :f * 2, :s;\n"
                   "select id from pt where day = :day;\n"
                   "select data from pt where id = :n - 39;\n",
                   rec);
        for (const HistoryEntry &e : rec.entries)
            EXPECT_EQ(e.result, "Success.") << e.sql.toStdString();
        // The checks below index into results and entries, so the test stops here if the counts
        // are wrong.
        ASSERT_EQ(rec.results.size(), 3);
        EXPECT_EQ(rec.entries[3].rows, 1); // the update hit the one row of that date
        const QVariantList row = rec.results[0]->rows.value(0);
        EXPECT_EQ(row.value(0), QVariant(qint64(42)));
        EXPECT_EQ(row.value(1).toDouble(), 2.5);
        EXPECT_EQ(row.value(1).metaType().id(), QMetaType::Double);
        EXPECT_EQ(row.value(2).toString(), "O'Brien; drop table x");
        EXPECT_EQ(rec.results[1]->rows, (QList<QVariantList>{{2}}));
        EXPECT_EQ(rec.results[2]->rows.value(0).value(0).toByteArray(), bytes);
    }
};

TEST_F(ParamRunTest, SqliteBindsTypedValues)
{
    // Declared before the connection, so it is destroyed after it: the database file is closed by
    // the time its folder is removed.
    QTemporaryDir dir;
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("p.sqlite")) + ";");
    runTypedChecks(c, Dialect::SQLite, "date", "blob");

    // SQLite would take an unlisted :name for its own and bind NULL: refused instead.
    ScriptRunner r(c);
    r.dialect = Dialect::SQLite;
    Recorder rec;
    r.RunSQL("select :nope + 1", rec);
    ASSERT_EQ(rec.entries.size(), 1);
    EXPECT_TRUE(rec.entries[0].result.startsWith("Parameter :nope has no value\n"))
        << rec.entries[0].result.toStdString();
    // A DDL statement is never bound: its ":new" reaches SQLite, which says what it thinks of it.
    r.params.set(db::makeParam("new", ParamKind::Number, "1"));
    rec.entries.clear();
    r.RunSQL("create trigger trg after insert on pt begin select :new.x; end;", rec);
    ASSERT_EQ(rec.entries.size(), 1);
    // The statement has to fail, and the next check tells whose failure it is: the words "has no
    // value" would mean that the runner had looked for parameters in it.
    EXPECT_EQ(rec.entries[0].kind, "ERROR");
    EXPECT_FALSE(rec.entries[0].result.contains("has no value")) << rec.entries[0].result.toStdString();
    db::Query q(c);
    // The parameter "new" has a value by now, so the unchanged text shows that the "DDL" kind
    // prevents the binding, not a missing value. The statement is only prepared and compared, not
    // run.
    r.prepareQuery(q, "create trigger t before insert on x for each row begin :new.x := :new; end", "DDL");
    EXPECT_EQ(q.sql(), "create trigger t before insert on x for each row begin :new.x := :new; end");
}

TEST_F(ParamRunTest, PostgresBindsTypedValuesAndFetchesLazily)
{
    const auto pg = testenv::pgServer();
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    db::Connection c;
    c.open("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
           ";Password=" + pg.password + ";database=" + pg.database + ";");
    runTypedChecks(c, Dialect::PostgreSQL, "date", "bytea");

    ScriptRunner r(c);
    r.dialect = Dialect::PostgreSQL;
    // Small against the 5000 rows asked for, so the first batch ends long before the result does.
    r.firstBatch = 100;
    r.params.set(db::makeParam("n", ParamKind::Number, "5000"));
    r.params.set(db::makeParam("p", ParamKind::String, "x"));
    Recorder rec;
    // Rows come in batches; jsonb's "?" beside a parameter is left to the server.
    r.RunSQL("select g, '{\"a\":1}'::jsonb ? 'a' as has_a from generate_series(1, :n) g", rec);
    ASSERT_EQ(rec.results.size(), 1);
    EXPECT_EQ(rec.results[0]->rows.size(), 100);
    EXPECT_FALSE(rec.results[0]->atEnd);
    EXPECT_EQ(rec.results[0]->rows[0].value(1), QVariant(true));
    // fetch returns true once the end is reached. Until then each call asks for up to 1000 more
    // rows, and fetched counts them together with the first 100.
    while (!rec.results[0]->fetch(1000)) {
    }
    EXPECT_EQ(rec.results[0]->fetched, 5000);
    // An error points into the statement as written.
    const QString sql = "select :p, :n, nosuch";
    r.RunSQL(sql, rec);
    ASSERT_EQ(rec.errors.size(), 1);
    // Columns count from 1: "nosuch" stands at offset 15, so the error must name column 16 of the
    // text with :p and :n in it.
    EXPECT_EQ(rec.errors[0].column, sql.indexOf("nosuch") + 1);
    // A DDL statement keeps its text: a dollar-quoted body and all.
    rec.entries.clear();
    r.RunSQL("create or replace function pt_f(n int) returns int language sql as $$ select n + 1 $$", rec);
    EXPECT_EQ(rec.entries.value(0).result, "Success.");
}
