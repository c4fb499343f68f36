/*
 * Checks that report definitions survive the trip to disk and back, that refused ones change
 * nothing, and how definitions and result pages are listed. SetUp creates the folders and keeps
 * the definitions folder in a field that the helpers prefix to bare file names. The tests compare
 * raw bytes as well as loaded values, so the file layout itself is fixed; writeRaw plants files
 * that saveDefinition would not produce.
 */
#include "reports/report_def.h"

#include "db/error.h"
#include "settings_fixture.h"

#include <QDir>
#include <QFile>

using namespace reports;

namespace {

class ReportDefs : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        ensureFolders(dir.filePath("seed/"));
        folder = reportsFolder();
    }
    QByteArray bytesOf(const QString &name) const
    {
        // The name is appended as it stands, so folder has to end in a separator. EXPECT is used
        // because ASSERT cannot return from a function with a value; after a failed open the
        // result is empty.
        QFile f(folder + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    void writeRaw(const QString &name, const QByteArray &bytes) const
    {
        QFile f(folder + name);
        // ASSERT leaves only this helper when it fails; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QString folder;
};

TEST_F(ReportDefs, SimpleFileHasTheLineFormatAndReadsBackEqual)
{
    ReportDef d{"Sales é", false, "select *\nfrom sales;", {}};
    const QString path = saveDefinition(folder, "sales.txt", d);
    EXPECT_TRUE(path.endsWith("/reports/sales.rep"));
    // Fixes the layout: SQL before title, each bare \n written as \r\n, the final ";" dropped and
    // é stored as the UTF-8 bytes C3 A9.
    EXPECT_EQ(bytesOf("sales.rep"), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<report>\r\n"
                                               "<SQL>select *\r\nfrom sales</SQL>\r\n"
                                               "<title>Sales \xC3\xA9</title>\r\n</report>\r\n"));
    d.sql = "select *\nfrom sales"; // the last ";" is not kept
    // Equality also needs the \r\n in the file turned back into \n on loading.
    EXPECT_EQ(loadDefinition(folder, "sales.rep"), d);
}

TEST_F(ReportDefs, NestedReadsBackEqualAndSavingTwiceReplaces)
{
    const ReportDef d{"Both", true, {}, {"a.rep", "b.rep"}};
    saveDefinition(folder, "both", d);
    // "both" and "both.rep" mean the same file, so this save has to replace the first; appending
    // would make the counts below 2.
    saveDefinition(folder, "both.rep", d);
    const QByteArray bytes = bytesOf("both.rep");
    EXPECT_EQ(bytes.count("<reports>a.rep;b.rep;</reports>"), 1);
    EXPECT_EQ(bytes.count("<title>"), 1);
    EXPECT_EQ(loadDefinition(folder, "both.rep"), d);
}

TEST_F(ReportDefs, BadNamesAndTextsAreRefusedAndTheOldFileStays)
{
    saveDefinition(folder, "keep", ReportDef{"Old", false, "select 1", {}});
    const QByteArray before = bytesOf("keep.rep");
    // A name of blanks counts as missing, and ".." is refused though it has no slash. Opening tags
    // are refused as well as closing ones.
    const struct {
        QString name;
        ReportDef def;
        QString message;
    } cases[] = {
        {"", {"t", false, "select 1", {}}, fileNameMissingText},
        {"  ", {"t", false, "select 1", {}}, fileNameMissingText},
        {"../evil", {"t", false, "select 1", {}}, fileNameFolderText},
        {"/tmp/evil", {"t", false, "select 1", {}}, fileNameFolderText},
        {"..", {"t", false, "select 1", {}}, fileNameFolderText},
        {"keep", {"a</title>b", false, "select 1", {}}, QString(forbiddenText).arg("</title>")},
        {"keep", {"t", false, "select '</SQL>'", {}}, QString(forbiddenText).arg("</SQL>")},
        {"keep", {"t", false, "select '<title>x'", {}}, QString(forbiddenText).arg("<title>")},
        {"keep", {"t", true, {}, {"x</reports>.rep"}}, QString(forbiddenText).arg("</reports>")},
    };
    for (const auto &c : cases) {
        try {
            saveDefinition(folder, c.name, c.def);
            // Records the failure without ending the loop, so the remaining cases still run.
            ADD_FAILURE() << "saved " << c.name.toStdString();
        } catch (const db::Error &e) {
            EXPECT_EQ(e.message(), c.message) << c.name.toStdString();
        }
    }
    EXPECT_EQ(bytesOf("keep.rep"), before);
    EXPECT_FALSE(QFile::exists(dir.filePath("Documents/evil.rep")));
    EXPECT_FALSE(QFile::exists("/tmp/evil.rep"));
}

TEST_F(ReportDefs, ListSortsByRunCountThenNameAndSkipsOtherFiles)
{
    for (const char *n : {"b", "a", "c", "d"})
        saveDefinition(folder, n, ReportDef{QString("T ") + n, QString(n) == "d", "select 1", {}});
    writeRaw("junk.rep", "not a definition\r\n<title>x</title>");
    // A definition written elsewhere in Windows-1252.
    writeRaw("legacy.rep", "<?xml version=\"1.0\"?>\r\n<report>\r\n<SQL>select 1</SQL>\r\n"
                           "<title>caf\xE9 \x80</title>\r\n</report>\r\n");
    // Puts c first; the others tie and fall back to name order.
    setRunCount("c.rep", 5);
    const QList<ReportEntry> list = listReports(folder);
    QStringList names;
    for (const auto &e : list)
        names << e.fileName;
    // junk.rep has a title but no report element, so it is left out.
    EXPECT_EQ(names, QStringList({"c.rep", "a.rep", "b.rep", "d.rep", "legacy.rep"}));
    EXPECT_EQ(list[0].runs, 5);
    EXPECT_EQ(list[0].title, "T c");
    EXPECT_FALSE(list[0].nested);
    EXPECT_TRUE(list[3].nested);
    // In Windows-1252, E9 is é and 80 is €; neither is valid UTF-8 where it stands here.
    EXPECT_EQ(list[4].title, QString::fromUtf8("café €"));
}

TEST_F(ReportDefs, ResultFolderGetsTheStyleSheetAndListsPages)
{
    QDir().mkpath(dir.filePath("seed2"));
    QFile css(dir.filePath("seed2/style.css"));
    ASSERT_TRUE(css.open(QIODevice::WriteOnly));
    css.write("body{}");
    css.close();
    // SetUp has already made this folder, so it is removed to make ensureFolders build it again
    // from seed2.
    QDir(resultsFolder()).removeRecursively();
    ensureFolders(dir.filePath("seed2/"));
    EXPECT_TRUE(styleSheetPresent());
    QFile page(resultsFolder() + "x.htm");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("12345");
    page.close();
    const QList<ResultEntry> r = listResults(resultsFolder());
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r[0].fileName, "x.htm");
    EXPECT_EQ(r[0].size, 5);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(listResults(dir.filePath("nowhere")).isEmpty());
}

} // namespace
