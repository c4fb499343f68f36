/*
 * Turns the text of a token rule into a small program and runs it against the bytes of a document
 * at one given position. The constructor works in a fixed order: Parser reads the pattern into a
 * tree of Node and fills m_sets, compile() flattens the tree into m_prog, a final Match closes it,
 * and analyse() works out which bytes can lead on from each instruction. matchAt() then walks the
 * program, keeping Frame entries to return to when a path fails and asking accepts() before it
 * goes on after a repetition. Matching changes no member.
 */
#include "token_expression.h"

#include <algorithm>
#include <stdexcept>

namespace lexer {

namespace {

// Upper bound for the counts in {n,m}. It keeps parseBraces() clear of integer overflow and limits
// the copies compile() writes for a repeated group.
constexpr int kMaxCount = 1000;
// Backtracking steps one match may take; past it the expression does not match there. Only
// pathological text (megabytes of digits for the float rule) comes near it.
constexpr long kStepBudget = 1L << 24;

// The same six characters as \s in addClass(). more() skips them, so they are mere layout in a
// pattern.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// CR LF counts as one line end, so the place between the two is no line start: in "a\r\nb"
// position 2 gives false and position 3 true. A CR that is the last byte does end a line; pos == n
// is tested first to keep s[pos] within the text.
bool atLineStart(const unsigned char *s, size_t n, size_t pos)
{
    if (pos == 0 || s[pos - 1] == '\n')
        return true;
    return s[pos - 1] == '\r' && (pos == n || s[pos] != '\n');
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Frame {
    // Where matching resumes. For kinds 1 and 2 this is the instruction right after the Rep, so pc
    // - 1 finds the Rep again.
    int pc;
    int kind; // 0: plain alternative, 1: greedy repetition giving back, 2: lazy repetition taking more
    // Kind 0: the position to resume at. Kind 1: the lowest end the repetition may shrink to. Kind
    // 2: the end tried last.
    size_t pos;
    // Kind 1: the end tried last, so the next try lies below it. Kind 2: the furthest end allowed.
    // Kind 0 does not use it.
    size_t lim;
};

// Backtracking points; token matches rarely need more than a few, so they live on the stack.
class Frames
{
public:
    bool empty() const { return m_count == 0; }
    Frame &back() { return m_data[m_count - 1]; }
    void pop_back() { --m_count; }
    void push_back(const Frame &frame)
    {
        if (m_count == m_capacity)
            grow();
        m_data[m_count++] = frame;
    }

private:
    // The first call copies the local entries to the heap; later ones enlarge the vector, which
    // keeps its contents. m_data is set again because resize() may move the block, which also
    // makes a reference from back() stale.
    void grow()
    {
        if (m_data == m_local)
            m_heap.assign(m_local, m_local + m_count);
        m_capacity *= 2;
        m_heap.resize(m_capacity);
        m_data = m_heap.data();
    }

    Frame m_local[32];
    Frame *m_data = m_local;
    size_t m_count = 0;
    size_t m_capacity = 32;
    std::vector<Frame> m_heap;
};

} // namespace

struct TokenExpression::Node {
    enum Kind { Empty, Chars, Bol, Eol, Eot, Cat, Alt, Repeat } kind = Empty;
    // Index into m_sets, used by Chars.
    int set = -1;
    int min = 0;
    // -1 means no upper limit.
    int max = -1;
    bool lazy = false;
    std::vector<Node> kids;

    // Tells whether the node can match without consuming a byte. The zero-width kinds fall under
    // default, and a Cat without kids, as from "()", gives true because all_of holds on an empty
    // range.
    bool nullable() const
    {
        switch (kind) {
        case Chars:
            return false;
        case Cat:
            return std::all_of(kids.begin(), kids.end(), [](const Node &k) { return k.nullable(); });
        case Alt:
            return std::any_of(kids.begin(), kids.end(), [](const Node &k) { return k.nullable(); });
        case Repeat:
            return min == 0 || kids[0].nullable();
        default:
            return true;
        }
    }
};

// Recursive descent with one method per level: parseAlt() splits at "|", parseCat() strings parts
// together, parseRepeat() reads an atom and its quantifier, and parseAtom() comes back to
// parseAlt() through parseGroup(). They share the read position m_i and the two flags.
class TokenExpression::Parser
{
public:
    Parser(std::string_view pattern, std::vector<ByteSet> &sets) : m_p(pattern), m_sets(sets) {}

    Node parse()
    {
        Node node = parseAlt();
        // parseAlt() stops at the end or at a ")" that no group has claimed, so whatever is left
        // here starts with an extra ")".
        if (more())
            fail("unbalanced \")\"");
        return node;
    }

private:
    [[noreturn]] void fail(const std::string &what) const
    {
        throw std::invalid_argument("Token expression \"" + std::string(m_p) + "\": " + what);
    }

    // Moves m_i past blanks before it answers. Code to which a blank matters, such as
    // classMember() and singleEscape(), reads m_p directly.
    bool more()
    {
        while (m_i < m_p.size() && isBlank(m_p[m_i]))
            ++m_i;
        return m_i < m_p.size();
    }

    int addSet(const ByteSet &set)
    {
        m_sets.push_back(set);
        return static_cast<int>(m_sets.size() - 1);
    }

    // Puts both cases of an ASCII letter into the set while m_icase is on, so matching itself
    // needs no case handling: 'a' (97) also sets 'A' (65).
    void addByte(ByteSet &set, unsigned char c) const
    {
        set[c] = true;
        if (m_icase && c >= 'a' && c <= 'z')
            set[c - 32] = true;
        else if (m_icase && c >= 'A' && c <= 'Z')
            set[c + 32] = true;
    }

    // Adds to what the set already holds. The class is built in a set of its own first, since
    // negating in the target would also flip members added earlier, such as the "_" in "[_\D]".
    static void addClass(ByteSet &set, char cls)
    {
        ByteSet add{};
        const char lower = static_cast<char>(cls | 0x20);
        for (int b = 0; b < 256; ++b) {
            const bool digit = b >= '0' && b <= '9';
            const bool word =
                digit || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b >= 0x80;
            const bool space = b == ' ' || (b >= '\t' && b <= '\r');
            add[b] = lower == 'd' ? digit : lower == 'w' ? word : space;
        }
        const bool negated = cls >= 'A' && cls <= 'Z';
        for (int b = 0; b < 256; ++b)
            if (add[b] != negated)
                set[b] = true;
    }

    Node chars(const ByteSet &set)
    {
        Node node;
        node.kind = Node::Chars;
        node.set = addSet(set);
        return node;
    }

    // Flags set by a bare group such as (?-i) last to the end of the enclosing group, across "|"
    // too: in "a(?-i)b|c" both b and c are case sensitive. So the flags are put back after the
    // loop, not after each alternative. A single alternative is returned without an Alt around it.
    Node parseAlt()
    {
        const bool icase = m_icase;
        const bool dotall = m_dotall;
        Node alt;
        alt.kind = Node::Alt;
        alt.kids.push_back(parseCat());
        while (more() && m_p[m_i] == '|') {
            ++m_i;
            alt.kids.push_back(parseCat());
        }
        m_icase = icase;
        m_dotall = dotall;
        if (alt.kids.size() == 1)
            return std::move(alt.kids.front());
        return alt;
    }

    // An empty part, as in "(a|)", gives a Cat without kids, which matches the empty text.
    Node parseCat()
    {
        Node cat;
        cat.kind = Node::Cat;
        while (more() && m_p[m_i] != '|' && m_p[m_i] != ')')
            cat.kids.push_back(parseRepeat());
        if (cat.kids.size() == 1)
            return std::move(cat.kids.front());
        return cat;
    }

    bool quantifier(int &min, int &max)
    {
        if (!more())
            return false;
        switch (m_p[m_i]) {
        case '*':
            min = 0, max = -1;
            break;
        case '+':
            min = 1, max = -1;
            break;
        case '?':
            min = 0, max = 1;
            break;
        case '{':
            parseBraces(min, max);
            return true;
        default:
            return false;
        }
        ++m_i;
        return true;
    }

    void parseBraces(int &min, int &max)
    {
        ++m_i;
        // Reading stops once value passes kMaxCount, so value cannot exceed 1000 * 10 + 9 = 10009
        // and int does not overflow. The result is false if there was no digit.
        auto number = [this](int &value) {
            const size_t start = m_i;
            value = 0;
            while (m_i < m_p.size() && m_p[m_i] >= '0' && m_p[m_i] <= '9' && value <= kMaxCount)
                value = value * 10 + (m_p[m_i++] - '0');
            return m_i > start;
        };
        if (!number(min))
            fail("a count in {} must start with a number");
        // {3} leaves max at 3, {3,5} makes it 5 and {3,} makes it -1. The -1 is set explicitly
        // because number() has zeroed max before finding no digit.
        max = min;
        if (m_i < m_p.size() && m_p[m_i] == ',') {
            ++m_i;
            if (!number(max))
                max = -1;
        }
        if (m_i >= m_p.size() || m_p[m_i] != '}')
            fail("unterminated {}");
        ++m_i;
        if (min > kMaxCount || max > kMaxCount || (max >= 0 && max < min))
            fail("count in {} out of range");
    }

    Node parseRepeat()
    {
        Node atom = parseAtom();
        int min = 0;
        int max = -1;
        if (!quantifier(min, max))
            return atom;
        // These kinds consume no bytes, so there is nothing to repeat. Empty comes from a bare
        // flag group such as (?s).
        if (atom.kind == Node::Empty || atom.kind == Node::Bol || atom.kind == Node::Eol ||
            atom.kind == Node::Eot)
            fail("nothing to repeat");
        Node rep;
        rep.kind = Node::Repeat;
        rep.min = min;
        rep.max = max;
        // The "?" must touch the quantifier, as no blank is skipped here: "a*?" is lazy, while "a*
        // ?" runs into the check for a second quantifier and is rejected.
        if (m_i < m_p.size() && m_p[m_i] == '?') {
            rep.lazy = true;
            ++m_i;
        } else if (m_i < m_p.size() && m_p[m_i] == '+') {
            fail("possessive quantifiers are not supported");
        }
        int ignoredMin = 0;
        int ignoredMax = 0;
        if (quantifier(ignoredMin, ignoredMax))
            fail("a quantifier follows a quantifier");
        rep.kids.push_back(std::move(atom));
        return rep;
    }

    Node parseGroup()
    {
        if (m_i < m_p.size() && m_p[m_i] == '?') {
            ++m_i;
            // Letters after "-" switch off: (?s-i) sets dotall and clears icase. "(?:" leaves the
            // loop at once with the flags unchanged.
            bool on = true;
            bool icase = m_icase;
            bool dotall = m_dotall;
            while (m_i < m_p.size() && m_p[m_i] != ')' && m_p[m_i] != ':') {
                switch (m_p[m_i++]) {
                case '-':
                    on = false;
                    break;
                case 'i':
                    icase = on;
                    break;
                case 's':
                    dotall = on;
                    break;
                case 'm': // "^" and "$" always work on lines
                case 'x': // blanks never count
                    break;
                default:
                    fail("unsupported group \"(?" + std::string(1, m_p[m_i - 1]) + "\"");
                }
            }
            if (m_i >= m_p.size())
                fail("missing \")\"");
            if (m_p[m_i++] == ')') {
                // Flags alone apply to the rest of the enclosing group.
                m_icase = icase;
                m_dotall = dotall;
                return Node{};
            }
            // parseAlt() puts back the flags it was entered with, which here are the group's own,
            // so the outer ones have to be kept separately.
            const bool outerIcase = m_icase;
            const bool outerDotall = m_dotall;
            m_icase = icase;
            m_dotall = dotall;
            Node inner = parseAlt();
            m_icase = outerIcase;
            m_dotall = outerDotall;
            closeGroup();
            return inner;
        }
        Node inner = parseAlt();
        closeGroup();
        return inner;
    }

    void closeGroup()
    {
        if (!more() || m_p[m_i] != ')')
            fail("missing \")\"");
        ++m_i;
    }

    // A one-byte escape after the backslash: \n \r \t \f \v \xHH or escaped punctuation.
    unsigned char singleEscape()
    {
        // Both callers have checked that a character follows the backslash. An escaped blank takes
        // the default branch and is returned as it is.
        const char c = m_p[m_i++];
        switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'f':
            return '\f';
        case 'v':
            return '\v';
        case 'x': {
            // A digit beyond the end counts as -1, like a wrong one. "\x4a" gives 4 * 16 + 10 =
            // 74.
            const int hi = m_i < m_p.size() ? hexValue(m_p[m_i]) : -1;
            const int lo = m_i + 1 < m_p.size() ? hexValue(m_p[m_i + 1]) : -1;
            if (hi < 0 || lo < 0)
                fail("\\x needs two hex digits");
            m_i += 2;
            return static_cast<unsigned char>(hi * 16 + lo);
        }
        default:
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                fail("unsupported escape \"\\" + std::string(1, c) + "\"");
            return static_cast<unsigned char>(c);
        }
    }

    static bool isClassEscape(char c)
    {
        return c == 'd' || c == 'D' || c == 'w' || c == 'W' || c == 's' || c == 'S';
    }

    Node parseEscape()
    {
        if (m_i >= m_p.size())
            fail("\"\\\" at the end");
        const char c = m_p[m_i];
        ByteSet set{};
        if (isClassEscape(c)) {
            ++m_i;
            addClass(set, c);
            return chars(set);
        }
        if (c == 'Z' || c == 'z') {
            ++m_i;
            Node node;
            node.kind = Node::Eot;
            return node;
        }
        // Going through addByte() means that "\x41" matches "a" as well while case is ignored.
        addByte(set, singleEscape());
        return chars(set);
    }

    // One member of a class: its byte, or -1 for \d, \w, \s and their negations, added to `set`.
    int classMember(ByteSet &set)
    {
        const char c = m_p[m_i++];
        if (c != '\\')
            return static_cast<unsigned char>(c);
        if (m_i >= m_p.size())
            fail("missing \"]\"");
        if (isClassEscape(m_p[m_i])) {
            addClass(set, m_p[m_i++]);
            return -1;
        }
        return singleEscape();
    }

    Node parseClass()
    {
        ByteSet set{};
        bool negated = false;
        if (m_i < m_p.size() && m_p[m_i] == '^') {
            negated = true;
            ++m_i;
        }
        // A "]" in first place, also right after "^", is an ordinary member: "[]a]" holds "]" and
        // "a".
        for (bool first = true;; first = false) {
            if (m_i >= m_p.size())
                fail("missing \"]\"");
            if (m_p[m_i] == ']' && !first) {
                ++m_i;
                break;
            }
            const int low = classMember(set);
            if (low < 0)
                continue;
            // A "-" right before the closing bracket is a literal, as in "[a-]". After a member
            // such as \d the loop has already gone on, so a "-" there is read as a member too.
            if (m_i + 1 < m_p.size() && m_p[m_i] == '-' && m_p[m_i + 1] != ']') {
                ++m_i;
                const int high = classMember(set);
                if (high < 0)
                    fail("a class range must end with a single character");
                if (high < low)
                    fail("class range out of order");
                // b is an int so that a range up to 255 ends; an unsigned char would wrap to 0 and
                // keep looping.
                for (int b = low; b <= high; ++b)
                    addByte(set, static_cast<unsigned char>(b));
            } else {
                addByte(set, static_cast<unsigned char>(low));
            }
        }
        // Inverting comes after case folding, so "[^a]" excludes "A" too while case is ignored.
        if (negated)
            for (bool &b : set)
                b = !b;
        return chars(set);
    }

    // Needs a character at m_i, which more() in parseCat() has ensured. "|" and ")" do not get
    // here, as parseCat() stops at them; a stray "]" or "}" is a literal.
    Node parseAtom()
    {
        const char c = m_p[m_i++];
        switch (c) {
        case '(':
            return parseGroup();
        case '[':
            return parseClass();
        case '.': {
            ByteSet set{};
            set.fill(true);
            if (!m_dotall)
                set['\n'] = set['\r'] = false;
            return chars(set);
        }
        case '^': {
            Node node;
            node.kind = Node::Bol;
            return node;
        }
        case '$': {
            Node node;
            node.kind = Node::Eol;
            return node;
        }
        case '\\':
            return parseEscape();
        case '*':
        case '+':
        case '?':
        case '{':
            fail("nothing to repeat");
        default: {
            ByteSet set{};
            addByte(set, static_cast<unsigned char>(c));
            return chars(set);
        }
        }
    }

    std::string_view m_p;
    std::vector<ByteSet> &m_sets;
    size_t m_i = 0;
    bool m_icase = true;
    bool m_dotall = false;
};

TokenExpression::TokenExpression(std::string_view pattern) : m_pattern(pattern)
{
    Parser parser(pattern, m_sets);
    const Node root = parser.parse();
    compile(root);
    // Gives every earlier instruction a successor, which the k + 1 and pc + 1 steps in analyse()
    // and matchAt() count on. It also means that an empty pattern still has one instruction.
    push(Inst{Op::Match});
    analyse();
}

// Returns an index because later pushes may move m_prog; jump targets are patched through it.
int TokenExpression::push(Inst inst)
{
    m_prog.push_back(inst);
    return static_cast<int>(m_prog.size() - 1);
}

// Writes code that, once it has matched, goes on at whatever is written next.
void TokenExpression::compile(const Node &node)
{
    switch (node.kind) {
    case Node::Empty:
        return;
    case Node::Chars: {
        Inst inst{Op::Set};
        inst.set = node.set;
        push(inst);
        return;
    }
    case Node::Bol:
        push(Inst{Op::Bol});
        return;
    case Node::Eol:
        push(Inst{Op::Eol});
        return;
    case Node::Eot:
        push(Inst{Op::Eot});
        return;
    case Node::Cat:
        for (const Node &kid : node.kids)
            compile(kid);
        return;
    // "a|b|c" becomes 0 Split(1, 3), 1 a, 2 Jmp 7, 3 Split(4, 6), 4 b, 5 Jmp 7, 6 c. The jumps are
    // filled in last, when the end is known. x is tried before y, so alternatives are tried from
    // left to right.
    case Node::Alt: {
        std::vector<int> jumps;
        for (size_t k = 0; k < node.kids.size(); ++k) {
            if (k + 1 == node.kids.size()) {
                compile(node.kids[k]);
                break;
            }
            const int split = push(Inst{Op::Split});
            m_prog[static_cast<size_t>(split)].x = split + 1;
            compile(node.kids[k]);
            jumps.push_back(push(Inst{Op::Jmp}));
            m_prog[static_cast<size_t>(split)].y = static_cast<int>(m_prog.size());
        }
        for (int jump : jumps)
            m_prog[static_cast<size_t>(jump)].x = static_cast<int>(m_prog.size());
        return;
    }
    case Node::Repeat:
        break;
    }

    const Node &kid = node.kids.front();
    // A repeated byte set becomes one Rep, which matchAt() scans in a loop with a single frame
    // instead of a Split for each byte.
    if (kid.kind == Node::Chars) {
        Inst inst{Op::Rep};
        inst.set = kid.set;
        inst.min = node.min;
        inst.max = node.max;
        inst.lazy = node.lazy;
        push(inst);
        return;
    }
    for (int k = 0; k < node.min; ++k)
        compile(kid);
    // x is the branch tried first, so lazy and greedy differ just in whether leaving or another
    // round is put there.
    auto link = [this, &node](int split, int body, int exit) {
        Inst &inst = m_prog[static_cast<size_t>(split)];
        inst.x = node.lazy ? exit : body;
        inst.y = node.lazy ? body : exit;
    };
    // "(ab)+" becomes 0 a, 1 b, 2 Split(3, 6), 3 a, 4 b, 5 Jmp 2: the required round first, then
    // the loop. If a round could consume nothing, Split and Jmp would circle without moving pos
    // and push frames without end, hence the check.
    if (node.max < 0) {
        if (kid.nullable())
            throw std::invalid_argument("Token expression \"" + m_pattern +
                                        "\": a repeated part can match nothing");
        const int split = push(Inst{Op::Split});
        compile(kid);
        Inst jump{Op::Jmp};
        jump.x = split;
        push(jump);
        link(split, split + 1, static_cast<int>(m_prog.size()));
        return;
    }
    // "(ab){2,4}" is two plain copies and two more behind a Split each. Both Splits leave to the
    // very end, since skipping one copy skips the later ones too, so they are linked after the
    // last copy is written.
    std::vector<int> splits;
    for (int k = node.min; k < node.max; ++k) {
        splits.push_back(push(Inst{Op::Split}));
        compile(kid);
    }
    for (int split : splits)
        link(split, split + 1, static_cast<int>(m_prog.size()));
}

// Repeats until nothing changes, because the Jmp of a loop refers back to an instruction handled
// later in the same pass. Going from last to first settles forward references at once, and the
// sets only grow, so it ends. A set may be too wide but not too narrow: a byte it excludes cannot
// lead to a match from there.
void TokenExpression::analyse()
{
    const size_t count = m_prog.size();
    m_accept.assign(count, ByteSet{});
    m_acceptEnd.assign(count, false);
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t k = count; k-- > 0;) {
            const Inst &inst = m_prog[k];
            ByteSet acc{};
            bool end = false;
            auto follow = [&](size_t target) {
                for (size_t b = 0; b < 256; ++b)
                    acc[b] = acc[b] || m_accept[target][b];
                end = end || m_acceptEnd[target];
            };
            switch (inst.op) {
            case Op::Set:
                acc = m_sets[static_cast<size_t>(inst.set)];
                break;
            case Op::Rep:
                acc = m_sets[static_cast<size_t>(inst.set)];
                // With min 0 the repetition may take nothing, so what the next instruction accepts
                // counts here too.
                if (inst.min == 0)
                    follow(k + 1);
                break;
            case Op::Split:
                follow(static_cast<size_t>(inst.x));
                follow(static_cast<size_t>(inst.y));
                break;
            case Op::Jmp:
                follow(static_cast<size_t>(inst.x));
                break;
            // A line start depends on the byte before, which this table does not cover, so
            // matchAt() makes that test.
            case Op::Bol:
                follow(k + 1);
                break;
            // "$" consumes nothing: the byte at hand must be CR or LF and also suit what comes
            // next. end is kept, as the text's end is a line end too.
            case Op::Eol: {
                follow(k + 1);
                const bool lf = acc['\n'];
                const bool cr = acc['\r'];
                acc.fill(false);
                acc['\n'] = lf;
                acc['\r'] = cr;
                break;
            }
            case Op::Eot:
                follow(k + 1);
                acc.fill(false);
                break;
            case Op::Match:
                acc.fill(true);
                end = true;
                break;
            }
            if (acc != m_accept[k] || end != m_acceptEnd[k]) {
                m_accept[k] = acc;
                m_acceptEnd[k] = end;
                changed = true;
            }
        }
    }
    m_first = m_accept.front();
}

// Runs depth first. An instruction that succeeds goes on with continue; one that fails leaves the
// switch with ok false and falls into the backtracking loop. The first path to reach Match
// decides, so "a|ab" on "ab" gives 1, not 2.
size_t TokenExpression::matchAt(std::string_view text, size_t start) const
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    Frames stack;
    long budget = kStepBudget;
    int pc = 0;
    size_t pos = start;
    for (;;) {
        const Inst &inst = m_prog[static_cast<size_t>(pc)];
        bool ok = false;
        switch (inst.op) {
        case Op::Set:
            if (pos < n && m_sets[static_cast<size_t>(inst.set)][s[pos]]) {
                ++pos;
                ++pc;
                continue;
            }
            break;
        case Op::Match:
            return pos - start;
        case Op::Jmp:
            pc = inst.x;
            continue;
        case Op::Split:
            stack.push_back({inst.y, 0, pos, 0});
            pc = inst.x;
            continue;
        case Op::Bol:
            ok = atLineStart(s, n, pos);
            break;
        case Op::Eol:
            ok = pos == n || s[pos] == '\n' || s[pos] == '\r';
            break;
        case Op::Eot:
            ok = pos == n;
            break;
        case Op::Rep: {
            const ByteSet &set = m_sets[static_cast<size_t>(inst.set)];
            // The furthest end allowed, capped at n so that the scans stay within the text.
            const size_t limit = inst.max < 0 ? n : std::min(n, pos + static_cast<size_t>(inst.max));
            const size_t need = pos + static_cast<size_t>(inst.min);
            size_t low = pos;
            while (low < need && low < n && set[s[low]])
                ++low;
            if (low < need)
                break;
            const int next = pc + 1;
            size_t at = low;
            if (!inst.lazy) {
                size_t high = low;
                while (high < limit && set[s[high]])
                    ++high;
                // Match accepts any byte and the end of the text, so the longest run would be
                // chosen anyway and no frame is needed.
                if (m_prog[static_cast<size_t>(next)].op == Op::Match)
                    return high - start; // nothing follows that could want bytes back
                at = high;
                // Gives bytes back until the next instruction can start: for "a*ab" on "aaab" the
                // scan ends at 3, where "b" does not suit the second "a", so at drops to 2.
                while (!accepts(next, s, n, at) && at > low)
                    --at;
                budget -= static_cast<long>(high - at);
                if (!accepts(next, s, n, at))
                    break;
                // The ends from low to at - 1 are still untried. If at equals low there are none,
                // and no frame is pushed.
                if (at > low)
                    stack.push_back({next, 1, low, at});
            } else {
                // Grows from the minimum until the next instruction can start: "'.*?'" on "'ab'"
                // moves at from 1 to 3.
                while (!accepts(next, s, n, at) && at < limit && set[s[at]])
                    ++at;
                if (!accepts(next, s, n, at))
                    break;
                stack.push_back({next, 2, at, limit});
            }
            pos = at;
            pc = next;
            continue;
        }
        }
        if (ok) {
            ++pc;
            continue;
        }

        // Backtrack to the most recent alternative that can still go on.
        for (;;) {
            if (stack.empty() || --budget < 0)
                return npos;
            Frame &f = stack.back();
            if (f.kind == 0) {
                pc = f.pc;
                pos = f.pos;
                stack.pop_back();
                break;
            }
            if (f.kind == 1) {
                size_t at = f.lim;
                bool found = false;
                while (at > f.pos) {
                    --at;
                    --budget;
                    if (accepts(f.pc, s, n, at)) {
                        found = true;
                        break;
                    }
                }
                if (!found) {
                    stack.pop_back();
                    continue;
                }
                pc = f.pc;
                pos = at;
                // f.pos is the lowest end allowed, so once it is taken the frame is used up.
                if (at > f.pos)
                    f.lim = at;
                else
                    stack.pop_back();
                break;
            }
            const ByteSet &set = m_sets[static_cast<size_t>(m_prog[static_cast<size_t>(f.pc - 1)].set)];
            // The end at f.pos has been tried, so at least one more byte is taken before the next
            // test.
            size_t at = f.pos;
            bool found = false;
            while (at < f.lim && set[s[at]]) {
                ++at;
                --budget;
                if (accepts(f.pc, s, n, at)) {
                    found = true;
                    break;
                }
            }
            if (!found) {
                stack.pop_back();
                continue;
            }
            // The frame stays on the stack with its new end, and a later failure goes on from
            // there.
            f.pos = at;
            pc = f.pc;
            pos = at;
            break;
        }
    }
}

} // namespace lexer
