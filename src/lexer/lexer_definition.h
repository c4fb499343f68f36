#pragma once
// The SQL lexer definition as plain data: token rules tried in order, word lists that reclassify
// identifiers, styles with their look, and range rules for folding, remarks and bracket pairs.
// Nothing here knows about widgets, so the tokenizer built from it runs anywhere.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexer {

// Token types by number; rules and conditions refer to them by these numbers.
enum TokenType : int {
    ttUnknown = 0,
    ttComment = 1,
    ttIdentifier = 2,
    ttSymbol = 3,
    ttString = 4,
    ttIntegerConst = 5,
    ttFloatConst = 6,
    ttTableName = 7,
    ttAlias = 8,
    ttFunction = 9,
    ttMainKeyWords = 10,
    ttSecondaryKeyWords = 11,
};
inline constexpr int TokenTypeCount = 12;

// "Unknown", "Comment", ... ; empty for a number outside the table.
std::string_view tokenTypeName(int type);

// How a style is drawn. Colours are 0xRRGGBB.
struct StyleLook {
    std::uint32_t color = 0x1F2328;
    std::uint32_t paper = 0xFFFFFF;
    std::string fontFamily = "Courier New";
    int fontPixelSize = 13;
    bool bold = false;
    bool italic = false;
    bool capitals = false; // drawn in capitals; the text keeps its letters
    bool border = false;   // a token of this style that spans lines gets a frame
};

struct StyleDef {
    std::string name; // also the key of saved colour schemes
    StyleLook look;
    bool enabled = true;
};

struct TokenRule {
    std::string name;
    int tokenType = ttUnknown;
    std::string style; // empty: the token has no style of its own
    std::string expression;
};

// Identifier tokens whose text (compared without case) is in `words` get `newType` and, when named,
// `style`. Lists apply in order, each only to tokens that are still identifiers.
struct WordList {
    std::string name;
    int newType = ttIdentifier;
    std::string style;
    std::vector<std::string> words;
};

// One alternative of a range condition: the token's type is one of `tokenTypes` (any type when
// empty) and its text, compared without case, is one of `words` (any text when empty).
struct TokenCondition {
    std::vector<int> tokenTypes;
    std::vector<std::string> words;

    bool operator==(const TokenCondition &) const = default;
};

enum class RangeKind { Disabled, RangeStart, RangeEnd };

struct RangeRule {
    std::string name;
    RangeKind kind = RangeKind::Disabled;
    std::vector<TokenCondition> conditions; // met when any alternative is met
    bool negated = false;                   // met by a token that meets none of the alternatives
    std::string endRule;                    // name of the range-end rule that closes a started range
    bool foldable = false;
    std::string foldedText;       // "%s0" / "%S0" stand for the range's first token
    std::string style;            // drawn over the whole range, unless pairAtCaret
    bool pairAtCaret = false;     // a bracket pair: only its two tokens are marked, at the caret
    bool highlightInside = false; // the range is highlighted while the caret is inside it
    bool inert = false;           // while it is open, tokens start no other range
    bool selfClose = false;       // a start of the same rule ends it; otherwise that start is ignored
    bool closesAtLineEnd = false;
    bool closesAtEndOfText = false;
    bool staple = false;
};

struct LexerDefinition {
    std::string name = "SQL";
    std::string extension = "sql";
    std::string lineComment = "--";
    std::string defaultStyle = "Background";
    std::string markedBlockStyle = "Marked block";
    std::string currentLineStyle = "Current Line";
    std::string collapsedStyle = "Collapsed";
    bool skipBlanks = false;

    std::vector<StyleDef> styles;
    std::vector<TokenRule> tokenRules;
    std::vector<WordList> wordLists;
    std::vector<RangeRule> rangeRules;
    std::string sampleText;

    // Index of the style with this name, -1 when there is none.
    int styleIndex(std::string_view styleName) const;
    const RangeRule *rangeRule(std::string_view ruleName) const;
};

// ASCII comparison without regard to case, as all names and words of the definition are compared.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace lexer
