// --statement-timeout against a server that stops answering altogether (its backend stopped): the
// cancel goes unanswered, so the connection is cut and dabrion-cli ends, saying so.

#include "db/connection.h"
#include "db/query.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <csignal>

// Freezes the one backend that runs a marked pg_sleep and waits for dabrion-cli to end by itself
// with an error. The admin connection is opened first; it finds that backend by its query text and
// ends it afterwards. Thawing and ending come before the assertions on the result, so a failed
// test leaves no frozen backend behind.
TEST(CliTimeout, AServerThatStopsAnsweringIsCutOffAfterTheCancel)
{
    const auto pg = testenv::pgServer();
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
    }
    const QString cs = "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
                       ";Password=" + pg.password + ";database=" + pg.database + ";";
    db::Connection admin;
    admin.open(cs);
    QProcess cli;
    cli.start(DABRION_CLI, {"--connection-string", cs, "--statement-timeout", "2000", "-"});
    ASSERT_TRUE(cli.waitForStarted());
    cli.write("select pg_sleep(60) as slept_here;\n");
    cli.closeWriteChannel();
    // The backend running it, stopped as a hung server would be.
    qint64 pid = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            db::Query q(admin);
            // The pattern is bound to the start of the text, so this query, which merely contains
            // the words, does not find itself.
            q.setSql("select pid from pg_stat_activity where query like 'select pg_sleep(60) as slept_here%'");
            q.open();
            pid = q.eof() ? 0 : q.field(0).asVariant().toLongLong();
            return pid > 0;
        },
        10000));
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    // Shorter than the 60 seconds of the sleep, so the sleep's normal end cannot pass for a cut
    // connection.
    const bool ended = cli.waitForFinished(30000);
    ::kill(pid_t(pid), SIGCONT);
    admin.execute(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
    if (!ended)
        cli.kill();
    ASSERT_TRUE(ended) << "dabrion-cli waited on the stopped server";
    EXPECT_NE(cli.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    EXPECT_TRUE(err.contains("did not answer the cancel")) << err.toStdString();
}
