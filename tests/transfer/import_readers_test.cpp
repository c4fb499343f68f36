// The import readers keep every value: CSV in the encoding the file is in (or refused, naming where
// it is not), workbooks other programs wrote, and our own xlsx export read back through the
// command-line program on SQLite and PostgreSQL.
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"
#include "transfer/import_source.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QTemporaryDir>

using namespace transfer;

namespace {

// Bytes of a literal, NULs included.
#define BYTES(s) QByteArray(s, sizeof(s) - 1)

QString write(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Reads to the end and keeps the fields as strings of their own, since rec is filled again by the
// next read. Fields are UTF-8 here whatever encoding the file was in, and a record keeps its own
// length, so a short row is not filled up.
QList<QStringList> recordsOf(RecordReader &reader)
{
    QList<QStringList> out;
    Record rec;
    while (reader.read(rec)) {
        QStringList r;
        for (int i = 0; i < rec.count(); ++i)
            r << QString::fromUtf8(rec.field(i));
        out << r;
    }
    return out;
}

QList<QStringList> csvRecords(const QString &path, const QByteArray &encoding = "UTF-8")
{
    CsvOptions o;
    o.encoding = encoding;
    return recordsOf(*openCsvReader(path, o));
}

// The message a reader fails with, or "" when it reads to the end.
QString failure(const std::function<void()> &read)
{
    // Only db::Error counts as a refusal; another exception goes on to gtest and fails the test
    // there.
    try {
        read();
    } catch (const db::Error &e) {
        return e.message();
    }
    return {};
}

// Writes each UTF-16 unit low byte first, so é (U+00E9) becomes E9 00, and a character beyond
// U+FFFF becomes its two surrogates, four bytes. No BOM is added; a caller that wants one puts FF
// FE in front.
QByteArray utf16le(const QString &s)
{
    QByteArray b;
    for (QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    return b;
}

} // namespace

// Each case's bytes are written to a file and read with the chosen encoding, which a BOM
// overrules. The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one
// has to be recognised as such. In the surrogate case 3D D8 00 DE are the units D83D DE00, which
// is U+1F600.
TEST(CsvEncoding, ReadsTheEncodingTheFileIsIn)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        QByteArray bytes;
        QByteArray encoding;
        QList<QStringList> expected;
    };
    // Cases with NUL bytes use BYTES, as a QByteArray made from a plain literal ends at the first
    // NUL. Some literals are split because a hex escape takes in every hex digit after it: \xFE
    // and a following letter a in one literal would be read as one longer escape.
    const QList<Case> cases = {
        {"UTF-8 character last, no line end", "id,n\r\n1,caf\xC3\xA9", "UTF-8",
         {{"id", "n"}, {"1", "café"}}},
        {"four-byte character last", "x,\xF0\x9F\x98\x80", "UTF-8", {{"x", "😀"}}},
        {"an empty name is UTF-8", "caf\xC3\xA9\r\n", "", {{"café"}}},
        {"latin1 chosen", "1,caf\xE9\r\n", "latin1", {{"1", "café"}}},
        {"windows-1252 chosen", "\x80,\x93q\x94\r\n", "windows-1252", {{"€", "“q”"}}},
        {"ISO-8859-15 chosen", "\xA4\r\n", "ISO-8859-15", {{"€"}}},
        {"KOI8-R chosen", "\xF0\xD2\xC9\xD7\xC5\xD4,1\r\n", "KOI8-R", {{"Привет", "1"}}},
        {"Shift_JIS chosen", "\x82\xA0,\x93\xFA\x96\x7B\r\n", "Shift_JIS", {{"あ", "日本"}}},
        {"UTF-16LE chosen, no BOM", BYTES("a\0,\0\xE9\0"), "UTF-16LE", {{"a", "é"}}},
        {"UTF-16BE BOM decides over latin1", BYTES("\xFE\xFF\0a\0,\0\xE9"), "latin1", {{"a", "é"}}},
        {"UTF-8 BOM decides over latin1", "\xEF\xBB\xBF" "caf\xC3\xA9", "latin1", {{"café"}}},
        {"UTF-32LE BOM", BYTES("\xFF\xFE\0\0a\0\0\0,\0\0\0\xE9\0\0\0"), "UTF-8", {{"a", "é"}}},
        {"a U+FEFF after the BOM is data", BYTES("\xFF\xFE\xFF\xFE" "a\0"), "UTF-8", {{"\uFEFFa"}}},
        {"UTF-16LE surrogate pair", BYTES("\xFF\xFE=\xD8\0\xDE,\0b\0"), "UTF-8", {{"😀", "b"}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(dir, QString::number(++n) + ".csv", c.bytes);
        try {
            EXPECT_EQ(csvRecords(path, c.encoding), c.expected);
        } catch (const db::Error &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST(CsvEncoding, RefusesAFileThatIsNotInItsEncodingNamingWhere)
{
    QTemporaryDir dir;
    struct Case {
        const char *what;
        QByteArray bytes;
        QByteArray encoding;
        QString message; // after "Cannot read PATH: "
    };
    const QList<Case> cases = {
        {"a byte that is no UTF-8", "a,b\r\nc,d\r\ne,\xFF\r\n", "UTF-8",
         "invalid UTF-8 at line 3, byte 13; choose its encoding"},
        {"LF, CR LF and a lone CR end lines", "a\nb\rc\r\n\xC3(", "UTF-8",
         "invalid UTF-8 at line 4, byte 8; choose its encoding"},
        {"a character the end cuts", "id\r\ncaf\xC3", "UTF-8",
         "invalid UTF-8 at line 2, byte 8; choose its encoding"},
        {"an overlong form", "\xC0\xAF", "UTF-8", "invalid UTF-8 at line 1, byte 1; choose its encoding"},
        {"an encoded surrogate", "ok,\xED\xA0\x80", "UTF-8",
         "invalid UTF-8 at line 1, byte 4; choose its encoding"},
        {"the UTF-8 BOM counts as bytes and decides", "\xEF\xBB\xBFx\xFE", "latin1",
         "invalid UTF-8 at line 1, byte 5; choose its encoding"},
        {"UTF-16 with an odd byte last", BYTES("\xFF\xFE" "a\0\n\0b"), "UTF-8",
         "invalid UTF-16LE at line 2; choose its encoding"},
        {"UTF-16 with a lone low surrogate", BYTES("\xFF\xFE" "a\0\n\0\0\xDC"), "UTF-8",
         "invalid UTF-16LE at line 2; choose its encoding"},
        {"UTF-16 with a high surrogate last", BYTES("a\0\n\0=\xD8"), "UTF-16LE",
         "invalid UTF-16LE at line 2; choose its encoding"},
        {"Shift_JIS cut after a lead byte", "a\r\n\x82", "Shift_JIS",
         "invalid Shift_JIS at line 2; choose its encoding"},
        {"Shift_JIS with a bad pair", "a\r\nb\r\n\x82\x20", "Shift_JIS",
         "invalid Shift_JIS at line 3; choose its encoding"},
        {"an encoding nobody knows", "a\r\n", "no-such-encoding", "unknown encoding \"no-such-encoding\""},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = write(dir, QString::number(++n) + ".csv", c.bytes);
        EXPECT_EQ(failure([&] { csvRecords(path, c.encoding); }), "Cannot read " + path + ": " + c.message);
    }
    EXPECT_TRUE(knownEncoding("latin1") && knownEncoding(" KOI8-R ") && knownEncoding("utf8"));
    // An empty name is not a known encoding here, though the CSV reader takes it as UTF-8; a
    // caller has to treat it apart.
    EXPECT_FALSE(knownEncoding("") || knownEncoding("no-such-encoding"));
}

// The readers work in chunks of 1 MiB: characters the chunk's end splits read whole.
TEST(CsvEncoding, ACharacterAcrossTheChunkBoundaryReadsWhole)
{
    QTemporaryDir dir;
    constexpr int chunk = 1 << 20;
    const QByteArray smile = "\xF0\x9F\x98\x80";
    // The character has four bytes, so these three values are the ways to cut it in two: 1 + 3, 2
    // + 2 and 3 + 1.
    for (int before : {1, 2, 3}) {
        SCOPED_TRACE(before);
        // "v\n", then filler so that the character starts `before` bytes ahead of the boundary.
        const QByteArray filler(chunk - before - 2, 'a');
        // The first line's 2 bytes and chunk - before - 2 of filler put the character's start at
        // offset chunk - before. For before = 1 that is 1048575, the last byte of the first chunk.
        const QString path =
            write(dir, QStringLiteral("u%1.csv").arg(before), "v\n" + filler + smile + "\n\xC3\xA9");
        EXPECT_EQ(csvRecords(path), (QList<QStringList>{{"v"}, {QString::fromUtf8(filler + smile)}, {"é"}}));
    }
    // The file ends exactly at the boundary with a two-byte character.
    const QByteArray exact = "v\n" + QByteArray(chunk - 4, 'b') + "\xC3\xA9";
    // 2 + (chunk - 4) + 2 bytes make one chunk; should the sum be off, the case would no longer
    // end at the boundary and would prove nothing.
    ASSERT_EQ(exact.size(), chunk);
    // No further bytes follow that could close the record, not even a line end: the end of the
    // file has to do it.
    EXPECT_EQ(csvRecords(write(dir, "exact.csv", exact)),
              (QList<QStringList>{{"v"}, {QString(chunk - 4, u'b') + u'é'}}));

    // UTF-16: the pair's high half is the first chunk's last unit (the BOM comes before it).
    const QString fill(chunk / 2 - 1 - 2, u'a');
    const QString text = "v\n" + fill + QString::fromUtf8(smile) + "\nz";
    const QString utf16 = write(dir, "w.csv", "\xFF\xFE" + utf16le(text));
    EXPECT_EQ(csvRecords(utf16), (QList<QStringList>{{"v"}, {fill + QString::fromUtf8(smile)}, {"z"}}));

    // A bad byte in the second chunk is placed by line and byte all the same.
    QByteArray many;
    // 3 bytes times 400000 are 1200000, more than the 1048576 of one chunk, so the bad byte is
    // number 1200001 and the counts must carry over from chunk to chunk.
    for (int i = 0; i < 400000; ++i)
        many += "ok\n";
    const QString late = write(dir, "late.csv", many + "\xFF");
    EXPECT_EQ(failure([&] { csvRecords(late); }),
              "Cannot read " + late + ": invalid UTF-8 at line 400001, byte 1200001; choose its encoding");
}

namespace {

QList<QStringList> workbook(const QString &path)
{
    // endsWith(".xls") does not hold for a name in ".xlsx", so each kind gets its own reader.
    return recordsOf(*(path.endsWith(".xls") ? openXlsReader(path) : openXlsxReader(path)));
}

QString data(const char *name) { return QStringLiteral(TRANSFER_DATA "/") + name; }

} // namespace

// Files made by data/make_import_fixtures.py with openpyxl, XlsxWriter, xlwt and by hand.
TEST(WorkbookReaders, ReadWhatOtherProgramsWrote)
{
    const QList<QStringList> openpyxlRows = {
        {"name", "qty", "price", "ok", "day", "stamp", "clock", "span", "code"},
        {"café", "7", "1.5", "True", "2024-01-02", "2024-01-02 10:11:12.345", "23:59:59", "36:05:00", "007"},
        {"Zoë \"quoted\", with comma", "-12", "0.1", "False", "1900-03-01", "1999-12-31 23:59:59",
         "00:00:01", "00:01:30", "x"},
        {"short row", "3"},
    };
    QList<QStringList> before1904 = openpyxlRows;
    // Row 2 with the header as row 0, column day. From 1900-03-01 to 1904-01-01 there are 306 days
    // left of 1900 and 3 x 365 of the years after, 1401 together, so the serial number is -1401.
    before1904[2][4] = "-1401";
    struct Case {
        const char *file;
        QList<QStringList> expected;
    };
    const QList<Case> cases = {
        // inline strings and no shared-strings part; dates by built-in and custom formats
        {"openpyxl.xlsx", openpyxlRows},
        // 1900-03-01 lies before the 1904 system's first day: no date Excel shows, the number stays
        {"openpyxl_1904.xlsx", before1904},
        // shared strings, one of rich text runs; cached formula values; escapes; 1904 dates
        {"xlsxwriter_1904.xlsx",
         {{"label", "n", "when", "calc", "flag"},
          {"plain bold end", "2.5", "2024-02-29 08:30:00", "5", "True"},
          {"ctl\x01 _x0041_ kept", "1E-300", "1904-01-01 00:00:00", "text result"},
          {"plain "}}},
        // x: prefixes, absolute part names, no shared strings and no styles
        {"inline_prefixed.xlsx",
         {{"id", "text", "flag"},
          {"1", "rich text ", "True"},
          {"2.25", "line1\r\nline2 _x0041_ & <", "False"},
          {"3", "", "#3"}}},
        // libfreexl gives a boolean cell as 1 or 0
        {"xlwt.xls",
         {{"name", "amount", "born", "ok"}, {"café", "1.5", "2023-03-15", "1"}, {"Ünïcode ☃", "42"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        try {
            EXPECT_EQ(workbook(data(c.file)), c.expected);
        } catch (const db::Error &e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
}

TEST(WorkbookReaders, RefuseWhatTheyCannotReadWhole)
{
    QTemporaryDir dir;
    // Each workbook is the smallest package with one fault.
    const QString script = R"PY(
import sys, zipfile
NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
def book(name, rows, shared=None, workbook=True):
    z = zipfile.ZipFile(sys.argv[1] + '/' + name, 'w')
    if workbook:
        z.writestr('xl/workbook.xml',
                   '<workbook %s><sheets><sheet name="S" sheetId="1"/></sheets></workbook>' % NS)
    else:
        z.writestr('docProps/app.xml', '<Properties/>')
    if shared is not None:
        z.writestr('xl/sharedStrings.xml', shared)
    z.writestr('xl/worksheets/sheet1.xml',
               '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (NS, rows))
    z.close()
book('noworkbook.xlsx', '', workbook=False)
book('index.xlsx', '<row r="1"><c r="B1" t="s"><v>9</v></c></row>', '<sst %s><si><t>a</t></si></sst>' % NS)
book('badshared.xlsx', '', '<sst %s><si><t>a</t></sst>' % NS)
book('order.xlsx', '<row r="1"><c r="B1"><v>1</v></c><c r="A1"><v>2</v></c></row>')
book('rows.xlsx', '<row r="2"><c r="A2"><v>1</v></c></row><row r="1"><c r="A1"><v>2</v></c></row>')
book('far.xlsx', '<row r="99999999"><c r="A1"><v>1</v></c></row>')
book('wide.xlsx', '<row r="1"><c r="ZZZZ1"><v>1</v></c></row>')
book('nocache.xlsx', '<row r="1"><c r="C1"><f>1+1</f></c></row>')
print('[]')
)PY";
    transfertest::python(script, {dir.path()});
    struct Case {
        const char *file;
        QString message; // after "Cannot read PATH: "
    };
    // index.xlsx asks for shared string 9 where there is only one; in order.xlsx A1 follows B1,
    // and in rows.xlsx row 1 follows row 2. A formula needs its saved value, since the reader does
    // not calculate: C1 in nocache.xlsx holds 1+1 and no result.
    const QList<Case> cases = {
        {"noworkbook.xlsx", "xl/workbook.xml is missing"},
        {"index.xlsx", "B1 names the shared string \"9\", and there are 1"},
        {"badshared.xlsx", "xl/sharedStrings.xml: Opening and ending tag mismatch."},
        {"order.xlsx", "row 1: the cell A1 comes after a cell to its right"},
        {"rows.xlsx", "row 1 comes after row 2"},
        {"far.xlsx", "row number \"99999999\" is out of range"},
        {"wide.xlsx", "row 1: the cell reference \"ZZZZ1\" is out of range"},
        {"nocache.xlsx", "the formula in C1 has no saved value (open and save the workbook in a spreadsheet "
                         "program first)"},
        {"openpyxl_formula.xlsx", "the formula in B2 has no saved value (open and save the workbook in a "
                                  "spreadsheet program first)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // The last case is a file of the test data, the others are made by the script; the
        // script's folder is looked at first.
        const QString path = QFile::exists(dir.filePath(c.file)) ? dir.filePath(c.file) : data(c.file);
        EXPECT_EQ(failure([&] { workbook(path); }), "Cannot read " + path + ": " + c.message);
    }
}

// libfreexl reads past a directory entry whose name claims more than its 64 bytes; such a file is
// refused before libfreexl opens it.
TEST(WorkbookReaders, AnXlsWhoseDirectoryNamesTooMuchIsRefused)
{
    QTemporaryDir dir;
    QByteArray bytes = transfertest::readAll(data("xlwt.xls"));
    ASSERT_GT(bytes.size(), 1024);
    // Byte 30 of the header gives the sector size as a power of two: 9 stands for 512 bytes.
    const qsizetype sector = qsizetype(1) << uchar(bytes[30]);
    // The number at offset 48 is the directory's first sector. Sectors are counted after the
    // header, which takes up one sector itself, hence the + 1: with 512-byte sectors, sector 2
    // starts at 512 x 3 = 1536.
    const qsizetype root = sector * (qFromLittleEndian<quint32>(bytes.constData() + 48) + 1);
    const auto *name = reinterpret_cast<const char16_t *>(bytes.constData() + root);
    // Makes sure that the offset is right, since a patch in another place would damage something
    // else and the test would no longer try the name's length.
    ASSERT_EQ(QString::fromUtf16(name, 10), "Root Entry");
    // The two bytes after the 64 of the name hold its length, low byte first, so 00 40 is read as
    // 0x4000.
    bytes[root + 64] = char(0x00);
    bytes[root + 65] = char(0x40); // 16384 bytes of name
    const QString path = write(dir, "lying.xls", bytes);
    EXPECT_EQ(failure([&] { workbook(path); }),
              "Cannot read " + path + ": the file is damaged (directory entry name)");
}

namespace {

// Runs each test on SQLite and on PostgreSQL. The fixture's own connection c prepares the tables
// and counts rows, while import and export run in a child process that opens the same database
// through cs, so the two sides meet only in committed data.
class ImportReadersCli : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            cs = transfertest::pgString();
            if (cs.isEmpty())
                GTEST_SKIP() << "no PostgreSQL test server";
        } else {
            cs = "Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("t.db"));
        }
        c.open(cs);
    }
    bool pg() const { return GetParam(); }
    // Runs the program once and returns its exit code, or -1 when it crashed, so that a crash does
    // not look like one of the program's own codes. Where err or out is given, its old text is
    // replaced; a null pointer means the text is not wanted.
    int cli(const QStringList &args, QString *err = nullptr, QString *out = nullptr)
    {
        QProcess p;
        p.start(DABRION_CLI, QStringList{"--connection-string", cs} + args);
        p.waitForFinished(120000);
        const QString e = QString::fromUtf8(p.readAllStandardError());
        if (err)
            *err = e;
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    qint64 count(const QString &sql)
    {
        db::Query q(c);
        q.setSql(sql);
        q.open();
        return q.field(0).asVariant().toLongLong();
    }
    // On the PostgreSQL server the tables outlive a run, so an old one has to be dropped before it
    // is made with these columns.
    void recreate(const QString &table, const QString &columns)
    {
        c.execute("drop table if exists " + table);
        c.execute("create table " + table + " (" + columns + ")");
    }
    QTemporaryDir dir;
    QString cs;
    db::Connection c;
};

} // namespace

TEST_P(ImportReadersCli, OwnXlsxExportImportsBackEqual)
{
    // Values of every kind the export writes as cells of their own type. Texts are read back with ''
    // and NULL alike, since a workbook keeps neither: the cell is just not there.
    const QString columns = pg() ? "id integer, name text, qty bigint, price double precision, "
                                   "amount numeric(12,2), day date, stamp timestamp, ok boolean"
                                 : "id INTEGER, name TEXT, qty INTEGER, price REAL, amount NUMERIC, "
                                   "day DATE, stamp TIMESTAMP, ok BOOLEAN";
    recreate("xsrc", columns);
    recreate("xdst", columns);
    const QString t = pg() ? "true" : "1", f = pg() ? "false" : "0";
    // Some values sit at the edges: -9007199254740991 is -(2^53 - 1), in the range where a double
    // holds every whole number, 1900-03-01 follows the 29 February 1900 that Excel counts though
    // it never was, and 9999-12-31 is Excel's last date. _x0041_ looks like the workbook's own
    // escape for A but has to stay as written.
    const QStringList rows = {
        "1, 'O''Brien', 7, 1.5, 12.50, '2024-01-02', '2024-01-02 10:11:12.345', " + t,
        "2, 'a,b ; \"q\"', -9007199254740991, 0.1, -0.01, '1900-03-01', '1999-12-31 23:59:59', " + f,
        "3, 'line1' || chr(13) || chr(10) || 'line2', 0, -2.5e-7, 0, '2024-02-29', "
        "'2000-01-01 00:00:01', NULL",
        "4, '  blanks and tab\t ', 123456789012, 1e20, 99999.99, NULL, NULL, " + t,
        "5, '_x0041_ and _x005F_ stay', NULL, NULL, NULL, '1900-01-01', '2024-06-30 23:59:59.999', " + f,
        "6, 'é€ 漢字 😀', 1, 3.25, 1, '9999-12-31', '1900-01-01 12:00:00', " + t,
        "7, NULL, 2, 0.5, 2, '2024-01-02', '2024-01-02 00:00:00.500', NULL",
    };
    for (QString r : rows) {
        if (!pg())
            r.replace("chr(", "char(");
        c.execute("insert into xsrc values (" + r + ")");
    }
    const QString xlsx = dir.filePath("x.xlsx");
    QString err, out;
    ASSERT_EQ(cli({"--export", "xlsx", "--table", "xsrc", "--output", xlsx}, &err), 0) << err.toStdString();
    ASSERT_EQ(cli({"--import", xlsx, "--table", "xdst"}, &err, &out), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("7 rows loaded into xdst")) << out.toStdString();
    // A row counts only if the join finds its id and each column agrees, so 7 means that no row
    // was lost or changed. A plain = gives NULL for two NULLs and would drop those rows.
    const QString same = "select count(*) from xsrc a join xdst b on a.id = b.id"
                         " and coalesce(a.name, '') = coalesce(b.name, '')"
                         " and a.qty is not distinct from b.qty and a.price is not distinct from b.price"
                         " and a.amount is not distinct from b.amount and a.day is not distinct from b.day"
                         " and a.stamp is not distinct from b.stamp and a.ok is not distinct from b.ok";
    QString sql = same;
    if (!pg())
        sql.replace("is not distinct from", "is");
    EXPECT_EQ(count(sql), 7);
    if (count(sql) != 7) {
        db::Query q(c);
        q.setSql("select * from xdst order by id");
        q.open();
        for (; !q.eof(); q.next()) {
            QStringList r;
            for (int i = 0; i < q.fieldCount(); ++i)
                r << q.field(i).asString();
            ADD_FAILURE() << r.join(" | ").toStdString();
        }
    }
}

TEST_P(ImportReadersCli, CsvIsReadInItsEncodingOrRefused)
{
    recreate("enc", "name text, qty integer");
    // This row makes two mistakes visible: a refused file that loads something, and one that
    // clears the table.
    c.execute("insert into enc values ('old', 1)");
    QString err, out;
    // One byte that is no UTF-8: nothing is loaded and the place is named.
    const QString bad = write(dir, "bad.csv", "name,qty\r\nok,1\r\ncaf\xE9,2\r\n");
    EXPECT_EQ(cli({"--import", bad, "--table", "enc"}, &err), 1);
    EXPECT_TRUE(err.contains("Cannot read " + bad + ": invalid UTF-8 at line 3, byte 20; choose its "
                             "encoding"))
        << err.toStdString();
    EXPECT_EQ(count("select count(*) from enc"), 1);

    // The same file read as the user says.
    EXPECT_EQ(cli({"--import", bad, "--table", "enc", "--encoding", "latin1"}, &err, &out), 0)
        << err.toStdString();
    EXPECT_EQ(count("select count(*) from enc where name = 'café' and qty = 2"), 1);

    // A name nobody knows is a bad call: exit 2, nothing read.
    EXPECT_EQ(cli({"--import", bad, "--table", "enc", "--encoding", "no-such-encoding"}, &err), 2);
    EXPECT_TRUE(err.contains("unknown encoding \"no-such-encoding\"")) << err.toStdString();
    // old, ok and café from the calls before; the refused call has added nothing.
    EXPECT_EQ(count("select count(*) from enc"), 3);

    // A BOM decides, whatever was chosen; a UTF-8 character last, with no line end, stays whole.
    const QString utf16 = write(dir, "w.csv", "\xFF\xFE" + utf16le("name,qty\r\nnaïve,3\r\n"));
    EXPECT_EQ(cli({"--import", utf16, "--table", "enc", "--encoding", "latin1"}, &err), 0)
        << err.toStdString();
    // The header has qty first, unlike the table, so 4 and café reach the right columns only when
    // matched by name.
    const QString last = write(dir, "last.csv", "qty,name\r\n4,caf\xC3\xA9");
    EXPECT_EQ(cli({"--import", last, "--table", "enc"}, &err), 0) << err.toStdString();
    EXPECT_EQ(count("select count(*) from enc where name = 'naïve' and qty = 3"), 1);
    EXPECT_EQ(count("select count(*) from enc where name = 'café' and qty = 4"), 1);
}

// false is SQLite and true PostgreSQL; the lambda puts these names in place of the indexes 0 and 1
// in the test names.
INSTANTIATE_TEST_SUITE_P(Databases, ImportReadersCli, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "PostgreSQL" : "SQLite"; });
