/*
 * Splits and runs scripts written for psql, SQL*Plus, mysql and sqlite3, and checks that they come
 * out as those clients would have it. The first two tests look at the splitting alone, with no
 * database. The next four hand a whole script to a ScriptRunner, which tells one Recorder about
 * its history entries as well as its messages, errors and results. The last two use an SqlSession,
 * whose run() returns while the statement is still going, and look at what happens when the
 * session or the server goes away meanwhile.
 */
#include "db/connection.h"
#include "editor/history_sink.h"
#include "editor/script_runner.h"
#include "editor/sql_parser.h"
#include "editor/sql_session.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>
#include <mutex>

using namespace editor;

namespace {

QString fixture(const QString &name)
{
    return QStringLiteral(QT_TESTCASE_SOURCEDIR "/../tests/editor/fixtures/") + name;
}

QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// "cmd:NAME ARG" for client commands, "copy:TEXT|DATA" for COPY blocks, else the statement.
QStringList pieces(const QString &script, Dialect dialect, const QString &delimiter = ";")
{
    QStringList out;
    for (const Statement &s : SplitScript(script, delimiter, dialect)) {
        // The order of these branches matters. A client line wins over the rest, so \copy ... from
        // stdin shows as its command although it also takes data lines. Next comes a statement
        // sent by a command at its end: SELECT 1 \g out.txt gives "SELECT 1|\g out.txt". A COPY
        // block is told by a dataStart of zero or more.
        if (s.client)
            out << "cmd:" + s.command + (s.argument.isEmpty() ? QString() : " " + s.argument);
        else if (!s.command.isEmpty())
            out << s.text + "|" + s.command + (s.argument.isEmpty() ? QString() : " " + s.argument);
        else if (s.dataStart >= 0)
            out << "copy:" + s.text + "|" + script.mid(s.dataStart, s.dataEnd - s.dataStart);
        else
            out << s.text;
    }
    return out;
}

// Sits on both ends of a run: history entries arrive through the global sink, the rest through the
// run's observer. The tests read entries without the lock, after the runner's call has returned.
// Results are kept as shared pointers, so their rows can still be read then.
struct Recorder : IHistorySink, RunObserver {
    std::mutex m;
    QList<HistoryEntry> entries;
    QStringList messages;
    QList<ScriptError> errors;
    QList<std::shared_ptr<ResultSet>> results;
    void AddToHistory(const HistoryEntry &e) override
    {
        std::lock_guard lock(m);
        entries << e;
    }
    void queryOpened(const std::shared_ptr<ResultSet> &r) override { results << r; }
    void message(const QString &t) override { messages << t; }
    void errorAt(const ScriptError &e) override { errors << e; }
};

QString pgString(const testenv::PgServer &pg, const QString &database)
{
    return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
           ";Password=" + pg.password + ";database=" + database + ";";
}

} // namespace

TEST(ClientScripts, EachClientsCommandLinesStandAlone)
{
    struct Case {
        const char *name;
        Dialect dialect;
        QString script;
        QStringList expected;
    };
    // The expected pieces also show the order: \echo inside an unfinished SELECT comes out ahead
    // of it, since the statement ends only at its semicolon, and the command's line stays behind
    // as an empty one. What ends a statement is cut off: the semicolon, the slash line after a
    // PL/SQL block, the $$ set by DELIMITER. @setup turns into "@ setup" because pieces() puts a
    // blank between command and argument.
    const Case cases[] = {
        {"psql commands never glue", Dialect::PostgreSQL,
         "\\connect chinook\nCREATE TABLE a(x int);\n\\set x 5\n\\c other\nSELECT 1;\n",
         {"cmd:\\connect chinook", "CREATE TABLE a(x int)", "cmd:\\set x 5", "cmd:\\c other", "SELECT 1"}},
        {"COPY data is not SQL", Dialect::PostgreSQL,
         "COPY t (a, b) FROM stdin;\n1\tx;y\n2\t'open\n\\.\nSELECT 2;",
         {"copy:COPY t (a, b) FROM stdin|1\tx;y\n2\t'open\n", "SELECT 2"}},
        {"COPY data runs to the end without \\.", Dialect::PostgreSQL, "COPY t FROM STDIN;\n1\n2",
         {"copy:COPY t FROM STDIN|1\n2"}},
        {"\\copy from stdin takes the script's next lines", Dialect::PostgreSQL,
         "\\copy t (a) from stdin\n1;x\n\\.\nSELECT 2;\n\\copy t to stdout\n",
         {"cmd:\\copy t (a) from stdin", "SELECT 2", "cmd:\\copy t to stdout"}},
        {"\\g sends the buffer, on its line or after it", Dialect::PostgreSQL,
         "SELECT 1 \\g out.txt\nSELECT 2\n  FROM t\n\\gx\nSELECT 3; \\g\nSELECT 4 \\gset p_\n",
         {"SELECT 1|\\g out.txt", "SELECT 2\n  FROM t|\\gx", "SELECT 3", "cmd:\\g", "SELECT 4|\\gset p_"}},
        {"other commands inside a statement leave its text", Dialect::PostgreSQL,
         "SELECT 1,\n\\echo half way\n 2 AS b;\nSELECT 'a\\b' \\echo x\n;",
         {"cmd:\\echo half way", "SELECT 1,\n\n 2 AS b", "cmd:\\echo x", "SELECT 'a\\b'"}},
        {"standard_conforming_strings off reads backslashes", Dialect::PostgreSQL,
         "SET standard_conforming_strings = off;\nSELECT 'a\\'b;c';\nSET standard_conforming_strings TO on;\n"
         "SELECT 'd\\';\nSELECT 3;",
         {"SET standard_conforming_strings = off", "SELECT 'a\\'b;c'", "SET standard_conforming_strings TO on",
          "SELECT 'd\\'", "SELECT 3"}},
        {"E strings, dollar quotes, nested comments", Dialect::PostgreSQL,
         "SELECT E'x\\';y';\n/* a /* b; */ c; */ SELECT $t$ ; $t$;\nSELECT 3;",
         {"SELECT E'x\\';y'", "SELECT $t$ ; $t$", "SELECT 3"}},
        {"SQL*Plus", Dialect::Oracle,
         "REM it's a comment\nPROMPT Hello; world\nSET SERVEROUTPUT ON\nBEGIN\n  x;\n  y;\nEND;\n/\n@setup\n"
         "@@next.sql\nSET TRANSACTION READ ONLY;\nWHENEVER SQLERROR EXIT -\n  FAILURE\nSELECT 1 FROM dual;",
         {"cmd:REM it's a comment", "cmd:PROMPT Hello; world", "cmd:SET SERVEROUTPUT ON", "BEGIN\n  x;\n  y;\nEND;",
          "cmd:@ setup", "cmd:@@ next.sql", "SET TRANSACTION READ ONLY", "cmd:WHENEVER SQLERROR EXIT FAILURE",
          "SELECT 1 FROM dual"}},
        {"mysql DELIMITER", Dialect::MySQL,
         "USE shop;\nDELIMITER $$\nCREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND$$\nDELIMITER ;\nCALL p();\n"
         "SOURCE x.sql\n",
         {"cmd:USE shop;", "cmd:DELIMITER $$", "CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\nEND", "cmd:DELIMITER ;",
          "CALL p()", "cmd:SOURCE x.sql"}},
        {"sqlite3 dot commands", Dialect::SQLite,
         ".headers on\nSELECT\n.5;\n.read x.sql\nSELECT '.read';",
         {"cmd:.headers on", "SELECT\n.5", "cmd:.read x.sql", "SELECT '.read'"}},
        {"no client language in generic scripts", Dialect::Generic, "\\c x\nSELECT 1;", {"\\c x\nSELECT 1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pieces(c.script, c.dialect), c.expected) << c.name;
}

TEST(ClientScripts, FixturesSplitAsTheirClients)
{
    const QStringList oracle = pieces(readAll(fixture("sqlplus.sql")), Dialect::Oracle);
    ASSERT_EQ(oracle.size(), 11) << oracle.join("\n|").toStdString();
    // The split leaves &owner.. as written; values are put in when a script runs. The first dot
    // ends the variable's name, the second belongs to the SQL.
    EXPECT_TRUE(oracle[5].startsWith("CREATE OR REPLACE PACKAGE &owner..pkg AS"));
    EXPECT_TRUE(oracle[6].startsWith("CREATE OR REPLACE PACKAGE BODY") && oracle[6].endsWith("END pkg;"));
    const QStringList mysql = pieces(readAll(fixture("mysql.sql")), Dialect::MySQL);
    EXPECT_EQ(mysql.size(), 7) << mysql.join("\n|").toStdString();
    EXPECT_EQ(mysql[3], "CREATE PROCEDURE p()\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND");
}

class ClientScriptTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The sink is global and points into this fixture, so TearDown takes it back before rec is
        // destroyed.
        setHistorySink(&rec);
    }
    void TearDown() override
    {
        setHistorySink(nullptr);
        SettingsTest::TearDown();
    }
    // Tells whether to go on; a caller that gets false skips. Under make test a missing server is
    // a failure, added with ADD_FAILURE because FAIL returns without a value and does not compile
    // in a bool method.
    bool needPostgres()
    {
        pg = testenv::pgServer();
        if (!pg.available()) {
            if (testenv::underMakeTest())
                ADD_FAILURE() << "the PostgreSQL test server is not running";
            return false;
        }
        return true;
    }
    Recorder rec;
    testenv::PgServer pg;
};

TEST_F(ClientScriptTest, Sqlite3FileRunsAsTheShellDoes)
{
    const QString dbFile = dir.filePath("shell.sqlite");
    db::Connection conn;
    conn.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dbFile) + ";");
    ScriptRunner r(conn);
    r.dialect = Dialect::SQLite;
    r.fileName = fixture("sqlite3.sql");
    r.RunMulti(readAll(r.fileName), rec);
    EXPECT_FALSE(r.failed());
    ASSERT_EQ(rec.entries.size(), 5);
    EXPECT_EQ(rec.results.last()->rows.value(0).value(0).toInt(), 3);
    EXPECT_TRUE(rec.messages.contains("inserting"));
    EXPECT_TRUE(rec.messages.contains("Skipped client command .headers (" + r.fileName + ", line 2)"))
        << rec.messages.join("|").toStdString();

    // The real shell agrees on the rows.
    if (!QStandardPaths::findExecutable("sqlite3").isEmpty()) {
        QProcess p;
        // The script arrives on standard input, so the shell cannot know its folder; relative
        // paths are taken from the working folder instead.
        p.setWorkingDirectory(QFileInfo(r.fileName).absolutePath());
        p.setStandardInputFile(r.fileName);
        p.start("sqlite3", {dir.filePath("real.sqlite")});
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).endsWith("count(*)\n3\n"));
    }
}

TEST_F(ClientScriptTest, IncludesFailClearlyAndBailStops)
{
    db::Connection conn;
    conn.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("inc.sqlite")) + ";");
    QFile loop(dir.filePath("loop.sql"));
    ASSERT_TRUE(loop.open(QIODevice::WriteOnly));
    loop.write("SELECT 1;\n.read loop.sql\n");
    loop.close();
    QFile latin(dir.filePath("latin.sql"));
    ASSERT_TRUE(latin.open(QIODevice::WriteOnly));
    // \xe9 is the Latin-1 byte of an accented e. SELECT 'caf takes the 11 bytes at offsets 0 to
    // 10, so the bad one is at offset 11, which is column 12.
    latin.write("SELECT 'caf\xe9';\n");
    latin.close();
    ScriptRunner r(conn);
    r.dialect = Dialect::SQLite;
    // No main.sql is written: the name places the script in the folder, so that .read looks for
    // its files there and the chain of includes has a beginning.
    r.fileName = dir.filePath("main.sql");
    r.maxIncludeDepth = 4;
    r.RunMulti(".read missing.sql\n.read latin.sql\n.read loop.sql\n.bail on\nSELECT * FROM nothing;\nSELECT 2;", rec);
    EXPECT_TRUE(r.failed());
    ASSERT_GE(rec.errors.size(), 3);
    EXPECT_TRUE(rec.errors[0].message.startsWith("cannot read " + dir.filePath("missing.sql")));
    EXPECT_EQ(rec.errors[0].line, 1);
    EXPECT_EQ(rec.errors[0].offset, 0);
    // Told as a message and not as an error, so errors[1] below is already the include loop.
    EXPECT_TRUE(rec.messages.join("|").contains("not valid UTF-8 at line 1, column 12 (byte 0xe9 at offset 11)"));
    EXPECT_TRUE(rec.errors[1].message.contains("an include loop (main.sql -> loop.sql -> loop.sql)")) << rec.errors[1].message.toStdString();
    EXPECT_EQ(rec.errors[1].offset, -1); // inside the included file
    EXPECT_EQ(rec.errors[2].line, 5);
    // .bail on stopped the run: SELECT 2 never ran
    EXPECT_EQ(rec.entries.last().sql, "SELECT * FROM nothing");
    EXPECT_TRUE(rec.entries.last().result.endsWith("Line 5, column 1 of " + r.fileName));
}

TEST_F(ClientScriptTest, PgDumpLoadsLikePsql)
{
    if (!needPostgres())
        GTEST_SKIP() << "no PostgreSQL test server";
    db::Connection conn;
    conn.open(pgString(pg, pg.database));
    ScriptRunner r(conn);
    r.dialect = Dialect::PostgreSQL;
    r.fileName = fixture("pg_dump.sql");
    r.RunMulti(readAll(r.fileName), rec);
    for (const HistoryEntry &e : rec.entries)
        EXPECT_FALSE(e.failed) << e.sql.toStdString() << ": " << e.result.toStdString();
    EXPECT_EQ(rec.entries.size(), 15); // as psql sends
    EXPECT_TRUE(rec.messages.contains("COPY 3"));
    EXPECT_TRUE(rec.messages.contains("COPY 2"));
    EXPECT_TRUE(rec.messages.contains("loaded"));
    // \pset is carried out as psql does, with its words.
    EXPECT_TRUE(rec.messages.contains("Output format is aligned.")) << rec.messages.join("|").toStdString();
    EXPECT_TRUE(r.pset.chosen);

    // \connect moved the session: the rows are in dump_target, with every escape read.
    r.RunSQL("SELECT current_database(), (SELECT string_agg(coalesce(note, '<null>'), '|' ORDER BY id) FROM "
             "public.people), (SELECT string_agg(tag, '|' ORDER BY id) FROM public.tags)",
             rec);
    ASSERT_FALSE(rec.results.isEmpty());
    const QVariantList row = rec.results.last()->rows.value(0);
    EXPECT_EQ(row.value(0).toString(), "dump_target");
    // string_agg leaves out NULLs, so coalesce makes the first row's NULL visible. The tab and the
    // line break are real characters here, read from the escapes of the COPY data.
    EXPECT_EQ(row.value(1).toString(), "<null>|tab\there|line\nbreak");
    EXPECT_EQ(row.value(2).toString(), "a|b|it's; fine|e's");

    // COPY TO STDOUT shows rows; a bad data line names its script line and the run stops on request.
    rec.entries.clear();
    rec.errors.clear();
    r.fileName.clear();
    r.RunMulti("COPY public.tags TO STDOUT;\n\\set ON_ERROR_STOP on\nCOPY public.tags FROM stdin;\n5\tok\n"
               "six\tbad\n\\.\nSELECT 1;",
               rec);
    ASSERT_EQ(rec.entries.size(), 2);
    EXPECT_EQ(rec.entries[0].rows, 4);
    EXPECT_EQ(rec.results.last()->rows.size(), 4);
    EXPECT_TRUE(rec.entries[1].failed);
    EXPECT_TRUE(rec.entries[1].result.contains("SQLSTATE: 22P02")) << rec.entries[1].result.toStdString();
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors[0].line, 5);

    // A server error's position is mapped into the script.
    rec.errors.clear();
    r.resetCancel();
    r.RunMulti("SELECT 1;\nINSERT INTO public.tags\n  VALUES (1, no_such_column);", rec);
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors[0].line, 3);
    EXPECT_EQ(rec.errors[0].column, 14);
    EXPECT_TRUE(rec.entries.last().result.startsWith("ERROR:  column \"no_such_column\" does not exist\nSQLSTATE: 42703"))
        << rec.entries.last().result.toStdString();
    // A query's error too, with its hint on a line of its own.
    rec.errors.clear();
    r.resetCancel();
    r.RunMulti("SELECT 1;\nSELECT tag,\n  nme FROM public.tags;", rec);
    ASSERT_EQ(rec.errors.size(), 1);
    EXPECT_EQ(rec.errors[0].line, 3);
    EXPECT_EQ(rec.errors[0].column, 3);
    EXPECT_TRUE(rec.entries.last().result.startsWith("ERROR:  column \"nme\" does not exist\nSQLSTATE: 42703"))
        << rec.entries.last().result.toStdString();

    // The server's notices go to the output, in order, after their statement.
    rec.messages.clear();
    r.resetCancel();
    r.RunMulti("DO $$ BEGIN RAISE NOTICE 'first %', 1; RAISE WARNING 'second' USING HINT = 'a hint'; END $$;\n"
               "SELECT 1;",
               rec);
    EXPECT_EQ(rec.messages, QStringList({"NOTICE:  first 1", "WARNING:  second\nHINT:  a hint"}));

    // \copy with the script's own lines, and back to the output.
    rec.messages.clear();
    rec.entries.clear();
    // The lines up to \. are data and are not run as SQL. The second command picks ids 70 and 71
    // out again and puts its rows into a result, as a query does.
    r.RunMulti("\\copy public.tags (id, tag) from stdin\n70\tseventy\n71\tseventy-one\n\\.\n"
               "\\copy (SELECT tag FROM public.tags WHERE id >= 70 ORDER BY id) to stdout\n",
               rec);
    ASSERT_EQ(rec.entries.size(), 2);
    EXPECT_FALSE(rec.entries[0].failed) << rec.entries[0].result.toStdString();
    EXPECT_EQ(rec.entries[0].rows, 2);
    EXPECT_EQ(rec.entries[1].rows, 2);
    EXPECT_EQ(rec.results.last()->rows.value(1).value(0).toString(), "seventy-one");

    // PostgreSQL refuses to drop a database while a session is connected to it, so the runner goes
    // back to the first one.
    r.RunSQL("\\c " + pg.database, rec);
    r.RunSQL("DROP DATABASE dump_target", rec);
    EXPECT_FALSE(rec.entries.last().failed) << rec.entries.last().result.toStdString();
}

TEST_F(ClientScriptTest, VariablesAreSubstitutedAsTheClientsDo)
{
    db::Connection conn;
    conn.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("v.sqlite")) + ";");
    ScriptRunner r(conn);
    r.dialect = Dialect::Oracle; // only the text is looked at here
    // The table name is put in for &tab and for &&tab., whose dot just ends the name and is
    // dropped. After SET DEFINE OFF the & stays in the text; SQLite cannot parse that statement,
    // but its entry is written all the same.
    r.RunMulti("DEFINE tab = t_x\nSET DEFINE ON\nCREATE TABLE &tab (a int);\nINSERT INTO &&tab. VALUES (1);\n"
               "SET DEFINE OFF\nSELECT '&tab' FROM &tab;\n",
               rec);
    ASSERT_EQ(rec.entries.size(), 3);
    EXPECT_EQ(rec.entries[0].sql, "CREATE TABLE t_x (a int)");
    EXPECT_EQ(rec.entries[1].sql, "INSERT INTO t_x VALUES (1)");
    EXPECT_EQ(rec.entries[2].sql, "SELECT '&tab' FROM &tab");
    rec.entries.clear();
    r.dialect = Dialect::PostgreSQL;
    r.variables.clear();
    // In the \set line '' stands for one quote, so v is it's, and :'v' makes a proper literal of
    // it again, 'it''s'. :"n" gives a quoted name. The cast 2::int, the text inside quotes and a
    // name that was not set are left as they are.
    r.RunMulti("\\set v 'it''s'\n\\set n col\nSELECT :'v' AS :\"n\", 2::int, ':v', :undefined;", rec);
    ASSERT_EQ(rec.entries.size(), 1);
    EXPECT_EQ(rec.entries[0].sql, "SELECT 'it''s' AS \"col\", 2::int, ':v', :undefined");
}

TEST_F(ClientScriptTest, ClosingASessionWhileAStatementRunsReturnsAtOnce)
{
    if (!needPostgres())
        GTEST_SKIP() << "no PostgreSQL test server";
    for (const bool postgres : {false, true}) {
        auto *session = new SqlSession;
        const QString cs = postgres ? pgString(pg, pg.database)
                                    : "Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("slow.sqlite")) + ";";
        ASSERT_TRUE(session->open(cs, "p").isEmpty());
        // Neither statement would end in time by itself: one sleeps for 60 seconds, the other
        // counts an endless recursion. The destructor has to break it off.
        session->run(postgres ? "SELECT pg_sleep(60);"
                              : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                                "SELECT count(*) FROM c;",
                     ";", false);
        // Gives the statement time to start; otherwise the delete might meet an idle session and
        // prove nothing.
        QThread::msleep(300);
        QElapsedTimer t;
        t.start();
        delete session;
        EXPECT_LT(t.elapsed(), 2000) << (postgres ? "PostgreSQL" : "SQLite");
    }
}

TEST_F(ClientScriptTest, AServerThatGoesAwayMidQueryIsReportedAndTheWindowGoesOn)
{
    if (!needPostgres())
        GTEST_SKIP() << "no PostgreSQL test server";
    SqlSession session;
    ASSERT_TRUE(session.open(pgString(pg, pg.database), "p").isEmpty());
    QString failure;
    QObject::connect(&session, &SqlSession::statementFinished, [&](const HistoryEntry &e) {
        if (e.failed)
            failure = e.result;
    });
    bool finished = false;
    QObject::connect(&session, &SqlSession::finished, [&] { finished = true; });
    session.run("SELECT pg_sleep(60) AS gone_mid_query;", ";", false);

    // The backend dies under the statement, as in a server crash or an administrator's kill.
    db::Connection admin;
    admin.open(pgString(pg, pg.database));
    QElapsedTimer t;
    t.start();
    qint64 killed = 0;
    // The statement may not show in pg_stat_activity yet, so the lookup is repeated for up to 5
    // seconds. Lookup and kill are one query: the count is 0 until the backend is found, then 1.
    while (killed == 0 && t.elapsed() < 5000) {
        QCoreApplication::processEvents(); // the window's loop keeps turning meanwhile
        db::Query q(admin);
        q.setSql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                 "WHERE query LIKE 'SELECT pg_sleep(60) AS gone_mid_query%' AND pid <> pg_backend_pid()");
        q.open();
        killed = q.field(0).asVariant().toLongLong();
    }
    ASSERT_EQ(killed, 1);
    t.restart();
    // The finished signal is seen while events are processed, so the loop must keep turning; the
    // 10 seconds end it if the signal does not come.
    while (!finished && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(finished);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(failure.contains("terminat", Qt::CaseInsensitive)) << failure.toStdString();

    // The next run connects again and says so.
    QStringList messages;
    QObject::connect(&session, &SqlSession::message, [&](const QString &m) { messages << m; });
    failure.clear();
    finished = false;
    session.run("SELECT 1;", ";", false);
    session.waitIdle();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(messages.contains("The connection to the server was lost; it is open again.")) << messages.join('|').toStdString();

    // Lost again while the server refuses connections: every run tries again until it is back.
    db::Connection other; // a database can refuse connections only from another one
    other.open(pgString(pg, "postgres"));
    // Puts the setting back whatever way the test is left; otherwise later tests could not connect
    // to the database. The object is declared after other, so it is destroyed first and its
    // connection is still there.
    struct Allow {
        db::Connection &c;
        QString name;
        ~Allow() { c.execute("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true"); }
    } allowAgain{other, pg.database};
    other.execute("ALTER DATABASE " + pg.database + " ALLOW_CONNECTIONS false");
    // The setting turns away new connections only. The session's open one has to be ended, and
    // admin, spared by the pid test, stays connected.
    admin.execute("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                  "AND pid <> pg_backend_pid()");
    // Twice, because a failed attempt to connect must not stop the next run from trying again and
    // telling its own failure.
    for (int i = 0; i < 2; ++i) {
        failure.clear();
        session.run("SELECT 2;", ";", false);
        session.waitIdle();
        EXPECT_FALSE(failure.isEmpty()) << "run " << i;
    }
    other.execute("ALTER DATABASE " + pg.database + " ALLOW_CONNECTIONS true");
    messages.clear();
    failure.clear();
    session.run("SELECT 3;", ";", false);
    session.waitIdle();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(messages.contains("The connection to the server was lost; it is open again.")) << messages.join('|').toStdString();
}
