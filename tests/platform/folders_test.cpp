/*
 * Exercises the helpers for folders, small text files, list files, the single instance lock and
 * the desktop file association, mostly on real files below the fixture's folder. The last two
 * tests first point XDG_RUNTIME_DIR or XDG_DATA_HOME there, and this has to happen before the
 * helpers are called. One of them forks a child that kills itself while holding a lock.
 */
#include "platform/folders.h"
#include "platform/shell.h"
#include "registry_fixture.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

class FoldersTest : public RegistryTest
{
};

TEST_F(FoldersTest, DataFolderEndsWithSlashAndExists)
{
    setDataFolder();
    const QString d = dataFolder();
    EXPECT_TRUE(d.endsWith("/Fennic Dabrion/")) << d.toStdString();
    EXPECT_TRUE(QDir(d).exists());
    EXPECT_EQ(dataFolder(), d); // worked out once
}

TEST_F(FoldersTest, ListFilesSkipsPlainFoldersOnly)
{
    const QString base = dir.filePath("list/");
    QDir().mkpath(base + "plain");
    QDir().mkpath(base + ".hidden_dir");
    QDir().mkpath(base + "readonly");
    // Without write permission the folder is no longer a plain one, so it is expected in the list.
    QFile::setPermissions(base + "readonly", QFile::ReadOwner | QFile::ExeOwner);
    AppendLine(base + "a.sql", "x", true);
    AppendLine(base + ".hidden.sql", "x", true);
    QStringList names;
    ListFiles(base, "*", names);
    // Sorted on both sides, so the order in which the folder is read does not matter.
    names.sort();
    // Put back before the checks, so the folder is writable again whatever they find.
    QFile::setPermissions(base + "readonly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const bool root = geteuid() == 0; // root can write everywhere: no folder is read-only
    QStringList expected{".hidden.sql", ".hidden_dir", "a.sql"};
    if (!root)
        expected << "readonly";
    expected.sort();
    EXPECT_EQ(names, expected);
}

TEST_F(FoldersTest, SmallFileOperations)
{
    const QString f = dir.filePath("lines.txt");
    AppendLine(f, "one", true);
    AppendLine(f, "two", false);
    // "one" and "two" take 3 + 2 bytes each, which makes 10.
    EXPECT_EQ(FileSize(f), 10); // CR LF endings
    EXPECT_EQ(ReadFirstLine(f), "one");
    // With true the file is started anew, so the two earlier lines are gone.
    AppendLine(f, "three", true);
    EXPECT_EQ(readLines(f), QStringList{"three"});
    EXPECT_EQ(FileSize(dir.filePath("missing")), 0);

    // The cut is at the last dot. A name without a dot, or with only a leading one, gives an empty
    // string and not the name itself.
    const struct {
        const char *name, *expected;
    } names[] = {{"script.sql", "script"}, {"a.b.c", "a.b"}, {"noext", ""}, {".profile", ""}};
    for (const auto &c : names)
        EXPECT_EQ(NameWithoutExtension(c.name), c.expected) << c.name;

    const QString base = dir.filePath("u/");
    QDir().mkpath(base);
    EXPECT_EQ(UniqueFileName(base, ".sql"), base + "file0.sql");
    AppendLine(base + "file0.sql", "", true);
    EXPECT_EQ(UniqueFileName(base, ".sql"), base + "file1.sql");

    EXPECT_TRUE(EnsureFolder(dir.filePath("new")));
    EXPECT_FALSE(EnsureFolder(dir.filePath("deep/er/still"))); // one level only
}

TEST_F(FoldersTest, ListFileRoundTrip)
{
    const QList<ListRow> rows{{"first", {"a", "b"}}, {"second", {}}, {"third", {"", "c"}}};
    const QString f = dir.filePath("rows.lst");
    SaveListFile(f, rows);
    // The stale row shows that true empties the list before loading; with false the three rows are
    // added to the three already there.
    QList<ListRow> back{{"stale", {}}};
    LoadListFile(f, back, true);
    EXPECT_EQ(back, rows);
    LoadListFile(f, back, false);
    EXPECT_EQ(back.size(), 6);
}

TEST_F(FoldersTest, SingleInstanceLockAndAStaleLockFromADeadProcess)
{
    qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit());
    {
        SingleInstance first("FENNIC_MUTEX_TEST");
        ASSERT_TRUE(first.tryAcquire());
        // The lock also holds between two objects in one process, and an object that was refused
        // may try again after the release.
        SingleInstance second("FENNIC_MUTEX_TEST");
        EXPECT_FALSE(second.tryAcquire());
        first.release();
        EXPECT_TRUE(second.tryAcquire());
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance held("FENNIC_MUTEX_DEAD");
        // SIGKILL follows, so no destructor runs and nothing in the child releases the lock.
        held.tryAcquire();
        ::kill(getpid(), SIGKILL);
    }
    int status = 0;
    // Waits until the child is really gone; before that its lock could still be a live one.
    waitpid(child, &status, 0);
    SingleInstance after("FENNIC_MUTEX_DEAD");
    EXPECT_TRUE(after.tryAcquire());
}

TEST_F(FoldersTest, FileAssociationWritesTheDesktopFiles)
{
    qputenv("XDG_DATA_HOME", dir.filePath("share").toLocal8Bit());
    registerFileAssociation("/opt/dabrion/dabrion", {".SQL", ".ORA", ".RMAN", ".SNP"});
    // Qt derives this folder from XDG_DATA_HOME, so it follows the value set above.
    const QString share = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList desktop = readLines(share + "/applications/dabrion.desktop");
    EXPECT_TRUE(desktop.contains("Exec=\"/opt/dabrion/dabrion\" %f"));
    // The extensions are passed as ".SNP" and ".RMAN" but appear in the files in lower case and
    // without the dot.
    EXPECT_TRUE(desktop.filter("MimeType=").value(0).contains("application/x-dabrion-snp;"));
    QFile mime(share + "/mime/packages/dabrion.xml");
    ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mime.readAll().contains("<glob pattern=\"*.rman\""));
}
