/*
 * Drives the lexer inside a real QsciScintilla editor and reads the outcome back through Scintilla
 * messages: styles, fold levels, line states and indicators. Nothing is drawn here, so after an
 * edit the tests send the styling request that Scintilla would make. The central rule is that
 * lexing a part after an edit must end in what lexing the whole text anew gives, and a counter of
 * lexed lines shows that little is repeated. The analyzers sit in one shared module, so tests that
 * change their styles put them back.
 */
#include "lexer/analyzer_definitions.h"
#include "lexer/sql_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <memory>
#include <string>
#include <vector>

using namespace lexer;
using Sci = QsciScintillaBase;

namespace {

class SqlLexerTest : public testing::Test
{
protected:
    // UTF-8 is set before any text goes in, so that Scintilla's positions are byte offsets into
    // the same bytes that find() searches.
    void SetUp() override
    {
        m_editor = std::make_unique<QsciScintilla>();
        m_editor->setUtf8(true);
        m_lexer = attachLexer(m_editor.get());
    }

    // For messages with two numeric arguments. It can be const because the editor is reached
    // through a pointer.
    long send(unsigned int message, unsigned long w = 0, long l = 0) const
    {
        return m_editor->SendScintilla(message, w, l);
    }
    void setText(const std::string &text)
    {
        m_editor->setText(QString::fromStdString(text));
        styleAll();
    }
    // What Scintilla asks for when it draws everything: styling from where it stands to the end.
    void styleAll()
    {
        // An end of -1 stands for the end of the document. Styling starts at the first position
        // that Scintilla does not yet hold as styled, so calling this twice does no harm.
        send(Sci::SCI_COLOURISE, static_cast<unsigned long>(send(Sci::SCI_GETENDSTYLED)), -1);
    }
    int styleAt(long pos) const
    {
        return static_cast<int>(send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
    }
    int style(const char *name) const { return m_lexer->styleNumber(name); }
    // Gives the byte offset of what, which is also its Scintilla position, or -1 when the text
    // does not occur.
    long find(const std::string &what, size_t from = 0) const
    {
        return static_cast<long>(m_editor->text().toStdString().find(what, from));
    }
    // The value is SC_FOLDLEVELBASE plus the depth, with the header flag or-ed in, so tests
    // compare it with sums of these and not with a bare depth.
    int foldLevel(int line) const
    {
        return static_cast<int>(send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)));
    }
    void insertAt(long pos, const char *text)
    {
        // Goes past send() because the text argument needs the overload that takes a character
        // pointer. The insertion requests no styling; the caller does that next.
        m_editor->SendScintilla(Sci::SCI_INSERTTEXT, static_cast<uintptr_t>(pos), text);
    }
    long lineStartOf(long pos) const
    {
        return send(
            Sci::SCI_POSITIONFROMLINE,
            static_cast<unsigned long>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos))));
    }

    // Styles, fold levels and line states must be what lexing the same text anew gives.
    void expectSameAsFreshLex() const
    {
        // The reference editor gets the current text in one piece and is styled from 0 to the end,
        // so no earlier edit can have left a trace in it.
        QsciScintilla fresh;
        fresh.setUtf8(true);
        attachLexer(&fresh);
        fresh.setText(m_editor->text());
        fresh.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);

        const long length = send(Sci::SCI_GETLENGTH);
        // The lengths are compared first, since the loop below reads both editors at the same
        // positions. An ASSERT leaves this helper, not the test that called it.
        ASSERT_EQ(fresh.SendScintilla(Sci::SCI_GETLENGTH), length);
        for (long pos = 0; pos < length; ++pos)
            ASSERT_EQ(styleAt(pos),
                      fresh.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)))
                << "at " << pos;
        const long lines = send(Sci::SCI_GETLINECOUNT);
        for (long line = 0; line < lines; ++line) {
            const auto l = static_cast<unsigned long>(line);
            ASSERT_EQ(send(Sci::SCI_GETFOLDLEVEL, l), fresh.SendScintilla(Sci::SCI_GETFOLDLEVEL, l))
                << "line " << line;
            // A wrong line state need not show in any colour now, but it would mislead the next
            // lexing that starts from that line.
            ASSERT_EQ(send(Sci::SCI_GETLINESTATE, l), fresh.SendScintilla(Sci::SCI_GETLINESTATE, l))
                << "line " << line;
        }
    }

    std::unique_ptr<QsciScintilla> m_editor;
    // The lexer that attachLexer() put on m_editor; the fixture does not delete it.
    TSqlLexer *m_lexer = nullptr;
};

// A word, the style it must get and whether that style draws in capitals.
struct WordLook {
    const char *text;
    const char *style;
    bool capitals;
};

// GoogleTest finds this by argument type and prints the word in its messages, where it would
// otherwise dump the bytes of the struct.
void PrintTo(const WordLook &w, std::ostream *os)
{
    *os << w.text;
}

class SqlLexerWords : public SqlLexerTest, public testing::WithParamInterface<WordLook>
{
};

TEST_P(SqlLexerWords, WordIsDrawnInItsStyleWithoutChangingTheText)
{
    const WordLook &w = GetParam();
    // The leading "x " puts the word at position 2, and the letters around it show that it is
    // recognised between other words.
    setText(std::string("x ") + w.text + " y");
    const int s = styleAt(2);
    EXPECT_EQ(s, style(w.style));
    // Capitals are a property of the style and affect drawing alone, which is why the text read
    // back must keep the case it was typed in.
    EXPECT_EQ(send(Sci::SCI_STYLEGETCASE, static_cast<unsigned long>(s)),
              w.capitals ? Sci::SC_CASE_UPPER : Sci::SC_CASE_MIXED);
    EXPECT_EQ(m_editor->text().toStdString(), std::string("x ") + w.text + " y");
}

// Keywords come in two spellings, because recognition ignores case. Datatypes and identifiers are
// drawn as typed; reserved words and operators are drawn in capitals.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, SqlLexerWords,
    testing::Values(WordLook{"select", "Reserved word", true}, WordLook{"SeLeCt", "Reserved word", true},
                    WordLook{"timestamp", "Identifier", false}, WordLook{"TIMESTAMP", "Identifier", false},
                    WordLook{"varchar2", "Datatypes", false}, WordLook{"VarChar2", "Datatypes", false},
                    WordLook{"commit", "Operators", true}, WordLook{"COMMIT", "Operators", true},
                    WordLook{"'str'", "String", false}, WordLook{"1.5e3", "Number", false}));

TEST_F(SqlLexerTest, LooksComeFromTheDefinition)
{
    const LexerDefinition def = realAnalyzerDefinition();
    // Scintilla keeps red in the lowest byte and the definition keeps it in the highest, so the
    // outer bytes change places: 0x123456 becomes 0x563412.
    auto bgr = [](std::uint32_t rgb) {
        return static_cast<long>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    };
    for (size_t i = 0; i < def.styles.size(); ++i) {
        SCOPED_TRACE(def.styles[i].name);
        // A style's index in the definition is also its number in Scintilla.
        EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, i), bgr(def.styles[i].look.color));
        EXPECT_EQ(m_lexer->font(static_cast<int>(i)).bold(), def.styles[i].look.bold);
    }
    // Some definition styles are not given to text but colour parts of the editor: "Collapsed" the
    // folded text, "Marked block" the background of a bracket pair and "Current Line" the caret
    // line.
    const auto collapsed = static_cast<size_t>(def.styleIndex("Collapsed"));
    EXPECT_EQ(send(Sci::SCI_STYLEGETFORE, Sci::STYLE_FOLDDISPLAYTEXT),
              bgr(def.styles[collapsed].look.color));
    EXPECT_EQ(send(Sci::SCI_STYLEGETCASE, Sci::STYLE_FOLDDISPLAYTEXT), Sci::SC_CASE_UPPER);
    const auto marked = static_cast<size_t>(def.styleIndex("Marked block"));
    EXPECT_EQ(send(Sci::SCI_STYLEGETBACK, Sci::STYLE_BRACELIGHT), bgr(def.styles[marked].look.paper));
    const auto current = static_cast<size_t>(def.styleIndex("Current Line"));
    EXPECT_EQ(send(Sci::SCI_GETCARETLINEBACK), bgr(def.styles[current].look.paper));
    EXPECT_TRUE(send(Sci::SCI_GETCARETLINEVISIBLE));
}

TEST_F(SqlLexerTest, InsertFoldsWithItsFoldedText)
{
    setText("insert into t (a)\n  values (1);\nselect 1;\n/* a\n   b */\n");
    EXPECT_EQ(foldLevel(0), Sci::SC_FOLDLEVELBASE | Sci::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(foldLevel(1), Sci::SC_FOLDLEVELBASE + 1);
    EXPECT_EQ(foldLevel(2), Sci::SC_FOLDLEVELBASE);
    EXPECT_EQ(foldLevel(3), Sci::SC_FOLDLEVELBASE | Sci::SC_FOLDLEVELHEADERFLAG);
    EXPECT_EQ(m_lexer->foldedText(0), "insert ...");
    EXPECT_EQ(m_lexer->foldedText(3), "/* ... */");
    EXPECT_EQ(m_lexer->foldedText(2), "");

    // A click in the fold margin folds; the lexer puts the folded text on the line.
    emit m_editor->SCN_MARGINCLICK(0, 0, 2);
    EXPECT_FALSE(send(Sci::SCI_GETFOLDEXPANDED, 0));
    EXPECT_FALSE(send(Sci::SCI_GETLINEVISIBLE, 1));
    EXPECT_TRUE(send(Sci::SCI_GETLINEVISIBLE, 2));
    emit m_editor->SCN_MARGINCLICK(0, 0, 2);
    EXPECT_TRUE(send(Sci::SCI_GETFOLDEXPANDED, 0));
    EXPECT_TRUE(send(Sci::SCI_GETLINEVISIBLE, 1));

    m_lexer->toggleFold(3);
    EXPECT_FALSE(send(Sci::SCI_GETLINEVISIBLE, 4));
    m_lexer->toggleFold(3);
    EXPECT_TRUE(send(Sci::SCI_GETLINEVISIBLE, 4));
}

// A text, a caret place given by a piece of that text, and the pair that must be marked there.
struct PairCase {
    const char *name;
    std::string text;
    std::string caretBefore; // the caret goes right before the first occurrence of this text
    // Moves the caret on from that place: ") +" with a shift of 1 puts it right after the bracket.
    int caretShift;
    std::string open; // expected pair: first occurrences of these (empty: nothing marked)
    std::string close;
};

void PrintTo(const PairCase &c, std::ostream *os)
{
    *os << c.name;
}

class SqlLexerPairs : public SqlLexerTest, public testing::WithParamInterface<PairCase>
{
};

TEST_P(SqlLexerPairs, MarksTheBracketPairAtTheCaret)
{
    const PairCase &c = GetParam();
    setText(c.text);
    // In CaretAfterClosing ") +" is found at 8, so the caret goes to 9 and the expected pair is 1
    // and 8. The inner pair at 5 and 7 does not touch the caret.
    send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(find(c.caretBefore) + c.caretShift));
    // Asked for directly, so the result does not depend on when the editor announces the caret's
    // move.
    m_lexer->updateCaretMarks();
    if (c.open.empty()) {
        EXPECT_EQ(m_lexer->markedPair(), qMakePair(-1, -1));
    } else {
        EXPECT_EQ(m_lexer->markedPair(),
                  qMakePair(static_cast<int>(find(c.open)), static_cast<int>(find(c.close))));
    }
}

// The searched pieces are longer than a bracket where the bare character would be found too early.
// In BracketsInStringsDoNotPair the one at 6 is inside the string, so the opening bracket at 1
// pairs with the one at 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlLexerPairs,
    testing::Values(PairCase{"CaretBeforeOpening", "f(a, (b)) + 1", "(a", 0, "(a", ") +"},
                    PairCase{"CaretAfterClosing", "f(a, (b)) + 1", ") +", 1, "(a", ") +"},
                    PairCase{"InnermostPair", "f(a, (b)) + 1", "(b", 0, "(b", ")) "},
                    PairCase{"Square", "x[1] = y", "[", 0, "[", "]"},
                    PairCase{"NoBracketAtCaret", "f(a, b)", ", b", 0, "", ""},
                    PairCase{"Unmatched", "select (a from t", "(", 0, "", ""},
                    PairCase{"BracketsInStringsDoNotPair", "f(a, ')') x", "(", 0, "(", ") x"},
                    PairCase{"BracketInAStringIsNotMarked", "a = '(' or (b)", "'(", 1, "", ""},
                    PairCase{"BracketInACommentIsNotMarked", "x -- (\n(y)", "-- (", 3, "", ""}));

TEST_F(SqlLexerTest, RemRemarkIsHighlightedWhileTheCaretIsInside)
{
    setText("rem a remark (x)\nselect 1;\n");
    EXPECT_EQ(styleAt(0), styleAt(8));
    EXPECT_NE(styleAt(find("select")), styleAt(0));
    send(Sci::SCI_GOTOPOS, 5);
    m_lexer->updateCaretMarks();
    // The remark reaches up to the next line's start: 16 characters and the line break make it 0
    // to 17, with the end exclusive.
    EXPECT_EQ(m_lexer->highlightedRange(), qMakePair(0, static_cast<int>(find("select"))));
    EXPECT_EQ(send(Sci::SCI_INDICATORVALUEAT, TSqlLexer::kRangeIndicator, 3), 1);
    // Brackets inside a remark are not SQL.
    send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(find("(x")));
    m_lexer->updateCaretMarks();
    EXPECT_EQ(m_lexer->markedPair(), qMakePair(-1, -1));
    // With the caret in "select" the range is forgotten, and its indicator must also be gone from
    // the text.
    send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(find("select") + 2));
    m_lexer->updateCaretMarks();
    EXPECT_EQ(m_lexer->highlightedRange(), qMakePair(-1, -1));
    EXPECT_EQ(send(Sci::SCI_INDICATORVALUEAT, TSqlLexer::kRangeIndicator, 3), 0);
}

TEST_F(SqlLexerTest, MultiLineCommentsGetABorder)
{
    setText("select 1; /* a\nb */ x /* c */");
    // The border covers the two-line comment and ends with it: the space right behind the closing
    // mark is already outside. The comment "c" stays on one line and gets none.
    EXPECT_EQ(send(Sci::SCI_INDICATORVALUEAT, TSqlLexer::kBorderIndicator,
                   static_cast<unsigned long>(find("a\n"))),
              1);
    EXPECT_EQ(
        send(Sci::SCI_INDICATORVALUEAT, TSqlLexer::kBorderIndicator, static_cast<unsigned long>(find(" x"))),
        0);
    EXPECT_EQ(send(Sci::SCI_INDICATORVALUEAT, TSqlLexer::kBorderIndicator,
                   static_cast<unsigned long>(find("c */"))),
              0);
}

std::string longScript(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i)
        text +=
            i % 10 == 0 ? "insert into t (a, b)\n" : "  select a, 'b', 1.5 from t where x = (1); -- note\n";
    return text;
}

TEST_F(SqlLexerTest, TypingRelexesOnlyAsFarAsTheStylingChanges)
{
    setText(longScript(2000));
    const long middle = send(Sci::SCI_POSITIONFROMLINE, 1005) + 4;

    // A letter in a word changes nothing after its line, though Scintilla asks up to the end.
    long long before = m_lexer->linesLexed();
    insertAt(middle, "x");
    send(Sci::SCI_COLOURISE, static_cast<unsigned long>(lineStartOf(middle)), -1);
    // The counter keeps growing, so the difference is what this request cost: the edited line and
    // at most one more before the lexer finds the old result again.
    EXPECT_LE(m_lexer->linesLexed() - before, 2);

    // Opening a comment changes everything after it.
    before = m_lexer->linesLexed();
    insertAt(middle, "/*");
    send(Sci::SCI_COLOURISE, static_cast<unsigned long>(lineStartOf(middle)), -1);
    EXPECT_GE(m_lexer->linesLexed() - before, 990);
    EXPECT_EQ(styleAt(send(Sci::SCI_GETLENGTH) - 3), style("Comment"));
    EXPECT_EQ(foldLevel(1999), Sci::SC_FOLDLEVELBASE + 1);

    // Closing it two lines down restores the rest.
    const long below = send(Sci::SCI_POSITIONFROMLINE, 1007);
    insertAt(below, "*/");
    send(Sci::SCI_COLOURISE, static_cast<unsigned long>(lineStartOf(middle)), -1);
    EXPECT_EQ(styleAt(send(Sci::SCI_POSITIONFROMLINE, 1500) + 2), style("Reserved word"));
    EXPECT_EQ(foldLevel(1008), Sci::SC_FOLDLEVELBASE);

    // A new line in the middle moves line states; lexing still stops soon after.
    before = m_lexer->linesLexed();
    const long other = send(Sci::SCI_POSITIONFROMLINE, 1500) + 10;
    insertAt(other, "\n");
    send(Sci::SCI_COLOURISE, static_cast<unsigned long>(lineStartOf(other)), -1);
    EXPECT_LE(m_lexer->linesLexed() - before, 3);
}

// Whatever the edits and however Scintilla asks, the result must equal lexing the final text anew.
TEST_F(SqlLexerTest, IncrementalLexingMatchesAFreshLex)
{
    setText(longScript(300));
    const char *pieces[] = {"/*",   "*/",  "'",    "\"", "insert into x ", ";",       "\n",
                            "rem ", "-- ", "\r\n", "(",  "1.5e3 ",         "select ", "\n\n"};
    // The fixed seed gives the same edits on every run, so a failure can be repeated.
    QRandomGenerator random(12345);
    for (int step = 0; step < 300; ++step) {
        const long length = send(Sci::SCI_GETLENGTH);
        // The bound is exclusive, so length + 1 allows an insertion at the very end.
        const long pos = static_cast<long>(random.bounded(static_cast<quint32>(length + 1)));
        if (random.bounded(3) == 0 && pos < length) {
            // Removes one to six bytes, or fewer near the end, and may take half of a CR LF or of
            // a comment mark.
            const long count = std::min<long>(length - pos, 1 + random.bounded(6));
            send(Sci::SCI_DELETERANGE, static_cast<unsigned long>(pos), count);
        } else {
            insertAt(pos, pieces[random.bounded(static_cast<quint32>(std::size(pieces)))]);
        }
        // Scintilla styles what is visible: from the edited line some way down.
        const long start = lineStartOf(std::min(pos, send(Sci::SCI_GETLENGTH)));
        // At most 3000 bytes are styled per step. What lies beyond may stay out of date for many
        // steps, as it does in an editor that draws just the visible part.
        send(Sci::SCI_COLOURISE, static_cast<unsigned long>(start),
             std::min(send(Sci::SCI_GETLENGTH), start + 3000));
    }
    // Styling the rest now has to correct whatever the partial requests left behind before the
    // comparison is fair.
    styleAll();
    expectSameAsFreshLex();
}

// A single edit: remove bytes are deleted behind the text at, then insert is put in their place.
// Either half may be empty.
struct EditCase {
    const char *name;
    std::string text;
    std::string at; // the edit starts right after the first occurrence of this text
    int remove;
    const char *insert;
};

void PrintTo(const EditCase &c, std::ostream *os)
{
    *os << c.name;
}

class SqlLexerEdits : public SqlLexerTest, public testing::WithParamInterface<EditCase>
{
};

TEST_P(SqlLexerEdits, EditGivesWhatAFreshLexGives)
{
    const EditCase &c = GetParam();
    setText(c.text);
    // An empty at is found at 0, so OpenComment edits the very start of the text.
    const long pos = find(c.at) + static_cast<long>(c.at.size());
    if (c.remove > 0)
        send(Sci::SCI_DELETERANGE, static_cast<unsigned long>(pos), c.remove);
    insertAt(pos, c.insert);
    // The request starts at the edited line and not at the edit, because lexing resumes at line
    // starts, from the state stored for the line before.
    send(Sci::SCI_COLOURISE, static_cast<unsigned long>(lineStartOf(pos)), -1);
    expectSameAsFreshLex();
}

// The edits move a boundary that later lines depend on. JoinLines pulls the semicolon up to the
// insert, which then no longer folds; RemoveCommentEnd leaves the comment open to the end;
// CrLfSplit turns one line break into two.
INSTANTIATE_TEST_SUITE_P(
    Cases, SqlLexerEdits,
    testing::Values(
        // Splitting a string frees the word after it; the next line's stored state must not be trusted.
        EditCase{"SplitLineInAString", "x 'abc insert\ninsert into\nvalues (1);\nselect 2\n", "'ab", 0,
                 "\n"},
        EditCase{"JoinLines", "insert into t\n;select 1\ninsert into u\nvalues (2);\n", "into t", 1, ""},
        EditCase{"OpenComment", "select 1;\ninsert into t\nvalues (1);\n", "", 0, "/*"},
        EditCase{"CloseString", "select 'a\nb';\ninsert into t\nvalues (1);\n", "'a", 0, "'"},
        EditCase{"RemarkBeforeInsert", "select 1;\ninsert into t\nvalues (1);\n", "1;\n", 0, "rem "},
        EditCase{"RemoveCommentEnd", "/* a */ insert into t\nvalues (1);\nx\n", "/* a ", 2, ""},
        EditCase{"CrLfSplit", "insert into t\r\nvalues (1);\r\n", "into t\r", 0, "x"}));

TEST_F(SqlLexerTest, StylesCopiedOntoRealAnalyzerReachEveryOpenEditor)
{
    TAnalizerDataModule &module = TAnalizerDataModule::instance();
    // A copy taken before any change. The module outlives this test, so the styles have to be put
    // back at the end; the checks in between are EXPECTs, which let the test run on to that point.
    const std::vector<StyleDef> original = module.RealAnalyzer()->styles();
    QsciScintilla second;
    attachLexer(&second);
    setText("select 1");

    // The options window: Real onto Demo, edit Demo, Demo back onto Real.
    module.DemoAnalyzer()->copyStylesFrom(*module.RealAnalyzer());
    // This is a copy as well, so the edits below reach nobody before setStyles() is called.
    std::vector<StyleDef> edited = module.DemoAnalyzer()->styles();
    const auto reserved =
        static_cast<size_t>(module.DemoAnalyzer()->definition().styleIndex("Reserved word"));
    edited[reserved].look.color = 0x123456;
    edited[reserved].look.capitals = false;
    module.DemoAnalyzer()->setStyles(edited);
    module.RealAnalyzer()->copyStylesFrom(*module.DemoAnalyzer());

    for (QsciScintilla *editor : {m_editor.get(), &second}) {
        // Neither editor was touched after the copy, so the analyzer itself must have passed the
        // new look on. The colour is 0x123456 with its outer bytes exchanged.
        EXPECT_EQ(editor->SendScintilla(Sci::SCI_STYLEGETFORE, reserved), 0x563412);
        EXPECT_EQ(editor->SendScintilla(Sci::SCI_STYLEGETCASE, reserved), Sci::SC_CASE_MIXED);
    }
    // The looks changed but the list kept its order, so the style number in the text still fits.
    EXPECT_EQ(styleAt(0), static_cast<int>(reserved));

    module.RealAnalyzer()->setStyles(original);
    // Demo was overwritten with Real's styles above, so its own come from the definition again.
    module.DemoAnalyzer()->setStyles(demoAnalyzerDefinition().styles);
    EXPECT_EQ(m_editor->SendScintilla(Sci::SCI_STYLEGETCASE, reserved), Sci::SC_CASE_UPPER);
}

TEST_F(SqlLexerTest, ADifferentStyleListRelexesTheText)
{
    TAnalizerDataModule &module = TAnalizerDataModule::instance();
    const std::vector<StyleDef> original = module.RealAnalyzer()->styles();
    setText("select 'a'");
    std::vector<StyleDef> moved = original;
    // Text stores style numbers, which are places in this list. After the swap the old numbers
    // would draw the keyword as a string, so the text has to be lexed again.
    std::swap(moved[2], moved[5]); // "Reserved word" and "String" change places
    module.RealAnalyzer()->setStyles(moved);
    styleAll();
    // Position 0 is in the keyword and position 8 is the letter inside the quotes; their numbers
    // have changed places along with the styles.
    EXPECT_EQ(styleAt(0), 5);
    EXPECT_EQ(styleAt(8), 2);
    module.RealAnalyzer()->setStyles(original);
    styleAll();
    EXPECT_EQ(styleAt(0), 2);

    // A list without a style the rules draw with is refused and changes nothing.
    std::vector<StyleDef> missing = original;
    // Place 5 is "String" in the original order, a style the rules cannot do without.
    missing.erase(missing.begin() + 5);
    EXPECT_THROW(module.RealAnalyzer()->setStyles(missing), std::invalid_argument);
    // The refusal has to come before anything is replaced, so the analyzer still holds the full
    // list.
    EXPECT_EQ(module.RealAnalyzer()->styles().size(), original.size());
}

TEST_F(SqlLexerTest, DemoLexerShowsTheSampleFolded)
{
    QsciScintilla preview;
    // The second argument picks the demo analyzer; the other editors here are attached without one
    // and get the real styles.
    TSqlLexer *demo = attachLexer(&preview, TAnalizerDataModule::instance().DemoAnalyzer());
    preview.setText(QString::fromStdString(demo->analyzer()->definition().sampleText));
    preview.SendScintilla(Sci::SCI_COLOURISE, 0UL, -1L);
    const std::string text = preview.text().toStdString();
    const long create = static_cast<long>(text.find("CREATE"));
    const auto line = static_cast<unsigned long>(
        preview.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(create)));
    // The level also carries the depth and perhaps other flags, so the header flag is masked out
    // of it.
    EXPECT_TRUE(preview.SendScintilla(Sci::SCI_GETFOLDLEVEL, line) & Sci::SC_FOLDLEVELHEADERFLAG);
    // The folded text is the word that opens the statement, in the capitals the sample is written
    // in.
    EXPECT_EQ(demo->foldedText(static_cast<int>(line)), "CREATE");
    EXPECT_EQ(preview.SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(create)),
              demo->styleNumber("Reserved word"));
}

} // namespace
