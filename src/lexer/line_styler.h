#pragma once
// Lexes text line by line into style numbers, fold levels and line states: the whole work of the
// editor's lexer without the editor, so it can be tested and timed on plain strings.
//
// A line state holds the ranges open at the line's end and whether the line ends inside a token
// (a block comment). Lexing can restart at any line whose previous line does not end inside a
// token, from that line's state; it gives the same result as lexing from the start of the text.

#include "range_tracker.h"
#include "sql_tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lexer {

struct LineInfo {
    size_t start = 0;        // offsets into the text given to LineStyler::run
    size_t end = 0;          // after the line break
    int level = 0;           // fold depth
    bool header = false;     // a foldable range starts on this line and goes on past it
    std::uint32_t state = 0; // the line state
    int headerRule = -1;     // the RangeTracker rule of the range a header line opens
    size_t headerTokenStart = 0;
    size_t headerTokenLength = 0;
};

class LineSink
{
public:
    virtual ~LineSink() = default;
    // styles holds one style number per byte of the line. Returning false stops the run.
    virtual bool line(const LineInfo &info, const char *styles) = 0;
    // A token that spans lines and whose style is drawn with a border.
    virtual void borderedSpan(size_t start, size_t end)
    {
        (void)start;
        (void)end;
    }
};

class LineStyler
{
public:
    static constexpr std::uint32_t kInsideToken = 1u << 28;

    explicit LineStyler(std::shared_ptr<const SqlTokenizer> tokenizer);

    // text starts at a line start and runs to the end of the document; state is 0 at the start of
    // the document, else the state of the line before, which must not end inside a token.
    void run(std::string_view text, std::uint32_t state, LineSink &sink);

    // The text a folded header line shows: its rule's format with "%s0"/"%S0" replaced by the
    // range's first token. text is the one the info came from.
    std::string foldedText(std::string_view text, const LineInfo &info) const;

    static bool insideToken(std::uint32_t state) { return (state & kInsideToken) != 0; }

    const SqlTokenizer &tokenizer() const { return *m_tokenizer; }
    const RangeTracker &tracker() const { return m_tracker; }
    // Style numbers in use: the definition's styles, then one per range highlighted at the caret.
    int styleCount() const;

private:
    std::shared_ptr<const SqlTokenizer> m_tokenizer;
    RangeTracker m_tracker;
    std::vector<char> m_styles; // grows, never shrinks; m_used bytes are in use
    size_t m_used = 0;
    std::vector<bool> m_bordered;

    void addStyle(size_t count, int style)
    {
        if (m_used + count > m_styles.size())
            m_styles.resize(std::max(m_styles.size() * 2, m_used + count + 4096));
        char *out = m_styles.data() + m_used;
        for (size_t i = 0; i < count; ++i)
            out[i] = static_cast<char>(style);
        m_used += count;
    }
};

} // namespace lexer
