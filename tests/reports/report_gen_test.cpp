/*
 * Generates report pages from a small SQLite shop, and one from PostgreSQL, and checks them
 * through a real HTML parser. SetUp fills the database and saves the definitions; generate first
 * plans a report, then runs the plan into a results folder. parsePage has python3 turn the page
 * into JSON, which the tests compare with tables built by rowsOf. The same hostile text travels
 * through titles and cells, so an escaping mistake shows up as altered text or as a script
 * element.
 */
#include "reports/report_gen.h"

#include "db/connection.h"
#include "db/error.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace reports;

namespace {

// Has angle brackets, an ampersand and both kinds of quote, so it tests HTML escaping and, through
// its single quotes, SQL quoting too.
const QString hostile = QStringLiteral("<script>alert(1)</script> & \"q\" 'o'");

// The page read by python's html.parser: title, the H2 texts, every table as rows of cell texts, and
// how many <html> and <script> elements it has.
QJsonObject parsePage(const QString &path)
{
    // html.parser turns character references back into characters before handle_data, so the texts
    // compare directly with the unescaped originals. Header and data cells are treated alike,
    // which makes the column names row 0 of each table.
    static const char *script = R"(
import html.parser, json, sys
class P(html.parser.HTMLParser):
    def __init__(s):
        super().__init__(); s.r = {'title': '', 'h2': [], 'tables': [], 'html': 0, 'script': 0}
        s.where = None; s.cell = None
    def handle_starttag(s, t, a):
        if t in ('html', 'script'): s.r[t] += 1
        if t == 'table': s.r['tables'].append([])
        elif t == 'tr': s.r['tables'][-1].append([])
        elif t in ('td', 'th'): s.cell = ''
        elif t in ('title', 'h2'): s.where = t; s.text = ''
    def handle_endtag(s, t):
        if t in ('td', 'th'): s.r['tables'][-1][-1].append(s.cell.strip()); s.cell = None
        elif t == 'title': s.r['title'] = s.text.strip(); s.where = None
        elif t == 'h2': s.r['h2'].append(s.text.strip()); s.where = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d
        elif s.where: s.text += d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
print(json.dumps(p.r))
)";
    QProcess p;
    // With -c, sys.argv[0] is "-c" itself, so the page's path arrives as sys.argv[1].
    p.start("python3", {"-c", script, path});
    p.waitForFinished(30000);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Output that is not JSON gives an empty object, so later lookups find nothing.
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Cuts a flat list into rows shaped like parsePage's tables: six cells at width 2 give three rows.
// Cells left over at the end are dropped, so the count must be a multiple of width.
QJsonArray rowsOf(const QStringList &cells, int width)
{
    QJsonArray table, row;
    for (const QString &c : cells) {
        row.append(c);
        if (row.size() == width) {
            table.append(row);
            row = {};
        }
    }
    return table;
}

class ReportGeneration : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ensureFolders(dir.filePath("seed/"));
        const QString file = testenv::sqliteFile(dir.filePath("shop.db"));
        cs = "Provider=SQLite;Data Source=" + file;
        c.open(cs);
        c.execute("create table customer(id integer primary key, name text)");
        c.execute("create table orders(id integer primary key, customer integer, item text, qty integer)");
        c.execute("insert into customer values (1, " + sqlText(hostile) + "), (2, 'A & B')");
        // Gives one item with a "<", one with an apostrophe and one NULL, so the detail report
        // covers escaping and empty values.
        c.execute("insert into orders values (10, 1, 'x<y', 2), (11, 1, 'Tom''s', 1), (12, 2, NULL, 5)");
        save("master", {"Customers " + hostile, false, "select id, name from customer order by id;", {}});
        save("detail", {"Orders", false,
                        "select c.name, o.item, o.qty from orders o join customer c on c.id = o.customer "
                        "order by o.id", {}});
        // The order of the includes decides the order of the tables and headings on the page.
        save("both", {"Customers & orders", true, {}, {"master.rep", "detail.rep"}});
    }
    // Doubles each single quote, as SQL literals require: 'o' inside the text becomes ''o''.
    static QString sqlText(const QString &s) { return "'" + QString(s).replace("'", "''") + "'"; }
    void save(const QString &name, const ReportDef &d) { saveDefinition(reportsFolder(), name, d); }
    QString generate(const QString &name, const QString &results = {})
    {
        transfer::ExportProgress progress;
        const QString folder = results.isEmpty() ? resultsFolder() : results;
        // The plan is an argument, so planReport has finished before generateReport starts; an
        // error in planning comes before any page of this run is written.
        return generateReport(c, planReport(reportsFolder(), name), folder, progress);
    }
    // Returns an empty string when generation succeeds. Only db::Error is caught; any other
    // exception escapes and fails the test.
    QString errorOf(const QString &name, const QString &results = {})
    {
        try {
            generate(name, results);
        } catch (const db::Error &e) {
            return e.message();
        }
        return {};
    }

    // Kept so that a test can open a second connection to the same database.
    QString cs;
    db::Connection c;
};

TEST_F(ReportGeneration, SimplePageHasEscapedValuesAsText)
{
    const QString path = generate("master.rep");
    EXPECT_EQ(path, resultsFolder() + "master.htm");
    const QJsonObject page = parsePage(path);
    EXPECT_EQ(page["title"].toString(), "Customers " + hostile);
    // The name in customer 1's cell contains a script tag; written unescaped, it would be counted
    // here.
    EXPECT_EQ(page["script"].toInt(), 0);
    EXPECT_EQ(page["tables"].toArray().size(), 1);
    EXPECT_EQ(page["tables"].toArray()[0].toArray(), rowsOf({"id", "name", "1", hostile, "2", "A & B"}, 2));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains("href=\"style.css\""));
    EXPECT_TRUE(bytes.contains("charset=utf-8"));
}

TEST_F(ReportGeneration, NestedIsOneDocumentWithEachTableAndItsOwnPages)
{
    const QString path = generate("both.rep");
    EXPECT_EQ(path, resultsFolder() + "both.htm");
    const QJsonObject page = parsePage(path);
    // Pasting the two included pages in whole would make this 3.
    EXPECT_EQ(page["html"].toInt(), 1);
    EXPECT_EQ(page["script"].toInt(), 0);
    EXPECT_EQ(page["title"].toString(), "Customers & orders");
    EXPECT_EQ(page["h2"].toArray(), QJsonArray({"Customers " + hostile, "Orders"}));
    const QJsonArray tables = page["tables"].toArray();
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0].toArray(), rowsOf({"id", "name", "1", hostile, "2", "A & B"}, 2));
    // The NULL item of order 12 becomes an empty cell between "A & B" and "5".
    EXPECT_EQ(tables[1].toArray(), rowsOf({"name", "item", "qty", hostile, "x<y", "2", hostile, "Tom's", "1",
                                           "A & B", "", "5"},
                                          3));
    // Each included report has its own complete page too.
    EXPECT_EQ(parsePage(resultsFolder() + "master.htm")["tables"].toArray()[0], tables[0]);
    EXPECT_EQ(parsePage(resultsFolder() + "detail.htm")["title"].toString(), "Orders");
    // Names with a leading dot are hidden on Unix, so QDir::Hidden is needed for a leftover
    // temporary file to be seen.
    EXPECT_TRUE(QDir(resultsFolder()).entryList({".report.*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ReportGeneration, FailuresNameTheReportAndLeaveOldPages)
{
    generate("master.rep");
    QFile old(resultsFolder() + "master.htm");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray before = old.readAll();
    old.close();
    save("inner", {"Inner", true, {}, {"master.rep"}});
    // Includes a report that is itself nested. Here and in "gone" and "mixed" a good report comes
    // first, so the failure has to be noticed beyond the first include.
    save("outer", {"Outer", true, {}, {"master.rep", "inner.rep"}});
    save("gone", {"Gone", true, {}, {"master.rep", "missing.rep"}});
    save("nocol", {"No column", false, "select nosuch from customer", {}});
    save("notable", {"No table", false, "select * from nowhere", {}});
    save("change", {"Change", false, "delete from customer", {}});
    save("mixed", {"Mixed", true, {}, {"master.rep", "notable.rep"}});
    // Only the start is compared, because the rest of a database error is the driver's own
    // wording. For mixed.rep the message names the included report that failed, not the outer one.
    const struct {
        QString report;
        QString message; // the start of the message
    } cases[] = {
        {"outer.rep", QString(nestedIncludeText).arg("inner.rep")},
        {"gone.rep", QString(notFoundText).arg("missing.rep")},
        {"nope.rep", QString(notFoundText).arg("nope.rep")},
        {"nocol.rep", "nocol.rep: "},
        {"notable.rep", "notable.rep: "},
        {"change.rep", "change.rep: The statement returned no rows"},
        {"mixed.rep", "notable.rep: "},
    };
    for (const auto &k : cases) {
        const QString m = errorOf(k.report);
        EXPECT_TRUE(m.startsWith(k.message)) << k.report.toStdString() << ": " << m.toStdString();
        EXPECT_GT(m.size(), k.message.size() - 1);
        // For mixed.rep this looks for mixed.htm: a report that fails must not leave a page of its
        // own.
        EXPECT_FALSE(QFile::exists(resultsFolder() + QFileInfo(k.report).completeBaseName() + ".htm"))
            << k.report.toStdString();
    }
    // Opening by name again reads whatever master.htm holds now, even if the file was replaced
    // meanwhile.
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), before);
    db::Connection check;
    check.open(cs);
    // Setting id to itself changes no data but reports the rows touched: 2 means both customers
    // are still there.
    EXPECT_EQ(check.execute("update customer set id = id"), 2); // the delete never ran
}

TEST_F(ReportGeneration, UnwritableTargetIsToldAndNothingIsWritten)
{
    // A plain file stands where a folder is needed, so creating "plainfile/sub" fails whatever
    // rights the user running the test has.
    QFile plain(dir.filePath("plainfile"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString m = errorOf("master.rep", dir.filePath("plainfile/sub"));
    EXPECT_TRUE(m.startsWith("Cannot write ")) << m.toStdString();
    EXPECT_TRUE(m.contains("master.htm")) << m.toStdString();
}

TEST(ReportGenerationPg, SimplePageOnPostgres)
{
    const testenv::PgServer s = testenv::pgServer();
    if (!s.available()) {
        // Under make test a missing server is a failure; in other runs the test is only skipped.
        if (testenv::underMakeTest())
            FAIL() << "no PostgreSQL test server";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    QTemporaryDir dir;
    // This test has no fixture, so it sets the data folder itself, before ensureFolders and the
    // folder lookups, and resets it at the end.
    platform::setDataFolder(dir.filePath("data"));
    ensureFolders(dir.filePath("seed/"));
    db::Connection c;
    c.open(QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
               .arg(s.host, s.port, s.database, s.user, s.password));
    // The table name is fixed, so one left by an interrupted run has to go first.
    c.execute("drop table if exists report_t");
    c.execute("create table report_t(id int, v text, ok boolean)");
    c.execute("insert into report_t values (1, " + QString("'%1'").arg(QString(hostile).replace("'", "''"))
              + ", true), (2, NULL, false)");
    saveDefinition(reportsFolder(), "pg", {"PG", false, "select id, v, ok from report_t order by id", {}});
    transfer::ExportProgress progress;
    const QString path = generateReport(c, planReport(reportsFolder(), "pg.rep"), resultsFolder(), progress);
    // Booleans appear as "yes" and "no", and NULL as an empty cell.
    EXPECT_EQ(parsePage(path)["tables"].toArray()[0].toArray(),
              rowsOf({"id", "v", "ok", "1", hostile, "yes", "2", "", "no"}, 3));
    c.execute("drop table report_t");
    platform::setDataFolder();
}

} // namespace
