/*
 * Runs the generators against a live PostgreSQL server and checks what they write. The fixture
 * creates a throwaway schema of awkwardly named tables, collects their qualified names and passes
 * them on through the run options. One test generates C# and Java source and compiles it where a
 * compiler is installed; the other exports a table to a workbook and reads it back with Python.
 * The tests depend on the schema that SetUp creates and TearDown drops.
 */
#include "corvil/table_info.h"
#include "corvil_fixture.h"
#include "test_env.h"

#include <QFile>
#include <QUuid>

using namespace corvil;
using namespace corvil::testing;

namespace {

class CorvilPgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a server the run fails under make test, which is expected to start one, and is
        // skipped elsewhere. Both macros return from SetUp, so nothing below them runs.
        const testenv::PgServer pg = testenv::pgServer();
        if (!pg.available()) {
            if (testenv::underMakeTest())
                FAIL() << "the PostgreSQL test server is not running";
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
        }
        cs = "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
             ";Password=" + pg.password + ";database=" + pg.database + ";";
        connection.open(cs);
        // The Id128 form is hex digits without dashes, so the name needs no quoting in SQL. Ten
        // random digits keep runs on the same server apart. The name is set before CREATE SCHEMA
        // so that TearDown has it even if a later step fails.
        schema = "corvil_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        connection.execute("CREATE SCHEMA " + schema);
        const QString s = schema + ".";
        // Each name is trouble for generated source: class and int are keywords, "2nd value"
        // starts with a digit and holds a blank, "class" and "Class" differ only in case, and
        // "x<y" has a character that is special in XML.
        connection.execute("CREATE TABLE " + s + "\"order items\" (id serial PRIMARY KEY, \"class\" text,"
                           " \"int\" int4, \"2nd value\" float8, \"Class\" int2, \"x<y\" varchar(10))");
        connection.execute("CREATE TABLE " + s + "\"all types\" (c_int2 int2, c_int4 int4, c_int8 int8,"
                           " c_num numeric(10,2), c_real real, c_double float8, c_money money, c_bool boolean,"
                           " c_date date, c_time time, c_timetz timetz, c_ts timestamp, c_tstz timestamptz,"
                           " c_varchar varchar(20), c_char char(3), c_text text, c_bytea bytea, c_uuid uuid,"
                           " c_json json, c_xml xml, c_interval interval, c_oid oid, c_name name)");
        connection.execute("CREATE TABLE " + s + "\"1st\" (only_one int)");
        connection.execute("INSERT INTO " + s + "\"order items\" (\"class\", \"int\", \"2nd value\", \"Class\", \"x<y\")"
                           " VALUES ('<script>alert(1)</script>', 7, 0.5, 1, 'a&b')");
        for (const QString &t : connection.tables())
            if (t.startsWith(s))
                tables << t;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown after a skipped SetUp as well; then there is no open
        // connection and no schema to drop.
        if (connection.connected() && !schema.isEmpty())
            connection.execute("DROP SCHEMA " + schema + " CASCADE");
    }

    RunOptions options(GeneratorType type) const
    {
        RunOptions o;
        o.type = type;
        o.tables = tables;
        o.outputDir = dir.filePath("out");
        o.connectionString = cs;
        o.dbIndex = 4;
        o.programFolder = CORVIL_PROGRAM_DATA;
        return o;
    }

    QTemporaryDir dir;
    QString cs, schema;
    db::Connection connection;
    QStringList tables;
};

} // namespace

TEST_F(CorvilPgTest, QualifiedAwkwardTablesGiveCompilingSource)
{
    // A wrong table count stops the test here, since the generators would otherwise run on an
    // incomplete list.
    ASSERT_EQ(tables.size(), 3) << tables.join(',').toStdString();
    // Table names are passed as schema.table without quotes, even when the table part contains a
    // blank.
    const TableInfo all = readTable(connection, schema + ".all types");
    EXPECT_EQ(all.columns.size(), 23);

    Collected nh, jsp;
    runGenerator(connection, options(GeneratorType::NHibernate), nh.sink());
    runGenerator(connection, options(GeneratorType::Jsp), jsp.sink());
    EXPECT_TRUE(nh.messages.filter("error").isEmpty()) << nh.messages.join('\n').toStdString();
    EXPECT_TRUE(jsp.messages.filter("error").isEmpty()) << jsp.messages.join('\n').toStdString();
    const QString out = dir.filePath("out") + "/";
    // The dot and the blank both become underscores, so a schema corvil_0123456789 gives
    // corvil_0123456789_order_items.
    const QString cls = schema + "_order_items";
    EXPECT_TRUE(QFile::exists(out + cls + ".cs"));
    EXPECT_TRUE(QFile::exists(out + "PostgreSQL.cfg.xml"));
    QFile data(out + "Connect" + cls + ".java");
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(data.readAll());
    // The SQL names the table as PostgreSQL reads it back.
    EXPECT_TRUE(text.contains("select * from " + schema + ".\\\"order items\\\";")) << text.toStdString();

    // A machine without mcs or javac still runs the checks above; only the compile step is left
    // out.
    if (haveProgram("mcs")) {
        const ToolRun r = runTool("mcs", QStringList{"-target:library", "-nowarn:169,649",
                                                     "-out:" + dir.filePath("pg.dll")} + filesIn(out, ".cs"));
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    }
    if (haveProgram("javac")) {
        const ToolRun r = runTool("javac", QStringList{"-nowarn", "-encoding", "UTF-8", "-d", dir.filePath("cls")} +
                                               filesIn(out, ".java"));
        EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    }
}

TEST_F(CorvilPgTest, WorkbookHoldsTheRows)
{
    RunOptions o = options(GeneratorType::Excel);
    o.tables = QStringList{schema + ".order items"};
    // Nothing creates this folder, so the export has to work without any program files and without
    // reporting a message.
    o.programFolder = dir.filePath("none");
    Collected c;
    runGenerator(connection, o, c.sink());
    EXPECT_TRUE(c.messages.isEmpty()) << c.messages.join('\n').toStdString();
    const QString book = dir.filePath("out/" + schema + ".order items.xlsx");
    ASSERT_TRUE(QFile::exists(book));
    if (!haveOpenpyxl())
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const ToolRun r = runTool("/usr/bin/python3",
                              {"-c", "import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                     "print([c.value for c in ws[1]]); print([c.value for c in ws[2]])\n",
                               book});
    // The header keeps the raw column names, markup characters come back unescaped, and 7 and 0.5
    // come back as numbers, not as text. The id is 1 because the serial column numbers the single
    // inserted row.
    EXPECT_EQ(r.output.trimmed(), "['id', 'class', 'int', '2nd value', 'Class', 'x<y']\n"
                                  "[1, '<script>alert(1)</script>', 7, 0.5, 1, 'a&b']")
        << r.output.toStdString();
}
