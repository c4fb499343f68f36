#pragma once
// The regular expressions of token rules, matched on UTF-8 bytes at one position (anchored).
//
// The language is what token rules are written in: literals, ".", classes "[...]" with ranges and
// negation, \d \w \s (and \D \W \S), \n \r \t \xHH, escaped punctuation, groups "(...)" and
// "(?:...)", alternation, the quantifiers * + ? {n} {n,} {n,m} greedy or lazy ("*?"), "^" and "$"
// at line starts and ends (a line ends at CR, LF or CR LF), \Z and \z at the end of the text, and
// the inline flags (?s) (?i) (?-i). Blanks and line breaks in an expression mean nothing; write
// "\ " or "[ ]" for a blank. Matching ignores case unless (?-i) says otherwise. Bytes 0x80 and up
// count as word characters, so identifiers may hold non-ASCII letters.
//
// A backtracking matcher; before trying what follows a repetition it checks that the next byte
// can start it, which keeps "'.*?('|$)" and "[a-z_]\w*" to a tight scan per byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexer {

class TokenExpression
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    // Throws std::invalid_argument naming the expression and the fault.
    explicit TokenExpression(std::string_view pattern);

    // Length of the match that starts at pos (possibly 0), or npos. The text must run to the end
    // of the document, since \Z looks there; pos 0 is taken to be a line start.
    size_t matchAt(std::string_view text, size_t pos) const;

    // False when no match starting at a byte of this value can exist.
    bool canStartWith(unsigned char c) const { return m_first[c]; }

    const std::string &pattern() const { return m_pattern; }

private:
    using ByteSet = std::array<bool, 256>;
    enum class Op : std::uint8_t { Set, Split, Jmp, Bol, Eol, Eot, Rep, Match };
    struct Inst {
        Op op = Op::Match;
        bool lazy = false;
        int x = 0; // Split: preferred branch; Jmp: target
        int y = 0; // Split: other branch
        int set = -1;
        int min = 0; // Rep
        int max = -1;
    };
    struct Node;
    class Parser;

    void compile(const Node &node);
    void analyse();
    int push(Inst inst);
    bool accepts(int pc, const unsigned char *s, size_t n, size_t pos) const
    {
        return pos < n ? m_accept[static_cast<size_t>(pc)][s[pos]] : m_acceptEnd[static_cast<size_t>(pc)];
    }

    std::string m_pattern;
    std::vector<Inst> m_prog;
    std::vector<ByteSet> m_sets;
    // Per instruction: the bytes at which a match can go on from there, and whether it can at the
    // end of the text. Used to skip hopeless backtracking positions.
    std::vector<ByteSet> m_accept;
    std::vector<bool> m_acceptEnd;
    ByteSet m_first{};
};

} // namespace lexer
