// The SQL lexer on arbitrary text, from the start and again from a line in the middle: a restart
// from a line's state must give that line and those after it the same styles as the full run.
#include "lexer/analyzer_definitions.h"
#include "lexer/line_styler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Collect : lexer::LineSink {
    std::vector<lexer::LineInfo> infos;
    std::vector<std::string> styles;
    bool line(const lexer::LineInfo &info, const char *s) override
    {
        infos.push_back(info);
        styles.emplace_back(s, info.end - info.start);
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static lexer::LineStyler styler(
        std::make_shared<lexer::SqlTokenizer>(lexer::realAnalyzerDefinition()));
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    Collect full;
    styler.run(text, 0, full);
    if (full.infos.size() < 2)
        return 0;
    // Restart at the middle line when the line before it does not end inside a token.
    const size_t at = full.infos.size() / 2;
    const std::uint32_t state = full.infos[at - 1].state;
    if (lexer::LineStyler::insideToken(state))
        return 0;
    Collect part;
    styler.run(text.substr(full.infos[at].start), state, part);
    for (size_t i = 0; i < part.styles.size() && at + i < full.styles.size(); ++i)
        if (part.styles[i] != full.styles[at + i])
            std::abort();
    return 0;
}
