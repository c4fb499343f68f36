// RFC 4180 records read in chunks: a quote opens a quoted field only at the field's start, `""`
// inside is one quote, CR LF, LF and CR end a record, a quoted field may hold line ends. Files in
// UTF-16 or a legacy code page are turned into UTF-8 chunk by chunk before they are split.

#include "transfer/import_source.h"

#include "db/error.h"

#include <QFile>
#include <QStringDecoder>
#include <cstring>

namespace transfer {

namespace {

constexpr qsizetype chunkSize = 1 << 20;

// Cuts a chunk before a multi-byte sequence it splits, so each part can be checked alone.
qsizetype completeUtf8(QByteArrayView b)
{
    qsizetype i = b.size();
    int back = 0;
    while (i > 0 && back < 4 && (uchar(b[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i > 0 && uchar(b[i - 1]) >= 0xC0)
        return i - 1;
    return b.size();
}

bool hasHighByte(QByteArrayView b)
{
    for (char c : b)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

class CsvReader : public RecordReader
{
public:
    CsvReader(const QString &path, const CsvOptions &options) : m_path(path), m_file(path)
    {
        if (!m_file.exists())
            throw db::Error(QString::fromLatin1(fileMissingText));
        if (!m_file.open(QIODevice::ReadOnly))
            throw db::Error(QString::fromLatin1(cannotReadText).arg(path, m_file.errorString()));
        m_sep = options.separator.isEmpty() ? QByteArray(",") : options.separator.toUtf8();
        const QByteArray head = m_file.peek(4);
        if (head.startsWith("\xEF\xBB\xBF")) {
            m_file.skip(3);
        } else if (head.startsWith("\xFF\xFE")) {
            m_file.skip(2);
            m_decoder = QStringDecoder(QStringDecoder::Utf16LE);
        } else if (head.startsWith("\xFE\xFF")) {
            m_file.skip(2);
            m_decoder = QStringDecoder(QStringDecoder::Utf16BE);
        } else if (!validUtf8()) {
            m_decoder = QStringDecoder(options.legacyCodec.constData());
            if (!m_decoder.isValid())
                m_decoder = QStringDecoder(QStringDecoder::Latin1);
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
    // True when the whole file is UTF-8; it is read once more from the start afterwards.
    bool validUtf8()
    {
        const qint64 at = m_file.pos();
        QByteArray carry;
        bool ok = true;
        while (ok) {
            QByteArray chunk = carry + m_file.read(chunkSize);
            if (chunk.size() == carry.size()) {
                ok = carry.isEmpty();
                break;
            }
            if (!hasHighByte(chunk)) {
                carry.clear();
                continue;
            }
            const qsizetype cut = completeUtf8(chunk);
            ok = QByteArrayView(chunk.constData(), cut).isValidUtf8();
            carry = chunk.mid(cut);
        }
        m_file.seek(at);
        return ok;
    }

    // At least `n` bytes from m_pos, unless the file ends first.
    bool need(qsizetype n)
    {
        while (m_buf.size() - m_pos < n) {
            if (m_eof)
                return false;
            m_buf.remove(0, m_pos);
            m_pos = 0;
            const QByteArray raw = m_file.read(chunkSize);
            if (raw.isEmpty()) {
                m_eof = true;
                if (m_file.error() != QFileDevice::NoError)
                    throw db::Error(QString::fromLatin1(cannotReadText).arg(m_path, m_file.errorString()));
                if (m_decoder.isValid())
                    m_buf += QString(m_decoder.decode(QByteArrayView())).toUtf8();
                continue;
            }
            if (m_decoder.isValid())
                m_buf += QString(m_decoder.decode(raw)).toUtf8();
            else
                m_buf += raw;
        }
        return true;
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
        if (need(1) && m_buf[m_pos] == '"') {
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
    }

    QString m_path;
    QFile m_file;
    QByteArray m_sep;
    QStringDecoder m_decoder;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    bool m_eof = false;
    qint64 m_record = 0;
};

} // namespace

std::unique_ptr<RecordReader> openCsvReader(const QString &path, const CsvOptions &options)
{
    return std::make_unique<CsvReader>(path, options);
}

} // namespace transfer
