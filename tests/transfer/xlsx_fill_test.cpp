/*
 * Fills Excel templates from query results and checks the copy with openpyxl, a reader independent
 * of the exporter. One test writes a small typed table into a template and looks at both the
 * overwritten cells and the ones around them; the other feeds in unusable templates and too many
 * rows and expects an error. The templates are made by script, so python3 with openpyxl has to be
 * present.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"
#include "transfer/xlsx_fill.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

using namespace transfertest;
using transfer::Format;

namespace {

// A workbook as users make them: a formula in B1, a bold percent-styled A2, a note far right and
// below the block, a second sheet, and a calculation chain.
void makeTemplate(const QString &path)
{
    // The script prints true at its end only because the python helper parses the output as JSON,
    // and empty output would fail the test.
    python("import openpyxl,sys\n"
           "from openpyxl.styles import Font\n"
           "wb = openpyxl.Workbook()\n"
           "ws = wb.active\n"
           "ws.title = 'Data'\n"
           "ws['B1'] = '=1+1'\n"
           "ws['A2'] = 0.5\n"
           "ws['A2'].font = Font(bold=True)\n"
           "ws['A2'].number_format = '0.00%'\n"
           "ws['F1'] = 'keep right'\n"
           "ws['A9'] = 'keep below'\n"
           "ws['G2'] = '=F1'\n"
           "wb.create_sheet('Other')['A1'] = 'other sheet'\n"
           "wb.save(sys.argv[1])\n"
           "print('true')\n",
           {path});
}

// Comparing the hash from before and after the export shows a change to any byte of the template,
// not only to its cells.
QByteArray digest(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QJsonObject readBack(const QString &path)
{
    // Empty cells are left out, so a missing key means an empty cell. Values are turned into text
    // by str: 0.25 becomes "0.25" and a true boolean "True". Formulas come back as their text,
    // such as "=F1", because openpyxl does not calculate them.
    return python("import openpyxl,sys,json,zipfile\n"
                  "wb = openpyxl.load_workbook(sys.argv[1])\n"
                  "ws = wb['Data']\n"
                  "cells = {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}\n"
                  "names = zipfile.ZipFile(sys.argv[1]).namelist()\n"
                  "print(json.dumps({'cells': {k: str(v) for k, v in cells.items()},\n"
                  "  'a2bold': ws['A2'].font.b, 'a2format': ws['A2'].number_format,\n"
                  "  'dimension': ws.calculate_dimension(), 'other': wb['Other']['A1'].value,\n"
                  "  'calcChain': 'xl/calcChain.xml' in names}))\n",
                  {path})
        .toObject();
}

} // namespace

TEST(XlsxFill, TheCopyTakesTheRowsAndKeepsTheRestOfTheWorkbook)
{
    QTemporaryDir dir;
    const QString file = awkwardSqlite(dir);
    const QString tpl = dir.filePath("report.xlsx");
    makeTemplate(tpl);
    const QByteArray before = digest(tpl);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    c.execute("create table n(id integer, ratio double, label text, flag boolean)");
    // Row 2 has no ratio and row 3 no label or flag, so B3 and C4 must stay empty in the sheet.
    // The label of row 2 holds characters that XML has to escape.
    c.execute("insert into n values (1, 0.25, 'one', 1), (2, NULL, 'it''s <two> & \"more\"', 0), (3, 1.5, NULL, NULL)");

    transfer::FormatOptions o;
    o.templatePath = tpl;
    const QString out = transfer::filledCopyName(tpl);
    EXPECT_EQ(out, dir.filePath("report (filled).xlsx"));
    const transfer::ExportOutcome r = exportTo(c, Format::Excel, out, "select id, ratio, label, flag from n order by id", o);
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(digest(tpl), before) << "the template must stay as it was";

    const QJsonObject back = readBack(out);
    const QJsonObject cells = back["cells"].toObject();
    // The header takes sheet row 1, so the record with id 1 lands in row 2 and the one with id 3
    // in row 4; four columns make the block A1:D4.
    EXPECT_EQ(cells["A1"].toString(), "id");
    EXPECT_EQ(cells["B1"].toString(), "ratio"); // the formula gave way to the header
    EXPECT_EQ(cells["A2"].toString(), "1");
    EXPECT_EQ(cells["B2"].toString(), "0.25");
    EXPECT_EQ(cells["C3"].toString(), "it's <two> & \"more\"");
    EXPECT_EQ(cells["D2"].toString(), "True");
    EXPECT_EQ(cells["D3"].toString(), "False");
    EXPECT_FALSE(cells.contains("B3")); // NULL
    EXPECT_FALSE(cells.contains("C4"));
    EXPECT_EQ(cells["F1"].toString(), "keep right");
    EXPECT_EQ(cells["G2"].toString(), "=F1");
    EXPECT_EQ(cells["A9"].toString(), "keep below");
    EXPECT_TRUE(back["a2bold"].toBool()); // the overwritten cell keeps its style
    EXPECT_EQ(back["a2format"].toString(), "0.00%");
    // The block itself ends at D4; the kept formula in G2 sets the right edge and the kept note in
    // A9 the bottom one.
    EXPECT_EQ(back["dimension"].toString(), "A1:G9");
    EXPECT_EQ(back["other"].toString(), "other sheet");
    // A calculation chain lists the cells that hold formulas, and B1 no longer holds one.
    EXPECT_FALSE(back["calcChain"].toBool());
}

TEST(XlsxFill, BadTemplatesAndTooManyRowsWriteNothing)
{
    QTemporaryDir dir;
    const QString file = awkwardSqlite(dir);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    // One unusable template: its file name, its bytes and a part of the message expected. Empty
    // content means that the file is not created at all.
    struct Case {
        QString name;
        QByteArray content;
        QString message;
    };
    const QList<Case> cases = {
        {"missing.xlsx", {}, "Template file not found!"},
        {"old.xls", "\xd0\xcf\x11\xe0", "Save the template as .xlsx first"},
        {"plain.xlsx", "not a zip at all", "it is not an Excel workbook"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name.toStdString());
        const QString tpl = dir.filePath(k.name);
        if (!k.content.isEmpty()) {
            QFile f(tpl);
            f.open(QIODevice::WriteOnly);
            f.write(k.content);
        }
        transfer::ExportRequest r;
        r.format = Format::Excel;
        r.path = transfer::filledCopyName(tpl);
        r.sql = "select id, v from t";
        r.options.templatePath = tpl;
        transfer::ExportProgress p;
        try {
            transfer::runExport(c, r, p);
            // Getting here means that the template was accepted, which is a failure in each of
            // these cases.
            ADD_FAILURE() << "ran";
        } catch (const db::Error &e) {
            EXPECT_TRUE(e.message().contains(k.message)) << e.message().toStdString();
        }
        // The refused export must not leave a filled copy behind, not even a partial one.
        EXPECT_FALSE(QFile::exists(r.path));
    }

    const QString tpl = dir.filePath("small.xlsx");
    makeTemplate(tpl);
    auto rows = transfer::openRowSource(c, "select id, v from t");
    try {
        // A limit of 2 makes the thirteen rows too many without building a huge table. The message
        // still names the real limit of a sheet: 1,048,576 rows less one for the header.
        transfer::fillWorkbook(tpl, dir.filePath("out.xlsx"), *rows, nullptr, 2);
        FAIL();
    } catch (const db::Error &e) {
        EXPECT_EQ(e.message(), QString("The result has %1 rows; a sheet holds 1,048,575 below the header")
                                   .arg(awkwardRows().size()));
    }
}
