/*
 * Drives a Scintilla editor from an analyzer's definition. styleText is given a stretch to style,
 * steps back to where the token there begins and runs the LineStyler, whose lines reach Scintilla
 * through EditorSink. onModified keeps in m_validEnd and m_dirtyLine what earlier lexing still
 * covers, and EditorSink uses that record to stop early. applyLooks gives the style numbers their
 * colours and fonts, and the caret marks read those numbers back from the editor. Folded texts are
 * not stored, so foldedText lexes again to get them.
 */
#include "sql_lexer.h"

#include <Qsci/qsciscintilla.h>

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QHash>

#include <algorithm>

namespace lexer {

namespace {

using Sci = QsciScintillaBase;

constexpr size_t kChunk = 1 << 16;    // style bytes handed to Scintilla at a time
constexpr int kHighlightScan = 20000; // longest stretch searched for a highlighted range

// QColor ignores the alpha bits of a QRgb, so a plain 0xRRGGBB value comes out opaque.
QColor toColor(std::uint32_t rgb)
{
    return QColor(static_cast<QRgb>(rgb));
}

// The look asks for a family this machine may lack (Courier New on Linux): fall back to a
// metric-compatible or common monospaced family, then to the system's fixed font.
QString installedFamily(const std::string &wanted)
{
    // Kept for the life of the program, so the font database is asked once for each wanted name. A
    // font installed later is not noticed for a name already looked up.
    static QHash<QString, QString> chosen;
    const QString family = QString::fromStdString(wanted);
    if (const auto it = chosen.constFind(family); it != chosen.constEnd())
        return *it;
    const QStringList installed = QFontDatabase::families();
    QString result;
    for (const QString &candidate : {family, QStringLiteral("Liberation Mono"),
                                     QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono")}) {
        if (installed.contains(candidate, Qt::CaseInsensitive)) {
            result = candidate;
            break;
        }
    }
    if (result.isEmpty())
        result = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    chosen.insert(family, result);
    return result;
}

// A look of 16 pixels becomes 16 * 0.75 = 12 points.
QFont toFont(const StyleLook &look)
{
    QFont font(installedFamily(look.fontFamily));
    font.setStyleHint(QFont::Monospace);
    // Scintilla sizes fonts in points; 96 pixels to the inch as on the screens the look was made for.
    font.setPointSizeF(look.fontPixelSize * 0.75);
    font.setBold(look.bold);
    font.setItalic(look.italic);
    return font;
}

} // namespace

// Hands the styler's lines to Scintilla: style bytes in chunks, line states and fold levels, and
// decides where lexing may stop.
class TSqlLexer::EditorSink : public LineSink
{
public:
    // firstPos is the document position of firstLine's start. The styler counts its offsets from
    // there, so m_pos0 is added to each before it goes to Scintilla. end is the position styling
    // was requested up to.
    EditorSink(TSqlLexer &lexer, int firstLine, long firstPos, long end)
        : m_lexer(lexer), m_line(firstLine), m_pos0(firstPos), m_end(end)
    {
        m_chunk.reserve(kChunk);
    }

    bool line(const LineInfo &info, const char *styles) override
    {
        // The bytes carry no position of their own: Scintilla writes each chunk where the last one
        // ended, so the lines must arrive in order and without gaps.
        m_chunk.insert(m_chunk.end(), styles, styles + (info.end - info.start));
        if (m_chunk.size() >= kChunk)
            flush();
        const long absEnd = m_pos0 + static_cast<long>(info.end);
        const int state = static_cast<int>(info.state);
        // Read before it is overwritten, since the test for stopping below compares the new state
        // with the one stored by the previous run.
        const int old =
            static_cast<int>(m_lexer.send(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(m_line)));
        if (old != state)
            m_lexer.send(Sci::SCI_SETLINESTATE, static_cast<unsigned long>(m_line), state);
        // The level is capped so that base plus level, at most 0x400 + 0x3FF = 0x7FF, never
        // reaches the flag bits. A header at level 2 gives 0x402 | 0x2000 = 0x2402.
        const int level = (Sci::SC_FOLDLEVELBASE + std::min(info.level, 0x3FF)) |
                          (info.header ? Sci::SC_FOLDLEVELHEADERFLAG : 0);
        if (m_lexer.send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(m_line)) != level)
            m_lexer.send(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(m_line), level);
        ++m_lexer.m_linesLexed;

        const bool pastEdits =
            m_line > m_lexer.m_dirtyLine || (m_line == m_lexer.m_dirtyLine && !m_lexer.m_dirtyLinesMoved);
        // Stopping early needs an unchanged end state on a line that was already valid, and valid
        // text up to the requested end. Without the last condition the run could stop while part
        // of the requested stretch had never been styled.
        const bool settled =
            pastEdits && old == state && absEnd <= m_lexer.m_validEnd && m_lexer.m_validEnd >= m_end;
        ++m_line;
        m_stop = absEnd;
        if (settled) {
            converged = true;
            return false;
        }
        // A line that ends exactly at m_end still asks for the next one; the run stops with the
        // first line that ends beyond it.
        return absEnd <= m_end;
    }

    // Spans are only collected here. They are drawn after the run, when it is known how far the
    // old borders must be cleared.
    void borderedSpan(size_t start, size_t end) override
    {
        m_spans.emplace_back(m_pos0 + static_cast<long>(start), m_pos0 + static_cast<long>(end));
    }

    // Runs whenever a chunk is full, and must be called once more after the run for the bytes left
    // over.
    void flush()
    {
        if (m_chunk.empty())
            return;
        m_lexer.editor()->SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<uintptr_t>(m_chunk.size()),
                                        m_chunk.data());
        m_chunk.clear();
    }

    // Clears the whole lexed stretch before filling, so that the border of a comment that is gone
    // does not stay behind. Borders outside the stretch are left alone.
    void drawBorders() const
    {
        m_lexer.send(Sci::SCI_SETINDICATORCURRENT, kBorderIndicator);
        m_lexer.send(Sci::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(m_pos0), m_stop - m_pos0);
        for (const auto &[from, to] : m_spans)
            m_lexer.send(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(from), to - from);
    }

    long stop() const { return m_stop; }
    bool converged = false;

private:
    TSqlLexer &m_lexer;
    int m_line;
    long m_pos0;
    long m_end;
    // Document position where the last line received ends; becomes m_validEnd when the run did not
    // converge.
    long m_stop = 0;
    std::vector<char> m_chunk;
    std::vector<std::pair<long, long>> m_spans;
};

// The analyzer must not be null, as it is used at once. The styler has to exist before applyLooks,
// which reads the mirror styles from its tracker. No editor is set yet, so applyLooks fills in
// only the lexer's own colours and fonts here; setEditor calls it again for the rest.
TSqlLexer::TSqlLexer(TSyntAnalyzer *analyzer, QObject *parent)
    : QsciLexerCustom(parent), m_analyzer(analyzer)
{
    connect(analyzer, &TSyntAnalyzer::stylesChanged, this, &TSqlLexer::applyLooks);
    connect(analyzer, &TSyntAnalyzer::definitionChanged, this, &TSqlLexer::reloadDefinition);
    m_styler = std::make_unique<LineStyler>(analyzer->tokenizer());
    m_language = QByteArray::fromStdString(analyzer->definition().name);
    buildPairs();
    applyLooks();
}

// Needs an editor, so callers check editor() first or run only from its signals. Messages that
// take a text or a QColor go to SendScintilla directly, because this takes integers only.
long TSqlLexer::send(unsigned int message, unsigned long wParam, long lParam) const
{
    return editor()->SendScintilla(message, wParam, lParam);
}

// The pointer leads into m_language and holds only as long as that member is unchanged.
const char *TSqlLexer::language() const
{
    return m_language.constData();
}

// Looks the number up in the definition's styles first, then among the mirror styles, then among
// Scintilla's own numbers used by applyLooks. An empty result tells QScintilla that the style is
// not in use.
QString TSqlLexer::description(int style) const
{
    if (!m_analyzer)
        return {};
    const LexerDefinition &def = m_analyzer->definition();
    const int count = static_cast<int>(def.styles.size());
    if (style >= 0 && style < count)
        return QString::fromStdString(def.styles[static_cast<size_t>(style)].name);
    for (const auto &[mirror, base] : m_styler->tracker().mirrorStyles())
        if (mirror == style)
            return QString::fromStdString(def.styles[static_cast<size_t>(base)].name) + " (range)";
    if (style == Sci::STYLE_BRACELIGHT)
        return QString::fromStdString(def.markedBlockStyle);
    if (style == Sci::STYLE_FOLDDISPLAYTEXT)
        return QString::fromStdString(def.collapsedStyle);
    return {};
}

// Also -1 once the analyzer has been destroyed, since m_analyzer is a QPointer and turns null
// then.
int TSqlLexer::styleNumber(const QString &styleName) const
{
    return m_analyzer ? m_analyzer->definition().styleIndex(styleName.toStdString()) : -1;
}

// Derives the caret brackets from the range rules. A start rule opening with the word "(" whose
// end rule closes with ")" gives the pair '(' and ')', together with the styles such a token may
// be drawn in. Only the first condition of each rule is looked at.
void TSqlLexer::buildPairs()
{
    m_pairs.clear();
    const LexerDefinition &def = m_analyzer->definition();
    for (const RangeRule &rule : def.rangeRules) {
        const RangeRule *end = def.rangeRule(rule.endRule);
        if (rule.kind != RangeKind::RangeStart || !rule.pairAtCaret || !end || rule.conditions.empty() ||
            end->conditions.empty())
            continue;
        const TokenCondition &open = rule.conditions.front();
        const TokenCondition &close = end->conditions.front();
        if (open.words.size() != 1 || close.words.size() != 1 || open.words[0].size() != 1 ||
            close.words[0].size() != 1)
            continue; // Scintilla pairs single characters only
        Pair pair{open.words[0][0], close.words[0][0], {}};
        // markPair accepts a bracket only in one of these styles. An opening condition without
        // token types fits every token rule, and rules without a style add nothing.
        for (const TokenRule &token : def.tokenRules) {
            const bool typeFits =
                open.tokenTypes.empty() || std::find(open.tokenTypes.begin(), open.tokenTypes.end(),
                                                     token.tokenType) != open.tokenTypes.end();
            if (typeFits && !token.style.empty())
                pair.styles.push_back(def.styleIndex(token.style));
        }
        m_pairs.push_back(std::move(pair));
    }
}

// Works in two halves: the colours and fonts held by the lexer, which need no editor, and then the
// settings that exist only as messages to the editor. It therefore runs again whenever an editor
// is set, as well as after a change of styles or definition.
void TSqlLexer::applyLooks()
{
    if (!m_analyzer)
        return;
    const LexerDefinition &def = m_analyzer->definition();
    auto lookOf = [&def](int index) -> const StyleLook & {
        return def.styles[static_cast<size_t>(index)].look;
    };
    std::vector<std::pair<int, int>> numbers; // style number, definition style it is drawn as
    // A definition style keeps its index as its Scintilla number, which is why styleNumber can
    // return the index as it is.
    for (int i = 0; i < static_cast<int>(def.styles.size()); ++i)
        numbers.emplace_back(i, i);
    for (const auto &mirror : m_styler->tracker().mirrorStyles())
        numbers.push_back(mirror);
    // An unknown default style falls back to style 0, so the definition must hold at least one
    // style.
    const int fallback = std::max(0, def.styleIndex(def.defaultStyle));
    numbers.emplace_back(Sci::STYLE_DEFAULT, fallback);
    if (const int marked = def.styleIndex(def.markedBlockStyle); marked >= 0)
        numbers.emplace_back(Sci::STYLE_BRACELIGHT, marked);
    if (const int collapsed = def.styleIndex(def.collapsedStyle); collapsed >= 0)
        numbers.emplace_back(Sci::STYLE_FOLDDISPLAYTEXT, collapsed);

    const StyleLook &background = lookOf(fallback);
    setDefaultColor(toColor(background.color));
    setDefaultPaper(toColor(background.paper));
    setDefaultFont(toFont(background));
    // A mirror style gets the same look as its base. It differs only in number, and that number is
    // how highlightRange recognises the range.
    for (const auto &[number, index] : numbers) {
        const StyleLook &look = lookOf(index);
        setColor(toColor(look.color), number);
        setPaper(toColor(look.paper), number);
        setFont(toFont(look), number);
        setEolFill(false, number);
    }
    if (!editor())
        return;

    // Changes only how the letters are drawn; the text in the document keeps its case.
    for (const auto &[number, index] : numbers)
        send(Sci::SCI_STYLESETCASE, static_cast<unsigned long>(number),
             lookOf(index).capitals ? Sci::SC_CASE_UPPER : Sci::SC_CASE_MIXED);
    if (const int current = def.styleIndex(def.currentLineStyle); current >= 0) {
        send(Sci::SCI_SETCARETLINEVISIBLE, 1);
        editor()->SendScintilla(Sci::SCI_SETCARETLINEBACK, toColor(lookOf(current).paper));
    }
    send(Sci::SCI_FOLDDISPLAYTEXTSETSTYLE, Sci::SC_FOLDDISPLAYTEXT_BOXED);

    // All borders share one indicator and so one colour, taken from the first style that has a
    // border, or from the default style when none has.
    const auto bordered = std::find_if(def.styles.begin(), def.styles.end(),
                                       [](const StyleDef &s) { return s.look.border; });
    const int comment = bordered == def.styles.end() ? fallback
                                                      : static_cast<int>(bordered - def.styles.begin());
    send(Sci::SCI_INDICSETSTYLE, kBorderIndicator, Sci::INDIC_STRAIGHTBOX);
    editor()->SendScintilla(Sci::SCI_INDICSETFORE, kBorderIndicator, toColor(lookOf(comment).color));
    // A fill of 0 with an outline of 90 leaves just a frame. The range indicator below has a faint
    // fill as well.
    send(Sci::SCI_INDICSETALPHA, kBorderIndicator, 0);
    send(Sci::SCI_INDICSETOUTLINEALPHA, kBorderIndicator, 90);
    send(Sci::SCI_INDICSETUNDER, kBorderIndicator, 1);
    // The range indicator also has a single colour, that of the base style behind the first mirror
    // style.
    const int highlighted = m_styler->tracker().mirrorStyles().empty()
                                ? comment
                                : m_styler->tracker().mirrorStyles().front().second;
    send(Sci::SCI_INDICSETSTYLE, kRangeIndicator, Sci::INDIC_STRAIGHTBOX);
    editor()->SendScintilla(Sci::SCI_INDICSETFORE, kRangeIndicator, toColor(lookOf(highlighted).color));
    send(Sci::SCI_INDICSETALPHA, kRangeIndicator, 40);
    send(Sci::SCI_INDICSETOUTLINEALPHA, kRangeIndicator, 120);
    send(Sci::SCI_INDICSETUNDER, kRangeIndicator, 1);
}

// The styler is replaced first, because applyLooks asks the new one for its mirror styles.
void TSqlLexer::reloadDefinition()
{
    if (!m_analyzer)
        return;
    m_styler = std::make_unique<LineStyler>(m_analyzer->tokenizer());
    buildPairs();
    applyLooks();
    // With nothing valid, no line can pass EditorSink's test for stopping early, so line states
    // left by the old definition cannot end a run.
    m_validEnd = 0;
    if (editor()) {
        // Nothing is styled any more; Scintilla asks again for what it shows.
        send(Sci::SCI_STARTSTYLING, 0);
        editor()->viewport()->update();
    }
}

void TSqlLexer::setEditor(QsciScintilla *newEditor)
{
    // Must come before the base call, while editor() still returns the old editor; otherwise its
    // signals would go on changing the record kept for the new one.
    if (editor())
        disconnect(editor(), nullptr, this, nullptr);
    QsciLexerCustom::setEditor(newEditor);
    // Positions and line numbers belonged to the old editor's document. Starting from 0 makes the
    // first run lex everything it is asked for.
    m_validEnd = 0;
    m_dirtyLine = -1;
    m_markedPair = m_highlighted = {-1, -1};
    if (!newEditor)
        return;
    connect(newEditor, &QsciScintillaBase::SCN_MODIFIED, this, &TSqlLexer::onModified);
    connect(newEditor, &QsciScintillaBase::SCN_UPDATEUI, this, &TSqlLexer::onUpdateUi);
    connect(newEditor, &QsciScintillaBase::SCN_MARGINCLICK, this, &TSqlLexer::onMarginClick);
    // Style in the background, so that a jump to the end of a big script finds it styled.
    send(Sci::SCI_SETIDLESTYLING, Sci::SC_IDLESTYLING_ALL);
    applyLooks();
}

// Lexes from the start of a line and writes styles, line states, fold levels and borders for the
// lines it passes. The styler is given the text up to the end of the document, not just up to end,
// because a token may run on; the sink decides where to stop.
void TSqlLexer::styleText(int start, int end)
{
    if (!editor() || !m_styler)
        return;
    const long length = send(Sci::SCI_GETLENGTH);
    int line = static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(start)));
    // A token that runs over lines is lexed from where it starts.
    while (line > 0 &&
           LineStyler::insideToken(static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, line - 1))))
        --line;
    const auto state =
        line > 0
            ? static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(line - 1)))
            : 0u;
    const long pos0 = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    const char *text = "";
    // The pointer leads straight into Scintilla's buffer, without a copy, and must not be kept
    // beyond a change of the text.
    if (length > pos0)
        text = reinterpret_cast<const char *>(
            send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos0), length - pos0));

    EditorSink sink(*this, line, pos0, end);
    // Sets the position the style bytes are written from. It has to come before the run, which may
    // already flush chunks.
    startStyling(pos0);
    m_styler->run(std::string_view(text, static_cast<size_t>(length - pos0)), state, sink);
    sink.flush();
    sink.drawBorders();
    // After convergence the styling position moves to the end of the valid text, so Scintilla does
    // not ask for the part behind the stop again. Otherwise m_validEnd may even shrink: the
    // changed state at the stop can alter everything after it.
    if (sink.converged)
        startStyling(static_cast<int>(m_validEnd)); // what follows is styled already
    else
        m_validEnd = sink.stop();
    // The edits are dealt with: a converged run has reached or passed the last edited line, and
    // any other run has cut m_validEnd to what it lexed.
    m_dirtyLine = -1;
    m_dirtyLinesMoved = false;
}

// Keeps m_validEnd on the same text as edits move it. With m_validEnd at 500, inserting 10 bytes
// at 100 gives 510 and deleting 20 there gives 480. Deleting 100 at 450 reaches past the end of
// the valid text and leaves 450.
void TSqlLexer::onModified(int pos, int type, const char *, int length, int linesAdded, int, int, int, int,
                           int)
{
    const bool inserted = type & Sci::SC_MOD_INSERTTEXT;
    if (!inserted && !(type & Sci::SC_MOD_DELETETEXT))
        return;
    if (inserted) {
        if (pos < m_validEnd)
            m_validEnd += length;
    } else if (pos < m_validEnd) {
        m_validEnd = pos + length <= m_validEnd ? m_validEnd - length : pos;
    }
    const int line = static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos)));
    if (linesAdded != 0 && m_dirtyLine > line)
        m_dirtyLine = std::max(line, m_dirtyLine + linesAdded);
    // Inserted text can cover several lines and the last one counts, while a deletion leaves only
    // the line where it happened.
    const int lastLine =
        inserted
            ? static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos + length)))
            : line;
    m_dirtyLine = std::max(m_dirtyLine, lastLine);
    // Scintilla copies or drops line states when lines come and go, so the stored state of the
    // last edited line no longer belongs to it.
    if (linesAdded != 0)
        m_dirtyLinesMoved = true;
}

void TSqlLexer::onUpdateUi(int updated)
{
    // Scrolling also sends this signal but moves no mark.
    if (updated & (Sci::SC_UPDATE_SELECTION | Sci::SC_UPDATE_CONTENT))
        updateCaretMarks();
}

void TSqlLexer::updateCaretMarks()
{
    if (!editor())
        return;
    const int caret = static_cast<int>(send(Sci::SCI_GETCURRENTPOS));
    const int length = static_cast<int>(send(Sci::SCI_GETLENGTH));
    markPair(caret, length);
    highlightRange(caret, length);
}

void TSqlLexer::markPair(int caret, int length)
{
    int brace = -1;
    // The character before the caret wins over the one after it: with the caret at 5, position 4
    // is tried first.
    for (int at : {caret - 1, caret}) {
        if (at < 0 || at >= length)
            continue;
        const char c = static_cast<char>(send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(at)));
        const int style = static_cast<int>(send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(at)));
        // The style is checked along with the character, so a parenthesis inside a string is not
        // taken for a bracket unless strings share a bracket's style.
        const bool isBracket = std::any_of(m_pairs.begin(), m_pairs.end(), [c, style](const Pair &p) {
            return (p.open == c || p.close == c) &&
                   std::find(p.styles.begin(), p.styles.end(), style) != p.styles.end();
        });
        if (isBracket) {
            brace = at;
            break;
        }
    }
    // Scintilla pairs brackets of the same style only, so strings and comments never take part.
    const int other =
        brace >= 0 ? static_cast<int>(send(Sci::SCI_BRACEMATCH, static_cast<unsigned long>(brace), 0)) : -1;
    if (other >= 0) {
        m_markedPair = {std::min(brace, other), std::max(brace, other)};
        send(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(brace), other);
    } else {
        m_markedPair = {-1, -1};
        // Position -1 on both sides removes the highlight of the previous pair.
        send(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(-1), -1);
    }
}

// Finds the range without lexing: text inside it is drawn in a mirror style, so the unbroken run
// of that style around the caret is the range. It therefore sees only what has been styled
// already.
void TSqlLexer::highlightRange(int caret, int length)
{
    const auto &mirrors = m_styler->tracker().mirrorStyles();
    auto isMirror = [&mirrors](int style) {
        return std::any_of(mirrors.begin(), mirrors.end(),
                           [style](const auto &m) { return m.first == style; });
    };
    auto styleAt = [this](int pos) {
        return static_cast<int>(send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos)));
    };
    QPair<int, int> range{-1, -1};
    // Falls back to the character before the caret, so a caret right behind the range still counts
    // as inside.
    int at = caret < length && isMirror(styleAt(caret)) ? caret : caret - 1;
    if (!mirrors.empty() && at >= 0 && at < length && isMirror(styleAt(at))) {
        const int style = styleAt(at);
        int first = at;
        // Each direction is searched for at most kHighlightScan bytes, as this runs on every caret
        // move. In a longer range only the part near the caret is highlighted.
        while (first > 0 && at - first < kHighlightScan && styleAt(first - 1) == style)
            --first;
        int last = at + 1;
        while (last < length && last - at < kHighlightScan && styleAt(last) == style)
            ++last;
        range = {first, last};
    }
    // Most caret moves stay within the same range and need no redrawing.
    if (range == m_highlighted)
        return;
    send(Sci::SCI_SETINDICATORCURRENT, kRangeIndicator);
    if (m_highlighted.first >= 0)
        send(Sci::SCI_INDICATORCLEARRANGE, static_cast<unsigned long>(m_highlighted.first),
             m_highlighted.second - m_highlighted.first);
    if (range.first >= 0)
        send(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(range.first),
             range.second - range.first);
    m_highlighted = range;
}

// Empty without an editor, for a line that heads no fold, and when there is no text from the
// starting line on.
QString TSqlLexer::foldedText(int line) const
{
    if (!editor() || !m_styler)
        return {};
    if (!(send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)) & Sci::SC_FOLDLEVELHEADERFLAG))
        return {};
    // Same step back as in styleText: a line state inside a token is no place to start lexing
    // from.
    int first = line;
    while (first > 0 &&
           LineStyler::insideToken(static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, first - 1))))
        --first;
    const auto state =
        first > 0
            ? static_cast<std::uint32_t>(send(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(first - 1)))
            : 0u;
    const long length = send(Sci::SCI_GETLENGTH);
    const long pos0 = send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(first));
    if (length <= pos0)
        return {};
    const std::string_view text(
        reinterpret_cast<const char *>(
            send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(pos0), length - pos0)),
        static_cast<size_t>(length - pos0));

    // Lex up to the line again: the text of its first token is not kept anywhere.
    struct Finder : LineSink {
        int remaining;
        LineInfo found;
        explicit Finder(int lines) : remaining(lines) {}
        bool line(const LineInfo &info, const char *) override
        {
            if (remaining-- > 0)
                return true;
            found = info;
            return false;
        }
    } finder(line - first);
    // The offsets in found count from the start of text, so foldedText must get the same view as
    // the run.
    m_styler->run(text, state, finder);
    return QString::fromUtf8(m_styler->foldedText(text, finder.found));
}

// Only folding needs the text; a folded line is simply toggled open.
void TSqlLexer::toggleFold(int line)
{
    if (!editor())
        return;
    if (!send(Sci::SCI_GETFOLDEXPANDED, static_cast<unsigned long>(line))) {
        send(Sci::SCI_TOGGLEFOLD, static_cast<unsigned long>(line));
        return;
    }
    const QByteArray text = foldedText(line).toUtf8();
    if (text.isEmpty())
        send(Sci::SCI_TOGGLEFOLD, static_cast<unsigned long>(line));
    else
        editor()->SendScintilla(Sci::SCI_TOGGLEFOLDSHOWTEXT, static_cast<uintptr_t>(line), text.constData());
}

void TSqlLexer::onMarginClick(int position, int, int)
{
    // QScintilla has folded the line already (its handler runs first) but knows no folded
    // texts: unfold and fold again with the text.
    const int line = static_cast<int>(send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    // An expanded line means that the click has just unfolded it, so there is no text to show.
    if (!(send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(line)) & Sci::SC_FOLDLEVELHEADERFLAG) ||
        send(Sci::SCI_GETFOLDEXPANDED, static_cast<unsigned long>(line)))
        return;
    const QByteArray text = foldedText(line).toUtf8();
    if (text.isEmpty())
        return;
    // The first call unfolds the line and the second folds it again, now with the text beside it.
    editor()->SendScintilla(Sci::SCI_TOGGLEFOLDSHOWTEXT, static_cast<uintptr_t>(line), text.constData());
    editor()->SendScintilla(Sci::SCI_TOGGLEFOLDSHOWTEXT, static_cast<uintptr_t>(line), text.constData());
}

// The parent owns the lexer; without one the caller has to delete it.
TSqlLexer *createRealLexer(QObject *parent)
{
    return new TSqlLexer(TAnalizerDataModule::instance().RealAnalyzer(), parent);
}

TSqlLexer *createDemoLexer(QObject *parent)
{
    return new TSqlLexer(TAnalizerDataModule::instance().DemoAnalyzer(), parent);
}

// The editor is the lexer's parent and deletes it along with itself. setLexer leads to setEditor,
// where the signals are connected and the looks applied.
TSqlLexer *attachLexer(QsciScintilla *editor, TSyntAnalyzer *analyzer)
{
    if (!analyzer)
        analyzer = TAnalizerDataModule::instance().RealAnalyzer();
    auto *lexer = new TSqlLexer(analyzer, editor);
    editor->setBraceMatching(QsciScintilla::NoBraceMatch);
    editor->setLexer(lexer);
    editor->setFolding(QsciScintilla::BoxedTreeFoldStyle);
    return lexer;
}

} // namespace lexer
