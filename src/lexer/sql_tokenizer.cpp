/*
 * Turns SQL bytes into typed and styled tokens, using tables built once in the constructor.
 * tokenize walks the text and calls tokenAt, which tries only the rules listed for the byte at
 * hand; an identifier then goes through classify, which may change its type and style from the
 * word lists. The tables are only read after construction.
 */
#include "sql_tokenizer.h"

#include <algorithm>
#include <stdexcept>

namespace lexer {

namespace {

// Lowers ASCII letters only; the bytes of other UTF-8 characters pass unchanged, whatever the
// locale.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// One step of the FNV-1a hash, wrapping at 32 bits. The constructor and classify must hash alike
// or words are not found.
std::uint32_t hashStep(std::uint32_t hash, char c)
{
    return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
}

constexpr std::uint32_t kHashSeed = 2166136261u;

} // namespace

SqlTokenizer::SqlTokenizer(LexerDefinition definition) : m_def(std::move(definition))
{
    m_defaultStyle = std::max(0, m_def.styleIndex(m_def.defaultStyle));
    for (const TokenRule &rule : m_def.tokenRules)
        m_rules.push_back(Rule{TokenExpression(rule.expression), rule.tokenType, resolveStyle(rule.style)});

    // The rules for byte c are m_dispatch[m_dispatchStart[c]] up to, but not including,
    // m_dispatchStart[c + 1]. They stay in definition order, so the first match wins; entry 256
    // closes the list of byte 255.
    for (unsigned c = 0; c < 256; ++c) {
        m_dispatchStart[c] = static_cast<unsigned>(m_dispatch.size());
        for (size_t r = 0; r < m_rules.size(); ++r)
            if (m_rules[r].expression.canStartWith(static_cast<unsigned char>(c)))
                m_dispatch.push_back(static_cast<int>(r));
    }
    m_dispatchStart[256] = static_cast<unsigned>(m_dispatch.size());

    size_t count = 0;
    for (const WordList &list : m_def.wordLists)
        count += list.words.size();
    // A power of two lets a mask replace the modulo, and at most a quarter of the slots fill up,
    // so probing always meets an empty one. 100 words give 512 slots.
    size_t buckets = 16;
    while (buckets < count * 4)
        buckets *= 2;
    m_words.resize(buckets);
    m_wordMask = buckets - 1;
    // The first list holding a word decides, since later lists only see identifiers.
    for (const WordList &list : m_def.wordLists) {
        const WordClass cls{list.newType, list.style.empty() ? -1 : resolveStyle(list.style)};
        for (const std::string &word : list.words) {
            std::uint32_t hash = kHashSeed;
            std::string low;
            for (char c : word) {
                low += lower(c);
                hash = hashStep(hash, low.back());
            }
            size_t slot = hash & m_wordMask;
            while (!m_words[slot].word.empty() && m_words[slot].word != low)
                slot = (slot + 1) & m_wordMask;
            // A word already present keeps its first class. Empty words are skipped, since an
            // empty string marks a free slot.
            if (m_words[slot].word.empty() && !low.empty()) {
                m_words[slot] = WordSlot{low, cls};
                m_longestWord = std::max(m_longestWord, low.size());
            }
        }
    }
}

// An empty name is allowed and gives -1; an unknown one throws.
int SqlTokenizer::resolveStyle(const std::string &name) const
{
    if (name.empty())
        return -1;
    const int index = m_def.styleIndex(name);
    if (index < 0)
        throw std::invalid_argument("Lexer definition \"" + m_def.name + "\": no style \"" + name + "\"");
    return index;
}

// pos must lie inside the text. When no rule matches, token is left as it was.
bool SqlTokenizer::tokenAt(std::string_view text, size_t pos, Token &token) const
{
    const unsigned char first = static_cast<unsigned char>(text[pos]);
    for (unsigned k = m_dispatchStart[first]; k < m_dispatchStart[first + 1]; ++k) {
        const Rule &rule = m_rules[static_cast<size_t>(m_dispatch[k])];
        const size_t length = rule.expression.matchAt(text, pos);
        // Empty matches are refused, so each token moves tokenize forward.
        if (length == TokenExpression::npos || length == 0)
            continue;
        token.start = pos;
        token.length = length;
        token.type = rule.type;
        token.style = rule.style;
        token.rule = m_dispatch[k];
        if (token.type == ttIdentifier)
            classify(text.substr(pos, length), token);
        return true;
    }
    return false;
}

void SqlTokenizer::classify(std::string_view text, Token &token) const
{
    char buffer[64];
    // Text longer than the longest listed word cannot match and is not hashed.
    if (text.size() > m_longestWord || text.size() > sizeof buffer)
        return;
    std::uint32_t hash = kHashSeed;
    for (size_t i = 0; i < text.size(); ++i) {
        buffer[i] = lower(text[i]);
        hash = hashStep(hash, buffer[i]);
    }
    const std::string_view word(buffer, text.size());
    for (size_t slot = hash & m_wordMask; !m_words[slot].word.empty(); slot = (slot + 1) & m_wordMask) {
        if (m_words[slot].word == word) {
            token.type = m_words[slot].cls.type;
            // A list without a style changes only the type.
            if (m_words[slot].cls.style >= 0)
                token.style = m_words[slot].cls.style;
            return;
        }
    }
}

std::vector<Token> SqlTokenizer::tokenize(std::string_view text) const
{
    std::vector<Token> tokens;
    Token token;
    size_t pos = 0;
    while (pos < text.size()) {
        if (canStartToken(static_cast<unsigned char>(text[pos])) && tokenAt(text, pos, token)) {
            tokens.push_back(token);
            pos = token.end();
        } else {
            ++pos;
        }
    }
    return tokens;
}

} // namespace lexer
