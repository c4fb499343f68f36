// The client language a script is written in, from its own lines, and the dry run that prints the
// statements a run would send.

#include "editor/script_language.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using db::Dialect;

// A mark counts by its place, not by its characters: a "/" alone on its line points to Oracle,
// while the one in "2 / 3" does not, and the "\n" inside a literal is no psql command. In the row
// with "\c db", the psql command and the "/" line contradict each other, which leaves Generic.
TEST(ScriptLanguage, EachClientsMarksAndOnlyOneOfThem)
{
    const struct {
        const char *script;
        Dialect dialect;
    } cases[] = {
        {"CREATE PROCEDURE p AS\nBEGIN\n  NULL;\nEND;\n/\n", Dialect::Oracle},
        {"\\set ON_ERROR_STOP on\nselect 1;\n", Dialect::PostgreSQL},
        {"COPY t (a) FROM stdin;\n1\n\\.\n", Dialect::PostgreSQL},
        {"DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END //\nDELIMITER ;\n", Dialect::MySQL},
        {".mode csv\n.import x.csv t\n", Dialect::SQLite},
        {"select 1;\nselect 2 / 3;\n", Dialect::Generic},       // a division is no "/" line
        {"\\c db\n/\n", Dialect::Generic},                    // two languages: none is plain
        {"select '\\n' as x;\r\n", Dialect::Generic},
    };
    for (const auto &c : cases)
        EXPECT_EQ(editor::clientLanguageOf(QString::fromUtf8(c.script)), c.dialect) << c.script;
}

TEST(ScriptLanguage, TheDryRunPrintsEachStatementsLineAndFirstLineOnly)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("plus.sql"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("REM made by hand\nSET SERVEROUTPUT ON\nPROMPT making\nCREATE OR REPLACE PROCEDURE p AS\nBEGIN\n"
            "  NULL;\nEND;\n/\nselect * from dual;\n");
    // Closing flushes the buffered bytes, so the child process started below reads the whole
    // script.
    f.close();
    QFile g(dir.filePath("dump.sql"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("\\c shop;\nCOPY t (a) FROM stdin;\n1\n2\n\\.\nselect count(*)\n  from t;\n");
    g.close();
    const struct {
        QStringList args;
        QByteArray out;
    } cases[] = {
        {{f.fileName()}, "4\tCREATE OR REPLACE PROCEDURE p AS\n9\tselect * from dual\n"},
        {{"--dialect", "oracle", f.fileName()}, "4\tCREATE OR REPLACE PROCEDURE p AS\n9\tselect * from dual\n"},
        {{g.fileName()}, "2\tCOPY t (a) FROM stdin\n6\tselect count(*)\n"},
    };
    for (const auto &c : cases) {
        QProcess p;
        p.start(DABRION_CLI, QStringList{"--split"} + c.args);
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), c.out) << c.args.join(' ').toStdString();
    }
    // A dialect name the program does not know ends it with exit code 2, even though the script
    // itself is readable.
    QProcess bad;
    bad.start(DABRION_CLI, {"--split", "--dialect", "cobol", f.fileName()});
    ASSERT_TRUE(bad.waitForFinished(30000));
    EXPECT_EQ(bad.exitCode(), 2);
}
