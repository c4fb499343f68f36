/*
 * Tests the form that runs a query and turns the first column of its rows into lines of a script.
 * The fixture makes a small SQLite database and saves it as the profile "Lite", which the form
 * then uses by name. The first test covers queries and their errors, the second the folder of
 * ready-made queries.
 */
#include "connections/profile_store.h"
#include "db/connection.h"
#include "forms/automation.h"
#include "forms/ui/auto_form.h"
#include "platform/folders.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace forms;

class AutoFormTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        admin.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("a.sqlite")) + ";");
        admin.execute("create table items(name text)");
        admin.execute("insert into items values ('a'), (null), ('c')");
        connections::SaveProfile("Lite", dir.filePath("a.sqlite"), {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
    }
    // Returns the message that comes with the signal, empty on success. The spy is set up before
    // the click because the signal may already be sent during it, and waiting afterwards would
    // miss it.
    QString generate(TAutoForm &f)
    {
        QSignalSpy spy(&f, &TAutoForm::generatedLines);
        QTest::mouseClick(f.findChild<QPushButton *>("Generate"), Qt::LeftButton);
        if (spy.isEmpty() && !spy.wait(10000))
            return "timeout";
        return spy.first().first().toString();
    }
    db::Connection admin;
};

TEST_F(AutoFormTest, FirstColumnBecomesLinesNullEmpty)
{
    TAutoForm f;
    f.setQuietMessages(true);
    f.setProfile("Lite");
    EXPECT_TRUE(f.query().contains("sqlite_master")) << "a sample for SQLite, not Oracle's";
    // Only the first column counts, so 'x' is dropped. Joining text to a NULL name gives NULL,
    // which becomes the empty line between "drop a" and "drop c".
    f.setQuery("select 'drop ' || name, 'x' from items order by rowid;");
    ASSERT_EQ(generate(f), "");
    EXPECT_EQ(f.generated(), "drop a\n\ndrop c");

    // A query without rows is a success with an empty text, unlike the unknown table below.
    f.setQuery("select name from items where name = 'none'");
    ASSERT_EQ(generate(f), "");
    EXPECT_EQ(f.generated(), "");

    f.setQuery("select name from no_such_table");
    EXPECT_NE(generate(f), "");
    EXPECT_FALSE(f.lastMessage().isEmpty());

    // The SQLite sample runs as it is.
    f.setProfile("Lite");
    // Setting the profile again has put the sample back in place of the failing query. The
    // database has one table, hence one line.
    ASSERT_EQ(generate(f), "");
    EXPECT_EQ(f.generated(), "ANALYZE \"items\";");
}

TEST_F(AutoFormTest, TemplatesMadeOnceAndOpened)
{
    // The test needs a start without the folder, so that the first ensureTemplates has to create
    // and fill it.
    ASSERT_FALSE(QFileInfo::exists(templatesFolder()));
    {
        TAutoForm f;
        EXPECT_TRUE(f.templates().isEmpty()) << "no folder, no templates";
    }
    ASSERT_TRUE(ensureTemplates());
    const QStringList files = templateFiles();
    EXPECT_TRUE(files.contains("SQLite - analyze every table.txt"));
    EXPECT_TRUE(files.contains("PostgreSQL - vacuum every table.txt"));
    // A folder the user emptied stays empty.
    for (const QString &n : files)
        QFile::remove(templatesFolder() + n);
    ASSERT_TRUE(ensureTemplates());
    EXPECT_TRUE(templateFiles().isEmpty());

    QFile mine(templatesFolder() + "mine.txt");
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("select name from items;");
    mine.close();
    TAutoForm f;
    f.setQuietMessages(true);
    f.setProfile("Lite");
    auto *list = f.findChild<QListWidget *>("TempFiles");
    // The sample files were removed above, so the user's own file is the only one listed.
    ASSERT_EQ(list->count(), 1);
    list->setCurrentRow(0);
    QTest::mouseClick(f.findChild<QPushButton *>("OpenTemplate"), Qt::LeftButton);
    EXPECT_EQ(f.query(), "select name from items;");
    ASSERT_EQ(generate(f), "");
    EXPECT_EQ(f.generated(), "a\n\nc");
}
