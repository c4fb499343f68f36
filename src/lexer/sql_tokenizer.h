#pragma once
// Cuts text into tokens by the definition's token rules (first rule that matches wins, not the
// longest match) and reclassifies identifiers by its word lists. Works on UTF-8 bytes, with no
// widgets, so the editor, tests and benchmarks share it.

#include "lexer_definition.h"
#include "token_expression.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace lexer {

struct Token {
    size_t start = 0;
    size_t length = 0;
    int type = ttUnknown;
    int style = -1; // index into the definition's styles; -1 when the token has none
    int rule = -1;  // the token rule that made it

    size_t end() const { return start + length; }
};

class SqlTokenizer
{
public:
    // Throws std::invalid_argument for an expression it cannot compile or a style name the
    // definition does not hold.
    explicit SqlTokenizer(LexerDefinition definition);

    const LexerDefinition &definition() const { return m_def; }

    // The token that starts at pos, or false when no rule matches there. The text must run to the
    // end of the document and pos 0 must be a line start.
    bool tokenAt(std::string_view text, size_t pos, Token &token) const;

    // False for bytes no token can start with (blanks, line breaks, unlisted punctuation).
    bool canStartToken(unsigned char c) const { return m_dispatchStart[c] != m_dispatchStart[c + 1]; }

    // Every token of the text; bytes that start no token are left out.
    std::vector<Token> tokenize(std::string_view text) const;

    // The style of text that no rule styles.
    int defaultStyle() const { return m_defaultStyle; }

private:
    struct Rule {
        TokenExpression expression;
        int type;
        int style;
    };
    struct WordClass {
        int type;
        int style; // -1: the token keeps its style
    };
    // Open addressing on lowered words: classifying is done for every identifier.
    struct WordSlot {
        std::string word;
        WordClass cls{ttIdentifier, -1};
    };

    int resolveStyle(const std::string &name) const;
    void classify(std::string_view text, Token &token) const;

    LexerDefinition m_def;
    std::vector<Rule> m_rules;
    // Per first byte, the rules that can match there, in their order.
    std::vector<int> m_dispatch;
    std::array<unsigned, 257> m_dispatchStart{};
    std::vector<WordSlot> m_words;
    size_t m_wordMask = 0;
    size_t m_longestWord = 0;
    int m_defaultStyle = 0;
};

} // namespace lexer
