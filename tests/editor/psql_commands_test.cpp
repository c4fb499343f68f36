// psql's own commands (\if, \echo, \set and its special variables, \getenv, \pset, the \d family)
// and psql's reading of a comment-only tail, run side by side with psql on the same scripts: what
// dabrion-cli prints and tells must be what psql prints and tells.

#include "db/connection.h"
#include "editor/history_sink.h"
#include "editor/psql_describe.h"
#include "editor/script_runner.h"
#include "editor/sql_parser.h"
#include "editor/sql_session.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

using namespace editor;

namespace {

// One run reduced to what can be compared between the two programs. Errors are matched by script
// line and text, and skipped stays empty for psql because only our output is searched for such
// lines.
struct Printout {
    QString out;
    QList<std::pair<int, QString>> errors; // line and first line of each error told
    QStringList skipped;                   // ours: the commands told as not carried out
    int exitCode = -1;
};

// The members with defaults come last, so that most cases can be written as a name and a text
// alone. The text is saved as script.sql, and the keys of files are names in the same folder,
// which is where \i finds them.
struct Script {
    const char *name;
    QByteArray text;
    QMap<QString, QByteArray> files = {}; // other files the script includes
    QStringList skipped = {};             // what ours tells it does not carry out (psql does)
};

// Runs the same script through psql and through dabrion-cli and compares the printouts, so the
// expected output of most cases is not written down here: it is whatever the installed psql
// prints. Tests call ready() first, then ownDatabase() if they need a catalogue of their own, then
// expectSameAsPsql() or run(). TearDown removes what ownDatabase() noted.
class PsqlCommandsTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        pg = testenv::pgServer();
    }
    // False means that the caller should skip. Under make test a missing server or psql has by
    // then been recorded as a failure, so the skip cannot hide it. ADD_FAILURE is used because
    // FAIL returns without a value and does not compile in a function that returns bool.
    bool ready()
    {
        if (!pg.available()) {
            if (testenv::underMakeTest())
                ADD_FAILURE() << "the PostgreSQL test server is not running";
            return false;
        }
        if (QStandardPaths::findExecutable("psql").isEmpty()) {
            if (testenv::underMakeTest())
                ADD_FAILURE() << "psql is not installed";
            return false;
        }
        return true;
    }
    QString cs(const QString &database) const
    {
        return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
               ";Password=" + pg.password + ";database=" + database + ";";
    }
    // A database of the test's own, so that the catalogue holds only what the test made.
    void ownDatabase(const QString &name, const QStringList &setup)
    {
        // Creating and dropping go through a connection to another database, since PostgreSQL does
        // not drop the one a session is connected to. The first DROP clears what an interrupted
        // run left, and FORCE ends sessions still open on it. The name goes into the SQL unquoted,
        // so it has to be a plain lower-case identifier.
        db::Connection admin;
        admin.open(cs(pg.database));
        admin.execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        admin.execute("CREATE DATABASE " + name);
        db::Connection c;
        c.open(cs(name));
        for (const QString &sql : setup)
            c.execute(sql);
        dropAtEnd << name;
    }
    void TearDown() override
    {
        // A skipped test has noted no database, so no connection is tried to a server that may not
        // be there.
        if (!dropAtEnd.isEmpty()) {
            db::Connection admin;
            admin.open(cs(pg.database));
            for (const QString &name : std::as_const(dropAtEnd))
                admin.execute("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
            // Roles belong to the whole server and outlive the database whose setup made them, so
            // this one needs a DROP of its own.
            if (dropRole)
                admin.execute("DROP ROLE IF EXISTS psqlt_reader");
        }
        SettingsTest::TearDown();
    }

    // The script through psql, or through dabrion-cli --rows, in a folder of its own.
    Printout run(bool psql, const Script &s, const QString &database, const QStringList &extra = {},
                 const QMap<QString, QString> &environment = {})
    {
        // The counter gives each run a fresh folder, such as psql-1 and then ours-2, so that no
        // run finds files written for another one.
        const QString folder =
            dir.filePath(QStringLiteral("%1-%2").arg(psql ? "psql" : "ours").arg(++m_runs));
        QDir().mkpath(folder);
        auto write = [&](const QString &name, const QByteArray &bytes) {
            QFile f(QDir(folder).filePath(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        write("script.sql", s.text);
        for (auto it = s.files.cbegin(); it != s.files.cend(); ++it)
            write(it.key(), it.value());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // psql takes the password from here instead of asking for it; ours gets it in the
        // connection string. The caller's variables are added afterwards and so win over inherited
        // ones of the same name.
        env.insert("PGPASSWORD", pg.password);
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        // -X keeps the user's own psqlrc from changing the output. -f, unlike a script on standard
        // input, makes psql put file and line before each error, which the pattern for its errors
        // below relies on.
        if (psql)
            p.start("psql", QStringList{"-X", "-h", pg.host, "-p", pg.port, "-U", pg.user, "-d", database} +
                                extra + QStringList{"-f", "script.sql"});
        else
            p.start(DABRION_CLI, QStringList{"--connection-string", cs(database), "--rows"} + extra +
                                     QStringList{"script.sql"});
        EXPECT_TRUE(p.waitForFinished(30000)) << s.name;
        Printout r;
        r.exitCode = p.exitCode();
        // Ours prints a line per statement, tells failures on standard output too and says which
        // commands it does not carry out: psql does none of that.
        static const QRegularExpression statementLine(QStringLiteral("^\\d+\\t[A-Z]+\\t-?\\d+\\+?\\t"));
        // Ours repeats failures on standard output with the path of the script in front, so a line
        // that starts with the folder is dropped here. The same failures are still compared, as
        // read from standard error.
        const QString told = folder + u'/';
        // Splitting text that ends in a line break gives one empty piece more, so out ends with an
        // extra "\n". Both programs are treated alike, which keeps the comparison fair; only text
        // written by hand has to allow for it.
        for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n')) {
            // Captures the command without the reason in brackets after it, which is the form the
            // skipped list of a Script uses. The line is taken out of the printout, as psql has no
            // counterpart for it.
            static const QRegularExpression skip(QStringLiteral("^Skipped client command (.*) \\("));
            if (!psql && skip.match(line).hasMatch())
                r.skipped << skip.match(line).captured(1);
            else if (!psql && (statementLine.match(line).hasMatch() || line.startsWith(told)))
                continue;
            else
                r.out += line + u'\n';
        }
        static const QRegularExpression theirs(QStringLiteral("^psql:[^:]+:(\\d+): (?:error: )?(.*)$"));
        static const QRegularExpression ours(QStringLiteral("^dabrion-cli:.+?:(\\d+):\\d+: (.*)$"));
        // Only lines with a file and line number in front are kept, so "psql:script.sql:5: ERROR:
        // division by zero" becomes 5 and "ERROR:  division by zero". The lower-case "error: "
        // that psql puts before its own complaints is cut off. Follow-up lines without the prefix
        // match neither pattern and are left out.
        for (const QString &line : QString::fromUtf8(p.readAllStandardError()).split(u'\n')) {
            const auto m = (psql ? theirs : ours).match(line);
            if (m.hasMatch())
                r.errors.append({m.captured(1).toInt(), m.captured(2)});
        }
        return r;
    }
    // Both programs on each script: the same printout, the same failures at the same lines.
    void expectSameAsPsql(const QList<Script> &scripts, const QString &database,
                          const QStringList &extra = {}, const QMap<QString, QString> &environment = {})
    {
        for (const Script &s : scripts) {
            // Each program starts anew for each script, so settings and variables do not carry
            // over from one case to the next. What a script changes in the database does stay, and
            // psql always goes first.
            const Printout theirs = run(true, s, database, extra, environment);
            const Printout ours = run(false, s, database, extra, environment);
            EXPECT_EQ(ours.out.toStdString(), theirs.out.toStdString()) << s.name;
            EXPECT_EQ(ours.errors, theirs.errors) << s.name;
            // Checked against the case's own list and not against psql, which does carry these
            // commands out. The empty default therefore demands that nothing was skipped.
            EXPECT_EQ(ours.skipped, s.skipped) << s.name;
        }
    }

    testenv::PgServer pg;
    QStringList dropAtEnd;
    // Set by the one test that creates the role. It is looked at only when a database was noted
    // too, which that test also does.
    bool dropRole = false;
    int m_runs = 0;
};

std::ostream &operator<<(std::ostream &os, const std::pair<int, QString> &e)
{
    return os << e.first << ": " << e.second.toStdString();
}

} // namespace

TEST_F(PsqlCommandsTest, BranchesEchoesAndVariablesDoWhatPsqlDoes)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    // In the first case x is yes, so "one" is printed, the bogus \elif is not evaluated and the
    // 1/0 in the false branch must not reach the server. In the statements that go on around
    // branches, with_b is false, so the first becomes "SELECT 1 AS a , 3 AS c". The last becomes
    // "SELECT 5 + 1 AS z" and gives 6, with "mid" printed before it because \echo acts while the
    // statement is still being collected. inc.sql leaves an \if false open, which must not hide
    // the "after" of the file that includes it.
    const QList<Script> scripts = {
        {"branches, nested, with statements and commands in the ones not taken",
         "\\set x yes\n"
         "\\if :x\n\\echo one\n\\elif bogus\n\\echo two\n\\else\n\\echo three\n\\endif\n"
         "\\if false\n  SELECT 1/0;\n  \\set hidden 1\n  \\if :undefined\n    \\echo inner\n  \\else\n"
         "    \\echo inner-else\n  \\endif\n\\elif TRUE\n  \\echo elif-true\n\\else\n  \\echo not "
         "me\n\\endif\n"
         "\\echo :{?hidden} :{?x}\n"},
        {"Booleans as psql reads them, and values that are none",
         "\\if tr\n\\echo tr\n\\endif\n\\if Of\n\\echo of\n\\else\n\\echo not-of\n\\endif\n"
         "\\if o\n\\echo o\n\\else\n\\echo o-is-no-boolean\n\\endif\n\\if\n\\echo empty\n\\endif\n"
         "\\if 0\n\\echo zero\n\\elif 1\n\\echo one\n\\endif\n\\if n\n\\else\n\\echo n-is-no\n\\endif\n"},
        {"branch commands out of place, and an \\if left open",
         "\\endif\n\\else\n\\elif 1\n\\if true\n\\else\n\\else\n\\elif 1\n\\endif\n\\if 1\n\\echo open\n"},
        {"a statement that goes on around branches keeps only the branch taken",
         "\\pset format unaligned\n\\set with_b false\nSELECT 1 AS a\n\\if :with_b\n , 2 AS b\n\\else\n"
         " , 3 AS c\n\\endif\n;\n\\if false\nSELECT 1 AS x\n\\else\nSELECT 2 AS y\n\\endif\n;\n"
         "SELECT 5\n\\echo mid\n\\if true\n + 1\n\\elif true\n + 100\n\\endif\nAS z;\n"},
        {"each file has its own branches",
         "\\if true\n\\i inc.sql\n\\echo after\n\\endif\n\\echo end\n",
         {{"inc.sql", "\\echo in inc\n\\if false\n\\echo no\n"}}},
        {"echo: -n, quotes, escapes and variables",
         "\\set v 'it''s'\n\\set n 'a b'\n"
         "\\echo -n \"a b\" 'c d' 'it''s' 'tab\\there' 'o\\101'\n\\echo ' after'\n"
         "\\echo :v :'v' :\"n\" :nope :'nope' :\"nope\" :{?v} :{?nope}\n\\qecho q :n\n"
         "\\set joined a 'b c' d\n\\echo [:joined]\n\\unset joined\n\\echo [:joined]\n"
         "\\echo first \\echo second\n"},
        {"special variables: defaults, unset and Booleans keep their spelling",
         "\\echo :AUTOCOMMIT :ECHO :ON_ERROR_STOP :ON_ERROR_ROLLBACK :QUIET :DBNAME :USER :PORT\n"
         "\\set ON_ERROR_STOP\n\\set QUIET Of\n\\unset AUTOCOMMIT\n\\unset ECHO\n"
         "\\echo :ON_ERROR_STOP :QUIET :AUTOCOMMIT :ECHO\n\\set ON_ERROR_STOP maybe\n\\echo "
         ":ON_ERROR_STOP\n"},
        {"what statements leave in ERROR, SQLSTATE and ROW_COUNT",
         "\\set QUIET on\n\\pset format unaligned\nCREATE TEMP TABLE rc (a int);\nINSERT INTO rc VALUES (1), "
         "(2), (3);\n"
         "\\echo :ERROR :SQLSTATE :ROW_COUNT\nSELECT * FROM rc WHERE a > 1;\n\\echo :ROW_COUNT\n"
         "SELECT 1/0;\n\\echo :ERROR :SQLSTATE :ROW_COUNT :LAST_ERROR_SQLSTATE :LAST_ERROR_MESSAGE\n"
         "\\if :ERROR\n\\echo failed\n\\endif\n"},
        {"ECHO queries and all",
         "\\pset format unaligned\n\\set ECHO queries\nSELECT 1 AS a;\n\\set v 7\nSELECT :v AS b; -- tail\n"
         "\\set ECHO all\n\\if false\nSELECT 1 AS hidden;\n\\echo no\n\\else\n\\echo yes\n\\endif\n"
         "SELECT 2 AS c; -- kept\n\\echo shown twice\nSELECT 3\n  AS d;\n\\set ECHO none\n"
         "SELECT 4 AS e;\n"},
        {"QUIET hides the confirmations psql hides",
         "\\set QUIET on\n\\pset format unaligned\n\\pset null (null)\nSELECT NULL AS n;\n\\set QUIET off\n"
         "\\pset null -\nSELECT NULL AS n;\n"},
        {"ON_ERROR_STOP stops at the first failing command, a bad \\if expression aside",
         "\\set ON_ERROR_STOP on\n\\if bogus\n\\echo in\n\\else\n\\echo out\n\\endif\n\\echo still\n"
         "\\endif\n\\echo never\n"},
    };
    // These scripts share the server's common database, so they create nothing in it except a
    // temporary table, which goes with its session.
    expectSameAsPsql(scripts, pg.database);

    // \getenv takes what the environment holds, and leaves a variable alone for what it does not.
    expectSameAsPsql(
        {{"getenv",
          "\\set kept before\n\\getenv v DABRION_PSQL_VALUE\n\\getenv kept DABRION_NOT_SET_ANYWHERE\n"
          "\\echo :v :kept\n\\getenv v\n"}},
        pg.database, {}, {{"DABRION_PSQL_VALUE", "from the environment"}});
    // -v sets what the script reads, ON_ERROR_STOP included.
    expectSameAsPsql({{"-v", "\\echo :ON_ERROR_STOP :given\nSELECT 1/0;\n\\echo not after a failure\n"}},
                     pg.database, {"-v", "ON_ERROR_STOP=1", "-v", "given=yes"});
}

TEST_F(PsqlCommandsTest, EchoErrorsShowsTheFailedStatement)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    // One statement fails and one succeeds, so the test can tell whether only the failed one is
    // repeated.
    const Script s{"ECHO errors", "\\set ECHO errors\nSELECT 1/0;\nSELECT 2 AS fine;\n"};
    const Printout theirs = run(true, s, pg.database);
    const Printout ours = run(false, s, pg.database);
    // psql writes it to its standard error, after the error; ours goes with the output.
    ASSERT_EQ(theirs.errors.size(), 2);
    // The repeated statement carries psql's file and line prefix too, which is why run() lists it
    // as a second error.
    EXPECT_EQ(theirs.errors[1].second, "STATEMENT:  SELECT 1/0;");
    // Ours must tell the division by zero alike, so only the first of psql's two entries is
    // compared.
    EXPECT_EQ(ours.errors, theirs.errors.mid(0, 1));
    EXPECT_TRUE(ours.out.startsWith("STATEMENT:  SELECT 1/0;\n")) << ours.out.toStdString();
    // A second "STATEMENT:" would mean that the successful SELECT 2 had been shown as well.
    EXPECT_EQ(ours.out.count("STATEMENT:"), 1);
}

TEST_F(PsqlCommandsTest, AutocommitOffAndOnErrorRollbackLeaveWhatPsqlLeaves)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    const QString database = "psql_tx_test";
    ownDatabase(database, {});
    // Each statement runs in the transaction psql opens; a failure rolls back to the savepoint
    // before it; what was not committed is gone when the program ends.
    // VACUUM opens no transaction of its own, and fails inside one.
    const Script s{"transactions",
                   "\\set AUTOCOMMIT off\n\\set ON_ERROR_ROLLBACK on\nCREATE TABLE t (a int);\n"
                   "INSERT INTO t VALUES (1);\nSELECT 1/0;\nINSERT INTO t VALUES (2);\nCOMMIT;\n"
                   "VACUUM t;\nINSERT INTO t VALUES (3);\nVACUUM t;\nCOMMIT;\nINSERT INTO t VALUES (4);\n"};
    // Slot 0 takes what psql left in the table and slot 1 what ours left.
    QString left[2];
    for (const bool psql : {true, false}) {
        db::Connection c;
        c.open(cs(database));
        // Both programs work in the same database, so the table has to go before each run or the
        // second CREATE TABLE would fail.
        c.execute("DROP TABLE IF EXISTS t");
        const Printout p = run(psql, s, database);
        EXPECT_EQ(p.errors, (QList<std::pair<int, QString>>{
                                {5, "ERROR:  division by zero"},
                                {10, "ERROR:  VACUUM cannot run inside a transaction block"}}))
            << (psql ? "psql" : "ours");
        db::Query q(c);
        // Read on a separate connection after the program has ended, so only committed rows show:
        // 4 was inserted after the last COMMIT and must be missing. The ORDER BY inside the
        // aggregate makes the text comparable.
        q.setSql("SELECT string_agg(a::text, ',' ORDER BY a) FROM t");
        q.open();
        left[psql ? 0 : 1] = q.field(0).asString();
    }
    EXPECT_EQ(left[0], "1,2,3");
    EXPECT_EQ(left[1], left[0]);

    // In the editor the session goes on: the transaction stays open for the user to end.
    db::Connection c;
    c.open(cs(database));
    // An observer that overrides nothing: only the state of the connection matters from here on.
    struct Quiet : RunObserver {
    } observer;
    ScriptRunner r(c);
    r.dialect = Dialect::PostgreSQL;
    r.RunMulti("\\set AUTOCOMMIT off\nINSERT INTO t VALUES (4);\n", observer);
    // The runner has opened a transaction for the insert and must not end it when the script is
    // over.
    EXPECT_TRUE(c.inTransaction());
    // ROLLBACK ends the transaction left open by the call before. With AUTOCOMMIT on again the
    // next insert commits by itself, so nothing may be open at the end.
    r.RunMulti("ROLLBACK;\n\\set AUTOCOMMIT on\nINSERT INTO t VALUES (5);\n", observer);
    EXPECT_FALSE(c.inTransaction());
}

TEST_F(PsqlCommandsTest, SetAloneListsTheVariablesInOrder)
{
    db::Connection c;
    // \set needs nothing from a server, so SQLite will do for a connection and the test runs
    // without PostgreSQL. It is the dialect set below that makes the runner read psql commands.
    c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("v.sqlite")) + ";");
    struct Said : RunObserver {
        QStringList messages;
        void message(const QString &t) override { messages << t; }
    } said;
    ScriptRunner r(c);
    r.dialect = Dialect::PostgreSQL;
    // Put in directly, the way a variable exists before the first line of a script is read.
    r.variables.insert("given", "by -v");
    r.RunMulti("\\set b 2\n\\set a 'x y'\n\\set\n", said);
    // The two assignments say nothing, so the list is the only message, and it comes as one text
    // with a line per variable.
    ASSERT_EQ(said.messages.size(), 1);
    // Upper-case names sort before lower-case ones, which places a, b and given after QUIET. The
    // special variables are listed with their defaults although the script did not touch them.
    EXPECT_EQ(said.messages[0],
              "AUTOCOMMIT = 'on'\nECHO = 'none'\nLAST_ERROR_MESSAGE = ''\n"
              "LAST_ERROR_SQLSTATE = '00000'\nON_ERROR_ROLLBACK = 'off'\nON_ERROR_STOP = 'off'\n"
              "QUIET = 'off'\na = 'x y'\nb = '2'\ngiven = 'by -v'");
}

TEST_F(PsqlCommandsTest, PsetLaysRowsOutAsPsqlDoes)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    // A whole statement, semicolon included, so it can be repeated after each change of settings.
    // Line breaks in two different columns make rows of uneven height, and the null and the
    // negative number test the null display and the alignment.
    const QByteArray rows = "SELECT 1 AS id, E'multi\\nline' AS name, 'x' AS b, NULL::text AS n, 2.5 AS num\n"
                            "UNION ALL SELECT 22, 'y', E'p\\nq', 'z', -1;\n";
    // The value is wider than its heading, so the column width has to come from the data.
    const QByteArray wide = "SELECT 1 AS a, 'a much longer value' AS b;\n";
    // Settings pile up within a script, so the order of its lines matters: \t, \a and \x without a
    // value switch the present state over, and a line added in the middle changes all that follows
    // it.
    const QList<Script> scripts = {
        {"aligned borders 0, 1 and 2 with nulls shown", "\\pset null <N>\n\\pset border 0\n" + rows +
                                                            "\\pset border 2\n" + rows + "\\pset border 1\n" +
                                                            rows},
        {"tuples only, footer off, titles",
         "\\pset tuples_only on\n" + rows + "\\pset border 2\n" + rows +
             "\\pset border 1\n\\t off\n"
             "\\pset footer off\n" +
             rows + "\\pset footer\n\\C 'A title wider than the table it stands over'\n" + wide +
             "\\C Tiny\n" + wide + "\\pset border 0\n" + wide + "\\pset title\nSELECT 1 AS q WHERE false;\n"},
        {"unaligned: separators, tuples only, footer, title",
         "\\a\n" + rows + "\\f ;\n\\pset recordsep '#'\n" + rows + "\\pset recordsep '\\n'\n\\t\n" + rows +
             "\\t\n\\pset footer off\n" + rows + "\\pset footer on\n\\C T\n" + wide +
             "\\C\n"
             "SELECT 1 AS q WHERE false;\n\\t on\nSELECT 1 AS q WHERE false;\n"},
        {"csv: quoting, its own separator, no title",
         "\\pset format csv\n\\pset null NULL\n" + rows +
             "SELECT 'q\"x' AS \"a,b\", 'c,d' AS c, '' AS e, '\\.' AS f;\n\\pset csv_fieldsep ';'\n" + rows +
             "\\C ignored\n\\t on\n" + wide},
        {"expanded in every layout", "\\x\n" + rows + "\\pset border 0\n" + rows + "\\pset border 2\n" +
                                         rows +
                                         "\\pset border 1\n"
                                         "SELECT 1 AS q WHERE false;\n\\C T\n" +
                                         wide + "\\C\n\\t on\n" + rows + "\\t off\n\\a\n" + rows + "\\C T\n" +
                                         wide + "\\pset format csv\n" + rows},
        {"\\pset alone, toggles and psql's words for wrong values",
         "\\pset null '(nil)'\n\\pset fieldsep ','\n\\pset title 'it''s'\n\\pset\n\\pset format a\n\\pset "
         "format latex\n"
         "\\pset format wrapped\n" +
             wide +
             "\\pset format aligned\n\\pset bogus 1\n\\pset tuples_only maybe\n"
             "\\pset expanded auto\n\\x\n\\x\n\\pset pager off\n\\pset csv_fieldsep ab\n\\pset linestyle x\n"
             "\\pset border\n\\t\n\\t\n\\pset numericlocale\n\\pset numericlocale\n\\pset format html\n"
             "\\pset format aligned\n\\pset format latex\n",
         {},
         // Told once each: rows are not laid out that way here.
         {"\\pset format latex", "\\pset numericlocale", "\\pset format html"}},
    };
    // The lists in the last case are in the order of first use; "\pset format latex" and "\pset
    // numericlocale" both occur twice in the script and may be told only once.
    expectSameAsPsql(scripts, pg.database);
}

TEST_F(PsqlCommandsTest, DescribeCommandsShowWhatPsqlShows)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    const QString database = "psql_describe_test";
    // Covers each kind of relation and routine the commands below list. "Mixed Case" and "it's"
    // can be found only if quotes in a pattern are handled. The role is dropped before it is
    // created because one left by an interrupted run survives the new database and would make
    // CREATE ROLE fail.
    ownDatabase(database,
                {"CREATE SCHEMA pub",
                 "CREATE TABLE pub.t1 (id int PRIMARY KEY, name text NOT NULL DEFAULT 'x', v numeric(10,2) "
                 "CHECK (v > 0))",
                 "CREATE TABLE public.orders (id serial PRIMARY KEY, t1 int REFERENCES pub.t1(id), "
                 "note varchar(20) COLLATE \"C\" UNIQUE, g int GENERATED ALWAYS AS IDENTITY)",
                 "CREATE INDEX orders_note_idx ON public.orders (lower(note)) WHERE id > 5",
                 "CREATE VIEW public.v1 AS SELECT id, note FROM public.orders",
                 "CREATE MATERIALIZED VIEW public.mv AS SELECT 1 AS a", "CREATE SEQUENCE public.s1",
                 "CREATE UNLOGGED TABLE public.\"Mixed Case\" (x int)",
                 "CREATE TABLE public.\"it's\" (y text)",
                 "CREATE FUNCTION public.add(a int, b int) RETURNS int LANGUAGE sql AS 'select a+b'",
                 "CREATE PROCEDURE public.pr() LANGUAGE sql AS 'select 1'",
                 "CREATE AGGREGATE public.total(int) (SFUNC = int4pl, STYPE = int)",
                 "COMMENT ON TABLE public.orders IS 'the orders'", "DROP ROLE IF EXISTS psqlt_reader",
                 "CREATE ROLE psqlt_reader NOLOGIN NOINHERIT CONNECTION LIMIT 3 "
                 "VALID UNTIL '2031-01-02 03:04:05+00'"});
    // Set only now, once the setup has created the role; TearDown reads it.
    dropRole = true;
    // Roles and databases are shared by the whole server, so \du and \l are given patterns that
    // match only what the test made; without them the output would depend on the machine. Pub.T*
    // has to find pub.t1, as unquoted letters in a pattern are folded to lower case.
    const QByteArray lists =
        "\\d\n\\dt\n\\dt+ pub.*\n\\dv\n\\di\n\\di+\n\\ds\n\\dm\n\\dtv\n\\dtS pg_class\n"
        "\\dt *.t1\n\\dt Pub.T*\n\\dt \"Mixed Case\"\n\\dt \"it's\"\n\\dt o*;\n"
        "\\df\n\\df+ add\n\\dfa\n\\dfp\n\\dn\n\\dn+ pub\n\\du psqlt_*\n\\du+ psqlt_reader\n"
        "\\l psql_describe_test\n";
    // One object of each kind, with its indexes, constraints and defaults. orders_id_seq and
    // orders_g_seq are the sequences that the serial and the identity column brought along, and
    // pub.* describes every match in turn.
    const QByteArray details = "\\d orders\n\\d pub.t1\n\\d v1\n\\d+ v1\n\\d s1\n\\d orders_id_seq\n"
                               "\\d orders_g_seq\n\\d orders_note_idx\n\\d orders_pkey\n\\d \"Mixed Case\"\n"
                               "\\d+ orders\n\\d mv\n\\d pub.*\n";
    // The same two command lists go through several layouts, since titles, footers and separators
    // are laid out differently in each.
    const QList<Script> scripts = {
        {"lists, aligned", "\\pset format aligned\n" + lists},
        {"lists, unaligned", "\\pset format unaligned\n" + lists},
        {"one object each, aligned", "\\pset format aligned\n" + details},
        {"one object each, unaligned and csv", "\\a\n" + details + "\\pset format csv\n" + details},
        {"tuples only and expanded",
         "\\t on\n\\dt\n\\d pub.t1\n\\t off\n\\x\n\\dt\n\\d pub.t1\n\\du psqlt_*\n"},
        {"null display shows in lists, not in one object's columns",
         "\\pset null (nil)\n\\dt+ pub.*\n\\d orders\n"},
        {"patterns psql refuses",
         "\\pset format aligned\n\\dt a.b.c\n\\dn pub.x\n\\dt psql_describe_test.pub.t1\n"},
    };
    expectSameAsPsql(scripts, database);

    // Nothing found: psql's words, told rather than an empty table; QUIET shows the empty table.
    const Script missing{"nothing found",
                         "\\pset format unaligned\n\\dt nothing\n\\d nothing\n\\dv nothing*\n\\dt pub.\n"
                         "\\set QUIET on\n\\dt nothing\n\\d nothing\n"};
    // Run separately instead of through expectSameAsPsql(), because the two programs put these
    // messages on different streams: psql on standard error, ours on standard output.
    const Printout theirs = run(true, missing, database);
    const Printout ours = run(false, missing, database);
    QStringList told;
    // Only the words are needed; the line numbers have no place in our output.
    for (const auto &[line, text] : theirs.errors)
        told << text;
    // Four messages for four commands. The two commands after QUIET is switched on add none, or
    // the list would be longer.
    EXPECT_EQ(told, QStringList({"Did not find any relation named \"nothing\".",
                                 "Did not find any relation named \"nothing\".",
                                 "Did not find any relation named \"nothing*\".",
                                 "Did not find any relation named \"pub.\"."}));
    // Ours tells it in its place among the rest.
    QString expected = theirs.out;
    // The first line of psql's output confirms the \pset. The messages belong right after it,
    // since the four commands that cause them print nothing else and come before the commands
    // under QUIET.
    expected.insert(expected.indexOf(u'\n') + 1, told.join('\n') + '\n');
    EXPECT_EQ(ours.out.toStdString(), expected.toStdString());
}

TEST_F(PsqlCommandsTest, CommentOnlyTailsReachTheServerAsPsqlSendsThem)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    // With ECHO queries both programs print each statement as they send it.
    const QByteArray set = "SET application_name = 'tails';\n";
    // The cases differ in where the comment stands: alone, after a statement on the same line,
    // closed by its own semicolon, or in a branch not taken. The SET statement returns no rows, so
    // it adds only its own echo to the printout.
    const QList<Script> scripts = {
        {"a line comment at the end", set + "-- end\n"},
        {"a block comment at the end", set + "/* c */\n"},
        {"a line comment after the last statement", "SET application_name = 'tails'; -- c\n"},
        {"a block comment and line comments after it", set + "-- a\n/* b */\n-- c\n"},
        {"a block comment a \";\" ends", set + "/* c */;\n" + set},
        {"only a line comment", "-- only\n"},
        {"only a block comment, no line end", "/* only */"},
        {"in a branch not taken, nothing is sent", "\\if false\n" + set + "/* c */\n\\endif\n"},
    };
    // QUIET suppresses the confirmations, so what is left to compare is the text each program sent
    // to the server.
    expectSameAsPsql(scripts, pg.database, {"-v", "QUIET=on", "-v", "ECHO=queries"});
    // The server answered the empty query: no failure, and one entry that says so.
    db::Connection c;
    c.open(cs(pg.database));
    // Serves as history sink and observer at once. Only AddToHistory fills the list, so a
    // statement that is reported both ways is counted once.
    struct Entries : IHistorySink, RunObserver {
        QList<HistoryEntry> entries;
        void AddToHistory(const HistoryEntry &e) override { entries << e; }
    } rec;
    setHistorySink(&rec);
    ScriptRunner r(c);
    r.dialect = Dialect::PostgreSQL;
    r.RunMulti(QString::fromUtf8(set + "/* the end */\n"), rec);
    // The sink is a pointer to a local object, so it is taken back before the first ASSERT: a
    // failing ASSERT returns at once and would leave the pointer dangling for the tests that
    // follow.
    setHistorySink(nullptr);
    EXPECT_FALSE(r.failed());
    // One entry for the SET and one for the comment, which shows that the comment was treated as a
    // statement of its own.
    ASSERT_EQ(rec.entries.size(), 2);
    EXPECT_EQ(rec.entries[1].sql, "/* the end */");
    EXPECT_FALSE(rec.entries[1].failed) << rec.entries[1].result.toStdString();
    // Other databases' clients send nothing of it.
    for (const Dialect d : {Dialect::Generic, Dialect::Oracle, Dialect::SQLite, Dialect::MySQL})
        EXPECT_EQ(SplitScript("SELECT 1;\n/* c */\n", ";", d).size(), 1) << int(d);
}

TEST_F(PsqlCommandsTest, TheEditorShowsDescribedObjectsAsResultsWithTheirTitles)
{
    if (!ready())
        GTEST_SKIP() << "no PostgreSQL test server or no psql";
    // Table b refers to a, so that the description of a has a "Referenced by" part as well as an
    // index.
    ownDatabase("psql_editor_test", {"CREATE TABLE a (id int PRIMARY KEY, v text DEFAULT 'x')",
                                     "CREATE TABLE b (id int REFERENCES a(id))"});
    SqlSession session;
    // open() returns the error text, so an empty one means success. Without a session the rest
    // cannot work, hence the ASSERT.
    ASSERT_TRUE(session.open(cs("psql_editor_test"), "p").isEmpty());
    // The spies have to be in place before run(), or early signals would be missed.
    QSignalSpy opened(&session, &SqlSession::queryOpened);
    QSignalSpy messages(&session, &SqlSession::message);
    QSignalSpy finished(&session, &SqlSession::statementFinished);
    session.run("\\dt\n\\d a\n\\dt nothing\n", ";", true);
    session.waitIdle();
    // waitIdle() lasts until the session has finished the script; the event loop then delivers
    // what is still queued for this thread, before the spies are counted.
    QCoreApplication::processEvents();
    // Three commands but two results: \dt nothing finds no relation and gives a message in place
    // of an empty table.
    ASSERT_EQ(opened.size(), 2);
    // In this signal argument 2 holds the column names and argument 4 the rows. Arguments 0 and 1
    // are what reopen() takes further down.
    EXPECT_EQ(opened[0][2].toStringList(), QStringList({"Schema", "Name", "Type", "Owner"}));
    const auto rows = opened[0][4].value<QList<QVariantList>>();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1].value(1).toString(), "b");
    EXPECT_EQ(opened[1][2].toStringList(),
              QStringList({"Column", "Type", "Collation", "Nullable", "Default"}));
    QStringList said;
    for (const auto &m : messages)
        said << m[0].toString();
    // \dt sends its title only, while \d a sends a title before and its indexes and references
    // after. The order of the list is the order in which the user reads them.
    EXPECT_EQ(said, QStringList({"List of relations", "Table \"public.a\"",
                                 "Indexes:\n    \"a_pkey\" PRIMARY KEY, btree (id)\nReferenced by:\n"
                                 "    TABLE \"b\" CONSTRAINT \"b_id_fkey\" FOREIGN KEY (id) REFERENCES a(id)",
                                 "Did not find any relation named \"nothing\"."}));
    // Each becomes a history entry, as a query does.
    ASSERT_EQ(finished.size(), 3);
    EXPECT_EQ(finished[0][0].value<HistoryEntry>().sql, "\\dt");
    EXPECT_EQ(finished[0][0].value<HistoryEntry>().rows, 2);

    // A result opened again (refresh, sort) runs the catalogue query it came from.
    QSignalSpy reopened(&session, &SqlSession::queryOpened);
    // Hands back the first two arguments of the signal for \d a. The second spy was created after
    // the first run, so it counts only this reopening.
    session.reopen(opened[1][0].toInt(), opened[1][1].toString());
    session.waitIdle();
    QCoreApplication::processEvents();
    ASSERT_EQ(reopened.size(), 1);
    // Table a has the columns id and v, so its description has two rows again.
    EXPECT_EQ(reopened[0][4].value<QList<QVariantList>>().size(), 2);
}

TEST(PsqlCommands, OtherDatabasesSkipTheDescribeCommandsAsBefore)
{
    // Declared before the connection so that the folder is removed only after the database file is
    // closed.
    QTemporaryDir dir;
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("d.sqlite")) + ";");
    struct Said : RunObserver {
        QStringList messages;
        void message(const QString &t) override { messages << t; }
    } said;
    ScriptRunner r(c);
    r.dialect = Dialect::PostgreSQL; // a psql script read on another database
    r.RunMulti("\\dt\n\\echo done\n", said);
    // \dt needs PostgreSQL's catalogue and is passed over with its line number, and the script
    // goes on: "done" has to come after it.
    EXPECT_EQ(said.messages, QStringList({"Skipped client command \\dt (line 1)", "done"}));
}

TEST(PsqlCommands, PatternsReachTheServerOnlyInsideLiterals)
{
    struct Case {
        QString text;
        QString literal;
    };
    // A quote is doubled in every case. A backslash is doubled too and then needs the E prefix,
    // under which two of them always mean one, whatever the server's setting for plain strings.
    // The last case has both: \' becomes E'\\'''. Text without a backslash keeps the plain form,
    // and a pattern that tries to end its literal stays inside it.
    const Case cases[] = {
        {"plain", "'plain'"},  {"it's", "'it''s'"},
        {"a\\b", "E'a\\\\b'"}, {"x'); DROP TABLE t; --", "'x''); DROP TABLE t; --'"},
        {"\\'", "E'\\\\'''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pgLiteral(c.text), c.literal) << c.text.toStdString();
    // S and + may follow the letters, and several relation letters may stand together, as in
    // \dtvS+. The refused list below holds near misses: \da is not taken although \dfa is, and
    // \lo_import must not pass for \l because of its first letter.
    for (const char *command : {"\\d", "\\d+", "\\dS+", "\\dt", "\\dtvS+", "\\di", "\\dE", "\\df+", "\\dfa",
                                "\\dn", "\\du+", "\\dg", "\\l", "\\list+"})
        EXPECT_TRUE(isDescribeCommand(command)) << command;
    for (const char *command : {"\\dT", "\\dx", "\\dp", "\\da", "\\lo_import", "\\do"})
        EXPECT_FALSE(isDescribeCommand(command)) << command;
}
