// The program's own list files are read as far as a list goes: a damaged, huge one costs neither
// minutes nor gigabytes.

#include "platform/folders.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ListFiles, AHugeListIsReadOnlyAsFarAsAListGoes)
{
    QTemporaryDir dir;
    const QString many = dir.filePath("many.lst");
    {
        QFile f(many);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 200000; ++i)
            f.write("/home/u/script" + QByteArray::number(i) + ".sql\r\n");
    }
    const QStringList lines = platform::readLines(many);
    EXPECT_EQ(lines.size(), platform::kListLines);
    EXPECT_EQ(lines.first(), "/home/u/script0.sql");
    EXPECT_EQ(platform::readLines(many, 10).size(), 10);

    // One line of 8 MB: read in pieces no longer than a list's line, and no more of them than asked.
    const QString wide = dir.filePath("wide.lst");
    {
        QFile f(wide);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8 << 20, 'x'));
    }
    const QStringList pieces = platform::readLines(wide, 10);
    ASSERT_EQ(pieces.size(), 10);
    EXPECT_EQ(pieces.first().size(), platform::kListLineLength);
}
