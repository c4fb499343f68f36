/*
 * Runs TNotify against real folders and counts what it reports, through the OnChange callback in
 * one test and the changed signal in the others that count. Each test sets the folder before
 * switching the object on. Those that write do so through touch and then keep the Qt event loop
 * running with a timed wait, long enough for a report to arrive or for its absence to mean
 * something.
 */
#include "app/notify.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using app::TNotify;

namespace {
// Append creates the file on the first call and grows it on the next. The QFile destructor closes
// it, so the data is written out before touch returns.
void touch(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write(data);
}
} // namespace

TEST(NotifyTest, MissingFolderStaysInactiveWithoutError)
{
    TNotify n;
    n.setFolder("/no/such/folder/anywhere");
    EXPECT_NO_THROW(n.setActive(true));
    EXPECT_FALSE(n.Active());
}

TEST(NotifyTest, ReportsAWriteAndStopsReportingWhenInactive)
{
    QTemporaryDir dir;
    TNotify n;
    n.setFilter(TNotify::Filters(TNotify::fnSize) | TNotify::fnLastWrite);
    n.setMonitorSubtree(false);
    n.setFolder(dir.path());
    int changes = 0;
    n.OnChange = [&](TNotify *) { ++changes; };
    n.setActive(true);
    ASSERT_TRUE(n.Active());
    touch(dir.filePath("script.sql"), "select 1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 3000));

    n.setActive(false);
    // Counted after switching off, because the first write may have raised more than one report.
    const int before = changes;
    touch(dir.filePath("script.sql"), "select 2");
    QTest::qWait(200);
    EXPECT_EQ(changes, before);
}

TEST(NotifyTest, DelayGathersABurstIntoOneChange)
{
    QTemporaryDir dir;
    TNotify n;
    n.setFolder(dir.path());
    n.setDelayTime(300);
    QSignalSpy spy(&n, &TNotify::changed);
    n.setActive(true);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i) {
        touch(dir.filePath("burst.sql"), "x");
        QTest::qWait(20);
    }
    ASSERT_TRUE(spy.wait(2000));
    // The writes span about 100 ms, well inside the 300 ms delay; 250 leaves room for timer slack.
    EXPECT_GE(clock.elapsed(), 250);
    QTest::qWait(500);
    EXPECT_EQ(spy.count(), 1);
}

TEST(NotifyTest, ZeroDelayDropsAPendingChange)
{
    QTemporaryDir dir;
    TNotify n;
    n.setFolder(dir.path());
    n.setDelayTime(400);
    QSignalSpy spy(&n, &TNotify::changed);
    n.setActive(true);
    touch(dir.filePath("a.sql"), "x");
    QTest::qWait(150); // the change is now pending in the delay
    n.setDelayTime(0);
    // Outlasts the 400 ms delay, so a change still pending would have been reported by now.
    QTest::qWait(600);
    EXPECT_EQ(spy.count(), 0);
}

TEST(NotifyTest, SubtreeAndLoadingRules)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub"));
    TNotify n;
    n.setFolder(dir.path());
    n.setLoading(true);
    n.setActive(true);
    EXPECT_FALSE(n.Active()); // remembered until loading ends
    n.setLoading(false);
    EXPECT_TRUE(n.Active());
    QSignalSpy spy(&n, &TNotify::changed);
    touch(dir.filePath("sub/deep.sql"), "x");
    EXPECT_TRUE(spy.wait(2000));
}
