// Scripts on MariaDB run as the mariadb client runs them: USE keeps the session and what the script
// set in it, DELIMITER cuts procedures whole, and a CALL shows every result set of the procedure.
#include "test_env.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// What one run of the program leaves behind. Output and errors are kept apart because the cases
// look for result lines in the first and for the server's complaint in the second.
struct CliRun {
    int code = -1;
    QString out, err;
};

CliRun cli(const testenv::PgServer &my, const QByteArray &script)
{
    QProcess p;
    p.start(DABRION_CLI, {"--connection-string", testenv::myConnectionString(my), "--rows", "-"});
    p.write(script);
    // Closing the channel gives the program the end of its input; without it the program could go
    // on waiting for more script until the 60 seconds are over.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

TEST(MysqlScripts, RunAsTheMariadbClientRunsThem)
{
    const auto my = testenv::myServer();
    if (!my.available()) {
        if (testenv::underMakeTest())
            FAIL() << "no MariaDB test server";
        GTEST_SKIP() << "no MariaDB test server";
    }
    // The cases only switch to this database with USE and none of them creates it, so it has to
    // exist before the test starts.
    const QString other = my.database + "_other";
    struct Case {
        const char *name;
        QByteArray script;
        int code;
        QStringList lines; // in this order in the output
    };
    const Case cases[] = {
        {"USE keeps the session's variables and settings",
         "SET @x=5;\nSET FOREIGN_KEY_CHECKS=0;\nUSE " + other.toUtf8() + ";\nSELECT @x, @@FOREIGN_KEY_CHECKS, DATABASE();\n",
         0,
         {"Database changed", "@x\t@@FOREIGN_KEY_CHECKS\tDATABASE()", "5\t0\t" + other}},
        {"a procedure made under DELIMITER returns two result sets",
         "DROP PROCEDURE IF EXISTS two_sets;\nDELIMITER //\nCREATE PROCEDURE two_sets()\nBEGIN\n"
         "  SELECT 1 AS first_set;\n  SELECT 'a; b' AS second_set, 2 AS n;\nEND //\nDELIMITER ;\nCALL two_sets();\n",
         0,
         {"first_set", "1", "second_set\tn", "a; b\t2"}},
        {"tables with foreign keys in any order under FOREIGN_KEY_CHECKS=0, then USE",
         "SET FOREIGN_KEY_CHECKS=0;\nUSE " + other.toUtf8() + ";\nDROP TABLE IF EXISTS child, parent;\n"
         "CREATE TABLE child (id int primary key, p int, FOREIGN KEY (p) REFERENCES parent(id)) ENGINE=InnoDB;\n"
         "CREATE TABLE parent (id int primary key) ENGINE=InnoDB;\nSET FOREIGN_KEY_CHECKS=1;\n"
         "SELECT count(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
         "AND table_name IN ('child', 'parent');\n",
         0,
         {"2"}},
        {"USE of a database that is not there is told, and the run fails",
         "USE no_such_database;\nSELECT 'went on' AS v;\n", 1, {"went on"}},
    };
    for (const Case &c : cases) {
        const CliRun r = cli(my, c.script);
        EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out.toStdString() << r.err.toStdString();
        // Each search begins where the last match ended, so the lines must come in the listed
        // order, with other text allowed between them: "1" counts only after "first_set". A line
        // that is missing leaves the position alone, so the lines after it are still checked.
        qsizetype at = 0;
        for (const QString &line : c.lines) {
            const qsizetype found = r.out.indexOf(line, at);
            EXPECT_GE(found, 0) << c.name << ": no \"" << line.toStdString() << "\" in\n" << r.out.toStdString();
            at = found < 0 ? at : found + line.size();
        }
        // Only the USE of an absent database expects a failing exit code. Its "went on" line shows
        // that the script continued past the error, and this check shows that the error was still
        // told.
        if (c.code != 0)
            EXPECT_TRUE(r.err.contains("Unknown database 'no_such_database'")) << r.err.toStdString();
    }
}
