// The store under failure: a read-only or full filesystem, damaged files, killed writers, stale keys.

#include "platform/registry.h"
#include "registry_fixture.h"
#include "tiny_fs.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QThread>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::Registry;

namespace {

// Collects what the store tells the user while a test runs.
struct Notices {
    // The handler belongs to the class Registry, not to one store, so it hears every store in the
    // process. Keep one Notices alive at a time: a second would take over the handler.
    Notices()
    {
        Registry::setNoticeHandler([this](const QString &t) { texts << t; });
    }
    // The handler holds a pointer to this object, so it must be taken out before the object goes.
    ~Notices() { Registry::setNoticeHandler({}); }
    QStringList texts;
};

// Gives 0 if the file cannot be examined, which matches none of the expected modes. The mask keeps
// only the permission bits, so a folder set to 01777 reads as 0777.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(path.toUtf8().constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// Writes one record of `n` values in one batch.
bool writeRecord(Registry &r, int record, int n, int size = 200)
{
    // The results of the single writes are ignored; commit() answers for the whole record. The
    // backslash separates key levels, so record 5 is the key r5 below rec. The letters repeat
    // after 26 values: value 27 is filled with 'b'.
    Registry::Batch b(r);
    for (int i = 0; i < n; ++i)
        r.setString("rec\\r" + QString::number(record), "v" + QString::number(i), QString(size, QChar(char16_t('a' + i % 26))));
    return b.commit();
}

} // namespace

TEST_F(RegistryTest, NewStoreFilesAreOnlyTheOwners)
{
    const QString folder = dir.filePath("cfg/fennic");
    Registry r(folder + "/registry.sqlite");
    ASSERT_TRUE(r.setString("k", "v", "secret sql"));
    // Checked while the store is open, because SQLite normally removes the -wal and -shm files
    // when the last connection closes.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QString f = folder + "/registry.sqlite" + suffix;
        ASSERT_TRUE(QFile::exists(f)) << suffix;
        EXPECT_EQ(modeOf(f), 0600u) << suffix;
    }
    EXPECT_EQ(modeOf(folder), 0700u);

    // A store put into a folder that is there already (a shared one, like /tmp) leaves its mode alone.
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared));
    // World-writable with the sticky bit, the usual mode of /tmp.
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    {
        Registry s(shared + "/store.sqlite");
        ASSERT_TRUE(s.setString("k", "v", "x"));
        EXPECT_EQ(modeOf(shared + "/store.sqlite"), 0600u);
    }
    EXPECT_EQ(modeOf(shared), 0777u);
}

TEST_F(RegistryTest, WritesToAReadOnlyStoreFailAndAreToldOnce)
{
    TinyFs fs(512);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    const QString file = fs.path("registry.sqlite");
    {
        // The inner block closes the store before the filesystem turns read-only, so no handle
        // open for writing is left.
        Registry r(file);
        ASSERT_TRUE(r.setString("k", "v", "1"));
    }
    ASSERT_TRUE(fs.makeReadOnly());
    Notices notices;
    Registry r(file);
    EXPECT_FALSE(r.setString("k", "v", "2"));
    EXPECT_FALSE(r.setInt("k", "w", 3));
    EXPECT_FALSE(r.deleteKey("k"));
    {
        Registry::Batch b(r);
        // The result inside a batch is not looked at; it is commit() that must report the failure.
        r.setString("k", "x", "4");
        EXPECT_FALSE(b.commit());
    }
    EXPECT_TRUE(r.lastError().contains(file)) << r.lastError().toStdString();
    // Several writes failed within one interval, but the user is told once.
    ASSERT_EQ(notices.texts.size(), 1) << notices.texts.join("\n").toStdString();
    EXPECT_TRUE(notices.texts[0].contains(file));
    // Reading still works, and the old value shows that none of the failed writes got through.
    EXPECT_EQ(r.value("k", "v")->text, "1");
}

// Failures go on being told while they go on: at most once an interval, with how many were lost.
TEST_F(RegistryTest, FailedWritesAreToldAgainWithHowManyWereLost)
{
    TinyFs fs(512);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    const QString file = fs.path("registry.sqlite");
    {
        Registry r(file);
        ASSERT_TRUE(r.setString("k", "v", "1"));
    }
    ASSERT_TRUE(fs.makeReadOnly());
    Notices notices;
    Registry r(file);
    // Three writes fail inside the 200 ms: the first is told at once, the next two are only
    // counted. The pause of 250 ms passes the interval, so the fourth failure brings the second
    // notice.
    Registry::setFailureNoticeInterval(200);
    EXPECT_FALSE(r.setString("k", "v", "2"));
    EXPECT_FALSE(r.setString("k", "v", "3"));
    EXPECT_FALSE(r.setString("k", "v", "4"));
    QThread::msleep(250);
    EXPECT_FALSE(r.setString("k", "v", "5"));
    // Set for all stores, so it is raised again before the assertions: a failing ASSERT leaves the
    // test at once and would pass the short interval on to later tests.
    Registry::setFailureNoticeInterval(60000);
    ASSERT_EQ(notices.texts.size(), 2) << notices.texts.join("\n").toStdString();
    EXPECT_TRUE(notices.texts[1].contains("changes were lost since the last notice")) << notices.texts[1].toStdString();
}

// Every failed write reaches the failure handler (a status mark), and a named record is named.
TEST_F(RegistryTest, EveryFailedWriteIsCountedAndANamedRecordIsNamed)
{
    TinyFs fs(512);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    const QString file = fs.path("registry.sqlite");
    {
        Registry r(file);
        ASSERT_TRUE(r.setString("k", "v", "1"));
    }
    ASSERT_TRUE(fs.makeReadOnly());
    Notices notices;
    QStringList failures;
    qint64 lastCount = 0;
    // The lambda refers to local variables, so the handler is cleared below before the first
    // assertion can leave the test.
    Registry::setFailureHandler([&](const QString &error, qint64 count) {
        failures << error;
        lastCount = count;
    });
    Registry r(file);
    EXPECT_FALSE(r.setString("k", "v", "2"));
    {
        // The second argument takes the place of "The settings" in the failure text for as long as
        // this batch lasts.
        Registry::Batch b(r, "The open tabs record");
        r.setString("tabs", "SQL0", "select 1");
        EXPECT_FALSE(b.commit());
    }
    EXPECT_FALSE(r.setString("k", "v", "3"));
    Registry::setFailureHandler({});
    // A lower bound: three operations fail for certain, and the write inside the batch may be
    // reported besides its commit.
    ASSERT_GE(failures.size(), 3) << failures.join("\n").toStdString();
    EXPECT_GE(lastCount, 3);
    EXPECT_TRUE(failures.first().startsWith("The settings could not be saved to " + file));
    EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [](const QString &f) {
        return f.startsWith("The open tabs record could not be saved to ");
    })) << failures.join("\n").toStdString();
    // After the record, plain writes are the settings again.
    EXPECT_TRUE(failures.last().startsWith("The settings could not be saved")) << failures.last().toStdString();
    EXPECT_EQ(notices.texts.size(), 1); // the message itself still comes once an interval
}

// On a full disk every write says so, and a record is kept whole or not at all.
TEST_F(RegistryTest, AFullDiskKeepsRecordsWholeOrNotAtAll)
{
    // The size has to be small enough to fill up: the records alone hold 60 * 40 * 200 = 480000
    // characters.
    TinyFs fs(200);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a filesystem here";
    const QString file = fs.path("registry.sqlite");
    QList<int> said;
    int failures = 0;
    {
        Notices notices;
        Registry r(file);
        for (int rec = 0; rec < 60; ++rec) {
            // A failure does not end the loop, so later records are tried on the full disk too.
            // `said` keeps the numbers the store claimed to have saved, to be compared with what
            // is found after reopening.
            if (writeRecord(r, rec, 40))
                said << rec;
            else
                ++failures;
        }
        // Single writes too.
        int singleOk = 0;
        // The count is read below as the first names in order: 3 successes mean that s0, s1 and s2
        // are looked up.
        for (int i = 0; i < 100; ++i)
            singleOk += r.setString("single", "s" + QString::number(i), QString(500, 'z'));
        for (int i = 0; i < singleOk; ++i)
            EXPECT_TRUE(r.valueExists("single", "s" + QString::number(i))) << i;
        // Without a failure the test would prove nothing about a full disk.
        EXPECT_GT(failures, 0) << "the filesystem never filled";
        EXPECT_EQ(notices.texts.size(), 1);
    }
    // A new connection, opened after the first one is closed, shows what reached the disk and not
    // what the writer remembers.
    Registry after(file);
    for (int rec = 0; rec < 60; ++rec) {
        const int n = int(after.valueNames("rec\\r" + QString::number(rec)).size());
        if (said.contains(rec))
            EXPECT_EQ(n, 40) << rec;
        else
            EXPECT_EQ(n, 0) << rec;
    }
}

TEST_F(RegistryTest, ADamagedStoreIsSetAsideAndTold)
{
    struct Case {
        const char *what;
        // Returns nothing because ASSERT_TRUE needs a void function. A failing one leaves only the
        // lambda, not the test.
        std::function<void(const QString &)> damage;
    };
    const QList<Case> cases{
        {"not a database", [](const QString &f) {
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly));
             out.write(QByteArray(8192, 'x'));
         }},
        {"truncated", [](const QString &f) {
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             ASSERT_TRUE(out.resize(out.size() / 3));
         }},
        {"bytes overwritten", [](const QString &f) {
             QFile out(f);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             // Spares the first 4096 bytes, so the start of the file still looks like a database.
             // Each write ends 408 bytes after `at`, and the limit of 512 keeps it inside the
             // file. In a file of 12288 bytes it hits 4096 and 8192.
             for (qint64 at = 4096; at + 512 < out.size(); at += 4096) {
                 out.seek(at + 8);
                 out.write(QByteArray(400, '\xff'));
             }
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir d;
        const QString file = d.filePath("registry.sqlite");
        {
            Registry r(file);
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(r.setString("k\\" + QString::number(i), "v", QString(100, 'q')));
            r.setString("k", "probe", "old");
        }
        // A leftover write-ahead log could supply intact pages in place of the damaged ones, so
        // both side files go first.
        QFile::remove(file + "-wal");
        QFile::remove(file + "-shm");
        c.damage(file);
        Notices notices;
        Registry r(file);
        // The damaged file is kept under a new name beside the store, and the notice has to give
        // that name.
        const QStringList aside = QDir(d.path()).entryList({"registry.sqlite.damaged-*"});
        ASSERT_EQ(aside.size(), 1) << QDir(d.path()).entryList().join(" ").toStdString();
        ASSERT_EQ(notices.texts.size(), 1);
        EXPECT_TRUE(notices.texts[0].contains(aside[0]));
        EXPECT_TRUE(r.isOpen());
        EXPECT_TRUE(r.setString("k", "v", "fresh"));
        // The old probe value must be gone: the store in use is a new, empty one.
        EXPECT_FALSE(r.valueExists("k", "probe"));
    }
}

TEST_F(RegistryTest, ARolledBackKeyIsMadeAgainByTheNextWrite)
{
    {
        // Leaving the block without commit() rolls back the value and also the keys made for it.
        Registry::Batch b(reg());
        reg().setString("gone\\deep", "v", "1");
        // left without commit
    }
    EXPECT_FALSE(reg().keyExists("gone"));
    // The same object made this key a moment ago and lost it in the rollback. If it still took the
    // key for existing, the value would have no key to belong to.
    ASSERT_TRUE(reg().setString("gone\\deep", "w", "2"));
    EXPECT_TRUE(reg().keyExists("gone\\deep"));
    EXPECT_EQ(reg().subKeys("gone"), QStringList{"deep"});

    // Another program deletes the key between two writes.
    Registry other(reg().file());
    ASSERT_TRUE(reg().setString("shared\\k", "a", "1"));
    // Deleted through a second connection, so the first is not told and has to notice at its next
    // write.
    ASSERT_TRUE(other.deleteKey("shared"));
    ASSERT_TRUE(reg().setString("shared\\k", "b", "2"));
    EXPECT_TRUE(other.keyExists("shared\\k"));
    EXPECT_TRUE(other.subKeys("").contains("shared"));
}

// A writer killed while it stores records of many values leaves each record whole or absent.
TEST_F(RegistryTest, AKilledWriterLeavesWholeRecords)
{
    const QString file = dir.filePath("records.sqlite");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        // The store is opened after the fork, since an SQLite connection must not be carried into
        // a child process.
        Registry r(file);
        // Never ends, so the child cannot run on into the rest of the test. After r399 it starts
        // again at r0 with the same 30 names, which leaves the count at 30.
        for (int rec = 0;; ++rec) {
            writeRecord(r, rec % 400, 30, 64);
            // Tells the parent that records 0 to 50 have been written, so the kill cannot come too
            // early.
            if (rec == 50) {
                const char c = 1;
                (void)!::write(ready[1], &c, 1);
            }
        }
    }
    ::close(ready[1]);
    // Blocks until the child reports. The parent has closed its own writing end, so if the child
    // dies early the read returns 0 and the test fails instead of hanging.
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    // Lets the child go on writing for 20 ms, so the kill is likely to land in the middle of a
    // record.
    usleep(20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);

    Registry after(file);
    for (int rec = 0; rec < 400; ++rec) {
        const auto n = after.valueNames("rec\\r" + QString::number(rec)).size();
        EXPECT_TRUE(n == 0 || n == 30) << rec << " has " << n;
    }
    // This record was finished before the child reported, so it must have survived the kill.
    EXPECT_EQ(after.valueNames("rec\\r50").size(), 30);
}
