#pragma once
// The ranges of the definition that are open at a point of the text, fed token by token.
//
// How ranges behave: a token first closes. The outermost open range whose end rule the token
// meets (or, for a self-closing rule, that the token starts again) closes, with every range opened
// inside it. The range takes the closing token in, unless its end condition is negated or the
// token starts the same rule again: then it ends before the token. Next the token opens the ranges
// whose start condition it meets, in rule order; a rule that is already open does not open again
// (ranges of one rule do not nest), and nothing opens while an inert range is open. A rule whose
// end condition is its start condition makes ranges of one token each (a block comment).
//
// Bracket rules (pairAtCaret) are left out: their pairs are found at the caret, not carried along.

#include "lexer_definition.h"
#include "sql_tokenizer.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace lexer {

class RangeTracker
{
public:
    struct Rule {
        const RangeRule *def = nullptr;
        std::vector<TokenCondition> end; // conditions of the named end rule
        bool endNegated = false;
        bool hasEnd = false;
        bool singleToken = false;       // starts and ends on the same kind of token
        std::uint32_t startTypes = 0;   // token types that may meet the start condition, one bit each
        std::uint64_t startLengths = 0; // token lengths that may meet it (63 for 63 and longer)
        int style = -1;                 // style number the whole range is drawn in, -1 for none
    };
    struct Entry {
        int rule = 0;
        size_t tokenStart = 0; // the range's first token, in the text being lexed
        size_t tokenLength = 0;
        bool closing = false; // ends with the current token
    };

    // Keeps a pointer to the definition, which must outlive the tracker.
    explicit RangeTracker(const LexerDefinition &def);

    // Open ranges as a number that fits a Scintilla line state (bits 0 to 27).
    std::uint32_t packed() const;
    void restore(std::uint32_t packed);

    // Before the token's bytes are styled. Returns the fold depth after the ranges the token ends
    // before itself, or -1 when it ends none that way.
    int begin(const Token &token, std::string_view tokenText);
    // After the token's bytes: ranges that took the token in close.
    void end();
    // At a line break that is not inside a token.
    void lineEnd();

    int foldDepth() const;
    // Style of the innermost open range drawn over its whole extent, -1 for none.
    int wholeRangeStyle() const;
    // The open foldable range at this depth (0 is the outermost), or null.
    const Entry *foldableAt(int depth) const;

    const Rule &rule(int index) const { return m_rules[static_cast<size_t>(index)]; }
    const std::vector<Entry> &open() const { return m_stack; }
    // Extra style numbers for ranges highlighted at the caret, each with the style it copies.
    const std::vector<std::pair<int, int>> &mirrorStyles() const { return m_mirrors; }

    static bool meets(const std::vector<TokenCondition> &conditions, const Token &token,
                      std::string_view tokenText);

private:
    std::vector<Rule> m_rules;
    std::vector<Entry> m_stack;
    std::vector<std::pair<int, int>> m_mirrors;
};

} // namespace lexer
