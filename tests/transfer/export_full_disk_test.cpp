// An export onto a full disk: dabrion-cli fails with the system's words and the old file keeps its
// content (the last buffered bytes used to be lost silently, leaving an empty file and exit 0).

#include "db/connection.h"
#include "tiny_fs.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ExportFullDisk, TheOldFileStaysAndTheCauseIsTold)
{
    TinyFs fs(1024);
    if (!fs.mounted())
        GTEST_SKIP() << "cannot mount a small filesystem here (needs root)";
    QTemporaryDir dir;
    const QString db = dir.filePath("two.db");
    db::Connection::createSqliteFile(db);
    {
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + db + ";");
        c.execute("create table t (a int, b text)");
        c.execute("insert into t values (1, 'one'), (2, 'two')");
    }
    const QString target = fs.path("t.csv");
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old,content\r\n");
    }
    {
        QFile filler(fs.path("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", "Provider=SQLite;Data Source=" + db + ";", "--export", "csv",
                          "--output", target, "--table", "t"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_TRUE(err.contains("No space left on device")) << err.toStdString();
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old,content\r\n");
}
