/*
 * Exports an SQLite table of awkward values to CSV, text, HTML, XML, SQL scripts and Excel
 * workbooks, and compares what comes back with the rows the table was built from. The reading is
 * done by Python, the sqlite3 shell or Qt's XML reader, so a mistake in the writer is not hidden
 * by a matching one in a reader of its own. The tests go through exportTo() in the main, and call
 * runExport() or writeXlsx() directly where they need to cancel or to set the sheet size. Further
 * tests cover BLOB files, refused requests, targets that must survive a failure, and the saving
 * and loading of list views. Python with openpyxl and the sqlite3 program must be installed.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "transfer/list_view_doc.h"
#include "transfer/xlsx_export.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QXmlStreamReader>

using namespace transfertest;
using transfer::Format;

namespace {

// Gives a test its own folder, database and open connection, so tables added by one test are not
// seen by another. The member order matters: conn is declared last and so destroyed first, before
// dir removes the folder with the database in it.
class ExportSqlite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = awkwardSqlite(dir);
        conn.open("Provider=SQLite;Data Source=" + file);
    }
    QString out(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QString file;
    db::Connection conn;
};

// NULL becomes empty text here, for readers that cannot tell the two apart. Tests that care about
// the difference look at the bytes or use quote() in SQL.
QString expectedText(const Awkward &a) { return a.text.value_or(QString()); }

} // namespace

TEST_F(ExportSqlite, CsvAndTextReadBackByPythonEqualTheSource)
{
    for (const auto &[format, sep, name] : {std::tuple{Format::Csv, QString(","), "a.csv"},
                                            std::tuple{Format::Csv, QString(";"), "b.csv"},
                                            std::tuple{Format::Csv, QString("||"), "c.csv"},
                                            std::tuple{Format::Text, QString("\t"), "d.txt"}}) {
        transfer::FormatOptions o;
        o.separator = sep;
        // By default a line ends with ';', as the options test shows, and a CSV reader would take
        // that as part of the last value.
        o.endSymbol = false;
        // The byte order mark is asked for in the text case alone. The checks after the loop find
        // it in d.txt, while a.csv begins directly with the column names.
        o.bom = format == Format::Text;
        exportTo(conn, format, out(name), "select id, v from t order by id", o);
        if (sep.size() > 1)
            continue; // python's reader takes one character; the bytes are checked below
        const QJsonArray rows = csvRows(out(name), sep);
        ASSERT_EQ(rows.size(), awkwardRows().size() + 1) << name;
        EXPECT_EQ(rows[0].toArray(), QJsonArray({"id", "v"}));
        for (int i = 0; i < awkwardRows().size(); ++i) {
            const Awkward &a = awkwardRows()[i];
            // Row 0 is the header, so source row i is found at i + 1. The ids are compared as
            // strings because CSV carries no types.
            EXPECT_EQ(rows[i + 1].toArray(), QJsonArray({QString::number(a.id), expectedText(a)})) << name << " " << a.id;
        }
    }
    // Empty text and NULL stay apart; a separator of two characters quotes values holding it.
    const QByteArray bytes = readAll(out("a.csv"));
    // Row 7 holds empty text and is written as two quotes, while row 8 holds NULL and has nothing
    // after the comma. Including the start of row 9 proves that nothing follows it on the line.
    EXPECT_TRUE(bytes.contains("\r\n7,\"\"\r\n8,\r\n9,"));
    EXPECT_TRUE(bytes.startsWith("id,v\r\n1,\"a,b\"\r\n2,\"say \"\"hi\"\"\"\r\n"));
    // A single '|' is not the separator "||", and ';' is not special here either, so the value
    // stays without quotes.
    EXPECT_TRUE(readAll(out("c.csv")).contains("12||semi;colon|pipe\r\n"));
    // The hex escape for BF ends at the 'i' because that is no hex digit. A column name starting
    // with a to f would be swallowed by the escape and need a split literal.
    EXPECT_TRUE(readAll(out("d.txt")).startsWith("\xEF\xBB\xBFid\tv\r\n"));
}

TEST_F(ExportSqlite, CsvImportedBySqlite3ShellEqualsTheSource)
{
    // The names are hidden because .import into an existing table loads the first line as data
    // too.
    exportTo(conn, Format::Csv, out("t.csv"), "select id, v from t order by id",
             [] { transfer::FormatOptions o; o.endSymbol = false; o.hideNames = true; return o; }());
    const QString copy = dir.filePath("copy.db");
    run("sqlite3", {copy, "create table t2(id integer, v text);", ".mode csv", ".import " + out("t.csv") + " t2"});
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + copy);
    db::Query q(c);
    q.setSql("select id, v from t2 order by id");
    q.open();
    // Walks the source rows and the query in step. The assertion stops the test before a missing
    // row is read, and the eof check after the loop catches surplus rows.
    for (const Awkward &a : awkwardRows()) {
        ASSERT_FALSE(q.eof());
        EXPECT_EQ(q.field(0).asString(), QString::number(a.id));
        EXPECT_EQ(q.field(1).asString(), expectedText(a)) << a.id; // the shell reads NULL as ''
        q.next();
    }
    EXPECT_TRUE(q.eof());
}

TEST_F(ExportSqlite, CsvOptionsHideNamesAndEndSymbol)
{
    transfer::FormatOptions o;
    o.hideNames = true;
    exportTo(conn, Format::Csv, out("e.csv"), "select 10 as empno, 'SMITH' as ename, 800 as sal", o);
    // The end symbol comes once per line, after the last value and before the line break, so 800
    // is followed by ';'.
    EXPECT_EQ(readAll(out("e.csv")), "10,SMITH,800;\r\n");
    o.hideNames = false;
    exportTo(conn, Format::Csv, out("e.csv"), "select 1 as a where 0", o);
    // A query without rows still writes its header line.
    EXPECT_EQ(readAll(out("e.csv")), "a;\r\n");
    o.separator.clear();
    EXPECT_THROW(exportTo(conn, Format::Csv, out("e.csv"), "select 1", o), db::Error);
}

TEST_F(ExportSqlite, HtmlValuesReachAParserAsText)
{
    exportTo(conn, Format::Html, out("p.htm"), "select id, v from t order by id");
    // The script gathers the text of the header and data cells in page order. HTMLParser turns
    // entities back into characters before handing the text over, and may deliver one cell in
    // several pieces, hence the appending.
    const QJsonArray cells = python("import json,sys\n"
                                    "from html.parser import HTMLParser\n"
                                    "class P(HTMLParser):\n"
                                    "    def __init__(s):\n"
                                    "        super().__init__(); s.cells=[]; s.cur=None\n"
                                    "    def handle_starttag(s,t,a):\n"
                                    "        if t in ('td','th'): s.cur=''\n"
                                    "    def handle_endtag(s,t):\n"
                                    "        if t in ('td','th'): s.cells.append(s.cur); s.cur=None\n"
                                    "    def handle_data(s,d):\n"
                                    "        if s.cur is not None: s.cur+=d\n"
                                    "p=P(); p.feed(open(sys.argv[1],encoding='utf-8').read()); print(json.dumps(p.cells))\n",
                                    {out("p.htm")})
                                 .toArray();
    // Two columns over the header and the data rows: with 13 source rows that makes 28 cells.
    ASSERT_EQ(cells.size(), 2 * (awkwardRows().size() + 1));
    for (int i = 0; i < awkwardRows().size(); ++i) {
        const Awkward &a = awkwardRows()[i];
        QString v = expectedText(a);
        // A blank value is written as one space, so that is what the comparison must expect in
        // place of empty text or NULL.
        if (v.trimmed().isEmpty())
            v = " ";
        // Cells 0 and 1 are the headers, so row i has its id at 2i + 2 and its value at 2i + 3.
        // mid(1) drops the space written after the opening tag. Line breaks are made equal on both
        // sides because Python's text mode reads CR LF as LF.
        EXPECT_EQ(cells[2 * i + 3].toString().mid(1).replace("\r\n", "\n"), v.replace("\r\n", "\n")) << a.id;
    }
    const QByteArray page = readAll(out("p.htm"));
    EXPECT_TRUE(page.startsWith("<!DOCTYPE HTML PUBLIC \" -//W3C//DTD HTML 4.0 Transitional//EN\"> \r\n<HTML> \r\n"));
    // Widths follow the lengths of the names: "id" has two of the three characters and gets 66%,
    // "v" has one and gets 33%, both rounded down.
    EXPECT_TRUE(page.contains("<TH WIDTH=\"66%\" > id</TH> \r\n<TH WIDTH=\"33%\" > v</TH> \r\n"));
    // The source value already contains an entity, and its ampersand must be escaped again;
    // otherwise a browser would show & where the data says &amp;.
    EXPECT_TRUE(page.contains("&lt;b&gt;&amp;amp;&lt;/b&gt;"));
    EXPECT_TRUE(page.endsWith("</TABLE> \r\n</BODY> </HTML> \r\n"));
    // Columns without names share out no widths (a division by zero before).
    exportTo(conn, Format::Html, out("q.htm"), "select 1 as \"\", 2 as \"\"");
    EXPECT_TRUE(readAll(out("q.htm")).contains("<TH>  </TH> \r\n<TH>  </TH> \r\n"));
}

TEST_F(ExportSqlite, XmlParsesWithOddNamesAndKeepsValues)
{
    // Column names become attribute names, which must be unique and well formed. The second id
    // turns into id_2, the three signs in count(*) turn into three underscores, and 1st gets an
    // underscore in front because an XML name cannot start with a digit.
    exportTo(conn, Format::Xml, out("r.xml"), "select id, v as id, count(*) as \"count(*)\", v as \"1st\" from t group by id");
    QFile f(out("r.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader x(&f);
    int row = 0;
    while (x.readNextStartElement()) {
        if (x.name() == u"Root")
            continue;
        // The index is raised after use, so the first element reads source row 0 and is then
        // compared with the name ROW1.
        const Awkward &a = awkwardRows()[row++];
        EXPECT_EQ(x.name().toString(), "ROW" + QString::number(row));
        const auto attrs = x.attributes();
        EXPECT_EQ(attrs.value("id").toString(), QString::number(a.id));
        EXPECT_EQ(attrs.value("id_2").toString(), expectedText(a)) << a.id;
        EXPECT_EQ(attrs.value("count___").toString(), "1");
        EXPECT_EQ(attrs.value("_1st").toString(), expectedText(a));
        // Moves to the end of the row element so that the next call finds its sibling. Without it
        // the reader would meet the end tag, return false and end the loop after one row.
        x.skipCurrentElement();
    }
    // A parse error ends the loop just as the end of the document does, so both the error state
    // and the row count are checked.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    EXPECT_EQ(row, awkwardRows().size());
}

TEST_F(ExportSqlite, SqlScriptRunsCleanIntoAnEmptyTable)
{
    conn.execute("create table b(id integer, data blob, flag boolean, d date, x double)");
    // The values cover a blob with a zero byte, a true and a false flag, a date, a fraction and
    // NULLs.
    conn.execute("insert into b values (1, x'00ff27', 1, '2024-02-03', 1.5), (2, null, 0, null, null)");
    // The script quotes its query in a leading comment. SQL comments do not nest in SQLite, so an
    // inner end mark would close that comment early and leave the rest to run as a statement; the
    // writer breaks such marks apart with a space.
    const QString query = "select id, v /* not */ from t /* a */ order by id";
    exportTo(conn, Format::Sql, out("s.sql"), query);
    exportTo(conn, Format::Sql, out("b.sql"), "select * from b");
    const QByteArray script = readAll(out("s.sql"));
    EXPECT_TRUE(script.startsWith("/*select id, v /* not * / from t /* a * / order by id*/\r\n"
                                  "INSERT INTO t (\"id\", \"v\") VALUES (1,'a,b');\r\n"));
    EXPECT_TRUE(script.contains("VALUES (5,'O''Brien');") && script.contains("VALUES (8,NULL);"));
    const QString copy = testenv::sqliteFile(dir.filePath("copy.db"));
    run("sqlite3", {copy, "create table t(id integer, v text); create table b(id integer, data blob, flag boolean,"
                          " d date, x double);"});
    // python's sqlite3 module runs the script bytes as they are (the shell drops a CR before LF).
    python("import sqlite3,sys\n"
           "c=sqlite3.connect(sys.argv[1])\n"
           "for f in sys.argv[2:]: c.executescript(open(f, encoding='utf-8', newline='').read())\n"
           "c.commit(); print(1)\n",
           {copy, out("s.sql"), out("b.sql")});
    // quote() keeps NULL, empty text and blobs apart in the printed output, where plain values
    // could look the same. The same statements then run on the copy and on the source.
    const QByteArray dump = "select id, quote(v) from t order by id; select id, quote(data), flag, d, x from b;";
    EXPECT_EQ(run("sqlite3", {copy}, dump), run("sqlite3", {file}, dump));
}

TEST(ExportTable, TargetOfAQuery)
{
    // The name is taken from the outer FROM, not from letters inside "fromage" or from a subquery
    // in the column list. Quotes and the schema stay, while an alias and a closing semicolon go.
    // Two tables, a join, a subquery as source or no FROM give an empty result, since there is no
    // single table to insert into.
    const std::pair<const char *, const char *> cases[] = {
        {"select fromage from cheese", "cheese"},
        {"SELECT * FROM scott.emp e WHERE 1=1;", "scott.emp"},
        {"select * from \"My Table\"", "\"My Table\""},
        {"select (select 1 from dual) from t2 order by 1", "t2"},
        {"select * from a, b", ""},
        {"select * from a join b on a.x = b.x", ""},
        {"select * from (select 1) x", ""},
        {"select 1", ""},
        {"select * from emp;", "emp"},
    };
    for (const auto &[q, table] : cases)
        EXPECT_EQ(transfer::insertTableOf(q), table) << q;
}

TEST_F(ExportSqlite, BlobFilesOnePerRow)
{
    conn.execute("create table b(data blob, n integer)");
    conn.execute("insert into b values (x'010203', 1), (x'', 2), (x'ff', 3)");
    transfer::ExportOutcome o = exportTo(conn, Format::Blob, out("export.dat"), "select data from b order by n");
    EXPECT_EQ(o.blobCode, 0);
    // The size is the sum over the rows: 3 + 0 + 1 bytes.
    EXPECT_EQ(o.blobSize, 4);
    // Files are numbered from 0, with the number placed before the extension. The length is given
    // to QByteArray so that the comparison does not depend on a terminating zero.
    EXPECT_EQ(readAll(out("export.0.dat")), QByteArray("\x01\x02\x03", 3));
    EXPECT_EQ(readAll(out("export.2.dat")), QByteArray("\xff", 1));
    // When the name has no extension, the row number takes the place of the whole file name.
    EXPECT_EQ(transfer::blobFileName(out("noext"), 3), out("3"));
    o = exportTo(conn, Format::Blob, out("n.dat"), "select n from b order by n");
    EXPECT_EQ(o.blobCode, 6);
    // None of the three integers is a blob, so all three rows fail. The first failed name is
    // reported, yet no file is made for it.
    EXPECT_EQ(o.blobFailed, 3);
    EXPECT_EQ(o.blobFirstFailed, out("n.0.dat"));
    EXPECT_FALSE(QFile::exists(out("n.0.dat")));
    EXPECT_EQ(transfer::blobCodeText(6), QString::fromUtf8("Поле не типа BLOB "));
}

TEST_F(ExportSqlite, XlsxCellsReadBackTypedByOpenpyxl)
{
    conn.execute("create table x(code text, big integer, d date, ts datetime, f double, flag boolean, formula text,"
                 " n integer, old date, num numeric(30,2), nada text)");
    // Chosen for what a spreadsheet would spoil: leading zeros, an integer of 2^53 + 1 that a
    // double cannot hold, text that looks like a formula, and a date before Excel's calendar
    // begins in 1900.
    conn.execute("insert into x values ('007', 9007199254740993, '2024-02-03', '2024-02-03 10:11:12', 1.5, 1,"
                 " '=1+1', 42, '1850-01-01', '1234567890123456789.25', null)");
    transfer::ExportOutcome o = exportTo(conn, Format::Excel, out("x.xlsx"), "select * from x");
    EXPECT_EQ(o.rows, 1);
    // Yields three strings per cell: the value as text, openpyxl's type letter and the name of the
    // Python type. The type shows whether a number was stored as a number or as text.
    const QJsonArray cells = python("import json,sys,openpyxl\n"
                                    "ws=openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                    "print(json.dumps([[[str(c.value), c.data_type, type(c.value).__name__]"
                                    " for c in r] for r in ws.iter_rows()]))\n",
                                    {out("x.xlsx")})
                                 .toArray();
    ASSERT_EQ(cells.size(), 2);
    EXPECT_EQ(cells[0].toArray()[0].toArray()[0].toString(), "code");
    const QJsonArray r = cells[1].toArray();
    auto cell = [&](int i) { return r[i].toArray(); };
    EXPECT_EQ(cell(0), QJsonArray({"007", "s", "str"}));
    // As a number this would come back as 9007199254740992, so it is stored as text, while the
    // small integer 42 below stays numeric.
    EXPECT_EQ(cell(1), QJsonArray({"9007199254740993", "s", "str"}));
    EXPECT_EQ(cell(2), QJsonArray({"2024-02-03 00:00:00", "d", "datetime"}));
    EXPECT_EQ(cell(3), QJsonArray({"2024-02-03 10:11:12", "d", "datetime"}));
    EXPECT_EQ(cell(4), QJsonArray({"1.5", "n", "float"}));
    EXPECT_EQ(cell(5), QJsonArray({"True", "b", "bool"}));
    EXPECT_EQ(cell(6)[0].toString(), "=1+1");
    EXPECT_EQ(cell(6)[1].toString(), "s"); // a string, never a formula
    EXPECT_EQ(cell(7), QJsonArray({"42", "n", "int"}));
    // Excel's date numbers do not reach back to 1850, so this date is kept as text.
    EXPECT_EQ(cell(8), QJsonArray({"1850-01-01", "s", "str"}));
    EXPECT_EQ(cell(10)[0].toString(), "None");
}

TEST_F(ExportSqlite, XlsxGoesOnInAFurtherSheetWithTheHeaderAgain)
{
    transfer::ExportProgress progress;
    auto rows = transfer::openRowSource(conn, "select id from t order by id");
    // The last argument limits the data rows per sheet, not counting the header. Thirteen rows at
    // five a sheet give 5, 5 and 3, hence three sheets.
    const transfer::XlsxStats s = transfer::writeXlsx(*rows, out("m.xlsx"), dir.path(), &progress, 5);
    EXPECT_EQ(s.sheets, 3);
    const QJsonArray sheets = python("import json,sys,openpyxl\n"
                                     "wb=openpyxl.load_workbook(sys.argv[1])\n"
                                     "print(json.dumps([[ws.title,[r[0].value for r in ws.iter_rows()]] for ws in wb.worksheets]))\n",
                                     {out("m.xlsx")})
                                  .toArray();
    ASSERT_EQ(sheets.size(), 3);
    EXPECT_EQ(sheets[1].toArray()[0].toString(), "Sheet2");
    EXPECT_EQ(sheets[1].toArray()[1].toArray(), QJsonArray({"id", 6, 7, 8, 9, 10}));
    EXPECT_EQ(sheets[2].toArray()[1].toArray(), QJsonArray({"id", 11, 12, 13}));
}

TEST_F(ExportSqlite, FailedOrCancelledExportLeavesTheTargetUntouched)
{
    // Hidden files are listed too, so a temporary file with a leading dot would show up in the
    // comparison at the end.
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (Format f : {Format::Csv, Format::Html, Format::Xml, Format::Sql, Format::Excel}) {
        const QString target = out("old." + transfer::formatExtension(f));
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
        old.close();
        transfer::ExportRequest r{f, target, "select id, v from t", {}};
        transfer::ExportProgress cancelled;
        // Set before the export starts, so the request must be noticed without help from another
        // thread.
        cancelled.cancelled = true;
        try {
            transfer::runExport(conn, r, cancelled);
            ADD_FAILURE() << "no cancel";
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), transfer::cancelledText);
        }
        // A read that fails midway names the file and the row.
        r.sql = "select case when id = 5 then abs(-9223372036854775807 - 1) else id end as v from t";
        transfer::ExportProgress progress;
        try {
            transfer::ExportOutcome o = transfer::runExport(conn, r, progress);
            ADD_FAILURE() << "no error";
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.message().startsWith("Export to " + target + " stopped at row 5: ")) << qPrintable(e.message());
        }
        EXPECT_EQ(readAll(target), "old bytes");
        // Removes the old file this pass created, so the folder listing can be compared with the
        // one taken before the loop.
        QFile::remove(target);
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before); // no temporary file stays
}

TEST_F(ExportSqlite, BadTargetsAndStatementsAreRefusedWithAMessage)
{
    // Turns the outcome into text, with "no error" for an export that goes through, so a missing
    // refusal shows up as a readable difference.
    auto message = [&](const QString &path, const QString &sql, Format f = Format::Csv) {
        try {
            exportTo(conn, f, path, sql);
        } catch (const db::Error &e) {
            return e.message();
        }
        return QString("no error");
    };
    EXPECT_EQ(message("", "select 1"), "Enter a file name");
    EXPECT_EQ(message(out("none/x.csv"), "select 1"), "Folder does not exist: " + out("none"));
    // Here the folder exists but cannot take a new file, so the message must be about writing and
    // not about a missing folder. The path relies on Linux's /proc.
    EXPECT_TRUE(message("/proc/1/x.csv", "select 1").startsWith("Cannot write /proc/1/x.csv: "));
    EXPECT_EQ(message(out("x.csv"), "delete from t"), transfer::noRowsText);
    EXPECT_EQ(message(out("x.csv"), "update t set v = 1"), transfer::noRowsText);
    EXPECT_EQ(message(out("x.csv"), "select nada from nowhere").left(9), "no such t");
    // A script needs one target table, and two in the FROM clause give none, as the cases for
    // insertTableOf() show.
    EXPECT_EQ(message(out("x.sql"), "select * from a, t", Format::Sql), "Enter the target table name");
    db::Query q(conn);
    q.setSql("select count(*) from t");
    q.open();
    EXPECT_EQ(q.field(0).asString(), QString::number(awkwardRows().size())); // nothing was changed
    EXPECT_FALSE(QFile::exists(out("x.csv")));
}

TEST(ListViewDoc, SavesAndLoadsAndKeepsWhatWasReadFromABrokenFile)
{
    QTemporaryDir dir;
    // One item has text with characters that XML must escape, the other has no sub-items at all.
    transfer::ListViewDoc doc{{"Name", "Result"}, {{"one", {"a", "b & <c>"}}, {"two", {}}}};
    const QString path = dir.filePath("list.xml");
    transfer::saveListView(doc, path);
    EXPECT_TRUE(readAll(path).startsWith("<ListView><Columns Count=\"2\"><Column name=\"Name\"/>"));
    transfer::ListViewDoc back;
    transfer::loadListView(back, path);
    EXPECT_EQ(back.columns, doc.columns);
    ASSERT_EQ(back.items.size(), 2);
    EXPECT_EQ(back.items[0].subItems, doc.items[0].subItems);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The text breaks off inside the second item's tag, so exactly one item is complete.
    f.write("<ListView><Columns Count=\"1\"><Column name=\"X\"/></Columns><Items Caption=\"a\" Count=\"0\"/><Items Capt");
    f.close();
    transfer::ListViewDoc partial{{"Kept"}, {}};
    // With true as the last argument the broken file raises no error here. The document keeps its
    // own column "Kept" instead of taking X from the file, and receives the one item that was read
    // whole.
    transfer::loadListView(partial, path, true);
    EXPECT_EQ(partial.columns, QStringList{"Kept"});
    ASSERT_EQ(partial.items.size(), 1);
    EXPECT_EQ(partial.items[0].caption, "a");
}
