/*
 * Checks how text is cut into lines that carry a style for each byte, a fold level and a state to
 * continue from. The styler pushes its results into a sink; Recorder keeps them, and the fixture's
 * lex() returns the lines and puts the bordered spans aside in m_bordered. The tests compare these
 * with hand-counted offsets and levels. One test feeds the state stored for a line back in as the
 * start of a new run, which is what editing in the middle of a text depends on.
 */
#include "lexer/analyzer_definitions.h"
#include "lexer/line_styler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace lexer;

namespace {

// One reported line: its offsets, fold data and end state in info, and one style number per byte
// in styles, line break included.
struct Line {
    LineInfo info;
    std::string styles;
};

// Collects what a run reports, in the order it arrives.
struct Recorder : LineSink {
    std::vector<Line> lines;
    std::vector<std::pair<size_t, size_t>> bordered;
    bool line(const LineInfo &info, const char *styles) override
    {
        // The length comes from info because a style number may be 0, which would end a C string
        // early.
        lines.push_back({info, std::string(styles, info.end - info.start)});
        return true;
    }
    // The end is exclusive: the comment test takes second - first as the length of the span.
    void borderedSpan(size_t start, size_t end) override { bordered.emplace_back(start, end); }
};

class LineStylerTest : public testing::Test
{
protected:
    // Lexes text from the given state, where 0 means that nothing is open. m_bordered is replaced
    // by each call, so it has to be read before the next one.
    std::vector<Line> lex(const std::string &text, std::uint32_t state = 0)
    {
        Recorder recorder;
        m_styler.run(text, state, recorder);
        m_bordered = recorder.bordered;
        return recorder.lines;
    }
    int style(const char *name) const { return m_def.styleIndex(name); }
    // Style of every byte of the text, one line after the other.
    std::string styles(const std::vector<Line> &lines) const
    {
        std::string all;
        for (const Line &l : lines)
            all += l.styles;
        return all;
    }
    // Puts depth and header flag into one number, so that a whole text can be compared at once:
    // 100 is a header at depth 0, and 1 is a line inside its fold.
    std::vector<int> levels(const std::vector<Line> &lines) const
    {
        std::vector<int> out;
        for (const Line &l : lines)
            out.push_back(l.info.header ? 100 + l.info.level : l.info.level);
        return out;
    }

    // Must stay declared before m_styler, whose initializer reads it; members are initialized in
    // the order of their declaration.
    LexerDefinition m_def = realAnalyzerDefinition();
    LineStyler m_styler{std::make_shared<SqlTokenizer>(m_def)};
    std::vector<std::pair<size_t, size_t>> m_bordered;
};

// Fold levels are written as the line's depth, plus 100 when the line heads a fold.
TEST_F(LineStylerTest, InsertStatementsFoldUpToTheirSemicolon)
{
    const std::string text = "insert into t (a, b)\n"
                             "  values (1, 2);\n"
                             "select 1;\n"
                             "insert into u values (3);\n"
                             "INSERT INTO v\n"
                             "select *\n"
                             "  from w;\n";
    const auto lines = lex(text);
    ASSERT_EQ(lines.size(), 8u); // the empty line after the last break counts
    EXPECT_EQ(levels(lines), (std::vector<int>{100, 1, 0, 0, 100, 1, 1, 0}));
    // The folded text keeps the keyword as it was typed, and a line that heads no fold gives an
    // empty one.
    EXPECT_EQ(m_styler.foldedText(text, lines[0].info), "insert ...");
    EXPECT_EQ(m_styler.foldedText(text, lines[4].info), "INSERT ...");
    EXPECT_EQ(m_styler.foldedText(text, lines[1].info), "");
}

TEST_F(LineStylerTest, InsertWithoutSemicolonFoldsToTheEnd)
{
    // A second insert while one is open starts no nested range.
    const auto lines = lex("insert into t\nvalues (1)\ninsert into t\nvalues (2)");
    // The third line would be 101 if the second insert had opened a range of its own.
    EXPECT_EQ(levels(lines), (std::vector<int>{100, 1, 1, 1}));
}

TEST_F(LineStylerTest, BlockCommentsFoldAndGetABorder)
{
    const std::string text = "select 1; /* one\n"
                             "two\n"
                             "three */ select 2;\n"
                             "/* single */\n"
                             "-- line\n";
    const auto lines = lex(text);
    EXPECT_EQ(levels(lines), (std::vector<int>{100, 1, 1, 0, 0, 0}));
    EXPECT_EQ(m_styler.foldedText(text, lines[0].info), "/* ... */");
    ASSERT_EQ(m_bordered.size(), 1u);
    EXPECT_EQ(text.substr(m_bordered[0].first, m_bordered[0].second - m_bordered[0].first),
              "/* one\ntwo\nthree */");
    // Lines inside the comment say so in their state; the others do not.
    EXPECT_TRUE(LineStyler::insideToken(lines[0].info.state));
    EXPECT_TRUE(LineStyler::insideToken(lines[1].info.state));
    EXPECT_FALSE(LineStyler::insideToken(lines[2].info.state));
}

TEST_F(LineStylerTest, UnterminatedBlockCommentColoursTheRest)
{
    const std::string text = "select 1;\n/* open\nselect 2;\n";
    const auto lines = lex(text);
    const std::string all = styles(lines);
    // "select 1;" and its line break take ten bytes, so the comment starts at offset 10 and
    // colours everything from there, line breaks included.
    EXPECT_EQ(all.substr(10), std::string(text.size() - 10, static_cast<char>(style("Comment"))));
    EXPECT_EQ(all[0], style("Reserved word"));
}

TEST_F(LineStylerTest, RemRemarkIsACommentToTheEndOfItsLine)
{
    const std::string text = "REM insert 'x' (\nselect 1;\n  rem again; -- done\nx";
    const auto lines = lex(text);
    const int remStyle = static_cast<int>(m_def.styles.size()); // the range's own copy of "Comment"
    // The quote and the bracket get the remark's style too, as does the line break.
    EXPECT_EQ(lines[0].styles, std::string(lines[0].styles.size(), static_cast<char>(remStyle)));
    EXPECT_EQ(lines[1].styles[0], style("Reserved word"));
    EXPECT_EQ(lines[2].styles.substr(0, 2), std::string(2, static_cast<char>(style("Background"))));
    EXPECT_EQ(lines[2].styles.substr(2, 11), std::string(11, static_cast<char>(remStyle)));
    EXPECT_EQ(lines[2].styles.substr(13, 7), std::string(7, static_cast<char>(style("Comment"))));
    EXPECT_EQ(lines[3].styles, std::string(1, static_cast<char>(style("Identifier"))));
    // Nothing inside a remark opens a range, and nothing stays open after it.
    for (const Line &l : lines)
        EXPECT_EQ(l.info.level, 0);
    // A zero state after the remark means that the next line starts as ordinary SQL.
    EXPECT_EQ(lines[0].info.state, 0u);
}

TEST_F(LineStylerTest, RemarkEndsWithABlockCommentThatMayFold)
{
    const auto lines = lex("rem a /* b\nc */ select\nd");
    EXPECT_EQ(levels(lines), (std::vector<int>{100, 1, 0}));
    const int remStyle = static_cast<int>(m_def.styles.size());
    // The comment closes the remark; what follows is SQL again.
    EXPECT_EQ(lines[0].styles.substr(0, 6), std::string(6, static_cast<char>(remStyle)));
    EXPECT_EQ(lines[1].styles.substr(0, 4), std::string(4, static_cast<char>(style("Comment"))));
    EXPECT_EQ(lines[1].styles[5], style("Reserved word"));
}

TEST_F(LineStylerTest, CarriageReturnsEndLinesAsScintillaCountsThem)
{
    // CR LF is one break, while a lone CR and a lone LF are one each. An end offset lies after the
    // break: "a" with CR LF ends at 3, and "b" with its CR at 5.
    const auto lines = lex("a\r\nb\rc\n\nd");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].info.end, 3u);
    EXPECT_EQ(lines[1].info.end, 5u);
    EXPECT_EQ(lines[2].info.end, 7u);
    EXPECT_EQ(lines[3].info.end, 8u);
    EXPECT_EQ(lines[4].info.end, 9u);
}

// Lexing that restarts at any line, from the state stored for the line before, must give what
// lexing the whole text gives.
TEST_F(LineStylerTest, RestartingAtAnyLineGivesTheSameResult)
{
    const std::vector<std::string> texts = {
        "insert into t\nvalues (1, /* c\nc */ 2);\nrem note\nselect 'a\nb' from dual;\n",
        "-- head\n/* a\n\nb */\ninsert into x\n-- in\nselect 1.5e3, 2e10\n  from y;\nREM rem\nrem x /* y\nz "
        "*/\n",
        "'open\n\"also\nselect(1)[2];\n/* tail",
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        const auto whole = lex(text);
        for (size_t k = 1; k < whole.size(); ++k) {
            const std::uint32_t before = whole[k - 1].info.state;
            // The state does not allow a start in the middle of a token, so such lines are no
            // restart points; a caller has to go back to an earlier line.
            if (LineStyler::insideToken(before))
                continue;
            const size_t start = whole[k].info.start;
            const auto part = lex(text.substr(start), before);
            // The loop below indexes both lists, so a wrong count has to stop the test here.
            ASSERT_EQ(part.size(), whole.size() - k) << "restart at line " << k;
            for (size_t i = 0; i < part.size(); ++i) {
                const Line &a = whole[k + i];
                const Line &b = part[i];
                // Offsets are left out of the comparison, because those of the part count from the
                // cut and not from the start of the text.
                EXPECT_EQ(a.styles, b.styles) << "line " << k + i << " from " << k;
                EXPECT_EQ(a.info.state, b.info.state) << "line " << k + i << " from " << k;
                EXPECT_EQ(a.info.level, b.info.level) << "line " << k + i << " from " << k;
                EXPECT_EQ(a.info.header, b.info.header) << "line " << k + i << " from " << k;
            }
        }
    }
}

TEST_F(LineStylerTest, DemoFoldsWholeStatementsAndCommentGroups)
{
    const LexerDefinition demo = demoAnalyzerDefinition();
    // The fixture's styler is bound to the real definition, so the demo rules need one of their
    // own.
    LineStyler styler(std::make_shared<SqlTokenizer>(demo));
    Recorder recorder;
    const std::string text = "-- one\n"
                             "-- two\n"
                             "\n"
                             "select a\n"
                             "  from t\n"
                             " where b = 1;\n"
                             "drop table x;\n";
    styler.run(text, 0, recorder);
    const auto &l = recorder.lines;
    ASSERT_EQ(l.size(), 8u);
    // The comment lines fold together up to the statement; "where" starts a new section.
    EXPECT_TRUE(l[0].info.header);
    EXPECT_EQ(l[1].info.level, 1);
    EXPECT_EQ(l[3].info.level, 0);
    EXPECT_TRUE(l[3].info.header);
    EXPECT_EQ(l[4].info.level, 1);
    EXPECT_EQ(l[5].info.level, 0);
    // The demo rules show the opening word alone, without the dots that the real definition adds
    // for an insert.
    EXPECT_EQ(styler.foldedText(text, l[3].info), "select");
    EXPECT_EQ(l[6].info.level, 0);
}

} // namespace
