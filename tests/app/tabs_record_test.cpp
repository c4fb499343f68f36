// Several windows on one store, as two running copies of the program: each keeps its own tabs and
// the last one out leaves every tab for the next start.
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "app/ui/tabs_record.h"
#include "platform/reg_ops.h"
#include "platform/registry.h"
#include "settings_fixture.h"
#include "test_documents.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>

using namespace app;

class TabsRecordTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        registerTestDocuments();
    }
    static QStringList texts(TAForm &w)
    {
        QStringList out;
        for (int i = 0; i < w.pageBin()->count(); ++i)
            if (TDocumentForm *d = w.pageBin()->document(i))
                out << d->text();
        return out;
    }
    static std::unique_ptr<TAForm> start()
    {
        auto w = std::make_unique<TAForm>();
        w->restoreTabs();
        return w;
    }
    static QString lockOf(const QString &id)
    {
        return QFileInfo(platform::Registry::instance().file()).absolutePath() + "/instances/" + id + ".lock";
    }
    static void writeRecord(const QString &key, const QString &sql)
    {
        auto &r = platform::Registry::instance();
        r.setInt(key, "Count", 1);
        r.setString(key, "SQL0", sql);
    }
};

TEST_F(TabsRecordTest, TwoCopiesKeepTheirOwnTabsAndTheLastOutLeavesThemAll)
{
    writeRecord(kTabsKey, "old");
    auto a = start();
    auto b = start();
    EXPECT_EQ(texts(*a), QStringList{"old"});
    EXPECT_TRUE(texts(*b).isEmpty()); // the first copy took the tabs: no tab opens twice

    a->forms().CreateNewSQLForm("a1", "");
    b->forms().CreateNewSQLForm("b1", "");
    a->saveTabsNow();
    b->saveTabsNow();
    const QString keyA = tabsRecordKey(a->forms()), keyB = tabsRecordKey(b->forms());
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(platform::RegReadString("SQL0", "", keyA), "old");
    EXPECT_EQ(platform::RegReadString("SQL1", "", keyA), "a1");
    EXPECT_EQ(platform::RegReadString("SQL0", "", keyB), "b1");

    b.reset(); // b ends first; a goes on saving its own record
    a->forms().CreateNewSQLForm("a2", "");
    a->saveTabsNow();
    EXPECT_EQ(platform::RegReadString("SQL0", "", kTabsKey), "b1");
    a.reset();

    auto next = start();
    QStringList got = texts(*next);
    got.sort();
    EXPECT_EQ(got, (QStringList{"a1", "a2", "b1", "old"}));
    EXPECT_TRUE(platform::Registry::instance().subKeys(kLiveTabsRoot).size() == 1); // only next's own
}

TEST_F(TabsRecordTest, RecordsOfCopiesThatDiedAreTakenAndThoseOfRunningCopiesLeft)
{
    const QString root = kLiveTabsRoot;
    writeRecord(root + "\\7fffffff-0000dead", "crashed"); // no lock file: its copy is gone
    writeRecord(root + "\\..%2F.. odd", "odd name"); // not our form of name: taken, never a path
    writeRecord(root + "\\1-0000beef", "running");
    QDir().mkpath(QFileInfo(lockOf("1-0000beef")).absolutePath());
    QLockFile held(lockOf("1-0000beef"));
    ASSERT_TRUE(held.tryLock(0)); // a live copy (this process) holds it

    auto w = start();
    QStringList got = texts(*w);
    got.sort();
    EXPECT_EQ(got, (QStringList{"crashed", "odd name"}));
    EXPECT_TRUE(platform::RegKeyExists(root + "\\1-0000beef"));
    EXPECT_FALSE(platform::RegKeyExists(root + "\\7fffffff-0000dead"));
    EXPECT_FALSE(QFileInfo::exists(lockOf("7fffffff-0000dead")));

    // Its tabs are in the new copy's own record at once, before anything is typed.
    const QString own = tabsRecordKey(w->forms());
    EXPECT_EQ(platform::RegReadInt("Count", 0, own), got.size());
}

// The first document of an empty window is recorded while it is docked, before the new-document
// tab is there: a copy that dies at that moment still gives the tab to the next start.
TEST_F(TabsRecordTest, TheFirstTabOfAnEmptyWindowComesBackAfterACrashAtOnce)
{
    auto a = start();
    ASSERT_TRUE(texts(*a).isEmpty());
    a->forms().CreateNewSQLForm("first", "");
    const QString own = tabsRecordKey(a->forms());
    EXPECT_EQ(platform::RegReadInt("Count", 0, own), 1);
    // The record as it stands now, left by a copy that died.
    ASSERT_TRUE(platform::Registry::instance().copyKey(own, QString(kLiveTabsRoot) + "\\7ffffffe-0000dead"));
    auto b = start();
    EXPECT_EQ(texts(*b), QStringList{"first"});
}

// A lock a dead copy left behind without a record is removed at the next start; a running copy's
// lock stays.
TEST_F(TabsRecordTest, LocksOfCopiesThatAreGoneAreRemovedAtStart)
{
    QDir().mkpath(QFileInfo(lockOf("1-0000beef")).absolutePath());
    QLockFile held(lockOf("1-0000beef"));
    ASSERT_TRUE(held.tryLock(0));
    // A lock file as QLockFile writes it, naming a process that has ended.
    QProcess gone;
    gone.start("/bin/true");
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 pid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile stale(lockOf("2-0000dead"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray::number(pid) + "\n" + QCoreApplication::applicationName().toUtf8() + "\n" +
                QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    auto w = start();
    EXPECT_FALSE(QFileInfo::exists(lockOf("2-0000dead")));
    EXPECT_TRUE(QFileInfo::exists(lockOf("1-0000beef")));
}
