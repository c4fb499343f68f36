/*
 * Checks how the parser sorts SQL texts, with no database involved: which kind a statement is,
 * which single tests it passes, whether it counts as empty or as a command, and whether it is
 * dangerous. The larger tests are tables of a text and its expected answer, run in one loop that
 * prints the text when a row fails. A new rule is best covered by a new row, with a near miss
 * beside it.
 */
#include "editor/sql_parser.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace editor;

TEST(StatementKind, LeadingKeywordOrOrderedTestsDecide)
{
    struct Case {
        const char *sql;
        const char *kind;
    };
    const Case cases[] = {
        // words inside longer words, literals, quoted names and comments do not count
        {"SELECT created FROM t", "SELECT"},
        {"SELECT description FROM t", "SELECT"},
        {"SELECT last_update FROM t", "SELECT"},
        {"SELECT 'CREATE' AS x, \"DROP\" FROM t /* insert into */ -- update set", "SELECT"},
        {"SELECT a FROM t ORDER BY a DESC", "SELECT"},
        {"SELECT REPLACE(a, 'x', 'y') FROM t", "SELECT"},
        {"SELECT * FROM t WHERE id = 1 FOR UPDATE", "SELECT"},
        {"select comment from notes", "SELECT"},
        {"(SELECT 1) UNION (SELECT 2)", "SELECT"},
        // WITH goes by its main statement
        {"WITH x AS (SELECT 1 AS a FROM dual) SELECT a FROM x", "SELECT"},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) INSERT INTO t SELECT i FROM n",
         "INSERT"},
        {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", "SELECT"},
        {"WITH s AS (SELECT id FROM t) UPDATE u SET a = 1 WHERE id IN (SELECT id FROM s)", "UPDATE"},
        {"INSERT INTO t SELECT * FROM s", "INSERT"},
        {"UPDATE t SET a = (SELECT b FROM s WHERE s.id = t.id)", "UPDATE"},
        {"DELETE FROM t WHERE id IN (SELECT id FROM s)", "DELETE"},
        {"MERGE INTO t USING s ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET t.a = s.a", "MERGE"},
        {"CREATE TABLE t (a INT)", "DDL"},
        {"CREATE VIEW v AS SELECT a FROM t ORDER BY a DESC", "DDL"},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", "DDL"},
        {"ALTER TABLE t ADD b INT", "DDL"},
        {"ANALYZE TABLE t COMPUTE STATISTICS", "DDL"},
        {"COMMENT ON TABLE t IS 'x'", "DDL"},
        {"BEGIN pkg.p; END;", "EXEC"},
        {"DECLARE v NUMBER; BEGIN NULL; END;", "EXEC"},
        {"EXEC dbms_stats.gather_schema_stats('X')", "EXEC"},
        {"CALL p(1)", "EXEC"},
        {"DO $$ BEGIN PERFORM 1; END $$", "EXEC"},
        {"COMMIT WORK", "TCL"},
        {"ROLLBACK TO SAVEPOINT a", "TCL"},
        {"SAVEPOINT before_load", "TCL"},
        {"GRANT SELECT ON t TO u", "DCL"},
        {"REVOKE ALL ON t FROM u", "DCL"},
        {"EXPLAIN PLAN FOR SELECT * FROM t", "PLAN"},
        {"EXPLAIN ANALYZE SELECT 1", "PLAN"},
        // no known leading word: the ordered tests, the last match winning
        {"SET TRANSACTION READ ONLY", "TCL"},
        {"SET SERVEROUTPUT ON", "DDL"},
        {"DESC employees", "DDL"},
        {"DESCRIBE employees", "DDL"},
        {"PRAGMA foreign_keys = ON", "UNKNOWN"},
        {"VALUES (1), (2)", "UNKNOWN"},
        // empty: fewer than five characters outside comments and white space
        {"", "EMPTY"},
        {"dual", "EMPTY"},
        {"   \r\n\t   ", "EMPTY"},
        {"-- nothing to run here\n/* at all */", "EMPTY"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(getSQLCommandType(c.sql), c.kind) << c.sql;
}

// A single test answers only for its own kind, and a text can pass one that does not match its
// final kind: "GRANT SELECT ON t TO u" passes isSelect, yet getSQLCommandType() calls it DCL.
TEST(StatementKind, SingleTestsMatchWholeWords)
{
    struct Case {
        bool (*test)(const QString &);
        const char *name;
        const char *sql;
        bool expected;
    };
// Gives the function and its name as text from one word, so the name printed on a failure always
// belongs to the function that was called. T(isSelect) becomes isSelect, "isSelect".
#define T(f) f, #f
    // Several rows come in pairs that show what a test needs. MERGE INTO passes only with the
    // USING part, and SELECT does not count inside an INSERT, an UPDATE or a CREATE VIEW. DELETE
    // passes without FROM. Words such as "committed", "granted" or "inserted_into" only contain a
    // keyword and must not match.
    const Case cases[] = {
        {T(isSelect), "SELECT last_update FROM t", true},
        {T(isSelect), "GRANT SELECT ON t TO u", true}, // the kind is still DCL
        {T(isSelect), "INSERT INTO t SELECT * FROM s", false},
        {T(isSelect), "UPDATE t SET a = (SELECT b FROM s)", false},
        {T(isSelect), "EXPLAIN PLAN FOR SELECT 1 FROM dual", false},
        {T(isSelect), "CREATE VIEW v AS SELECT 1 FROM dual", false},
        {T(isDDL), "SELECT created, description FROM t", false},
        {T(isDDL), "SELECT a FROM t ORDER BY a DESC", false},
        {T(isDDL), "SET ROLE admin", true},
        {T(isDDL), "UPDATE t SET a = 1", false},
        {T(isDDL), "DROP TABLE t", true},
        {T(isExec), "SELECT 'begin end' FROM t", false},
        {T(isExec), "BEGIN NULL; END;", true},
        {T(isExec), "SELECT executed FROM jobs", false},
        {T(isTCL), "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", true},
        {T(isTCL), "SELECT committed FROM t", false},
        {T(isDCL), "SELECT granted FROM t", false},
        {T(isMerge), "MERGE INTO t USING s ON (1 = 1) WHEN MATCHED THEN DELETE", true},
        {T(isMerge), "MERGE INTO t", false},
        {T(isInsert), "INSERT INTO t VALUES (1)", true},
        {T(isInsert), "SELECT inserted_into FROM t", false},
        {T(isUpdate), "UPDATE t SET a = 1", true},
        {T(isUpdate), "SELECT updated, settings FROM t", false},
        {T(isDelete), "DELETE t", true},
        {T(isDelete), "SELECT deleted FROM t", false},
        {T(isExplainPlan), "EXPLAIN PLAN FOR SELECT 1 FROM dual", true},
        {T(isExplainPlan), "SELECT plan FROM explained", false},
    };
#undef T
    for (const auto &c : cases)
        EXPECT_EQ(c.test(c.sql), c.expected) << c.name << ": " << c.sql;
}

TEST(StatementKind, EmptyAndCommandTexts)
{
    // The limit is five characters after comments and outer white space are taken away: "dual" has
    // four, "abc" three, and the third text keeps only "ab". "SELECT" has six and is not empty,
    // although it is no complete statement.
    EXPECT_TRUE(isSQLEmpty("dual"));
    EXPECT_TRUE(isSQLEmpty("  abc  "));
    EXPECT_TRUE(isSQLEmpty("/* long comment */ ab -- and more"));
    EXPECT_FALSE(isSQLEmpty("SELECT"));
    EXPECT_TRUE(isSQLCommand("SELECT 1 FROM dual"));
    EXPECT_TRUE(isSQLCommand("GRANT SELECT ON t TO u"));
    EXPECT_FALSE(isSQLCommand("PRAGMA foreign_keys = ON"));
    EXPECT_FALSE(isSQLCommand("dual"));
}

// A DELETE is judged by whether it has a WHERE of its own, destructive DDL by its keyword alone.
TEST(DangerCode, WarnsForDeleteWithoutWhereAndDestructiveDdl)
{
    struct Case {
        const char *sql;
        bool danger;
    };
    // A WHERE inside a comment does not protect a DELETE, and DROP inside a literal, a comment or
    // a longer name does not raise the alarm. With two statements, the WHERE of the first does not
    // cover the second. ALTER counts even when it only adds a column, whereas an UPDATE without a
    // WHERE does not count.
    const Case cases[] = {
        {"DELETE FROM t", true},
        {"DELETE FROM t WHERE id = 1", false},
        {"DELETE\r\nFROM t", true},
        {"delete\tfrom t", true},
        {"DELETE FROM t WHERE(id=1)", false},
        {"DELETE FROM t -- WHERE id = 1", true},
        {"DELETE FROM t WHERE note = 'x'; DELETE FROM u;", true}, // each statement on its own
        {"DROP TABLE t", true},
        {"ALTER TABLE t ADD b INT", true},
        {"TRUNCATE TABLE t", true},
        {"PURGE RECYCLEBIN", true},
        {"SELECT * FROM t", false},
        {"SELECT * FROM drop_list WHERE kind = 'DROP'", false},
        {"-- drop it later\nSELECT 1 FROM dual", false},
        {"UPDATE t SET a = 1", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDangerCode(c.sql), c.danger) << c.sql;
}
