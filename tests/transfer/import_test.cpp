/*
 * Exercises the import path from source file to database. The reader tests open CSV, XLSX and XLS
 * files with openImportSource, step through them with next() and compare the texts of the cells.
 * Later tests turn such a source into INSERT statements, load it through runImport on SQLite and
 * PostgreSQL, store whole files as blobs, and run the command line program as a separate process.
 * Inputs are mostly written into a temporary directory per test, and that directory also holds the
 * SQLite database, so both go away together.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"
#include "transfer/files_import.h"
#include "transfer/import_job.h"
#include "transfer/import_script.h"
#include "transfer/import_source.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace transfer;
using F = db::FieldType;

namespace {

// Opening with WriteOnly truncates, so a second call with the same name replaces the file, which
// the load test uses to correct its CSV. The QFile goes out of scope on return, which flushes and
// closes it before the caller opens the path.
QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Every record of a file, header included, as texts.
QList<QStringList> records(const QString &path, const CsvOptions &o = {})
{
    ImportOptions io;
    io.csv = o;
    // With no header row and data from row 1, the first record comes back from next() like the
    // others instead of being taken as column names.
    io.headerRow = 0;
    io.firstDataRow = 1;
    auto reader = openImportSource(path, io);
    QList<QStringList> out;
    while (reader->next()) {
        // The width comes from the reader's columns, not from the record. For "a,b,c", "d",
        // "e,f,g,h" it is 3, so the short record is filled up with empty texts and the "h" is not
        // seen.
        QStringList r;
        for (int i = 0; i < int(reader->columns().size()); ++i)
            r << QString::fromUtf8(reader->cell(i).view());
        out << r;
    }
    return out;
}

// Returns the first column of the first row as an integer. The query stands on that row right
// after open(), so no step is needed; the SQL should be an aggregate, which yields a row even for
// an empty table.
qint64 count(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setSql(sql);
    q.open();
    return q.field(0).asVariant().toLongLong();
}

// The file name is fixed, so two connections given the same directory string share one database.
// The command line test relies on this to look at what the other process loaded.
QString sqliteString(const QTemporaryDir &dir)
{
    return "Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("t.db"));
}

} // namespace

TEST(CsvReader, ReadsTheCasesOfTheTable)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        QByteArray bytes;
        QString separator;
        QList<QStringList> expected;
        // The default lets a case leave the encoding out; the Windows-1252 case is the one that
        // sets it.
        QByteArray encoding = "UTF-8";
    };
    // The UTF-16 case leaves the encoding at UTF-8, so it also shows that a byte order mark wins
    // over the chosen encoding. Its length is given (2 bytes of mark plus 5 characters of 2 bytes
    // make 12) because the text holds NULs, at which a plain C string would end. The literal is
    // split after \xFE since the following "a" would otherwise be read as another hex digit of the
    // escape.
    const QList<Case> cases = {
        {"quotes with CR LF and doubled quotes", "a,\"x\r\ny \"\"q\"\"\"\r\nb,c\r\n", ",",
         {{"a", "x\r\ny \"q\""}, {"b", "c"}}},
        {"LF line ends", "a,b\nc,d\n", ",", {{"a", "b"}, {"c", "d"}}},
        {"CR line ends", "a,b\rc,d\r", ",", {{"a", "b"}, {"c", "d"}}},
        {"empty fields and empty strings", "a,,\"\"\r\n", ",", {{"a", "", ""}}},
        {"field with a newline", "\"1\n2\",x\n", ",", {{"1\n2", "x"}}},
        {"trailing delimiter", "a,b,\r\n", ",", {{"a", "b", ""}}},
        {"UTF-8 BOM", "\xEF\xBB\xBFid,n\r\n1,\xC3\xA9\r\n", ",", {{"id", "n"}, {"1", "é"}}},
        {"Windows-1252 when chosen", "id,n\r\n1,caf\xE9\r\n", ",", {{"id", "n"}, {"1", "café"}},
         "Windows-1252"},
        {"no final line end", "a,b\r\nc,d", ",", {{"a", "b"}, {"c", "d"}}},
        {"fewer and more fields", "a,b,c\r\nd\r\ne,f,g,h\r\n", ",", {{"a", "b", "c"}, {"d", "", ""}, {"e", "f", "g"}}},
        {"two-character separator", "a::b::\"c::d\"\r\n", "::", {{"a", "b", "c::d"}}},
        {"a quote inside an unquoted field", "ab\"c,d\r\n", ",", {{"ab\"c", "d"}}},
        {"empty lines are passed over", "a\r\n\r\nb\r\n", ",", {{"a"}, {"b"}}},
        {"UTF-16 with its BOM", QByteArray("\xFF\xFE" "a\0;\0\xE9\0\r\0\n\0", 12), ";", {{"a", "é"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        // The cases share one assertion, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.what);
        CsvOptions o;
        o.separator = c.separator;
        o.encoding = c.encoding;
        // The counter gives each case a file of its own, and EXPECT lets the remaining cases run
        // after a mismatch.
        EXPECT_EQ(records(write(dir, QString::number(++n) + ".csv", c.bytes), o), c.expected);
    }
}

TEST(CsvReader, NumbersRecordsAndReportsAnUnclosedQuote)
{
    QTemporaryDir dir;
    ImportOptions o; // header row 1, data from 2
    auto src = openImportSource(write(dir, "a.csv", "h1,h2\r\n1,\"two\nlines\"\r\n3,x\r\n"), o);
    EXPECT_EQ(src->header(), (QStringList{"h1", "h2"}));
    ASSERT_TRUE(src->next());
    EXPECT_EQ(src->rowNumber(), 2);
    ASSERT_TRUE(src->next());
    EXPECT_EQ(src->rowNumber(), 3); // the record number, not the line
    EXPECT_FALSE(src->next());

    auto header = openImportSource(write(dir, "h.csv", "only,header\r\n"), o);
    // The columns are known from the header alone, before any call of next(), so a file without
    // data still offers its two names and then ends at once.
    EXPECT_EQ(header->columns().size(), 2);
    EXPECT_FALSE(header->next());

    // Record 1 is the header and record 2 is good, so the first next() must succeed. The quote
    // opens record 3 and swallows the rest of the file; the message names the row where it began,
    // not the end of the file where the reader noticed.
    auto bad = openImportSource(write(dir, "b.csv", "a\r\nb\r\n\"never closed,\r\nc\r\n"), o);
    ASSERT_TRUE(bad->next());
    try {
        bad->next();
        // FAIL() records the failure and returns from the test, so it is reached only if next()
        // did not throw.
        FAIL() << "no error";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "Unclosed quote starting at row 3");
    }
    // A file that is not there is reported on opening, not at the first next().
    EXPECT_THROW(openImportSource(dir.filePath("missing.csv"), o), db::Error);
}

TEST(XlsxReader, ReadsStringsNumbersDatesFormulasAndErrors)
{
    QTemporaryDir dir;
    // Written by hand so every form is there: shared and inline strings, built-in and custom date
    // formats, a cached formula value, an error cell, in both date systems.
    const QString script = R"PY(
import sys, zipfile
def book(path, date1904):
    z = zipfile.ZipFile(path, 'w')
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookPr date1904="%d"/><sheets><sheet name="S" sheetId="1" r:id="rId7"/></sheets></workbook>' % date1904)
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Target="worksheets/data.xml" Type="x"/></Relationships>')
    z.writestr('xl/styles.xml', '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2"><numFmt numFmtId="164" formatCode="dd/mm/yyyy\\ hh:mm"/><numFmt numFmtId="165" formatCode="&quot;day&quot;0.00"/></numFmts><cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>')
    z.writestr('xl/sharedStrings.xml', '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>name</t></si><si><t>when</t></si><si><r><t>ca</t></r><r><t>fé</t></r></si></sst>')
    z.writestr('xl/worksheets/data.xml', '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
        '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>n</t></is></c><c r="D1" t="inlineStr"><is><t>f</t></is></c></row>'
        '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" s="1"><v>45000</v></c><c r="C2" s="3"><v>1.5</v></c><c r="D2"><f>C2*2</f><v>3</v></c></row>'
        '<row r="4"><c r="A4" t="inlineStr"><is><t>007</t></is></c><c r="B4" s="2"><v>45000.5</v></c><c r="D4" t="e"><v>#DIV/0!</v></c></row>'
        '</sheetData></worksheet>')
    z.close()
book(sys.argv[1], 0)
book(sys.argv[2], 1)
print('[]')
)PY";
    // The two books differ in the date1904 flag alone: a has 0 and b has 1, with the same cells
    // and serial numbers in both.
    const QString a = dir.filePath("a.xlsx"), b = dir.filePath("b.xlsx");
    transfertest::python(script, {a, b});
    ImportOptions o;
    auto src = openImportSource(a, o);
    EXPECT_EQ(src->header(), (QStringList{"name", "when", "n", "f"}));
    QList<QStringList> rows;
    while (src->next()) {
        QStringList r;
        for (int i = 0; i < 4; ++i)
            r << QString::fromUtf8(src->cell(i).view());
        rows << r;
    }
    // Row 3 is absent from the sheet and still comes back as an empty row, which keeps row numbers
    // in step. Serial 45000 becomes a date through built-in format 14, and 45000.5 adds half a
    // day, 12:00. The 1.5 stays a number although its format contains the letters of "day",
    // because they are quoted text there. "café" is joined from two text runs, and the inline
    // "007" keeps its zeros.
    EXPECT_EQ(rows, (QList<QStringList>{{"café", "2023-03-15", "1.5", "3"},
                                        {"", "", "", ""},
                                        {"007", "2023-03-15 12:00:00", "", ""}}));
    // The error cell D4 reads as empty text, so this count is the trace it leaves. It is checked
    // after the loop, once row 4 has been read.
    EXPECT_EQ(src->errorCells(), 1);

    auto b1904 = openImportSource(b, o);
    ASSERT_TRUE(b1904->next());
    EXPECT_EQ(b1904->cell(1).view(), "2027-03-16"); // 1462 days later

    // The wizard's end-watch column stops at the first empty row.
    o.endColumn = 1;
    // Sheet row 2 is delivered and the missing row 3 ends the reading, so row 4 is not reached
    // although it has data. Without the end column the same book gave three rows.
    auto watched = openImportSource(a, o);
    int n = 0;
    while (watched->next())
        ++n;
    EXPECT_EQ(n, 1);

    // A workbook cut short is an error naming the file.
    QByteArray bytes = transfertest::readAll(a);
    // A ZIP archive keeps its directory at the end, so the first half alone has lost it.
    const QString cut = write(dir, "cut.xlsx", bytes.left(bytes.size() / 2));
    // Opening and reading both stand inside the check, so the error may come from either step.
    EXPECT_THROW(
        {
            auto s = openImportSource(cut, o);
            while (s->next()) {
            }
        },
        db::Error);
}

TEST(XlsReader, ReadsTheCheckedInWorkbook)
{
    // data/sample.xls (made by data/make_sample_xls.py): name | amount | born;
    // café | 1.5 | 2023-03-15 (a date cell); x | 42 | (empty).
    const QString path = QStringLiteral(TRANSFER_DATA "/sample.xls");
    // The kind is checked on its own first, so a wrong detection shows up apart from a reading
    // error.
    EXPECT_EQ(fileKindOf(path), FileKind::Xls);
    auto src = openImportSource(path, {});
    EXPECT_EQ(src->header(), (QStringList{"name", "amount", "born"}));
    QList<QStringList> rows;
    while (src->next())
        rows << QStringList{QString::fromUtf8(src->cell(0).view()), QString::fromUtf8(src->cell(1).view()),
                            QString::fromUtf8(src->cell(2).view())};
    EXPECT_EQ(rows, (QList<QStringList>{{"café", "1.5", "2023-03-15"}, {"x", "42", ""}}));

    QTemporaryDir dir;
    QByteArray damaged = transfertest::readAll(path);
    // The start of the workbook survives and the rest is gone. The error has to come from
    // openImportSource itself, as next() is not called here.
    damaged.truncate(600);
    try {
        openImportSource(write(dir, "bad.xls", damaged), {});
        FAIL() << "no error";
    } catch (const db::Error &e) {
        EXPECT_TRUE(e.message().startsWith("Cannot read ")) << e.message().toStdString();
    }
}

TEST(ImportScript, WritesTypedLiteralsAndNamesTheFailingCell)
{
    QTemporaryDir dir;
    const QString csv = write(dir, "a.csv", "name,qty,day\r\nit's,007,2024-01-02\r\n,12,\r\n");
    ScriptSettings s;
    s.table = "t";
    // Each entry pairs a target column with the index of a source column. The column n has no
    // source, marked by -1, and is filled by the @NUM counter, which gives 1 for the first data
    // row and 2 for the second.
    s.columns = {{"name", 0, {}}, {"qty", 1, {}}, {"day", 2, {}}, {"n", -1, "@NUM"}};
    s.dialect = db::Dialect::PostgreSQL;
    // Opens the CSV anew on each call, so every script starts at the first data row with the
    // counter at 1. The settings come by value, and the source is wrapped with the counters of
    // just those columns.
    auto script = [&](ScriptSettings settings) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        auto src = withCounters(openImportSource(csv, {}), settings.columns, 0, 1);
        ScriptRun run;
        writeInsertScript(*src, settings, out, run);
        return QString::fromUtf8(out.data());
    };
    // Without a connection every value is a text literal, "it's" kept whole.
    EXPECT_EQ(script(s), "Insert into t(name,qty,day,n) values ('it''s','007','2024-01-02','1');\r\n"
                         "Insert into t(name,qty,day,n) values ('','12','','2');\r\n");
    ScriptSettings typed = s;
    // Names match without regard to case, and the script then uses the table's spelling: "name"
    // becomes NAME and "qty" becomes Qty. The types decide the literals: 007 stays quoted for a
    // Char column, while the counter is written bare for an Integer one.
    resolveTargetTypes(typed, {{"NAME", F::Char}, {"Qty", F::Char}, {"day", F::Date}, {"n", F::Integer}});
    // Turns the empty name and day of the second data row into NULL, where the untyped script
    // wrote ''.
    typed.rules.emptyIsNull = true;
    EXPECT_EQ(script(typed), "Insert into t(NAME,Qty,day,n) values ('it''s','007','2024-01-02',1);\r\n"
                             "Insert into t(NAME,Qty,day,n) values (NULL,'12',NULL,2);\r\n");
    ScriptSettings filtered = s;
    filtered.filter = true;
    filtered.sheetForm = true;
    filtered.ignoreFields = true;
    // With the three options together the apostrophe is gone from "it's" instead of being doubled,
    // and the column list is left out, which leaves two spaces before VALUES.
    EXPECT_TRUE(script(filtered).startsWith("INSERT INTO t  VALUES ('its',"));

    ScriptSettings number = s;
    // Giving day an Integer type makes its first value fail. The error says row 2 because the
    // header counts as row 1.
    resolveTargetTypes(number, {{"name", F::Char}, {"qty", F::Char}, {"day", F::Integer}, {"n", F::Integer}});
    try {
        script(number);
        FAIL() << "no error";
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), "Row 2, column \"day\", value \"2024-01-02\": Not a number");
    }
    ScriptSettings missing = s;
    // The target knows name but not qty, day or n, and that is refused while resolving, before a
    // source is opened.
    EXPECT_THROW(resolveTargetTypes(missing, {{"name", F::Char}}), db::Error);
}

// Runs the load test once per database: the parameter false stands for SQLite, true for
// PostgreSQL.
class ImportLoad : public ::testing::TestWithParam<bool>
{
protected:
    // An empty result means there is no PostgreSQL server to test against; callers must check for
    // it and skip before opening a connection.
    QString connectionString()
    {
        if (!GetParam())
            return sqliteString(m_dir);
        const QString pg = transfertest::pgString();
        return pg;
    }
    // Holds the SQLite database and the CSV files of one test. The framework builds a new fixture
    // for each test, so the two runs do not share it.
    QTemporaryDir m_dir;
};

TEST_P(ImportLoad, CommitsEveryNRowsAndSaysWhatStayed)
{
    const QString cs = connectionString();
    if (cs.isEmpty())
        GTEST_SKIP() << "no PostgreSQL test server";
    // Thirty rows with b = 10 * a, except that row 25 has "12a". With a commit every 10 rows, rows
    // 1 to 10 and 11 to 20 are kept, and 21 to 24 are pending when row 25 fails.
    QByteArray csv = "a,b\r\n";
    for (int i = 1; i <= 30; ++i)
        csv += QByteArray::number(i) + ',' + (i == 25 ? QByteArray("12a") : QByteArray::number(i * 10)) + "\r\n";
    const QString path = write(m_dir, "n.csv", csv);
    db::Connection c;
    c.open(cs);
    // A PostgreSQL table can outlive a run that stopped halfway, so a leftover one is dropped
    // before it is created.
    c.execute("drop table if exists imp_t");
    c.execute("create table imp_t (a integer, b integer)");
    ImportRequest r;
    r.files << path;
    r.load.table = "imp_t";
    r.load.commitRows = 10;
    LoadProgress progress;
    try {
        runImport(c, r, progress);
        FAIL() << "no error";
    } catch (const LoadError &e) {
        // Record 26 of the file is data row 25.
        EXPECT_EQ(e.message(), "Row 26, column \"b\", value \"12a\": Not a number\n"
                               "20 rows committed (up to row 21); the rest was rolled back.");
        // The message gives file rows and the counter gives data rows: 20 rows committed end at
        // row 21 of the file, as the header is row 1.
        EXPECT_EQ(e.committed(), 20);
    }
    EXPECT_EQ(count(c, "select count(*) from imp_t"), 20);

    // Clearing first and failing keeps the old rows.
    r.load.clearFirst = true;
    // commitRows is still 10, and row 25 fails after two full batches. The old 20 rows survive
    // only because no batch is committed while a clear is pending.
    EXPECT_THROW(runImport(c, r, progress), LoadError);
    EXPECT_EQ(count(c, "select count(*) from imp_t"), 20);

    // 250 is the regular value for row 25, so the sum becomes 10 * (1 + ... + 30) = 4650.
    csv.replace("12a", "250");
    write(m_dir, "n.csv", csv);
    LoadProgress ok;
    const ImportResult done = runImport(c, r, ok);
    EXPECT_EQ(done.rows, 30);
    // These are the 20 rows the first run had committed; clearing and loading now succeed
    // together.
    EXPECT_EQ(done.deleted, 20);
    EXPECT_EQ(count(c, "select sum(b) from imp_t"), 4650);

    // Several files with a clear first are one transaction: a failure in the second file keeps the
    // old rows and none of the first file's; without the clear the count runs across the files.
    const QString second = write(m_dir, "m.csv", "a,b\r\n31,310\r\n32,bad\r\n");
    // The second file fails at its third row, counted within that file, after 30 good rows from
    // the first file and one of its own.
    r.files = {path, second};
    try {
        runImport(c, r, progress);
        FAIL() << "no error";
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().startsWith("m.csv: Row 3, column \"b\", value \"bad\": Not a number"))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("No rows were committed")) << e.message().toStdString();
    }
    // Both count and sum are checked, since 30 rows alone could also be the first file's rows
    // loaded afresh in place of the old ones.
    EXPECT_EQ(count(c, "select count(*) from imp_t"), 30);
    EXPECT_EQ(count(c, "select sum(b) from imp_t"), 4650);
    r.load.clearFirst = false;
    LoadProgress across;
    try {
        // Without the clear, commits fall after 10, 20 and 30 rows, all from the first file. Row
        // 31 of the data is pending when the next one fails and is rolled back, so the table holds
        // 30 old and 30 new rows, 60 in all.
        runImport(c, r, across);
        FAIL() << "no error";
    } catch (const LoadError &e) {
        EXPECT_TRUE(e.message().endsWith("30 rows committed (up to row 31); the rest was rolled back."))
            << e.message().toStdString();
        EXPECT_EQ(e.committed(), 30);
    }
    EXPECT_EQ(count(c, "select count(*) from imp_t"), 60);
    c.execute("drop table imp_t");
}

// The generator gives the runs readable names in place of an index; Google Test allows letters,
// digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Databases, ImportLoad, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PostgreSQL" : "SQLite"; });

TEST(ImportRoundTrip, ExportThenImportGivesTheSameRows)
{
    QTemporaryDir dir;
    const QString src = transfertest::awkwardSqlite(dir);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + src);
    const QString csv = dir.filePath("out.csv");
    FormatOptions plain;
    plain.endSymbol = false;
    transfertest::exportTo(c, Format::Csv, csv, "select id, v from t order by id", plain);
    // The copy goes into the same database as the original, so one join can compare them.
    c.execute("create table t2 (id INTEGER, v TEXT)");
    ImportRequest r;
    r.files << csv;
    r.load.table = "t2";
    r.load.rules.emptyIsNull = true; // NULL exports as an empty field
    LoadProgress progress;
    runImport(c, r, progress);
    db::Query q(c);
    // A row that was lost or changed drops out of the join, and a doubled one raises the count.
    // The last condition accepts an empty text that came back as NULL, because both are an empty
    // field in the CSV and emptyIsNull reads that as NULL.
    q.setSql("select count(*) from t a join t2 b on a.id = b.id and (a.v = b.v or (a.v is null and b.v is null)"
             " or (a.v = '' and b.v is null))");
    q.open();
    EXPECT_EQ(q.field(0).asVariant().toLongLong(), transfertest::awkwardRows().size());
}

TEST(FilesImport, OneIdPerFileAndTheBytesBound)
{
    QTemporaryDir dir;
    // All 256 byte values, NUL included, so a blob that was cut at a NUL or converted as text
    // would not compare equal.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Sizes are 256, 1 and 2 bytes, which gives the 259 expected below. The names b.doc and c.do
    // differ by one letter for the sake of the exclude filter, whose ".DOC" also shows that case
    // is ignored; its ".db" keeps out the database in the same directory.
    const QStringList paths = {write(dir, "a.bin", all), write(dir, "b.doc", "b"), write(dir, "c.do", "cc")};
    db::Connection c;
    c.open(sqliteString(dir));
    c.execute("create table MEDIA (ID INTEGER, DATA BLOB, FILE_NAME TEXT, FILE_SIZE INTEGER, K TEXT)");
    FilesSettings s;
    s.useSize = true;
    // K is filled from a counter; the first file gets 1, read back as text because the column is
    // TEXT.
    s.misc = {{"K", "@NUMPATH"}};
    LoadProgress progress;
    const FilesOutcome out = runFilesImport(c, expandEntries(paths), s, progress);
    EXPECT_EQ(out.files, 3);
    EXPECT_EQ(out.bytes, 259);
    db::Query q(c);
    q.setSql("select ID, DATA, FILE_NAME, FILE_SIZE, K from MEDIA order by ID");
    q.open();
    EXPECT_EQ(q.field(0).asVariant().toLongLong(), 1);
    EXPECT_EQ(q.field(1).asVariant().toByteArray(), all);
    EXPECT_EQ(q.field(2).asVariant().toString(), paths[0]);
    EXPECT_EQ(q.field(3).asVariant().toLongLong(), 256);
    EXPECT_EQ(q.field(4).asVariant().toString(), "1");
    EXPECT_EQ(count(c, "select max(ID) from MEDIA"), 3);

    // The exclude filter compares whole extensions: ".doc" leaves "c.do".
    EXPECT_EQ(generateFileList(dir.filePath("*"), ".bin;.DOC;.db"), QStringList{paths[2]});

    FilesOutcome scripted;
    // The script is made without a connection, so its ID starts at 1 although MEDIA already holds
    // three rows. The content "b" appears as the hex literal X'62'.
    const QString script = filesScript(expandEntries({paths[1]}), s, db::Dialect::SQLite, scripted);
    EXPECT_EQ(script, QStringLiteral("INSERT INTO MEDIA (ID,DATA,FILE_NAME,FILE_SIZE,K) VALUES (1,X'62','%1',1,1);\r\n")
                          .arg(paths[1]));
    // An empty file list is an error, not a run that stored nothing.
    EXPECT_THROW(runFilesImport(c, {}, s, progress), db::Error);
}

TEST(ImportCommandLine, LoadsCreatesAndNamesTheFailingCell)
{
    QTemporaryDir dir;
    const QString cs = sqliteString(dir);
    const QString csv = write(dir, "people.csv", "name,qty,day\r\n\"O'Brien, J\",7,2024-01-02\r\n"
                                                 "plain,oops,2024-01-03\r\nlast,9,2024-01-04\r\n");
    // Runs the program against the same database file as the test's own connection and returns its
    // exit code. Output is read after the process has ended, with a limit of 60 seconds, and err
    // and out are filled only if given.
    auto cli = [&](const QStringList &args, QString *err = nullptr, QString *out = nullptr) {
        QProcess p;
        p.start(DABRION_CLI, QStringList{"--connection-string", cs} + args);
        p.waitForFinished(60000);
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString err, out;
    db::Connection c;
    c.open(cs);
    c.execute("create table people(name text, qty integer, day date)");
    // Committing after each row keeps the first data row when "oops" in file row 3 stops the load,
    // and a failed load exits with 1.
    EXPECT_EQ(cli({"--import", csv, "--table", "people", "--commit-rows", "1"}, &err), 1);
    EXPECT_TRUE(err.contains("people.csv") && err.contains("Row 3, column \"qty\", value \"oops\": Not a number"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("1 rows committed (up to row 2)")) << err.toStdString();
    EXPECT_EQ(cli({"--import", csv, "--table", "people", "--on-error", "skip"}, &err, &out), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("2 rows loaded into people") && out.contains("1 rows skipped")) << out.toStdString();
    // One row from the run that stopped plus two from the run that skipped the bad row.
    EXPECT_EQ(count(c, "select count(*) from people"), 3);
    EXPECT_EQ(count(c, "select count(*) from people where name = 'O''Brien, J' and day = '2024-01-02'"), 2); // once from each run
    // --create makes the table with types guessed from the data
    const QString good = write(dir, "good.csv", "name,qty\r\na,1\r\nb,2\r\n");
    EXPECT_EQ(cli({"--import", good, "--table", "made", "--create"}, &err), 0) << err.toStdString();
    // SQLite would store 1 as text in a text column, so typeof shows that qty was really created
    // with a numeric type.
    EXPECT_EQ(count(c, "select count(*) from made where typeof(qty) = 'integer'"), 2);
    // calls that cannot run exit 2 and touch nothing
    for (const QStringList &bad : QList<QStringList>{{"--import", csv},
                                                    {"--import", csv, "--table", "people", "--on-error", "maybe"},
                                                    {"--import", dir.filePath("none.csv"), "--table", "people"}})
        EXPECT_EQ(cli(bad, &err), 2) << bad.join(' ').toStdString() << err.toStdString();
    // A hostile name is one quoted name, a table that is not there: nothing else runs.
    EXPECT_EQ(cli({"--import", csv, "--table", "people; drop table people"}, &err), 1) << err.toStdString();
    // Still three rows: the table exists, and neither the refused calls nor the odd table name
    // changed it.
    EXPECT_EQ(count(c, "select count(*) from people"), 3);
}
