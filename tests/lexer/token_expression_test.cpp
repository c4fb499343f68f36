#include "lexer/token_expression.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using lexer::TokenExpression;

namespace {

constexpr size_t no = TokenExpression::npos;

struct MatchCase {
    const char *pattern;
    std::string text;
    size_t pos;
    size_t length; // npos: no match
};

void PrintTo(const MatchCase &c, std::ostream *os)
{
    *os << '/' << c.pattern << "/ at " << c.pos << " of \"" << c.text << '"';
}

class TokenExpressionMatch : public testing::TestWithParam<MatchCase>
{
};

TEST_P(TokenExpressionMatch, MatchesAnchoredAtThePosition)
{
    const MatchCase &c = GetParam();
    EXPECT_EQ(TokenExpression(c.pattern).matchAt(c.text, c.pos), c.length);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TokenExpressionMatch,
    testing::Values(
        // Anchored: a match must start exactly at the position.
        MatchCase{"abc", "xabc", 0, no}, MatchCase{"abc", "xabc", 1, 3},
        // Case is ignored, in literals and in classes.
        MatchCase{"select", "SeLeCt x", 0, 6}, MatchCase{"[a-c]+", "AbCd", 0, 3},
        MatchCase{"(?-i)abc", "ABC", 0, no}, MatchCase{"(?-i:a)b", "aB", 0, 2},
        // Greedy repetition gives back what the rest needs.
        MatchCase{R"(\d+\.?\d+e\d+)", "12e3", 0, 4}, MatchCase{R"(\d+\.?\d+e\d+)", "2e10", 0, no},
        MatchCase{R"(\d+5)", "12345", 0, 5}, MatchCase{"a{2,3}", "aaaa", 0, 3},
        MatchCase{"a{2}", "a", 0, no}, MatchCase{"(ab){2,}", "abababa", 0, 6},
        // Lazy repetition stops at the first place the rest matches.
        MatchCase{R"('.*?')", "'a' 'b'", 0, 3}, MatchCase{R"('.*?('|$))", "'abc\nnext'", 0, 4},
        MatchCase{R"('.*?('|$))", "'abc\r\nx'", 0, 4}, MatchCase{"a+?", "aaa", 0, 1},
        // The first alternative that matches wins, not the longest.
        MatchCase{"a|ab", "ab", 0, 1}, MatchCase{"ab|a", "ab", 0, 2},
        // "." stops at line breaks unless (?s); \Z is the end of the text only.
        MatchCase{"--.*", "-- note\nselect", 0, 7}, MatchCase{"(?s)/\\*.*?(\\*/|\\Z)", "/* a\nb */ c", 0, 9},
        MatchCase{"(?s)/\\*.*?(\\*/|\\Z)", "/* open\nto the end", 0, 18}, MatchCase{"a\\Z", "a\n", 0, no},
        // ^ and $ work on lines, CR LF included.
        MatchCase{"^x", "a\nx", 2, 1}, MatchCase{"^x", "ax", 1, no}, MatchCase{"a$", "a\r\nb", 0, 1},
        // Blanks and line breaks in the expression mean nothing; escaped ones do.
        MatchCase{"a b\n", "ab", 0, 2}, MatchCase{"a\\ b", "a b", 0, 3}, MatchCase{"a[ ]b", "a b", 0, 3},
        // Escapes and classes.
        MatchCase{R"([/\*,\.;:\(\)=<>\+\-\[\]])", "]", 0, 1},
        MatchCase{R"([/\*,\.;:\(\)=<>\+\-\[\]])", "a", 0, no}, MatchCase{R"([^a-z]+)", "12ab", 0, 2},
        MatchCase{R"(\w+)", "caf\xC3\xA9 x", 0, 5}, MatchCase{R"(\s+\S)", " \t\nx", 0, 4},
        MatchCase{R"(\x41)", "a", 0, 1}, MatchCase{"[-a]+", "-a-", 0, 3},
        // A literal slash is just a character: this expression needs "/rem" and a closing "/i".
        MatchCase{"/rem.*/i", "/rem note /i", 0, 12}, MatchCase{"/rem.*/i", "rem note", 0, no}));

TEST(TokenExpression, FirstBytesComeFromTheExpression)
{
    const TokenExpression name(R"([a-z_]\w*)");
    EXPECT_TRUE(name.canStartWith('a'));
    EXPECT_TRUE(name.canStartWith('Q'));
    EXPECT_TRUE(name.canStartWith('_'));
    EXPECT_FALSE(name.canStartWith('1'));
    EXPECT_FALSE(name.canStartWith(' '));

    const TokenExpression number(R"(\d+\.?\d+e[\+\-]?\d+|\d+\.\d+)");
    EXPECT_TRUE(number.canStartWith('7'));
    EXPECT_FALSE(number.canStartWith('.'));
}

TEST(TokenExpression, MalformedExpressionsAreRejectedWithTheirText)
{
    for (const char *bad : {"(ab", "ab)", "[ab", "*a", "a**", "a{3,2}", "a{x}", "\\q", "(?x:a", "(a*)*",
                            "[z-a]", "a++", "\\"}) {
        SCOPED_TRACE(bad);
        try {
            TokenExpression expression(bad);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
        }
    }
}

TEST(TokenExpression, PathologicalBacktrackingGivesUpInsteadOfHanging)
{
    // The float rule over a long run of digits backtracks quadratically; it must end either way.
    const std::string digits(200000, '7');
    const TokenExpression number(R"(\d+\.?\d+e[\+\-]?\d+|\d+\.\d+)");
    EXPECT_EQ(number.matchAt(digits, 0), TokenExpression::npos);
}

} // namespace
