// Files are replaced only when every byte reached the disk: on a full disk the old file stays and
// the system's words say why (QSaveFile alone reported success and left an empty file).

#include "platform/save_file.h"
#include "tiny_fs.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Fills the filesystem until it has no room left.
void fill(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    while (f.write(block) == block.size()) {
    }
}

} // namespace

TEST(SaveFile, AFullDiskLeavesTheOldFileAndSaysWhy)
{
    TinyFs fs(256);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    const QString target = fs.path("script.sql");
    ASSERT_EQ(platform::saveWhole(target, "select 1;\n"), QString());
    fill(fs.path("filler"));
    // Small and large texts: the small one sits in the buffer until the last flush.
    for (const int size : {100, 15000, 200000}) {
        SCOPED_TRACE(size);
        const QString why = platform::saveWhole(target, QByteArray(size, 'a'));
        EXPECT_TRUE(why.contains("No space left on device")) << why.toStdString();
        EXPECT_EQ(contents(target), "select 1;\n");
    }
    EXPECT_EQ(QDir(fs.path()).entryList(QDir::Files), QStringList({"filler", "script.sql"}));
}

TEST(SaveFile, AFailureAtTheLastStepLeavesTheOldFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("a.txt");
    ASSERT_EQ(platform::saveWhole(target, "old"), QString());
    platform::SaveFile::failNextCommitForTest(true);
    EXPECT_TRUE(platform::saveWhole(target, "new").contains("No space left on device"));
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(platform::saveWhole(target, "new"), QString());
    EXPECT_EQ(contents(target), "new");
}
