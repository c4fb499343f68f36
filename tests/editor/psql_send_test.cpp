// psql's \g family and \copy with pstdin/pstdout, side by side with psql on the same scripts.

#include "db/connection.h"
#include "db/query.h"
#include "editor/history_sink.h"
#include "editor/psql_output.h"
#include "editor/script_runner.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace editor;

namespace {

// Collects what a run reports, in two roles: the fixture installs it as the global history sink,
// and the in-process tests also hand it to RunMulti as the observer. The lists only grow, so a
// test that looks at one clears it before the next case.
struct Recorder : IHistorySink, RunObserver {
    QList<HistoryEntry> entries;
    QStringList messages;
    QList<ScriptError> errors;
    void AddToHistory(const HistoryEntry &e) override { entries << e; }
    void message(const QString &t) override { messages << t; }
    void errorAt(const ScriptError &e) override { errors << e; }
};

// A failed ASSERT in here returns from this helper alone; the calling test carries on with the
// failure recorded. WriteOnly truncates, so a folder used twice gets the new script in place of
// the old one. The bytes reach the disk when f is destroyed on return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file of a folder but the script, with its bytes.
QMap<QString, QByteArray> outputs(const QString &folder)
{
    // QMap keeps its keys sorted, so two folders can be compared by keys() whatever order the
    // directory listing had.
    QMap<QString, QByteArray> out;
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (name == u"script.sql")
            continue;
        QFile f(QDir(folder).filePath(name));
        f.open(QIODevice::ReadOnly);
        out.insert(name, f.readAll());
    }
    return out;
}

class PsqlSendTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // The sink is a global raw pointer to a member of this fixture, so TearDown must set it
        // back to null before the fixture and rec are destroyed.
        setHistorySink(&rec);
        pg = testenv::pgServer();
    }
    void TearDown() override
    {
        setHistorySink(nullptr);
        SettingsTest::TearDown();
    }
    // Without a server the callers skip. Under make test the missing server is also recorded as a
    // failure, so there a skip cannot pass for a good run.
    bool ready()
    {
        if (!pg.available() && testenv::underMakeTest())
            ADD_FAILURE() << "the PostgreSQL test server is not running";
        return pg.available();
    }
    QString cs() const
    {
        // The last test swaps the database by replacing the exact text "database=" plus the name,
        // so the lower-case key and the spelling here must stay in step with it.
        return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
               ";Password=" + pg.password + ";database=" + pg.database + ";";
    }
    QProcessEnvironment env() const
    {
        // Starts from the full system environment so that PATH and the like survive, then adds the
        // password, which psql reads from PGPASSWORD instead of prompting for it.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("PGPASSWORD", pg.password);
        return e;
    }
    QStringList psqlArgs() const
    {
        // -X keeps a personal psqlrc from changing the output format, and -q drops the
        // informational lines, so that standard output holds little beyond the results being
        // compared.
        return {"-X", "-q", "-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", pg.database};
    }
    Recorder rec;
    testenv::PgServer pg;
};

} // namespace

TEST(PsqlOutput, AlignedAndExpandedLayouts)
{
    PlainRows r;
    r.columns = {"id", "name", "b"};
    r.rightAligned = {true, false, false};
    r.rows = {{"1", "alpha", "t"}, {"3", "multi\nline", ""}};
    // Column widths come from the longest single line of a value: "alpha" and "multi" both give 5,
    // so the rule under name is 5 + 2 = 7 dashes. A value that goes on takes a "+" in the padding
    // place after its line, and the continuation row leaves the other columns blank.
    EXPECT_EQ(psqlAligned(r), " id | name  | b \n"
                              "----+-------+---\n"
                              "  1 | alpha | t\n"
                              "  3 | multi+| \n"
                              "    | line  | \n"
                              "(2 rows)\n\n");
    EXPECT_EQ(psqlExpanded(r), "-[ RECORD 1 ]\n"
                               "id   | 1\nname | alpha\nb    | t\n"
                               "-[ RECORD 2 ]\n"
                               "id   | 3\nname | multi+\n     | line\nb    | \n\n");
    // Here the longest line is "ab", so the "+" follows it directly at width 2, and the short "x"
    // gets no trailing spaces.
    r.rows = {{"1", "ab\nc", "x"}};
    EXPECT_EQ(psqlExpanded(r), "-[ RECORD 1 ]\nid   | 1\nname | ab+\n     | c\nb    | x\n\n");
    // With no rows there is no record to print, so the expanded layout gives just the count line,
    // without the column names.
    r.rows.clear();
    EXPECT_EQ(psqlExpanded(r), "(0 rows)\n\n");
}

TEST_F(PsqlSendTest, GoWritesTheFilesPsqlWrites)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server";
    if (QStandardPaths::findExecutable("psql").isEmpty())
        GTEST_SKIP() << "psql is not installed";
    struct Case {
        const char *name;
        const char *script;
    };
    // Doubled backslashes are client commands, while \n is a real newline, also inside SQL quotes.
    // In the \gset case, answer becomes 42 and :'quote' puts the value it's back as a quoted
    // literal; the prefix p_ turns column n into p_n, so the last query yields 7 + 1 = 8.
    const Case cases[] = {
        {"rows to a file, a value over two lines, nulls, numbers to the right",
         "CREATE TEMP TABLE g1 (id int, name text, n numeric, b bool);\n"
         "INSERT INTO g1 VALUES (1,'alpha',1.5,true),(22,'b',NULL,false),(3,'multi\nline',-2,NULL);\n"
         "SELECT * FROM g1 ORDER BY id \\g a.txt\n"},
        {"a statement over lines, sent by \\g on its own line",
         "SELECT 'x' AS t, 2.5::float8 AS f,\n  'ü' AS \"wide ü\"\n\\g b.txt\n"},
        {"an empty buffer sends the last statement again", "SELECT 1 AS x;\n\\g c.txt\n"},
        {"expanded records", "SELECT 1 AS abcdefghijklmnop, 'two\nlines' AS b, NULL AS c\n"
                             "UNION ALL SELECT 2, 'x', 'y' \\gx d.txt\n"},
        {"no rows: the header and (0 rows)", "SELECT 'a' AS \"long header\", 1 AS q WHERE false \\g e.txt\n"
                                             "SELECT 1 AS q WHERE false \\gx f.txt\n"},
        {"a command writes no file", "CREATE TEMP TABLE g2 (a int);\nINSERT INTO g2 VALUES (1) \\g g.txt\n"},
        {"\\gset fills variables for what follows",
         "SELECT 42 AS answer, 'it''s' AS quote \\gset\nSELECT :answer AS a, :'quote' AS q \\g h.txt\n"
         "SELECT 7 AS n \\gset p_\nSELECT :p_n + 1 AS m \\g i.txt\n"},
        {"a command inside a statement leaves the buffer whole",
         "SELECT 1 AS a,\n\\echo between\n  2 AS b \\g j.txt\n"},
    };
    // One connection serves all the cases on our side, so temporary tables outlive their case and
    // need different names (g1, g2). psql gets a fresh session each time.
    db::Connection conn;
    conn.open(cs());
    int i = 0;
    for (const Case &c : cases) {
        const QString theirs = dir.filePath(QStringLiteral("psql%1").arg(i));
        // The increment sits in the second of the two names, so both folders of a case share a
        // number: psql0 and ours0, then psql1 and ours1.
        const QString ours = dir.filePath(QStringLiteral("ours%1").arg(i++));
        QDir().mkpath(theirs);
        QDir().mkpath(ours);
        writeFile(theirs + "/script.sql", c.script);
        writeFile(ours + "/script.sql", c.script);
        QProcess p;
        p.setProcessEnvironment(env());
        p.setWorkingDirectory(theirs);
        // With -f alone psql exits with 0 even after a failed statement. ON_ERROR_STOP makes the
        // exit code below prove that the reference files come from a script that ran through.
        p.start("psql", psqlArgs() + QStringList{"-v", "ON_ERROR_STOP=1", "-f", "script.sql"});
        ASSERT_TRUE(p.waitForFinished(20000)) << c.name;
        ASSERT_EQ(p.exitCode(), 0) << c.name << ": " << p.readAllStandardError().toStdString();

        ScriptRunner r(conn);
        r.dialect = Dialect::PostgreSQL;
        // The scripts name their targets relatively, as in a.txt. psql gets its folder from the
        // working directory; the in-process runner learns it from this path.
        r.fileName = ours + "/script.sql";
        // Cleared so that the last entry, quoted if the run fails, belongs to this case.
        rec.entries.clear();
        r.RunMulti(QString::fromUtf8(c.script), rec);
        EXPECT_FALSE(r.failed()) << c.name << ": " << (rec.entries.isEmpty() ? "" : rec.entries.last().result.toStdString());
        const auto expected = outputs(theirs);
        const auto got = outputs(ours);
        // Catches a file too many as well as one too few. Where psql leaves no file at all, the
        // loop below has nothing to compare and this is the check that counts.
        EXPECT_EQ(got.keys(), expected.keys()) << c.name;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            EXPECT_EQ(got.value(it.key()).toStdString(), it.value().toStdString()) << c.name << ": " << it.key().toStdString();
    }
}

TEST_F(PsqlSendTest, UnsafeOrImpossibleTargetsAreToldAndSendNothing)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server";
    db::Connection conn;
    conn.open(cs());
    ScriptRunner r(conn);
    r.dialect = Dialect::PostgreSQL;
    r.fileName = dir.filePath("script.sql");
    struct Case {
        QString script;
        // Empty marks the case that is expected to give a message instead of an error.
        QString message; // a part of the error
    };
    const QList<Case> cases = {
        {"SELECT 1 \\g |touch " + dir.filePath("piped"), "output is not sent to programs here"},
        {"SELECT 1 \\g " + dir.filePath("no/such/folder/x.txt"), "cannot write"},
        {"\\copy (SELECT 1) to pstdout", "there is no standard output here"},
        {"CREATE TEMP TABLE c1 (a int);\n\\copy c1 from pstdin", "there is no standard input here"},
        {"SELECT 1 \\gexec", ""},
    };
    for (const Case &c : cases) {
        rec.errors.clear();
        rec.messages.clear();
        // The same runner goes through all the cases, so its cancel state is reset before each
        // run.
        r.resetCancel();
        r.RunMulti(c.script, rec);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(rec.messages.join('|').contains("Skipped client command \\gexec (" + r.fileName +
                                                        ", line 1); the statement before it was not sent"))
                << rec.messages.join('|').toStdString();
            continue;
        }
        // Has to be fatal, because last() on an empty list is not allowed.
        ASSERT_FALSE(rec.errors.isEmpty()) << c.script.toStdString();
        EXPECT_TRUE(rec.errors.last().message.contains(c.message)) << rec.errors.last().message.toStdString();
    }
    // The first case would have created this file if the program after the pipe had been started.
    EXPECT_FALSE(QFile::exists(dir.filePath("piped")));
}

TEST_F(PsqlSendTest, CopyThroughTheProgramsOwnInputAndOutput)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server";
    if (QStandardPaths::findExecutable("psql").isEmpty())
        GTEST_SKIP() << "psql is not installed";
    // pstdin is the standard input of the process, not the lines that follow in the script. The
    // second \copy swaps the columns, so its output differs from the input even though the rows
    // are the same.
    const QByteArray script = "CREATE TEMP TABLE cp (a int, b text);\n"
                              "\\copy cp from pstdin\n"
                              "SELECT count(*) AS n FROM cp \\g count.txt\n"
                              "\\copy (SELECT b, a FROM cp ORDER BY a) to pstdout\n";
    // COPY text format: tabs separate the columns, \N is null, and the backslash-t in the third
    // row stands for a tab inside the value. That row therefore comes back as tab\there, a tab,
    // then 3.
    const QByteArray input = "1\tone\n2\t\\N\n3\ttab\\there\n";
    for (const bool psql : {true, false}) {
        const QString folder = dir.filePath(psql ? "psql" : "ours");
        QDir().mkpath(folder);
        writeFile(folder + "/script.sql", script);
        QProcess p;
        p.setProcessEnvironment(env());
        p.setWorkingDirectory(folder);
        if (psql)
            p.start("psql", psqlArgs() + QStringList{"-f", "script.sql"});
        else
            p.start(DABRION_CLI, {"--connection-string", cs(), "script.sql"});
        ASSERT_TRUE(p.waitForStarted());
        p.write(input);
        // The input has no end marker line, so end of file is what finishes the copy. With the
        // channel left open the process would wait for more rows until the timeout.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Looks for the three rows as one unbroken run, which leaves room for other output around
        // them.
        EXPECT_TRUE(out.contains("one\t1\n\\N\t2\ntab\\there\t3\n")) << (psql ? "psql: " : "ours: ") << out.toStdString();
        QFile count(folder + "/count.txt");
        ASSERT_TRUE(count.open(QIODevice::ReadOnly));
        EXPECT_EQ(count.readAll(), " n \n---\n 3\n(1 row)\n\n");
    }
}

TEST_F(PsqlSendTest, CopyToStdoutPrintsTheServersBytesAsPsqlDoes)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server";
    if (QStandardPaths::findExecutable("psql").isEmpty())
        GTEST_SKIP() << "psql is not installed";
    // The values need different care in each format. With standard strings '\h' holds one
    // backslash, which text format prints doubled; x,"y" has to be quoted in CSV with its quotes
    // doubled; null is \N in text but an empty field in CSV; the E string holds a real tab and
    // newline.
    const QByteArray table = "CREATE TEMP TABLE bs (a text, b int);\n"
                             "INSERT INTO bs VALUES ('\\h', 1), ('\\\\h', 2), ('x,\"y\"', NULL), (NULL, 4), "
                             "(E'tab\\there\\nline', 5);\n";
    for (const char *copy : {"COPY bs TO STDOUT;", "COPY bs TO STDOUT (FORMAT csv, HEADER);",
                             "COPY bs TO STDOUT WITH CSV;", "COPY (SELECT a FROM bs) TO STDOUT (FORMAT binary);"}) {
        SCOPED_TRACE(copy);
        // Slot 0 is psql and slot 1 is ours. Byte arrays keep the zero bytes of the binary format,
        // which a decoded string comparison might not.
        QByteArray printed[2];
        for (const bool psql : {true, false}) {
            const QString folder = dir.filePath(psql ? "psql" : "ours");
            QDir().mkpath(folder);
            writeFile(folder + "/script.sql", table + copy + "\n");
            QProcess p;
            p.setProcessEnvironment(env());
            p.setWorkingDirectory(folder);
            if (psql)
                p.start("psql", psqlArgs() + QStringList{"-f", "script.sql"});
            else
                p.start(DABRION_CLI, {"--connection-string", cs(), "script.sql"});
            ASSERT_TRUE(p.waitForFinished(20000));
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
            printed[psql ? 0 : 1] = p.readAllStandardOutput();
        }
        // Must come first: every byte array contains the empty one, so the check below would pass
        // if psql had printed nothing.
        ASSERT_FALSE(printed[0].isEmpty());
        EXPECT_TRUE(printed[1].contains(printed[0])) << "psql:\n"
                                                     << printed[0].toStdString() << "\nours:\n"
                                                     << printed[1].toStdString();
    }
}

// psql's own reading of three things: "\c db;" (the ";" is not part of the name), a COPY the server
// refuses (its data lines are read as SQL again) and U&'...' under standard_conforming_strings off
// (a backslash there escapes nothing). The script leaves the same rows through both programs.
TEST_F(PsqlSendTest, ConnectWithSemicolonRefusedCopyAndUnicodeStringsLeaveWhatPsqlLeaves)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server";
    if (QStandardPaths::findExecutable("psql").isEmpty())
        GTEST_SKIP() << "psql is not installed";
    // Stays connected to the original database, since PostgreSQL refuses to drop the database a
    // session is connected to.
    db::Connection admin;
    admin.open(cs());
    // Clears what an interrupted earlier run may have left, so that CREATE DATABASE does not fail
    // on an existing name.
    admin.execute("DROP DATABASE IF EXISTS psql_rules_other");
    admin.execute("CREATE DATABASE psql_rules_other");
    // Both programs use the same database, so the script drops r to start from an empty table.
    // After the refused COPY, x1 and x2 stay in the buffer and spoil the INSERT of 'after copy'.
    // The server rejects the U& string while the setting is off, but the string still ends at its
    // second quote, so 'next' and 'last' are statements of their own.
    const QByteArray script = "\\c psql_rules_other;\n"
                              "DROP TABLE IF EXISTS r;\n"
                              "CREATE TABLE r(a text);\n"
                              "COPY missing_table FROM stdin;\n"
                              "x1\n"
                              "x2\n"
                              "\\.\n"
                              "INSERT INTO r VALUES ('after copy');\n"
                              "INSERT INTO r VALUES ('second');\n"
                              "SET standard_conforming_strings = off;\n"
                              "INSERT INTO r VALUES (U&'\\' UESCAPE '!');\n"
                              "INSERT INTO r VALUES ('next');\n"
                              "INSERT INTO r VALUES ('last');\n";
    QString left[2];
    for (const bool psql : {true, false}) {
        const QString folder = dir.filePath(psql ? "psql" : "ours");
        QDir().mkpath(folder);
        writeFile(folder + "/script.sql", script);
        // No ON_ERROR_STOP this time: the script contains errors on purpose, and psql has to go on
        // past them.
        QProcess p;
        p.setProcessEnvironment(env());
        p.setWorkingDirectory(folder);
        if (psql)
            p.start("psql", psqlArgs() + QStringList{"-f", "script.sql"});
        else
            p.start(DABRION_CLI, {"--connection-string", cs(), "script.sql"});
        ASSERT_TRUE(p.waitForFinished(20000));
        db::Connection other;
        // The script changed databases by itself, so the rows are in psql_rules_other and not in
        // the database that cs() names. They are read before the next pass, which drops and
        // refills r.
        other.open(QString(cs()).replace("database=" + pg.database, "database=psql_rules_other"));
        db::Query q(other);
        // Sorting inside the aggregate gives one string that does not depend on the order in which
        // rows are stored.
        q.setSql("SELECT string_agg(a, '|' ORDER BY a) FROM r");
        q.open();
        left[psql ? 0 : 1] = q.field(0).asString();
    }
    // The fixed text pins down psql's own behaviour, so the next check cannot pass merely because
    // both programs went wrong in the same way.
    EXPECT_EQ(left[0], "last|next|second");
    EXPECT_EQ(left[1], left[0]);
    // FORCE ends sessions still connected to the database, such as one opened in the loop; a plain
    // DROP would be refused while they exist.
    admin.execute("DROP DATABASE IF EXISTS psql_rules_other WITH (FORCE)");
}
