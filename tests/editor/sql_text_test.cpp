/*
 * Pins down the text operations on SQL by tables of input and expected output. The operations that
 * delete comments, literals or the last delimiter must tell code, literals and comments apart, so
 * most of their cases place one inside another. The counting, token and blank operations treat the
 * text as plain characters, without regard to quotes.
 */
#include "editor/sql_parser.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

using namespace editor;

namespace {

struct TextCase {
    const char *in;
    const char *out;
};

// Name and input go into the failure message because all cases fail on the same line.
void expectEach(QString (*op)(const QString &), std::initializer_list<TextCase> cases, const char *name)
{
    for (const auto &c : cases)
        EXPECT_EQ(op(c.in), c.out) << name << ": " << c.in;
}

} // namespace

TEST(TextOperations, DeleteStringRemovesEveryLiteral)
{
    // A doubled quote does not end a literal, and an unclosed one runs to the end of the text.
    expectEach(DeleteString,
               {
                   {"SELECT 'a' FROM t WHERE b = 'c'", "SELECT  FROM t WHERE b = "},
                   {"x 'it''s' y", "x  y"},
                   {"x 'unclosed; rest", "x "},
                   {"no literal", "no literal"},
               },
               "DeleteString");
}

TEST(TextOperations, CommentRemovalLeavesLiteralsAlone)
{
    expectEach(DeleteComment,
               {
                   {"SELECT /* c; */ 1 FROM t", "SELECT  1 FROM t"},
                   {"SELECT '/* kept */' FROM t", "SELECT '/* kept */' FROM t"},
                   {"a /* b */ c /* d", "a  c "},
                   {"-- x /* y\nSELECT 1", "-- x /* y\nSELECT 1"},
               },
               "DeleteComment");
    // A line comment ends before its line break, so the \r\n stays.
    expectEach(DeleteOneLineComment,
               {
                   {"SELECT 1 -- one\r\nFROM t --", "SELECT 1 \r\nFROM t "},
                   {"SELECT '--' AS dashes FROM t", "SELECT '--' AS dashes FROM t"},
                   {"a /* -- */ b", "a /* -- */ b"},
               },
               "DeleteOneLineComment");
    expectEach(DeleteAllComments,
               {
                   {"/* -- */ x -- y\nz", " x \nz"},
                   {"SELECT q'[--]' FROM dual", "SELECT q'[--]' FROM dual"},
               },
               "DeleteAllComments");
}

TEST(TextOperations, DeleteEmptyLinesKeepsTabbedLinesAndLineEnds)
{
    // A line of nothing or spaces goes together with its own line end; the remaining lines keep
    // theirs, \n or \r\n.
    expectEach(DeleteEmptyLines,
               {
                   {"a\n\n   \n\tb\r\n \r\nc", "a\n\tb\r\nc"},
                   {"\n\nx\n  ", "x\n"},
                   {"", ""},
               },
               "DeleteEmptyLines");
}

TEST(TextOperations, DeleteLastDelimiterOnlyWhenNothingButCommentsFollows)
{
    struct Case {
        const char *sql;
        const char *delimiter;
        const char *expected;
    };
    // The delimiter goes when just blanks and comments follow it. Text around it stays, so
    // removing "/" from its own line leaves that line empty.
    const Case cases[] = {
        {"SELECT ';' FROM dual", ";", "SELECT ';' FROM dual"},
        {"SELECT 1 FROM dual; -- x", ";", "SELECT 1 FROM dual -- x"},
        {"SELECT 1 FROM dual; -- x;", ";", "SELECT 1 FROM dual -- x;"},
        {"SELECT 1 FROM dual;\n/* done */\n", ";", "SELECT 1 FROM dual\n/* done */\n"},
        {"SELECT 1; SELECT 2", ";", "SELECT 1; SELECT 2"},
        {"SELECT 1 /* ; */", ";", "SELECT 1 /* ; */"},
        {"BEGIN;", ";", "BEGIN"},
        // a block's closing ";" is part of the block
        {"BEGIN NULL; END;", ";", "BEGIN NULL; END;"},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;", ";",
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END;"},
        {"SELECT 1 FROM dual\n/\n", "/", "SELECT 1 FROM dual\n\n"},
        {"SELECT 1\ngo\n", "go", "SELECT 1\n\n"},
        {"SELECT * FROM cargo", "go", "SELECT * FROM cargo"},
        {"SELECT 1 //", "//", "SELECT 1 "},
        {"SELECT 1;", "", "SELECT 1;"},
        {"", ";", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DeleteLastDelimiter(c.sql, c.delimiter), c.expected) << c.sql << " / " << c.delimiter;
}

TEST(TokenOperations, CountOccurrences)
{
    EXPECT_EQ(CountOccurrences("a;b;;c", ";"), 3);
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, not at 1.
    EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2);
    EXPECT_EQ(CountOccurrences("AbA", "a"), 0);
    EXPECT_EQ(CountOccurrences("SELECT 'a;b'; COMMIT;", ";"), 3);
    EXPECT_EQ(CountOccurrences("x", ""), 0);
}

TEST(TokenOperations, GetToken)
{
    struct Case {
        const char *text;
        int index;
        const char *sub;
        bool dropSingle;
        const char *expected;
    };
    // Indexes start at 0, and a negative or too large one gives an empty string. So does a text
    // without the separator, even at index 0. With dropSingle a token of one character comes back
    // empty: "\n" between two semicolons is lost with true and kept with false.
    const Case cases[] = {
        {"a,b,,c", 2, ",", true, ""},    {"a,b,c", 1, ",", false, "b"},    {"abc", 1, ",", false, ""},
        {"ab,c", 0, ",", true, "ab"},    {"abc", 0, ",", false, ""},       {"a,b,c", 2, ",", false, "c"},
        {"a,b,c", 3, ",", false, ""},    {"a;\n;bc", 1, ";", true, ""},    {"a;\n;bc", 1, ";", false, "\n"},
        {"a;\n;bc", 2, ";", true, "bc"}, {"a::b::c", 1, "::", false, "b"}, {"a,b", -1, ",", false, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetToken(c.text, c.index, c.sub, c.dropSingle), c.expected) << c.text << " #" << c.index;
}

TEST(TokenOperations, RemoveBlanksTakesOnlySpaces)
{
    EXPECT_EQ(RemoveBlanks(" a b\tc \n"), "ab\tc\n");
}
