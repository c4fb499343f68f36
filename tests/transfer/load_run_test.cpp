/*
 * Checks how rows of text become typed values and reach a table, on SQLite, through ODBC and on
 * PostgreSQL. An in-memory row source feeds runLoad(), so each test decides which row is bad and
 * what number it bears. After a load the tests read the table back and compare it with the rows
 * the outcome or the LoadError claims, since a failed load has to tell exactly what stayed. Batch
 * size, clearing the table first and the answer to a bad row decide how much that is. PostgreSQL
 * tests work in a schema of their own, which is dropped before and after each test.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"
#include "transfer/load_run.h"

#include <QTemporaryDir>

using namespace transfer;
using F = db::FieldType;

namespace {

// Rows given as text; std::nullopt is NULL. Row numbers count from `firstRow`.
class ListSource : public RowSource
{
public:
    // Each row must have at least as many values as there are names, since next() reads one for
    // each cell. The columns are declared as text, so any typing comes from the target table.
    ListSource(QStringList names, QList<QList<std::optional<QByteArray>>> rows, qint64 firstRow = 1)
        : m_rows(std::move(rows)), m_first(firstRow)
    {
        for (const QString &n : names)
            m_columns.append({n, {F::Char}});
        m_cells.resize(size_t(names.size()));
    }
    bool next() override
    {
        // The source runs forward once and cannot be rewound, so a test that loads the same rows
        // again builds a new one.
        if (m_at >= m_rows.size())
            return false;
        const auto &r = m_rows[m_at++];
        for (int i = 0; i < int(m_cells.size()); ++i) {
            Cell &c = m_cells[size_t(i)];
            c.null = !r[i].has_value();
            c.binary = false;
            // The cell points into m_rows and copies nothing, so the list must stay unchanged
            // while a row is in use. NULL is marked by the flag; its data is an empty text and not
            // a null pointer.
            c.data = c.null ? "" : r[i]->constData();
            c.size = c.null ? 0 : r[i]->size();
        }
        // m_at has already moved on, hence the minus 1: with firstRow 1 the first row is 1 + 1 - 1
        // = 1.
        m_row = m_first + m_at - 1;
        return true;
    }

private:
    QList<QList<std::optional<QByteArray>>> m_rows;
    qsizetype m_at = 0;
    qint64 m_first;
};

// n rows "i, i*10" with a bad number in column b at row `badRow` (0: none).
ListSource numbered(int n, int badRow = 0)
{
    QList<QList<std::optional<QByteArray>>> rows;
    for (int i = 1; i <= n; ++i)
        rows.append({QByteArray::number(i), i == badRow ? QByteArray("12a") : QByteArray::number(i * 10)});
    return ListSource({"a", "b"}, rows);
}

// The name goes into the SQL as it is, so a name with a schema such as lr.t works too.
qint64 count(db::Connection &c, const QString &table)
{
    db::Query q(c);
    q.setSql("select count(*) from " + table);
    q.open();
    return q.field(0).asVariant().toLongLong();
}

} // namespace

TEST(ConvertValue, ReadsTextByTheColumnType)
{
    struct Case {
        F type;
        QByteArray in;
        ValueRules rules;
        TypedValue::Kind kind;
        QByteArray text;
        qint64 integer;
    };
    ValueRules comma;
    comma.decimalComma = true;
    ValueRules dayFirst;
    dayFirst.dayFirstDates = true;
    ValueRules nulls;
    nulls.emptyIsNull = true;
    // An empty field is NULL for a number even without the rule, but stays '' for text. Blanks
    // around a number are dropped, 12.0 is a whole number, and a decimal comma is turned into a
    // point. Dates come out year first with seconds filled in, so 2026-12-15T08:30 gives
    // 2026-12-15 08:30:00. A blob reads 0x as hex and takes other text byte by byte; its expected
    // value needs an explicit length because it begins with a zero byte.
    const QList<Case> cases = {
        {F::Char, "007", {}, TypedValue::Text, "007", 0},
        {F::Char, "it's; fine", {}, TypedValue::Text, "it's; fine", 0},
        {F::Char, "", {}, TypedValue::Text, "", 0},
        {F::Char, "", nulls, TypedValue::Null, "", 0},
        {F::Integer, "", {}, TypedValue::Null, "", 0},
        {F::LargeInt, " -42 ", {}, TypedValue::Integer, "", -42},
        {F::Integer, "12.0", {}, TypedValue::Integer, "", 12},
        {F::BCD, "1,5", comma, TypedValue::Decimal, "1.5", 0},
        {F::Float, "2.5e3", {}, TypedValue::Real, "2.5e3", 0},
        {F::Boolean, "True", {}, TypedValue::Boolean, "", 1},
        {F::Boolean, "f", {}, TypedValue::Boolean, "", 0},
        {F::Date, "2026-12-15", {}, TypedValue::Date, "2026-12-15", 0},
        {F::Date, "15/12/2026", dayFirst, TypedValue::Date, "2026-12-15", 0},
        {F::DateTime, "2026-12-15T08:30", {}, TypedValue::Date, "2026-12-15 08:30:00", 0},
        {F::TimeStamp, "2026-12-15 08:30:01.250", {}, TypedValue::Date, "2026-12-15 08:30:01.250", 0},
        {F::Blob, "0x00ff27", {}, TypedValue::Bytes, QByteArray("\0\xff'", 3), 0},
        {F::Blob, "plain", {}, TypedValue::Bytes, "plain", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const TypedValue v = convertValue(c.type, c.in, c.rules);
        EXPECT_EQ(v.kind, c.kind);
        // Numbers and booleans are returned in integer, with true as 1, and the other kinds in
        // text. Only the field that belongs to the kind is compared.
        if (c.kind == TypedValue::Integer || c.kind == TypedValue::Boolean)
            EXPECT_EQ(v.integer, c.integer);
        else
            EXPECT_EQ(v.text, c.text);
    }
    struct Bad {
        F type;
        QByteArray in;
    };
    // The default rules apply here, so 1,5 and 15/12/2026, which pass above with their rules, are
    // refused. Nothing is rounded or moved to fit: 1.5 is no integer, 30 February no date and
    // 25:00 no time.
    for (const Bad &b : QList<Bad>{{F::Integer, "12a"},
                                   {F::Integer, "1,5"},
                                   {F::Integer, "1.5"},
                                   {F::Float, "1,5"},
                                   {F::Boolean, "maybe"},
                                   {F::Date, "15/12/2026"},
                                   {F::Date, "2026-02-30"},
                                   {F::DateTime, "2026-12-15 25:00"}}) {
        SCOPED_TRACE(b.in.toStdString());
        EXPECT_THROW(convertValue(b.type, b.in, {}), ValueError);
    }
}

class LoadSqlite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = testenv::sqliteFile(dir.filePath("load.db"));
        conn.open("Provider=SQLite;Data Source=" + file);
        // The primary key lets a test provoke a refusal by the database itself, next to values
        // that fail in conversion.
        conn.execute("create table t(a integer primary key, b integer)");
    }
    QTemporaryDir dir;
    QString file;
    db::Connection conn;
};

TEST_F(LoadSqlite, ABadValueStopsTheLoadWithWhatStaysCommitted)
{
    // With batches of 10, rows 1 to 10 and 11 to 20 are committed. Row 23 fails in the third
    // batch, so the good rows 21 and 22 are lost with it and 20 remain.
    ListSource src = numbered(25, 23);
    LoadSettings s;
    s.table = "t";
    s.commitRows = 10;
    LoadProgress p;
    try {
        runLoad(conn, src, s, p);
        FAIL() << "the bad value loaded";
    } catch (const LoadError &e) {
        EXPECT_EQ(e.message(), "Row 23, column \"b\", value \"12a\": Not a number\n"
                               "20 rows committed (up to row 20); the rest was rolled back.");
        EXPECT_EQ(e.committed(), 20);
    }
    EXPECT_EQ(count(conn, "t"), 20);
}

TEST_F(LoadSqlite, AKeyViolationNamesItsRowAndTheClearedTableKeepsItsRows)
{
    conn.execute("insert into t values (100, 1), (101, 2)");
    // The third row repeats key 1. It converts without trouble, so the refusal can come only from
    // the database.
    QList<QList<std::optional<QByteArray>>> rows = {{"1", "1"}, {"2", std::nullopt}, {"1", "3"}};
    ListSource src({"a", "b"}, rows);
    LoadSettings s;
    s.table = "T"; // matched as the user typed it
    s.clearFirst = true;
    s.commitRows = 1; // ignored: the delete and the load are one transaction
    LoadProgress p;
    try {
        runLoad(conn, src, s, p);
        FAIL();
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().startsWith("Row 3: UNIQUE constraint failed: t.a")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("No rows were committed")) << e.message().toStdString();
    }
    // The two old rows are back, as the delete was rolled back together with the load.
    EXPECT_EQ(count(conn, "t"), 2);
}

TEST_F(LoadSqlite, MappedColumnsAndConstantsLoadTypedValues)
{
    conn.execute("create table m(code text, n integer, when_ date, note text, flag boolean)");
    QList<QList<std::optional<QByteArray>>> rows = {{"007", "15/12/2026", ""}, {"O'Brien", "2026-01-02", "x"}};
    ListSource src({"c0", "c1", "c2"}, rows);
    LoadSettings s;
    s.table = "m";
    // The number is the place of the field in the source; -1 means that no field is read and the
    // text beside it goes into each row. CODE finds the column code, so case does not matter. The
    // constants pass through the same typing as fields, which makes "5" an integer and "true" a
    // boolean.
    s.columns = {{"CODE", 0, {}}, {"when_", 1, {}}, {"note", 2, {}}, {"n", -1, "5"}, {"flag", -1, "true"}};
    s.rules.dayFirstDates = true;
    LoadProgress p;
    const LoadOutcome out = runLoad(conn, src, s, p);
    EXPECT_EQ(out.rows, 2);
    // The columns stand in the order of the mapping, not of the table, and are spelled as the
    // table spells them.
    EXPECT_EQ(out.statementForm, "INSERT INTO m (\"code\",\"when_\",\"note\",\"n\",\"flag\") values (…)");
    db::Query q(conn);
    q.setSql("select code, typeof(code), n, typeof(n), when_, note is null, flag from m order by rowid");
    q.open();
    QStringList got;
    for (int i = 0; i < q.fieldCount(); ++i)
        got << q.field(i).asString();
    // typeof proves that 007 was stored as text and 5 as an integer. The 0 says that note is not
    // NULL: its empty field was kept as an empty text.
    EXPECT_EQ(got.join('|'), "007|text|5|integer|2026-12-15|0|True");
    q.next();
    EXPECT_EQ(q.values()[0].toString(), "O'Brien");
}

TEST_F(LoadSqlite, UnknownColumnsAndCancelAreTold)
{
    ListSource src = numbered(3);
    LoadSettings s;
    s.table = "t";
    s.columns = {{"a", 0, {}}, {"nope", 1, {}}};
    LoadProgress p;
    try {
        runLoad(conn, src, s, p);
        FAIL();
    } catch (const LoadError &) {
        // This handler stands first so that a LoadError is not taken for the plain db::Error
        // expected below.
        FAIL() << "a missing column must be refused before rows move";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "Column \"nope\" not found in table t");
    }
    s.columns.clear();
    // The name is looked up as a whole and not run as SQL. The last count in this test would fail
    // if the table had been dropped.
    s.table = "t; drop table t";
    EXPECT_THROW(runLoad(conn, src, s, p), db::Error);
    s.table = "t";
    // The flag is set before the start, so the load must notice it without any row reaching the
    // table.
    p.cancelled = true;
    try {
        runLoad(conn, src, s, p);
        FAIL();
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.cancelled());
        EXPECT_TRUE(e.message().startsWith("The load was cancelled.")) << e.message().toStdString();
    }
    EXPECT_EQ(count(conn, "t"), 0);
}

TEST(LoadOdbc, MultiRowInsertsThroughAnOdbcSource)
{
    QTemporaryDir dir;
    const QString file = testenv::sqliteFile(dir.filePath("odbc.db"));
    {
        // The inner block closes the direct connection before the ODBC driver opens the same file.
        db::Connection lite;
        lite.open("Provider=SQLite;Data Source=" + file);
        lite.execute("create table t(a integer, b varchar(20))");
    }
    db::Connection c;
    c.open("Provider=MSDASQL;Data Source=\"DRIVER=SQLite3;Database=" + file + "\"");
    // Makes sure that the load really takes the ODBC path, which is what this test is for.
    ASSERT_EQ(c.driverName(), "QODBC");
    QList<QList<std::optional<QByteArray>>> rows;
    for (int i = 1; i <= 1201; ++i)
        rows.append({QByteArray::number(i), i == 7 ? std::nullopt : std::optional(QByteArray("it's ") + QByteArray::number(i))});
    ListSource src({"a", "b"}, rows);
    LoadSettings s;
    s.table = "t";
    LoadProgress p;
    EXPECT_EQ(runLoad(c, src, s, p).rows, 1201);
    db::Query q(c);
    q.setSql("select count(*), sum(a), sum(b is null), max(case when a = 3 then b end) from t");
    q.open();
    EXPECT_EQ(q.field(0).asString(), "1201");
    // The sum of 1 to 1201 is 1201 * 1202 / 2 = 721801, so a lost or doubled row would show. The
    // other two fields check the single NULL of row 7 and a text with an apostrophe.
    EXPECT_EQ(q.field(1).asString(), "721801");
    EXPECT_EQ(q.field(2).asString(), "1");
    EXPECT_EQ(q.field(3).asString(), "it's 3");
}

class LoadPostgres : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cs = transfertest::pgString();
        if (cs.isEmpty()) {
            // Under make test a server is expected, so its absence is a failure there and a skip
            // elsewhere.
            if (testenv::underMakeTest())
                FAIL() << "make test started no PostgreSQL server";
            GTEST_SKIP() << "No PostgreSQL test server";
        }
        conn.open(cs);
        conn.execute("SET client_min_messages = warning");
        conn.execute("DROP SCHEMA IF EXISTS lr CASCADE");
        conn.execute("CREATE SCHEMA lr");
        conn.execute("CREATE TABLE lr.t(a integer primary key, b integer)");
    }
    void TearDown() override
    {
        // TearDown() also runs after a skip in SetUp(), when the connection was never opened.
        if (conn.connected())
            conn.execute("DROP SCHEMA IF EXISTS lr CASCADE");
    }
    QString cs;
    db::Connection conn;
};

TEST_F(LoadPostgres, CopyFailuresNameTheRowAndKeepTheCommittedBatches)
{
    // a duplicate key at row 25 with batches of 10: the server names the batch line
    QList<QList<std::optional<QByteArray>>> rows;
    for (int i = 1; i <= 30; ++i)
        rows.append({QByteArray::number(i == 25 ? 3 : i), QByteArray::number(i)});
    ListSource src({"a", "b"}, rows);
    LoadSettings s;
    s.table = "lr.t";
    s.commitRows = 10;
    LoadProgress p;
    try {
        runLoad(conn, src, s, p);
        FAIL();
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().startsWith("Row 25: ")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("duplicate key")) << e.message().toStdString();
        EXPECT_TRUE(e.message().endsWith("20 rows committed (up to row 20); the rest was rolled back."));
    }
    EXPECT_EQ(count(conn, "lr.t"), 20);
    // a value the client refuses is named exactly
    ListSource bad = numbered(12, 12);
    conn.execute("TRUNCATE lr.t");
    try {
        runLoad(conn, bad, s, p);
        FAIL();
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().startsWith("Row 12, column \"b\", value \"12a\": Not a number"));
    }
    EXPECT_EQ(count(conn, "lr.t"), 10);
}

TEST_F(LoadPostgres, EveryKindOfValueArrivesAsSent)
{
    conn.execute("CREATE TABLE lr.k(id int, t text, flag boolean, d date, ts timestamp(3), n numeric(20,5), "
                 "b bytea, big bigint)");
    // The values are picked to break a careless transfer: line ends, a tab and a backslash in the
    // text, bytes 00, 5c and 0a in the bytea, 20 digits in the numeric, and 9007199254740993,
    // which is 2^53 + 1 and does not fit a double.
    QList<QList<std::optional<QByteArray>>> rows = {
        {"1", "O'Brien\r\nline\ttab\\back", "True", "2026-12-15", "2026-12-15 08:30:01.250",
         "123456789012345.12345", "0x00ff5c0a", "9007199254740993"},
        {"2", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"3", "", "0", "2026-01-02", "2026-01-02", "-0.5", "", "-1"},
    };
    ListSource src({"id", "t", "flag", "d", "ts", "n", "b", "big"}, rows);
    LoadSettings s;
    s.table = "lr.k";
    LoadProgress p;
    EXPECT_EQ(runLoad(conn, src, s, p).rows, 3);
    db::Query q(conn);
    // The casts let the server write out each value, so the comparison does not depend on how the
    // client converts types. It prints the fraction .250 as .25.
    q.setSql("SELECT t, flag::text, d::text, ts::text, n::text, encode(b, 'hex'), big::text, t IS NULL, "
             "b IS NULL FROM lr.k ORDER BY id");
    q.open();
    QStringList got;
    for (int i = 0; i < 7; ++i)
        got << q.field(i).asString();
    EXPECT_EQ(got, QStringList({"O'Brien\r\nline\ttab\\back", "true", "2026-12-15", "2026-12-15 08:30:01.25",
                                "123456789012345.12345", "00ff5c0a", "9007199254740993"}));
    q.next();
    EXPECT_EQ(q.field(7).asVariant().toBool(), true);
    EXPECT_EQ(q.field(8).asVariant().toBool(), true);
    q.next();
    EXPECT_EQ(q.field(0).asString(), ""); // an empty text stays an empty text
    EXPECT_FALSE(q.field(7).asVariant().toBool());
}

TEST_F(LoadSqlite, TheUsersChoiceForABadRowSkipsItStopsOrRollsBack)
{
    conn.execute("insert into t values (1000, 0)");
    // rows 3 and 7 have bad numbers, row 5 repeats the key 1000 that is there already
    QList<QList<std::optional<QByteArray>>> rows;
    // Rows 3 and 7 fail in conversion and row 5 in the database, so both kinds of error must lead
    // to the same question.
    for (int i = 1; i <= 9; ++i)
        rows.append({QByteArray::number(i == 5 ? 1000 : i), i == 3 || i == 7 ? QByteArray("x") : QByteArray::number(i)});
    struct Case {
        RowErrorChoice choice;
        qint64 rowsAfter; // in the table, the old row included
        QString message;  // start of the failure's text; empty: the load ends well
    };
    // Nine rows less three bad ones leave 6 when skipping. Stopping keeps rows 1 and 2, and
    // rolling back keeps none. The 1 in each sum is the old row with key 1000.
    const QList<Case> cases = {
        {RowErrorChoice::Skip, 1 + 6, {}},
        {RowErrorChoice::Stop, 1 + 2, "Row 3, column \"b\", value \"x\": Not a number\n2 rows committed (up to row 2); the load stopped there."},
        {RowErrorChoice::RollBack, 1, "Row 3, column \"b\", value \"x\": Not a number\nNo rows were committed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.choice));
        // The old row has to stay, for row 5 collides with it in each case.
        conn.execute("delete from t where a <> 1000");
        ListSource src({"a", "b"}, rows);
        LoadSettings s;
        s.table = "t";
        QStringList asked;
        s.onRowError = [&](const QString &line) {
            asked << line;
            return c.choice;
        };
        LoadProgress p;
        try {
            const LoadOutcome out = runLoad(conn, src, s, p);
            EXPECT_TRUE(c.message.isEmpty());
            EXPECT_EQ(out.rows, 6);
            EXPECT_EQ(out.skipped, 3);
            EXPECT_EQ(asked.size(), 3);
            // The second question is about row 5, which was refused by the database. Row 7 was
            // asked about after it, so the load was able to go on past a failed insert.
            EXPECT_TRUE(asked[1].startsWith("Row 5: UNIQUE constraint failed")) << asked[1].toStdString();
        } catch (const LoadError &e) {
            EXPECT_TRUE(e.message().startsWith(c.message)) << e.message().toStdString();
        }
        EXPECT_EQ(count(conn, "t"), c.rowsAfter);
    }
}
