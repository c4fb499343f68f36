/*
 * Checks how SQL text is cut into tokens and how each token is typed and styled. A helper reduces
 * the tokenizer's output to text, type name and style name, so an expected list reads like its
 * source. Two parameterised suites share one tokenizer built from realAnalyzerDefinition(): one
 * runs short snippets, the other single words that may sit in several word lists. The plain tests
 * after them cover words with blanks, the sizes of the lists, the demo definition and the
 * rejection of an unknown style name.
 */
#include "lexer/analyzer_definitions.h"
#include "lexer/sql_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lexer;

namespace {

// A token as the tests write it: its text, type name and style name ("" for none).
struct Seen {
    std::string text;
    std::string type;
    std::string style;
    // Compares all three members, so a token with the right text but the wrong style still fails.
    // EXPECT_EQ on two vectors of Seen needs it.
    bool operator==(const Seen &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen;
// otherwise a failure would print raw bytes.
void PrintTo(const Seen &s, std::ostream *os)
{
    *os << '{' << '"' << s.text << "\", " << s.type << ", " << s.style << '}';
}

// Text the tokenizer skips leaves no entry here, so a skipped character shows only as a token that
// is not there.
std::vector<Seen> tokens(const SqlTokenizer &tokenizer, const std::string &text)
{
    std::vector<Seen> out;
    for (const Token &t : tokenizer.tokenize(text)) {
        const auto &styles = tokenizer.definition().styles;
        // The style is an index into the definition's styles, and a negative one means none. The
        // sign is tested before the cast, because -1 as size_t would index far past the end. For
        // "a.b" the second token has start 1 and length 1, which gives ".".
        out.push_back({text.substr(t.start, t.length), std::string(tokenTypeName(t.type)),
                       t.style >= 0 ? styles[static_cast<size_t>(t.style)].name : ""});
    }
    return out;
}

// Built on the first call and then shared by the tests that use it. It is const, so one test
// cannot change the rules for another; a test that needs other rules builds its own tokenizer.
const SqlTokenizer &real()
{
    static const SqlTokenizer tokenizer(realAnalyzerDefinition());
    return tokenizer;
}

struct TokenCase {
    // Only printed, to tell which case failed; it plays no part in the comparison.
    const char *name;
    std::string text;
    std::vector<Seen> expected;
};

void PrintTo(const TokenCase &c, std::ostream *os)
{
    *os << c.name;
}

class RealTokens : public testing::TestWithParam<TokenCase>
{
};

TEST_P(RealTokens, CutsAndClassifies)
{
    EXPECT_EQ(tokens(real(), GetParam().text), GetParam().expected);
}

const Seen id(const char *t)
{
    return {t, "Identifier", "Identifier"};
}
const Seen sym(const char *t)
{
    return {t, "Symbol", "Symbol"};
}
const Seen integer(const char *t)
{
    return {t, "Integer const", "Number"};
}
// Differs from integer() in the type alone. Both have the style "Number", so only the type name
// tells which rule matched.
const Seen real_(const char *t)
{
    return {t, "Float const", "Number"};
}
const Seen comment(const char *t)
{
    return {t, "Comment", "Comment"};
}
const Seen string(const char *t)
{
    return {t, "String", "String"};
}
// Stands for the "Main KeyWords" type only. Words from the other lists come out as "Secondary
// KeyWords" and are written in full in the WordCase table.
const Seen keyword(const char *t)
{
    return {t, "Main KeyWords", "Reserved word"};
}

// A string ends at its own kind of quote or at the line end, so after "'open" the next line starts
// afresh with the key word select. A block comment without an end takes the rest of the text
// instead, line breaks included. A name cannot start with a digit, so "1x" splits into the integer
// 1 and the name x, while "_x1" stays whole.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, RealTokens,
    testing::Values(TokenCase{"QualifiedName", "a.b", {id("a"), sym("."), id("b")}},
                    TokenCase{
                        "Floats",
                        "1.5 12e3 1.5e3 1.5E-3 12.5e+10",
                        {real_("1.5"), real_("12e3"), real_("1.5e3"), real_("1.5E-3"), real_("12.5e+10")}},
                    // The exponent form needs two digits before the e.
                    TokenCase{"ShortExponentIsAnInteger", "2e10", {integer("2"), id("e10")}},
                    TokenCase{"LeadingDotIsASymbol", ".5", {sym("."), integer("5")}},
                    TokenCase{"TrailingDot", "12.", {integer("12"), sym(".")}},
                    TokenCase{"StringsOfBothQuotes", "'it' \"Name\"", {string("'it'"), string("\"Name\"")}},
                    TokenCase{"OtherQuoteInsideAString", "'say \"hi\"'", {string("'say \"hi\"'")}},
                    TokenCase{"UnterminatedStringEndsAtTheLineEnd",
                              "'open\nselect 1",
                              {string("'open"), keyword("select"), integer("1")}},
                    TokenCase{"UnterminatedStringBeforeCrLf", "\"open\r\nx", {string("\"open"), id("x")}},
                    TokenCase{"BlockCommentOverLines", "/* a\n b */ x", {comment("/* a\n b */"), id("x")}},
                    TokenCase{"UnterminatedBlockCommentRunsToTheEnd",
                              "x /* open\nselect 1;\n",
                              {id("x"), comment("/* open\nselect 1;\n")}},
                    TokenCase{"LineComment", "a -- b 'c'\nd", {id("a"), comment("-- b 'c'"), id("d")}},
                    TokenCase{"MinusMinusInsideAString", "'--' -", {string("'--'"), sym("-")}},
                    // "Any name" comes first, so REM is an identifier and the REM token rule never gets it.
                    TokenCase{"RemIsAnIdentifier", "REM note", {id("REM"), id("note")}},
                    TokenCase{"RemRuleAsWrittenNeedsSlashes", "/rem x/i", {comment("/rem x/i")}},
                    TokenCase{"SlashAloneIsASymbol", "a/b", {id("a"), sym("/"), id("b")}},
                    TokenCase{"UnlistedPunctuationIsSkipped", "a % b ! c", {id("a"), id("b"), id("c")}},
                    TokenCase{"NonAsciiLettersStayInTheName", "na\xC3\xAFve", {id("na\xC3\xAFve")}},
                    TokenCase{"UnderscoreStartsAName", "_x1 1x", {id("_x1"), integer("1"), id("x")}}));

struct WordCase {
    const char *word;
    const char *type;
    const char *style;
};

void PrintTo(const WordCase &c, std::ostream *os)
{
    *os << c.word;
}

class RealWords : public testing::TestWithParam<WordCase>
{
};

TEST_P(RealWords, FirstListHoldingTheWordDecides)
{
    // The input is the bare word, so the expected list of one entry also proves that the word is
    // not split.
    const WordCase &c = GetParam();
    EXPECT_EQ(tokens(real(), c.word), (std::vector<Seen>{{c.word, c.type, c.style}}));
}

// Case does not matter for the lookup, but the token keeps the spelling of the input, as
// "Rollback" and "Month" show. A function such as "concat" looks like a plain name by style, and
// only its type sets it apart from "employees". "selects" must stay an identifier: the whole word
// is looked up, not its beginning.
INSTANTIATE_TEST_SUITE_P(Precedence, RealWords,
                         testing::Values(
                             // "exception" is in the operations and the key words: operations come first.
                             WordCase{"exception", "Secondary KeyWords", "Operators"},
                             WordCase{"COMMIT", "Secondary KeyWords", "Operators"},
                             WordCase{"Rollback", "Secondary KeyWords", "Operators"},
                             // Key words before functions and data types.
                             WordCase{"SET", "Main KeyWords", "Reserved word"},
                             WordCase{"left", "Main KeyWords", "Reserved word"},
                             WordCase{"Month", "Main KeyWords", "Reserved word"},
                             WordCase{"replace", "Main KeyWords", "Reserved word"},
                             WordCase{"USER", "Main KeyWords", "Reserved word"},
                             WordCase{"interval", "Main KeyWords", "Reserved word"},
                             WordCase{"select", "Main KeyWords", "Reserved word"},
                             // Functions have no style of their own, and come before data types.
                             WordCase{"timestamp", "Secondary KeyWords", "Identifier"},
                             WordCase{"TIME", "Secondary KeyWords", "Identifier"},
                             WordCase{"year", "Secondary KeyWords", "Identifier"},
                             WordCase{"Binary", "Secondary KeyWords", "Identifier"},
                             WordCase{"concat", "Secondary KeyWords", "Identifier"},
                             WordCase{"varchar2", "Secondary KeyWords", "Datatypes"},
                             WordCase{"Number", "Secondary KeyWords", "Datatypes"},
                             WordCase{"sysdate", "Secondary KeyWords", "Datatypes"},
                             // Not in any list.
                             WordCase{"employees", "Identifier", "Identifier"},
                             WordCase{"selects", "Identifier", "Identifier"}));

TEST(SqlTokenizer, WordsWithBlanksNeverMatchOneToken)
{
    // A blank ends a name, so each word is looked up alone: "package" is a key word by itself,
    // "body" is not.
    EXPECT_EQ(tokens(real(), "package body"), (std::vector<Seen>{keyword("package"), id("body")}));
    EXPECT_EQ(tokens(real(), "is null"), (std::vector<Seen>{keyword("is"), keyword("null")}));
}

TEST(SqlTokenizer, ListsHoldTheirStoredWords)
{
    const LexerDefinition def = realAnalyzerDefinition();
    // Has to be an ASSERT: the lines below index lists 0 to 3 and must not run if there are fewer.
    ASSERT_EQ(def.wordLists.size(), 4u);
    // The counts pin the stored lists, so adding or removing a word means changing the number here
    // as well.
    EXPECT_EQ(def.wordLists[0].words.size(), 4u);
    EXPECT_EQ(def.wordLists[1].words.size(), 113u);
    EXPECT_EQ(def.wordLists[2].words.size(), 183u);
    EXPECT_EQ(def.wordLists[3].words.size(), 28u);
}

TEST(SqlTokenizer, DemoRulesDifferOnlyWhereTheyShould)
{
    const SqlTokenizer demo(demoAnalyzerDefinition());
    // Its REM rule follows the comments but still loses to "Any name".
    EXPECT_EQ(tokens(demo, "rem x"), (std::vector<Seen>{id("rem"), id("x")}));
    // The same text is a single comment under the real definition; here it falls apart into two
    // symbols and three names.
    EXPECT_EQ(tokens(demo, "/rem x/i"),
              (std::vector<Seen>{sym("/"), id("rem"), id("x"), sym("/"), id("i")}));
    // -1 is the answer for a style name the definition does not have.
    EXPECT_EQ(demo.definition().styleIndex("REM Comment"), -1);
}

TEST(SqlTokenizer, UnknownStyleNamesAreRejected)
{
    // A separate definition, so spoiling its first rule leaves the shared tokenizer alone.
    LexerDefinition def = realAnalyzerDefinition();
    def.tokenRules[0].style = "No such style";
    // The names are checked in the constructor, so a bad definition fails before any text is
    // tokenized.
    EXPECT_THROW(SqlTokenizer{def}, std::invalid_argument);
}

} // namespace
