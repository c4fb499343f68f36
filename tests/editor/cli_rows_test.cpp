// dabrion-cli --rows streams a result a few rows at a time: every row comes out once, in order,
// whatever the batch it arrived in.

#include "db/connection.h"
#include "test_env.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CliRows, EveryRowOfLongAndShortResultsIsPrintedOnceInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("rows.db");
    const QString cs = "Provider=SQLite;Data Source=" + file + ";";
    {
        db::Connection::createSqliteFile(file);
        db::Connection c;
        c.open(cs);
        c.execute("CREATE TABLE t (n INTEGER, s TEXT, x REAL)");
        // 1000 rows: many batches, the last one partly filled; tabs and line ends become blanks.
        c.execute("INSERT INTO t WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
                  "SELECT i, CASE WHEN i % 100 = 0 THEN NULL ELSE 'a' || char(9) || 'b' || char(10) || i END, "
                  "i / 4.0 FROM k");
    }
    QString expected = "n\ts\tx\n";
    for (int i = 1; i <= 1000; ++i)
        expected += QString("%1\t%2\t%3\n").arg(i).arg(i % 100 ? QString("a b %1").arg(i) : QString()).arg(i / 4.0);
    expected += "1\tSELECT\t1000\tSuccess.\n";
    expected += "n\n"; // a result with no rows: its heading alone
    expected += "2\tSELECT\t0\tSuccess.\n";
    expected += "n\tn\n5\t7\n";
    expected += "3\tSELECT\t1\tSuccess.\n";

    QFile script(dir.filePath("rows.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("SELECT * FROM t ORDER BY n;\nSELECT n FROM t WHERE n < 0;\nSELECT 5 AS n, 7 AS n;\n");
    script.close();
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", cs, "--rows", script.fileName()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).toStdString(), expected.toStdString());
}

// A row that fails to compute ends the rows, not the statement: the rows before it are printed, as
// sqlite3 prints them, and the run fails with the database's words.
TEST(CliRows, ARowThatFailsEndsTheResultWithAnErrorAfterTheRowsBeforeIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("rows.db");
    db::Connection::createSqliteFile(file);
    QFile script(dir.filePath("fail.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                 "select i, case when i=1500 then abs(-9223372036854775807-1) else i end from n;\n");
    script.close();
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", "Provider=SQLite;Data Source=" + file + ";", "--rows",
                          script.fileName()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("integer overflow"));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    // The heading, rows 1 to 1499, then the failed statement's line.
    ASSERT_GE(lines.size(), 1501);
    EXPECT_EQ(lines[1], "1\t1");
    EXPECT_EQ(lines[1499], "1499\t1499");
    EXPECT_TRUE(lines[1500].startsWith("1\tERROR\t")) << lines[1500].toStdString();
}

// As sqlite3 new.db does: a script on a connection string makes the database file, and says so; an
// export then takes the table by the name the tree shows ("order items", main.order items).
TEST(CliRows, AScriptMakesItsNewDatabaseAndTablesAreNamedAsTheTreeShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString cs = "Provider=SQLite;Data Source=" + dir.filePath("new.db") + ";";
    QFile script(dir.filePath("make.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("create table \"order items\" (id int, \"the name\" text);\n"
                 "insert into \"order items\" values (1, 'tea');\n");
    script.close();
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", cs, script.fileName()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("created new database"));
    for (const char *name : {"order items", "main.order items", "\"order items\""}) {
        SCOPED_TRACE(name);
        QProcess e;
        const QString out = dir.filePath("out.csv");
        e.start(DABRION_CLI, {"--connection-string", cs, "--export", "csv", "--output", out, "--table", name});
        ASSERT_TRUE(e.waitForFinished(30000));
        EXPECT_EQ(e.exitCode(), 0) << e.readAllStandardError().toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "id,the name\r\n1,tea\r\n");
    }
    // An export from a file that is not there still fails and makes nothing.
    QProcess missing;
    missing.start(DABRION_CLI, {"--connection-string", "Provider=SQLite;Data Source=" + dir.filePath("none.db") + ";",
                                "--export", "csv", "--output", dir.filePath("x.csv"), "--table", "t"});
    ASSERT_TRUE(missing.waitForFinished(30000));
    EXPECT_NE(missing.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.db")));
}

// --encoding reads a script as the user says; bytes that are not in it are refused.
TEST(CliRows, AScriptIsReadInTheEncodingGiven)
{
    QTemporaryDir dir;
    const QString cs = "Provider=SQLite;Data Source=" + dir.filePath("e.db") + ";";
    QFile script(dir.filePath("latin1.sql"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("select 'caf\xe9' as v;\n");
    script.close();
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", cs, "--rows", "--encoding", "latin1", script.fileName()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().contains("v\ncaf\xc3\xa9\n"));
    QProcess bad;
    bad.start(DABRION_CLI, {"--connection-string", cs, "--encoding", "UTF-8", script.fileName()});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
    QProcess unknown;
    unknown.start(DABRION_CLI, {"--connection-string", cs, "--encoding", "no-such", script.fileName()});
    ASSERT_TRUE(unknown.waitForFinished(30000));
    EXPECT_EQ(unknown.exitCode(), 2);
    EXPECT_TRUE(unknown.readAllStandardError().contains("unknown encoding"));
}

// The same on PostgreSQL, where the rows stream one at a time: the rows before the failing one, then
// the server's error, and the run fails.
TEST(CliRows, APostgresRowThatFailsEndsTheResultWithTheServersError)
{
    const auto pg = testenv::pgServer();
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
    }
    const QString cs = "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
                       ";Password=" + pg.password + ";database=" + pg.database + ";";
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", cs, "--rows", "-"});
    ASSERT_TRUE(p.waitForStarted());
    p.write("select i, 10 / (1500 - i) as q from generate_series(1, 3000) i;\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("division by zero"));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), 1501);
    EXPECT_EQ(lines[1499], "1499\t10");
    EXPECT_TRUE(lines[1500].startsWith("1\tERROR\t")) << lines[1500].toStdString();
}
