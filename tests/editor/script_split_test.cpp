/*
 * Checks how a script is cut into statements, and what is built on those cuts: finding the
 * statement under a cursor and telling whether a script holds more than one. Many of the tests go
 * through split, which compares the offsets of each statement with the script before handing back
 * the texts, and expectSplits repeats a table of named cases for several dialects. The SQLite
 * script serves two tests: one compares its pieces, the other runs them against a database file,
 * so an edit to it must keep both sets of expectations true.
 */
#include "test_env.h"
#include "editor/sql_parser.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"

#include "qt_printers.h"
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace editor;

namespace {

// The statement texts, after checking that each one is the slice of the script its offsets name.
QStringList split(const QString &script, const QString &delimiter = ";", Dialect dialect = Dialect::Generic)
{
    QStringList texts;
    qsizetype prev = 0;
    for (const Statement &s : SplitScript(script, delimiter, dialect)) {
        EXPECT_EQ(s.text, script.mid(s.start, s.end - s.start));
        // prev is where the statement before ended, delimiter included, so this holds the list to
        // script order without overlaps. An empty statement fails as well, since start must lie
        // below end. end and terminatorEnd may be equal, as for a last statement with no delimiter
        // after it.
        EXPECT_TRUE(prev <= s.start && s.start < s.end && s.end <= s.terminatorEnd) << qPrintable(s.text);
        EXPECT_LE(s.terminatorEnd, script.size());
        prev = s.terminatorEnd;
        texts << qPrintable(s.text);
    }
    return texts;
}

// The expected texts leave out the delimiter that cut them, but a block keeps the ";" after its
// END, since that one belongs to its text.
struct SplitCase {
    const char *name;
    const char *script;
    QStringList expected;
};

// Every case runs once per dialect, so a table can hold only scripts on which all its listed
// dialects agree. The case name and dialect number go into the failure text because the failing
// source line is the same for all of them.
void expectSplits(std::initializer_list<SplitCase> cases, const QString &delimiter,
                  std::initializer_list<Dialect> dialects)
{
    for (const Dialect dialect : dialects) {
        for (const auto &c : cases)
            EXPECT_EQ(split(c.script, delimiter, dialect), c.expected)
                << c.name << " (dialect " << int(dialect) << ")";
    }
}

// The traps are the ";" in literals, the CASE in each trigger body, and a last statement without a
// delimiter, followed by a comment that contains one. In item_gone the CASE closes with "END;" in
// the middle of the body, exactly as the trigger itself does, so CASE has to be counted as an
// opener.
const char *sqliteScript = R"(-- audit every insert
CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, price REAL);
CREATE TABLE audit (msg TEXT);
CREATE TRIGGER item_added AFTER INSERT ON item
BEGIN
    INSERT INTO audit VALUES ('added; ' || new.name);
    UPDATE item SET price = CASE WHEN new.price < 0 THEN 0 ELSE new.price END
     WHERE id = new.id;
END;
CREATE TEMP TRIGGER IF NOT EXISTS item_gone BEFORE DELETE ON item
BEGIN
    SELECT CASE WHEN old.name = 'keep' THEN RAISE(ABORT, 'kept; sorry') END;
    INSERT INTO audit VALUES ('removed ' || old.name);
END;
INSERT INTO item (name, price) VALUES ('pen', -2);
INSERT INTO item (name, price) VALUES ('keep', 5);
DELETE FROM item WHERE name = 'pen' /* the last one has no ";" */)";

// The units nest in different ways: a package specification has an END but no BEGIN, the package
// body holds whole routines, and the DECLARE block defines a procedure with its own BEGIN and END
// before its main BEGIN. One "/" line has blanks around it and a CR before the line end, and must
// still count. The "/" in "10 / 2" shares its line with other text and must not, and the q'[...]'
// literal holds both a quote and a ";".
const char *oracleScript = "CREATE OR REPLACE PACKAGE pkg AS\n"
                           "    PROCEDURE p(a NUMBER);\n"
                           "    FUNCTION f RETURN NUMBER;\n"
                           "END pkg;\n"
                           "/\n"
                           "CREATE OR REPLACE PACKAGE BODY pkg AS\n"
                           "    PROCEDURE p(a NUMBER) IS\n"
                           "    BEGIN\n"
                           "        IF a > 0 THEN\n"
                           "            INSERT INTO t VALUES (a, q'[it's; done]');\n"
                           "        END IF;\n"
                           "    END p;\n"
                           "    FUNCTION f RETURN NUMBER IS\n"
                           "    BEGIN\n"
                           "        RETURN CASE WHEN 1 = 1 THEN 1 ELSE 0 END;\n"
                           "    END f;\n"
                           "END pkg;\n"
                           "  /  \r\n"
                           "DECLARE\n"
                           "    v NUMBER;\n"
                           "    PROCEDURE show IS BEGIN dbms_output.put_line(v); END;\n"
                           "BEGIN\n"
                           "    v := pkg.f;\n"
                           "    show;\n"
                           "END;\n"
                           "/\n"
                           "SELECT * FROM t;\n"
                           "CREATE TABLE x (a NUMBER)\n"
                           "/\n"
                           "CREATE OR REPLACE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW\n"
                           "DECLARE\n"
                           "    n NUMBER;\n"
                           "BEGIN\n"
                           "    SELECT COUNT(*) INTO n FROM x;\n"
                           "END;\n"
                           "/\n"
                           "SELECT 10 / 2 FROM dual;\n";

} // namespace

TEST(SplitScript, CutsAtDelimitersOutsideLiteralsAndComments)
{
    // Comments before or after a statement are left out of its text, while one in the middle
    // stays. A piece made only of blanks or comments gives no statement at all. BEGIN is the
    // delicate word here: followed directly by ";" or by TRANSACTION it is a plain statement in
    // all four dialects, and if it opened a block, everything down to the end of the script would
    // be swallowed.
    expectSplits(
        {
            {"plain", "A;B;C;", {"A", "B", "C"}},
            {"text after the last delimiter runs", "A;B;C", {"A", "B", "C"}},
            {"empty statements and white space", "\n;A;\n;  ;\n", {"A"}},
            {"nothing", "  \n ", {}},
            {"literal", "INSERT INTO t VALUES ('a;b'); COMMIT;", {"INSERT INTO t VALUES ('a;b')", "COMMIT"}},
            {"doubled quote",
             "SELECT 'it''s; fine' FROM t; SELECT 2",
             {"SELECT 'it''s; fine' FROM t", "SELECT 2"}},
            {"quoted name", "SELECT \"a;b\" FROM t;SELECT 1", {"SELECT \"a;b\" FROM t", "SELECT 1"}},
            {"comments",
             "SELECT 1; -- one; two\nSELECT /* ; */ 2;\n/* three; */ SELECT 3 -- end;\n",
             {"SELECT 1", "SELECT /* ; */ 2", "SELECT 3"}},
            {"comment-only tail", "SELECT 1;\n-- done;\n-- really\n", {"SELECT 1"}},
            {"unclosed literal runs to the end", "SELECT 'abc; SELECT 2", {"SELECT 'abc; SELECT 2"}},
            {"transaction BEGIN is a statement",
             "BEGIN;\nINSERT INTO t VALUES (1);\nCOMMIT;",
             {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
            {"BEGIN TRANSACTION",
             "BEGIN TRANSACTION; DELETE FROM t; END TRANSACTION;",
             {"BEGIN TRANSACTION", "DELETE FROM t", "END TRANSACTION"}},
        },
        ";", {Dialect::Generic, Dialect::Oracle, Dialect::SQLite, Dialect::PostgreSQL});
}

TEST(SplitScript, KeepsSqliteTriggersWhole)
{
    // Both triggers keep the ";" after END, unlike the plain statements around them. The comment
    // at the head of the script and the one at its tail belong to no statement.
    const QStringList expected = {
        "CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT, price REAL)",
        "CREATE TABLE audit (msg TEXT)",
        "CREATE TRIGGER item_added AFTER INSERT ON item\nBEGIN\n"
        "    INSERT INTO audit VALUES ('added; ' || new.name);\n"
        "    UPDATE item SET price = CASE WHEN new.price < 0 THEN 0 ELSE new.price END\n"
        "     WHERE id = new.id;\nEND;",
        "CREATE TEMP TRIGGER IF NOT EXISTS item_gone BEFORE DELETE ON item\nBEGIN\n"
        "    SELECT CASE WHEN old.name = 'keep' THEN RAISE(ABORT, 'kept; sorry') END;\n"
        "    INSERT INTO audit VALUES ('removed ' || old.name);\nEND;",
        "INSERT INTO item (name, price) VALUES ('pen', -2)",
        "INSERT INTO item (name, price) VALUES ('keep', 5)",
        "DELETE FROM item WHERE name = 'pen'",
    };
    // Generic has to recognise the triggers from their text alone. Index 2 is the first trigger
    // and index 1 the table before it, so the block flag is seen both set and clear; the count is
    // asserted first because the indexing relies on it.
    for (const Dialect dialect : {Dialect::SQLite, Dialect::Generic}) {
        EXPECT_EQ(split(sqliteScript, ";", dialect), expected) << int(dialect);
        const auto statements = SplitScript(sqliteScript, ";", dialect);
        ASSERT_EQ(statements.size(), 7);
        EXPECT_TRUE(statements[2].block);
        EXPECT_FALSE(statements[1].block);
    }
}

TEST(SplitScript, SplitSqliteScriptRunsStatementByStatement)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    db::Connection conn;
    conn.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("split.sqlite")) + ";");
    // each piece as the editor sends it: a trigger keeps the ";" after its END
    for (const Statement &s : SplitScript(sqliteScript, ";", Dialect::SQLite))
        conn.execute(DeleteLastDelimiter(s.text, ";"));

    db::Query q(conn);
    q.setSql("SELECT name, price FROM item ORDER BY id");
    q.open();
    // The script inserts pen and keep and then deletes pen, so a single row is left. Its price of
    // 5 is not negative, so the CASE in the insert trigger left it as it was.
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asString(), "keep");
    EXPECT_EQ(q.field(1).asString(), "5");
    q.next();
    EXPECT_TRUE(q.eof());
    q.setSql("SELECT msg FROM audit ORDER BY rowid");
    q.open();
    QStringList audit;
    for (; !q.eof(); q.next())
        audit << q.field(0).asString();
    // One line per trigger firing, in order: two inserts, then the delete of pen. Had a trigger
    // been cut at the ";" inside its literal or its body, creating it would have failed before
    // this point.
    EXPECT_EQ(audit, (QStringList{"added; pen", "added; keep", "removed pen"}));

    // the trigger that refuses: its RAISE reaches the caller
    EXPECT_THROW(conn.execute("DELETE FROM item WHERE name = 'keep'"), db::Error);
}

TEST(SplitScript, OraclePlsqlUnitsEndAtTheSlashLine)
{
    // The "/" lines appear in none of the texts. CREATE TABLE x has no ";" of its own and is ended
    // by its "/" line alone, while the units keep the ";" after their last END.
    const QStringList expected = {
        "CREATE OR REPLACE PACKAGE pkg AS\n    PROCEDURE p(a NUMBER);\n    FUNCTION f RETURN NUMBER;\nEND "
        "pkg;",
        "CREATE OR REPLACE PACKAGE BODY pkg AS\n    PROCEDURE p(a NUMBER) IS\n    BEGIN\n"
        "        IF a > 0 THEN\n            INSERT INTO t VALUES (a, q'[it's; done]');\n        END IF;\n"
        "    END p;\n    FUNCTION f RETURN NUMBER IS\n    BEGIN\n"
        "        RETURN CASE WHEN 1 = 1 THEN 1 ELSE 0 END;\n    END f;\nEND pkg;",
        "DECLARE\n    v NUMBER;\n    PROCEDURE show IS BEGIN dbms_output.put_line(v); END;\nBEGIN\n"
        "    v := pkg.f;\n    show;\nEND;",
        "SELECT * FROM t",
        "CREATE TABLE x (a NUMBER)",
        "CREATE OR REPLACE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW\nDECLARE\n    n NUMBER;\nBEGIN\n"
        "    SELECT COUNT(*) INTO n FROM x;\nEND;",
        "SELECT 10 / 2 FROM dual",
    };
    EXPECT_EQ(split(oracleScript, ";", Dialect::Oracle), expected);
    EXPECT_EQ(split(oracleScript, ";", Dialect::Generic), expected);
    // With "/" as the delimiter the plain selects still end at their ";", so the result is the
    // same list.
    EXPECT_EQ(split(oracleScript, "/", Dialect::Oracle), expected);

    QList<bool> blocks;
    for (const auto &s : SplitScript(oracleScript, ";", Dialect::Oracle))
        blocks << s.block;
    // In order: package, package body, anonymous block, then a select and a table as plain
    // statements, the trigger, and a last select.
    EXPECT_EQ(blocks, (QList<bool>{true, true, true, false, false, true, false}));
}

// The END that closes a body is found by counting openers, so in "BEGIN x; BEGIN y; END; z; END;"
// only the second END finishes the statement. END IF, END LOOP and END WHILE close their own
// constructs and must not end the body, and a name may follow the last END, as in "END lbl;". For
// TRY and CATCH the statement goes on after END TRY, because the CATCH part belongs to it. A type
// specification has no body: it ends at its ";" and loses it, and the "/" line after it then adds
// no empty statement.
TEST(SplitScript, BlocksAndRoutinesInEachDialect)
{
    // Oracle routines and anonymous blocks, followed by "/" or not
    expectSplits(
        {
            {"anonymous block",
             "BEGIN x; y; END;\n/\nSELECT 1 FROM dual;",
             {"BEGIN x; y; END;", "SELECT 1 FROM dual"}},
            {"procedure",
             "CREATE PROCEDURE p IS\nBEGIN\n  NULL;\nEND;\n/\nCALL p();",
             {"CREATE PROCEDURE p IS\nBEGIN\n  NULL;\nEND;", "CALL p()"}},
            {"function with loop",
             "CREATE OR REPLACE EDITIONABLE FUNCTION f(n NUMBER) RETURN NUMBER AS\n"
             "  s NUMBER := 0;\nBEGIN\n  FOR i IN 1..n LOOP s := s + i; END LOOP;\n"
             "  RETURN s;\nEND f;\n/\n",
             {"CREATE OR REPLACE EDITIONABLE FUNCTION f(n NUMBER) RETURN NUMBER AS\n"
              "  s NUMBER := 0;\nBEGIN\n"
              "  FOR i IN 1..n LOOP s := s + i; END LOOP;\n  RETURN s;\nEND f;"}},
            {"type body",
             "CREATE TYPE BODY pt AS MEMBER FUNCTION d RETURN NUMBER IS BEGIN RETURN 0; END; END;\n"
             "/\nSELECT 1 FROM dual",
             {"CREATE TYPE BODY pt AS MEMBER FUNCTION d RETURN NUMBER IS BEGIN RETURN 0; END; END;",
              "SELECT 1 FROM dual"}},
            {"type spec ends at its ;",
             "CREATE TYPE pt AS OBJECT (x NUMBER);\n/\nSELECT 1 FROM dual;",
             {"CREATE TYPE pt AS OBJECT (x NUMBER)", "SELECT 1 FROM dual"}},
            {"trigger",
             "CREATE OR REPLACE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\n"
             "BEGIN\n  :new.id := seq.nextval;\nEND;\n/\nINSERT INTO t (a) VALUES (1);",
             {"CREATE OR REPLACE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  :new.id := "
              "seq.nextval;\nEND;",
              "INSERT INTO t (a) VALUES (1)"}},
            {"a slash with no statement pending",
             "SELECT 1 FROM dual;\n/\n/\nSELECT 2 FROM dual\n/",
             {"SELECT 1 FROM dual", "SELECT 2 FROM dual"}},
        },
        ";", {Dialect::Oracle, Dialect::Generic});

    // Generic: a body that opens with BEGIN ends at its END even without "/"
    expectSplits(
        {
            {"anonymous block",
             "BEGIN x; BEGIN y; END; z; END;\nSELECT 1;",
             {"BEGIN x; BEGIN y; END; z; END;", "SELECT 1"}},
            {"MySQL trigger",
             "CREATE DEFINER=`root`@`%` TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\n"
             "BEGIN\n  IF NEW.a < 0 THEN SET NEW.a = 0; END IF;\nEND;\nINSERT INTO t VALUES (1);",
             {"CREATE DEFINER=`root`@`%` TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\n"
              "BEGIN\n  IF NEW.a < 0 THEN SET NEW.a = 0; END IF;\nEND;",
              "INSERT INTO t VALUES (1)"}},
            {"MySQL procedure",
             "CREATE PROCEDURE p()\nlbl: BEGIN\n  WHILE 1 = 0 DO SELECT 1; END WHILE;\nEND lbl;\n"
             "CALL p();",
             {"CREATE PROCEDURE p()\nlbl: BEGIN\n  WHILE 1 = 0 DO SELECT 1; END WHILE;\nEND lbl;",
              "CALL p()"}},
            {"try and catch",
             "BEGIN TRY SELECT 1; END TRY BEGIN CATCH SELECT 2; END CATCH;\nSELECT 3;",
             {"BEGIN TRY SELECT 1; END TRY BEGIN CATCH SELECT 2; END CATCH;", "SELECT 3"}},
            {"cursor declaration is a statement",
             "BEGIN;\nDECLARE c SCROLL CURSOR FOR SELECT 1;\nFETCH c;\nCOMMIT;",
             {"BEGIN", "DECLARE c SCROLL CURSOR FOR SELECT 1", "FETCH c", "COMMIT"}},
        },
        ";", {Dialect::Generic});

    // Oracle waits for the "/" however the block ends, as SQL*Plus does
    EXPECT_EQ(split("BEGIN x; END;\nSELECT 1 FROM dual;", ";", Dialect::Oracle),
              (QStringList{"BEGIN x; END;\nSELECT 1 FROM dual;"}));
    // DECLARE starts no block in SQLite or PostgreSQL
    EXPECT_EQ(split("DECLARE c CURSOR FOR SELECT 1; CLOSE c;", ";", Dialect::PostgreSQL),
              (QStringList{"DECLARE c CURSOR FOR SELECT 1", "CLOSE c"}));
}

TEST(SplitScript, PostgresDollarQuotesAndAtomicBodies)
{
    // Each statement hides a ";" in another way. In log_it the $body$ text contains a $q$ literal,
    // which in turn contains "$$" and a lone quote; only the same tag may close a dollar quote, so
    // none of these ends the body. The last select needs the backslash in E'it\'s; ok' read as an
    // escape, or the literal would close early and its ";" would cut.
    const char *script =
        "CREATE FUNCTION add_one(i int) RETURNS int AS $$\n"
        "BEGIN\n    RETURN i + 1;\nEND;\n$$ LANGUAGE plpgsql;\n"
        "CREATE FUNCTION log_it() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
        "BEGIN\n    INSERT INTO log VALUES ($q$it's; $$ here$q$);\n    RETURN NEW;\nEND\n$body$;\n"
        "CREATE TRIGGER t_log AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION log_it();\n"
        "CREATE FUNCTION one() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n    SELECT 1;\nEND;\n"
        "DO $$ BEGIN RAISE NOTICE 'a;b'; END $$;\n"
        "SELECT E'it\\'s; ok', add_one(1) /* nested /* comment; */ still; */";
    // A dollar-quoted body is a literal to the splitter, so those statements lose their ";" like
    // plain ones. The BEGIN ATOMIC body is not quoted, so it counts as a block and keeps the ";"
    // after END.
    const QStringList expected = {
        "CREATE FUNCTION add_one(i int) RETURNS int AS $$\nBEGIN\n    RETURN i + 1;\nEND;\n$$ LANGUAGE "
        "plpgsql",
        "CREATE FUNCTION log_it() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
        "BEGIN\n    INSERT INTO log VALUES ($q$it's; $$ here$q$);\n    RETURN NEW;\nEND\n$body$",
        "CREATE TRIGGER t_log AFTER INSERT ON t FOR EACH ROW EXECUTE FUNCTION log_it()",
        "CREATE FUNCTION one() RETURNS int LANGUAGE sql\nBEGIN ATOMIC\n    SELECT 1;\nEND;",
        "DO $$ BEGIN RAISE NOTICE 'a;b'; END $$",
        "SELECT E'it\\'s; ok', add_one(1)",
    };
    EXPECT_EQ(split(script, ";", Dialect::PostgreSQL), expected);
    // Generic agrees up to the nested comment, which PostgreSQL alone nests
    EXPECT_EQ(split(script, ";", Dialect::Generic).mid(0, 5), expected.mid(0, 5));

    // as psql, a ";" inside parentheses does not cut
    const QString rule = "CREATE RULE r AS ON INSERT TO t DO ALSO (INSERT INTO a VALUES (1); NOTIFY t)";
    // The ";" after "VALUES (1)" stands inside the outer parenthesis of the rule, so the first cut
    // comes at the ";" appended here.
    EXPECT_EQ(split(rule + ";\nSELECT 1;", ";", Dialect::PostgreSQL), (QStringList{rule, "SELECT 1"}));
}

TEST(SplitScript, GoBatchesAndOtherDelimiters)
{
    // With GO as the delimiter a ";" is ordinary text, so the first batch keeps both of its
    // statements and their ";". The two GO lines in a row leave an empty batch, which is dropped.
    // GO cuts only when it is alone on a line outside comments: the one in the block comment, the
    // one after "--" and the column called go do not, while "Go" in mixed case does.
    const char *batches = "CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);\nGO\n  go  \r\n"
                          "SELECT 'GO' AS x; -- GO\n/*\nGO\n*/\nSELECT 2\nGo\n"
                          "UPDATE cargo SET go = 1";
    expectSplits(
        {
            {"GO lines",
             batches,
             {"CREATE TABLE t (a int);\nINSERT INTO t VALUES (1);",
              "SELECT 'GO' AS x; -- GO\n/*\nGO\n*/\nSELECT 2", "UPDATE cargo SET go = 1"}},
        },
        "go", {Dialect::Generic, Dialect::SQLite});
    // The delimiter itself is matched without regard to case too.
    EXPECT_EQ(split(batches, "GO"), split(batches, "go"));

    // "/" as the delimiter: ";" still ends a statement, "/" lines end the rest, division does not cut
    expectSplits(
        {
            {"slash",
             "SELECT 1 FROM dual;\nSELECT 10/2 FROM dual\n/\nSELECT 3 FROM dual",
             {"SELECT 1 FROM dual", "SELECT 10/2 FROM dual", "SELECT 3 FROM dual"}},
        },
        "/", {Dialect::Oracle, Dialect::SQLite});
    // and a "/" line cuts nothing where neither the dialect nor the delimiter knows it
    EXPECT_EQ(split("SELECT 4\n/\n2;", ";", Dialect::SQLite), (QStringList{"SELECT 4\n/\n2"}));

    // any other delimiter cuts wherever it stands outside literals and comments
    expectSplits(
        {
            {"custom",
             "CREATE PROCEDURE p() BEGIN SELECT '//'; END //\n-- x //\nCALL p()//",
             {"CREATE PROCEDURE p() BEGIN SELECT '//'; END", "CALL p()"}},
        },
        "//", {Dialect::Generic});
    EXPECT_EQ(split("A;B", "  "), (QStringList{"A", "B"})); // a blank delimiter counts as ";"
}

TEST(SplitScript, OffsetsPointIntoTheOriginalScript)
{
    // The CR and LF pairs are in the script because offsets count every character, with no line
    // end normalised: the block starts at 23 only if both characters of each pair are counted.
    const QString script = "  SELECT 1;  -- one\r\n\r\nBEGIN x; END;\n/\nSELECT 3";
    const auto s = SplitScript(script);
    ASSERT_EQ(s.size(), 3);
    // The statement covers 2 up to 10, and its ";" at 10 moves terminatorEnd to 11.
    EXPECT_EQ(std::tuple(s[0].start, s[0].end, s[0].terminatorEnd), std::tuple(2, 10, 11));
    // The ";" after END is already part of the text, so both ends are 36; the "/" line at 37 is
    // not counted into terminatorEnd.
    EXPECT_EQ(std::tuple(s[1].start, s[1].end, s[1].terminatorEnd), std::tuple(23, 36, 36));
    // The script is 47 characters long, so with no delimiter left both ends are its size.
    EXPECT_EQ(std::tuple(s[2].start, s[2].end, s[2].terminatorEnd), std::tuple(39, 47, 47));
    EXPECT_EQ(s[1].text, "BEGIN x; END;");
}

TEST(SplitScript, LargeScriptsSplitWithoutLosingAStatement)
{
    QString script;
    const int n = 20000;
    // arg replaces both %1 in the statement and the one in the comment, so every row has its own
    // number, a ";" inside a literal and a comment to skip.
    for (int i = 0; i < n; ++i)
        script += QString("INSERT INTO t VALUES (%1, 'a;%1'); -- row %1\n").arg(i);
    const auto statements = SplitScript(script, ";", Dialect::SQLite);
    // This stops the test before last() is called on a list that might be empty.
    ASSERT_EQ(statements.size(), n);
    EXPECT_EQ(statements.last().text, QString("INSERT INTO t VALUES (%1, 'a;%1')").arg(n - 1));
}

TEST(StatementAt, FindsTheStatementUnderTheCursor)
{
    const QString script = "SELECT 1;  -- one\n\nSELECT 2;\nBEGIN\n  x;\nEND;\nSELECT 3";
    // A missing statement becomes "(none)", so a wrong result shows up as a failed comparison
    // instead of a read from an empty optional.
    const auto at = [&](qsizetype pos) {
        const auto s = statementAt(script, pos);
        return s ? s->text : QString("(none)");
    };
    const qsizetype second = script.indexOf("SELECT 2");
    EXPECT_EQ(at(0), "SELECT 1");
    EXPECT_EQ(at(4), "SELECT 1");
    EXPECT_EQ(at(9), "SELECT 1");  // right after its ";"
    EXPECT_EQ(at(14), "SELECT 1"); // in the comment on its line
    EXPECT_EQ(at(18), "SELECT 2"); // on the blank line below
    EXPECT_EQ(at(second), "SELECT 2");
    EXPECT_EQ(at(script.indexOf("x;")), "BEGIN\n  x;\nEND;");
    EXPECT_EQ(at(script.size()), "SELECT 3");

    // Position 2 is both right after the ";" of A and the first character of B; the statement that
    // starts there wins over the one that ended there.
    EXPECT_EQ(statementAt("A;B", 2)->text, "B"); // the one starting at the cursor
    // A cursor ahead of the first statement, here on the blank line above a comment, takes the
    // next one below it.
    EXPECT_EQ(statementAt("  \n-- c\nA", 0)->text, "A");
    EXPECT_FALSE(statementAt("-- nothing\n", 3).has_value());
    // The delimiter has to reach the split: with GO, the second select starts at 12, so 14 lies
    // inside it.
    EXPECT_EQ(statementAt("SELECT 1\nGO\nSELECT 2", 14, "go")->text, "SELECT 2");
}

TEST(MultiScript, TwoOrMoreStatements)
{
    struct Case {
        const char *sql;
        const char *delimiter;
        bool multi;
    };
    // A ";" alone does not make a script multiple: those inside a block, a literal or a trailing
    // comment leave it single, and so does "SELECT 1; SELECT 2" when the delimiter is GO. An empty
    // script has no statement and is not multiple either.
    const Case cases[] = {
        {"SELECT 1;", ";", false},
        {"SELECT 1; SELECT 2", ";", true},
        {"BEGIN x; y; END;", ";", false},
        {"DECLARE a NUMBER; BEGIN a := 1; END;", ";", false},
        {"INSERT INTO t VALUES ('a;b'); COMMIT;", ";", true},
        {"SELECT ';' FROM t; -- ;", ";", false},
        {"SELECT 1\nGO\nSELECT 2", "go", true},
        {"SELECT 1; SELECT 2", "go", false},
        {"", ";", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isMultiScript(c.sql, c.delimiter), c.multi) << c.sql;
}
