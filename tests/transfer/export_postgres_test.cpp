/*
 * Exports from a live PostgreSQL server and checks the written files with other programs and
 * readers, such as psql, openpyxl and Qt's XML reader. SetUp builds the schema xt anew for each
 * test, with the texts of awkwardRows() in xt.t and several data types in xt.k, and TearDown drops
 * it. The tests export through the fixture's own connection, apart from the last, which starts the
 * command-line program with the same connection string. As the schema name is fixed, two runs at
 * once on one database would disturb each other.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"

#include <QJsonArray>
#include <QProcess>
#include <QXmlStreamReader>

using namespace transfertest;
using transfer::Format;

namespace {

class ExportPostgres : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cs = pgString();
        // An empty string means that no server is there: under make test that is a failure,
        // elsewhere the tests are skipped. Both macros return from SetUp, so conn stays closed.
        if (cs.isEmpty()) {
            if (testenv::underMakeTest())
                FAIL() << "make test started no PostgreSQL server";
            GTEST_SKIP() << "No PostgreSQL test server: eval \"$(scripts/pg-test-server start)\" first";
        }
        conn.open(cs);
        conn.execute("SET client_min_messages = warning");
        conn.execute("DROP SCHEMA IF EXISTS xt CASCADE");
        conn.execute("CREATE SCHEMA xt");
        conn.execute("CREATE TABLE xt.t(id integer, v text)");
        db::Query q(conn);
        for (const Awkward &a : awkwardRows()) {
            q.setSql("INSERT INTO xt.t VALUES (:id, :v)");
            q.bindValue(":id", a.id);
            // A missing text goes in as a null of string type, so the table holds NULL and '' as
            // different values.
            q.bindValue(":v", a.text ? QVariant(*a.text) : QVariant(QMetaType(QMetaType::QString)));
            q.execute();
        }
        conn.execute("CREATE TABLE xt.k(id int, b bytea, flag boolean, d date, ts timestamp, f float8, "
                     "n numeric(30,2), big bigint, q text)");
        // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, and the
        // numeric value has 21 digits, also too many for a double. Row 2 brings NULLs, a NaN and a
        // timestamp at midnight.
        conn.execute("INSERT INTO xt.k VALUES (1, '\\x00ff27', true, '2024-02-03', '2024-02-03 10:11:12.5', 1.5,"
                     " 1234567890123456789.25, 9007199254740993, 'it''s'),"
                     " (2, NULL, false, NULL, '2024-02-03 00:00:00', 'NaN', NULL, -1, NULL)");
    }
    void TearDown() override
    {
        if (conn.connected())
            conn.execute("DROP SCHEMA IF EXISTS xt CASCADE");
    }
    QString out(const QString &name) const { return dir.filePath(name); }

    QString cs;
    QTemporaryDir dir;
    db::Connection conn;
};

} // namespace

TEST_F(ExportPostgres, CsvReadBackByPythonEqualsTheSource)
{
    transfer::FormatOptions o;
    o.endSymbol = false;
    exportTo(conn, Format::Csv, out("t.csv"), "select id, v from xt.t order by id", o);
    const QJsonArray rows = csvRows(out("t.csv"));
    // Record 0 is the header, so source row i is record i + 1; a wrong count must stop the test
    // before the indexing below.
    ASSERT_EQ(rows.size(), awkwardRows().size() + 1);
    for (int i = 0; i < awkwardRows().size(); ++i) {
        const Awkward &a = awkwardRows()[i];
        // CSV has one form for NULL and for '', so a missing text is expected back as an empty
        // string.
        EXPECT_EQ(rows[i + 1].toArray(), QJsonArray({QString::number(a.id), a.text.value_or(QString())})) << a.id;
    }
    exportTo(conn, Format::Csv, out("k.csv"), "select * from xt.k order by id", o);
    // The bytes fix the exact form: binary as 0x and hex digits, .5 seconds as .500, a midnight
    // timestamp as the date alone, NULL as an empty field.
    EXPECT_EQ(readAll(out("k.csv")), "id,b,flag,d,ts,f,n,big,q\r\n"
                                     "1,0x00ff27,True,2024-02-03,2024-02-03 10:11:12.500,1.5,1234567890123456789.25,"
                                     "9007199254740993,it's\r\n"
                                     "2,,False,,2024-02-03,NaN,,-1,\r\n");
}

TEST_F(ExportPostgres, SqlScriptRerunGivesTheSameRows)
{
    exportTo(conn, Format::Sql, out("t.sql"), "select * from xt.t order by id");
    exportTo(conn, Format::Sql, out("k.sql"), "select * from xt.k order by id");
    conn.execute("CREATE TABLE xt.t0 AS SELECT * FROM xt.t");
    conn.execute("CREATE TABLE xt.k0 AS SELECT * FROM xt.k");
    conn.execute("TRUNCATE xt.t, xt.k");
    run("psql", {"-X", "-q", "-v", "ON_ERROR_STOP=1", "-f", out("t.sql"), "-f", out("k.sql"),
                 QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 password=%5")
                     .arg(testenv::pgServer().host, testenv::pgServer().port, testenv::pgServer().database,
                          testenv::pgServer().user, testenv::pgServer().password)});
    db::Query q(conn);
    // EXCEPT ALL counts duplicates and treats NULLs as equal. For xt.t both directions are needed,
    // since one alone finds either the missing rows or the extra ones.
    for (const char *sql : {"select count(*) from (select * from xt.t except all select * from xt.t0) x",
                            "select count(*) from (select * from xt.t0 except all select * from xt.t) x",
                            "select count(*) from (select * from xt.k except all select * from xt.k0) x",
                            "select count(*) from xt.t where v = ''", "select count(*) from xt.t where v is null"}) {
        q.setSql(sql);
        q.open();
        // The word where in the text picks the expected count: one empty text and one NULL, but no
        // differing rows.
        EXPECT_EQ(q.field(0).asString(), QString(strstr(sql, "where") ? "1" : "0")) << sql;
    }
    // xt.k was compared one way only, which an empty table would pass too.
    q.setSql("select count(*) from xt.k");
    q.open();
    EXPECT_EQ(q.field(0).asString(), "2");
}

TEST_F(ExportPostgres, XlsxTypesAndXmlValuesThatAreNoNumbers)
{
    exportTo(conn, Format::Excel, out("k.xlsx"), "select * from xt.k order by id");
    const QJsonArray rows = python("import json,sys,openpyxl\n"
                                   "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                   "print(json.dumps([[[str(c.value), c.data_type] for c in r] for r in ws.iter_rows()]))\n",
                                   {out("k.xlsx")})
                                .toArray();
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray r1 = rows[1].toArray(), r2 = rows[2].toArray();
    EXPECT_EQ(r1[1].toArray(), QJsonArray({"0x00ff27", "s"}));
    EXPECT_EQ(r1[2].toArray(), QJsonArray({"True", "b"}));
    EXPECT_EQ(r1[4].toArray(), QJsonArray({"2024-02-03 10:11:12.500000", "d"}));
    // This number and the next need more digits than a double cell keeps, so they are written as
    // text, while -1 below stays a number.
    EXPECT_EQ(r1[6].toArray(), QJsonArray({"1234567890123456789.25", "s"}));
    EXPECT_EQ(r1[7].toArray(), QJsonArray({"9007199254740993", "s"}));
    EXPECT_EQ(r2[5].toArray(), QJsonArray({"NaN", "s"}));
    EXPECT_EQ(r2[7].toArray(), QJsonArray({"-1", "n"}));

    exportTo(conn, Format::Xml, out("k.xml"), "select id, f, b from xt.k order by id");
    QFile f(out("k.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader x(&f);
    QStringList fs;
    // Root is entered, not skipped, so the next calls step through its children. The loop ends at
    // Root's end tag or at an error, hence hasError() after it.
    while (x.readNextStartElement())
        if (x.name() != u"Root") {
            fs << x.attributes().value("f").toString();
            x.skipCurrentElement();
        }
    EXPECT_FALSE(x.hasError());
    EXPECT_EQ(fs, QStringList({"1.5", "NaN"}));
}

TEST_F(ExportPostgres, AnErrorMidwayNamesTheRowAndLeavesNoFile)
{
    // g = 1 gives 1/2 = 0, g = 2 gives 1/1 = 1, and g = 3 divides by zero, so two rows come
    // through before the third fails.
    transfer::ExportRequest r{Format::Csv, out("e.csv"), "select 1 / (3 - g) from generate_series(1, 5) g", {}};
    transfer::ExportProgress p;
    try {
        transfer::runExport(conn, r, p);
        ADD_FAILURE() << "no error";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Export to " + out("e.csv") + " stopped at row 3: ")) << qPrintable(e.message());
        EXPECT_TRUE(e.message().contains("division by zero"));
    }
    EXPECT_FALSE(QFile::exists(out("e.csv")));
    // The connection goes on serving after the abandoned statement.
    db::Query q(conn);
    q.setSql("select 42");
    q.open();
    EXPECT_EQ(q.field(0).asString(), "42");
}

TEST_F(ExportPostgres, CommandLineExportWritesTheFileOrSaysWhyNot)
{
    const QString cli = DABRION_CLI;
    QProcess p;
    p.start(cli, {"--connection-string", cs, "--export", "csv", "--output", out("cli.csv"), "--table", "xt.t"});
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonArray rows = csvRows(out("cli.csv"));
    EXPECT_EQ(rows.size(), awkwardRows().size() + 1);
    // Calls that must fail: a statement that is no select, a second statement inside the table
    // name, a folder that is not there, an unknown table and an unknown format.
    const QList<QStringList> bad = {
        {"--export", "csv", "--output", out("x.csv"), "--query", "delete from xt.t"},
        {"--export", "csv", "--output", out("x.csv"), "--table", "t; drop table xt.t"},
        {"--export", "csv", "--output", out("nope/x.csv"), "--table", "xt.t"},
        {"--export", "csv", "--output", out("x.csv"), "--query", "select * from nowhere"},
        {"--export", "pdf", "--output", out("x.csv"), "--table", "xt.t"},
    };
    for (const QStringList &args : bad) {
        p.start(cli, QStringList{"--connection-string", cs} + args);
        p.waitForFinished(60000);
        EXPECT_NE(p.exitCode(), 0) << args.join(' ').toStdString();
        EXPECT_FALSE(p.readAllStandardError().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(out("x.csv")));
    db::Query q(conn);
    q.setSql("select count(*) from xt.t");
    q.open();
    // The full count shows that neither the delete nor the drop reached the table.
    EXPECT_EQ(q.field(0).asString(), QString::number(awkwardRows().size()));
}
