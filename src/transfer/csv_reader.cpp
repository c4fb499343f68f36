// RFC 4180 records read in chunks: a quote opens a quoted field only at the field's start, `""`
// inside is one quote, CR LF, LF and CR end a record, a quoted field may hold line ends. Files in
// UTF-16 or a legacy code page are turned into UTF-8 chunk by chunk before they are split.
//
// A file is checked whole against its encoding before its first record is given: a byte that is no
// character would otherwise become a replacement character in the table, or stop the load halfway.

#include "transfer/import_source.h"

#include "db/error.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>

namespace transfer {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

// The length of the well-formed UTF-8 sequence at `p` (Unicode table 3-7: no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when it is ill-formed; -1 when it is a good start that
// `end` cuts.
int utf8Sequence(const uchar *p, const uchar *end)
{
    const uchar c = p[0];
    int n = 0;
    uchar lo = 0x80, hi = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (p + i >= end)
            return -1;
        if (p[i] < lo || p[i] > hi)
            return 0;
        lo = 0x80;
        hi = 0xBF;
    }
    return n;
}

// Where the first byte of `b` that is not UTF-8 is, or -1. `tail` is the length of a sequence the
// end cuts, to be checked again with the bytes that follow.
qsizetype invalidUtf8At(QByteArrayView b, qsizetype &tail)
{
    const auto *p = reinterpret_cast<const uchar *>(b.data());
    const uchar *s = p, *end = p + b.size();
    tail = 0;
    while (s < end) {
        while (end - s >= 8) {
            quint64 w;
            std::memcpy(&w, s, 8);
            if (w & 0x8080808080808080ULL)
                break;
            s += 8;
        }
        if (s == end)
            break;
        if (*s < 0x80) {
            ++s;
            continue;
        }
        const int n = utf8Sequence(s, end);
        if (n == 0)
            return s - p;
        if (n < 0) {
            tail = end - s;
            return -1;
        }
        s += n;
    }
    return -1;
}

char16_t unitOf(char c) { return char16_t(uchar(c)); }
char16_t unitOf(QChar c) { return c.unicode(); }

// Line ends in `s` (CR LF, LF and a lone CR); a CR at the end is held in `cr` until the next text
// shows whether an LF follows it.
template <typename View>
qint64 lineEnds(View s, bool &cr)
{
    qint64 n = 0;
    for (auto ch : s) {
        const char16_t c = unitOf(ch);
        if (c == u'\n') {
            ++n;
            cr = false;
        } else {
            if (cr)
                ++n;
            cr = c == u'\r';
        }
    }
    return n;
}

// A U+FEFF after the byte-order mark is data.
constexpr auto keepBom = QStringConverter::Flag::ConvertInitialBom;

bool isUtf8Name(const QByteArray &name)
{
    const auto e = QStringConverter::encodingForName(name.constData());
    return e && *e == QStringConverter::Utf8;
}

// Bytes per code unit of UTF-16 and UTF-32; 1 for encodings that keep ASCII as it is; 0 for
// others (EBCDIC, UCS-2 through ICU …), where a character cut by the end cannot be told.
int unitOfEncoding(const QByteArray &name)
{
    using E = QStringConverter::Encoding;
    if (const auto e = QStringConverter::encodingForName(name.constData())) {
        if (*e == E::Utf16 || *e == E::Utf16LE || *e == E::Utf16BE)
            return 2;
        if (*e == E::Utf32 || *e == E::Utf32LE || *e == E::Utf32BE)
            return 4;
    }
    QStringDecoder probe(name.constData());
    return QString(probe.decode(QByteArrayView("a,\n"))) == u"a,\n" ? 1 : 0;
}

class CsvReader : public RecordReader
{
public:
    CsvReader(const QString &path, const CsvOptions &options) : m_path(path), m_file(path)
    {
        if (!m_file.exists())
            throw db::Error(QString::fromLatin1(fileMissingText));
        if (!m_file.open(QIODevice::ReadOnly))
            fail(m_file.errorString());
        m_sep = options.separator.isEmpty() ? QByteArray(",") : options.separator.toUtf8();
        QByteArray encoding = options.encoding.trimmed();
        if (encoding.isEmpty())
            encoding = "UTF-8";
        if (!knownEncoding(encoding))
            fail(QStringLiteral("unknown encoding \"%1\"").arg(QString::fromLatin1(encoding)));
        // A byte-order mark decides whatever was chosen.
        const QByteArray head = m_file.peek(4);
        struct Bom {
            const char *bytes;
            int size;
            const char *encoding;
        };
        static const Bom boms[] = {{"\xFF\xFE\0\0", 4, "UTF-32LE"}, {"\0\0\xFE\xFF", 4, "UTF-32BE"},
                                   {"\xEF\xBB\xBF", 3, "UTF-8"},     {"\xFF\xFE", 2, "UTF-16LE"},
                                   {"\xFE\xFF", 2, "UTF-16BE"}};
        for (const Bom &b : boms) {
            if (head.startsWith(QByteArrayView(b.bytes, b.size))) {
                m_file.skip(b.size);
                encoding = b.encoding;
                break;
            }
        }
        if (!isUtf8Name(encoding)) {
            m_encoding = encoding;
            m_decoder = QStringDecoder(encoding.constData(), keepBom);
            m_unit = unitOfEncoding(encoding);
            checkDecoded();
        } else {
            checkUtf8();
        }
    }

    qint64 recordNumber() const override { return m_record; }

    bool read(Record &rec) override
    {
        rec.clear();
        // Empty lines are not records of one empty field; they are passed over.
        while (true) {
            if (!need(1))
                return false;
            ++m_record;
            const char c = m_buf[m_pos];
            if (c == '\n') {
                ++m_pos;
                continue;
            }
            if (c == '\r') {
                ++m_pos;
                if (need(1) && m_buf[m_pos] == '\n')
                    ++m_pos;
                continue;
            }
            break;
        }
        while (true) {
            readField(rec);
            if (!need(1))
                return true;
            const char c = m_buf[m_pos];
            if (c == '\n') {
                ++m_pos;
                return true;
            }
            if (c == '\r') {
                ++m_pos;
                if (need(1) && m_buf[m_pos] == '\n')
                    ++m_pos;
                return true;
            }
            m_pos += m_sep.size(); // readField stopped at the separator
            if (!need(1)) {        // a separator at the very end: one more empty field
                rec.add("", 0);
                return true;
            }
        }
    }

private:
    [[noreturn]] void fail(const QString &why) const
    {
        throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, why));
    }

    QByteArray readChunk()
    {
        QByteArray raw = m_file.read(chunkSize);
        if (raw.isEmpty() && m_file.error() != QFileDevice::NoError)
            fail(m_file.errorString());
        return raw;
    }

    // The whole file must be UTF-8; it is read once more from the start afterwards.
    void checkUtf8()
    {
        const qint64 start = m_file.pos();
        qint64 offset = start; // of chunk[0] in the file
        QByteArray chunk;
        qsizetype tail = 0;
        while (true) {
            const QByteArray raw = readChunk();
            if (raw.isEmpty()) {
                if (tail)
                    badUtf8(offset);
                break;
            }
            chunk += raw;
            const qsizetype at = invalidUtf8At(chunk, tail);
            if (at >= 0)
                badUtf8(offset + at);
            offset += chunk.size() - tail;
            chunk.remove(0, chunk.size() - tail);
        }
        m_file.seek(start);
    }

    [[noreturn]] void badUtf8(qint64 offset)
    {
        // The line is counted only now: the check itself stays a plain scan.
        m_file.seek(0);
        qint64 line = 1;
        bool cr = false;
        for (qint64 left = offset; left > 0;) {
            const QByteArray raw = m_file.read(std::min<qint64>(left, chunkSize));
            if (raw.isEmpty())
                break;
            line += lineEnds(QByteArrayView(raw), cr);
            left -= raw.size();
        }
        line += cr; // the bad byte follows a CR: a line of its own
        fail(QStringLiteral("invalid UTF-8 at line %1, byte %2; choose its encoding")
                 .arg(line)
                 .arg(offset + 1));
    }

    // The whole file must decode without a byte left over; it is read once more afterwards.
    void checkDecoded()
    {
        const qint64 start = m_file.pos();
        QStringDecoder d(m_encoding.constData(), keepBom);
        qint64 line = 1, bytes = 0;
        bool cr = false;
        char16_t high = 0; // a high surrogate waiting for its pair
        while (true) {
            const QByteArray raw = readChunk();
            if (raw.isEmpty())
                break;
            bytes += raw.size();
            const QString s = d.decode(raw);
            qsizetype bad = -1;
            if (d.hasError()) {
                // Decoders put U+FFFD or U+001A where they gave up.
                bad = s.indexOf(QChar(0xFFFD));
                const qsizetype sub = s.indexOf(QChar(0x1A));
                if (bad < 0 || (sub >= 0 && sub < bad))
                    bad = sub;
                bad = std::max<qsizetype>(bad, 0);
            } else {
                bad = unpairedSurrogate(s, high);
            }
            if (bad >= 0) {
                line += lineEnds(QStringView(s).left(bad), cr);
                badDecoded(line + cr);
            }
            line += lineEnds(QStringView(s), cr);
        }
        // A character cut by the end of the file is dropped by the decoders without a word.
        bool cut = high != 0;
        if (m_unit > 1)
            cut = cut || bytes % m_unit != 0;
        else if (m_unit == 1) // a line end cannot finish a character: what comes out shows a cut one
            cut = cut || QString(d.decode(QByteArrayView("\n", 1))) != u"\n" || d.hasError();
        if (cut)
            badDecoded(line + cr);
        m_file.seek(start);
    }

    // Where a surrogate without its pair is in `s`, or -1; a high one at the end waits in `high`.
    static qsizetype unpairedSurrogate(QStringView s, char16_t &high)
    {
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s[i].unicode();
            if (high) {
                if (!QChar::isLowSurrogate(c))
                    return i;
                high = 0;
            } else if (QChar::isHighSurrogate(c)) {
                high = c;
            } else if (QChar::isLowSurrogate(c)) {
                return i;
            }
        }
        return -1;
    }

    [[noreturn]] void badDecoded(qint64 line)
    {
        fail(QStringLiteral("invalid %1 at line %2; choose its encoding")
                 .arg(QString::fromLatin1(m_encoding))
                 .arg(line));
    }

    // At least `n` bytes from m_pos, unless the file ends first.
    bool need(qsizetype n)
    {
        while (m_buf.size() - m_pos < n) {
            if (m_eof)
                return false;
            m_buf.remove(0, m_pos);
            m_pos = 0;
            const QByteArray raw = readChunk();
            if (raw.isEmpty()) {
                m_eof = true;
                if (m_decoder.isValid())
                    append(m_decoder.decode(QByteArrayView()));
                continue;
            }
            if (m_decoder.isValid())
                append(m_decoder.decode(raw));
            else
                m_buf += raw;
        }
        return true;
    }

    // Decoded text as UTF-8; a pair the chunk's end splits is held back until it is whole.
    void append(QString text)
    {
        if (!m_high.isNull()) {
            text.prepend(m_high);
            m_high = QChar();
        }
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            m_high = text.back();
            text.chop(1);
        }
        m_buf += text.toUtf8();
    }

    bool atSeparator()
    {
        if (m_sep.size() == 1)
            return m_buf[m_pos] == m_sep[0];
        return need(m_sep.size()) && std::memcmp(m_buf.constData() + m_pos, m_sep.constData(), m_sep.size()) == 0;
    }

    // Reads up to a separator, line end or the end of the file, leaving m_pos there.
    void readField(Record &rec)
    {
        // The field's bytes go straight into the record, then its terminator.
        QByteArray &out = rec.buf;
        const qsizetype begin = out.size();
        const bool quoted = need(1) && m_buf[m_pos] == '"';
        if (quoted) {
            const qint64 startRow = m_record;
            ++m_pos;
            while (true) {
                if (!need(1))
                    throw db::Error(QString::fromLatin1(unclosedQuoteText).arg(startRow));
                const char *from = m_buf.constData() + m_pos;
                const auto *q = static_cast<const char *>(std::memchr(from, '"', size_t(m_buf.size() - m_pos)));
                if (!q) {
                    out.append(from, m_buf.size() - m_pos);
                    m_pos = m_buf.size();
                    continue;
                }
                out.append(from, q - from);
                m_pos += (q - from) + 1;
                if (need(1) && m_buf[m_pos] == '"') {
                    out.append('"');
                    ++m_pos;
                    continue;
                }
                break;
            }
        }
        // Unquoted text, or what follows a closing quote, up to the end of the field.
        const char s0 = m_sep[0];
        while (need(1)) {
            const char *b = m_buf.constData();
            qsizetype i = m_pos;
            const qsizetype end = m_buf.size();
            while (i < end && b[i] != s0 && b[i] != '\n' && b[i] != '\r')
                ++i;
            out.append(b + m_pos, i - m_pos);
            m_pos = i;
            if (i < end) {
                if (b[i] != s0 || atSeparator())
                    break;
                out.append(m_buf[m_pos]); // the separator's first byte, not the whole separator
                ++m_pos;
            }
        }
        rec.start.push_back(begin);
        rec.size.push_back(out.size() - begin);
        out.append('\0');
        if (quoted)
            rec.markQuoted();
    }

    QString m_path;
    QFile m_file;
    QByteArray m_sep;
    QByteArray m_encoding; // empty for UTF-8, read as it is
    int m_unit = 0;        // see unitOfEncoding
    QStringDecoder m_decoder;
    QChar m_high;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_eof = false;
    qint64 m_record = 0;
};

} // namespace

bool knownEncoding(const QByteArray &name)
{
    return !name.trimmed().isEmpty() && QStringDecoder(name.trimmed().constData()).isValid();
}

std::unique_ptr<RecordReader> openCsvReader(const QString &path, const CsvOptions &options)
{
    return std::make_unique<CsvReader>(path, options);
}

} // namespace transfer
