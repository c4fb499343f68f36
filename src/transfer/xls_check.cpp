#include "transfer/xls_check.h"

#include <QFile>
#include <QList>

#include <optional>
#include <utility>

namespace transfer {

namespace {

constexpr quint32 endOfChain = 0xFFFFFFFE;
constexpr int maxRecord = 8224; // BIFF8's largest record body; libfreexl's buffer holds no more

quint16 le16(QByteArrayView b, qsizetype at)
{
    return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 le32(QByteArrayView b, qsizetype at)
{
    return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
}

// The compound file (OLE2) around the workbook: sectors, their allocation table and the directory.
class CompoundFile
{
public:
    explicit CompoundFile(QFile &f) : m_file(f) {}

    QString open()
    {
        m_head = m_file.read(512);
        if (m_head.size() < 512 || !m_head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            return QStringLiteral("not an Excel 97-2003 workbook");
        const int shift = le16(m_head, 30);
        if (shift != 9 && shift != 12)
            return damaged("sector size");
        m_sector = qint64(1) << shift;
        m_sectors = (m_file.size() - m_sector) / m_sector;
        // The table's sectors: 109 listed in the header, the rest in a chain of DIFAT sectors.
        const quint32 count = le32(m_head, 44);
        if (count > m_sectors)
            return damaged("sector table");
        for (int i = 0; i < 109 && quint32(m_fat.size()) < count; ++i)
            m_fat << le32(m_head, 76 + 4 * i);
        quint32 difat = le32(m_head, 68);
        QByteArray buf;
        for (qint64 guard = 0; quint32(m_fat.size()) < count; ++guard) {
            if (guard > m_sectors || !read(difat, buf))
                return damaged("sector table");
            for (qint64 k = 0; k + 4 < m_sector && quint32(m_fat.size()) < count; k += 4)
                m_fat << le32(buf, k);
            difat = le32(buf, m_sector - 4);
        }
        return {};
    }

    // The bytes of a chain of sectors from `start`, at most `limit` of them; nullopt when the chain
    // is broken or loops.
    std::optional<QByteArray> chain(quint32 start, qint64 limit)
    {
        QByteArray out, buf;
        for (qint64 guard = 0; start != endOfChain && out.size() < limit; ++guard) {
            if (guard > m_sectors || !read(start, buf))
                return std::nullopt;
            out += buf;
            if (!next(start, start))
                return std::nullopt;
        }
        return out;
    }

    QString damaged(const char *what) const
    {
        return QStringLiteral("the file is damaged (%1)").arg(QLatin1String(what));
    }

    QByteArray head() const { return m_head; }
    qint64 sectorSize() const { return m_sector; }

private:
    bool read(quint32 i, QByteArray &out)
    {
        if (qint64(i) >= m_sectors || !m_file.seek(m_sector + qint64(i) * m_sector))
            return false;
        out = m_file.read(m_sector);
        return out.size() == m_sector;
    }

    bool next(quint32 i, quint32 &out)
    {
        const qint64 perSector = m_sector / 4;
        const qint64 at = i / perSector;
        QByteArray buf;
        if (at >= m_fat.size() || !read(m_fat[at], buf))
            return false;
        out = le32(buf, (i % perSector) * 4);
        return true;
    }

    QFile &m_file;
    QByteArray m_head;
    qint64 m_sector = 512;
    qint64 m_sectors = 0;
    QList<quint32> m_fat;
};

struct Entry {
    QString name;
    int type = 0;
    quint32 start = 0;
    qint64 size = 0;
};

// The workbook's stream ("Workbook", or "Book" before Excel 97), or why there is none to read.
QString workbookStream(QFile &f, QByteArray &stream)
{
    CompoundFile cf(f);
    if (QString why = cf.open(); !why.isEmpty())
        return why;
    const QByteArray head = cf.head();
    const std::optional<QByteArray> dir = cf.chain(le32(head, 48), f.size());
    if (!dir)
        return cf.damaged("directory");
    QList<Entry> entries;
    for (qsizetype e = 0; e + 128 <= dir->size(); e += 128) {
        const QByteArrayView d(dir->constData() + e, 128);
        const int nameBytes = le16(d, 64);
        if (nameBytes > 64 || nameBytes % 2)
            return cf.damaged("directory entry name");
        Entry en;
        en.name =
            QString::fromUtf16(reinterpret_cast<const char16_t *>(d.data()), qMax(0, nameBytes / 2 - 1));
        en.type = uchar(d[66]);
        en.start = le32(d, 116);
        en.size = qint64(le32(d, 120));
        if (cf.sectorSize() != 512) // version 3 files leave the high half undefined
            en.size |= qint64(le32(d, 124)) << 32;
        entries << en;
    }
    const Entry *book = nullptr;
    for (const char *name : {"Workbook", "Book"}) {
        for (const Entry &en : entries)
            if (en.type == 2 && en.name == QLatin1String(name) && !book)
                book = &en;
    }
    if (!book)
        return QStringLiteral("it holds no workbook");
    if (book->size > f.size())
        return cf.damaged("workbook size");
    const quint32 cutoff = le32(head, 56);
    if (book->size >= cutoff) {
        const auto s = cf.chain(book->start, book->size);
        if (!s || s->size() < book->size)
            return cf.damaged("workbook stream");
        stream = s->left(book->size);
        return {};
    }
    // Small streams live in the mini stream, 64-byte pieces the root entry's chain holds.
    if (entries.isEmpty() || entries[0].type != 5)
        return cf.damaged("directory");
    const auto mini = cf.chain(entries[0].start, entries[0].size);
    const auto miniFat = cf.chain(le32(head, 60), qint64(le32(head, 64)) * cf.sectorSize());
    if (!mini || !miniFat)
        return cf.damaged("mini stream");
    quint32 at = book->start;
    for (qint64 guard = 0; stream.size() < book->size; ++guard) {
        if (guard > miniFat->size() / 4 || qint64(at) * 64 + 64 > mini->size()
            || qint64(at) * 4 + 4 > miniFat->size())
            return cf.damaged("mini stream");
        stream += mini->mid(qint64(at) * 64, 64);
        at = le32(*miniFat, qint64(at) * 4);
    }
    stream.truncate(book->size);
    return {};
}

// The option flags of a BIFF8 string at `at` as libfreexl reads them: where the characters start,
// their width, and the formatting bytes after them it skips.
struct Unicode {
    qint64 start = 0;
    int width = 1;
    qint64 extra = 0;
};

// Why libfreexl cannot read a record within its bounds, record by record through the stream.
class RecordCheck
{
public:
    explicit RecordCheck(qint64 streamSize) : m_streamSize(streamSize) {}

    QString check(quint16 type, QByteArrayView r)
    {
        static const struct {
            quint16 type;
            int least;
        } sizes[] = {{0x0809, 8}, {0x0042, 2}, {0x0022, 2}, {0x00E0, 4},  {0x0203, 14}, {0x027E, 10},
                     {0x00BD, 6}, {0x0205, 8}, {0x00FD, 10}, {0x0085, 8}, {0x00FC, 8},  {0x0204, 8},
                     {0x00D6, 8}, {0x041E, 4}, {0x0200, 14}};
        for (const auto &s : sizes)
            if (s.type == type && r.size() < s.least)
                return bad("a record is too short");
        if (type != 0x003C)
            m_inSst = false;
        switch (type) {
        case 0x0809: // BOF: the first one tells the version; each starts a part of its own
            if (!m_bof) {
                m_bof = true;
                m_biff8 = le16(r, 0) == 0x0600;
            }
            m_dimension = false;
            return {};
        case 0x0085: { // BOUNDSHEET: the sheet's name
            const int chars = uchar(r[6]);
            const qint64 end = m_biff8 ? 8 + qint64(chars) * (r[7] ? 2 : 1) : 7 + chars;
            return end <= r.size() ? QString() : bad("a sheet name runs past its record");
        }
        case 0x041E: // FORMAT
            if (!m_biff8)
                return 4 + qint64(uchar(r[3])) <= r.size() ? QString()
                                                            : bad("a number format runs past its record");
            return textFits(r, 4, le16(r, 2)) ? QString() : bad("a number format runs past its record");
        case 0x0204: // LABEL
        case 0x00D6: // RSTRING
            if (!m_biff8)
                return 8 + qint64(le16(r, 6)) <= r.size() ? QString() : bad("a text runs past its record");
            return textFits(r, 8, le16(r, 6)) ? QString() : bad("a text runs past its record");
        case 0x0200: { // DIMENSION: libfreexl makes room for rows × columns cells
            // A second one would make it start the sheet again, dropping the cells read so far.
            if (std::exchange(m_dimension, true))
                return bad("a sheet with two sizes");
            const qint64 rows = m_biff8 ? le32(r, 4) : le16(r, 2);
            const qint64 cols = m_biff8 ? le16(r, 10) : le16(r, 6);
            return rows <= 65536 && cols <= 256 ? QString() : bad("the sheet's size is out of range");
        }
        case 0x00FC: // SST
            if (!m_biff8)
                return {};
            m_sstCount = le32(r, 4);
            if (qint64(m_sstCount) * 3 > m_streamSize)
                return bad("the number of shared strings is out of range");
            m_sstIndex = 0;
            m_pending = 0;
            m_inSst = true;
            return sstStrings(r, 8);
        case 0x003C: // CONTINUE, of the shared strings when they came just before
            return m_inSst ? continueSst(r) : QString();
        default:
            return {};
        }
    }

private:
    static QString bad(const char *why)
    {
        return QStringLiteral("the file is damaged (%1)").arg(QLatin1String(why));
    }

    // The flags byte and the fields it announces, in the order libfreexl reads them; nullopt when
    // they are not in the record, or name a phonetic block (libfreexl misreads its size).
    static std::optional<Unicode> unicodeAt(QByteArrayView r, qint64 at)
    {
        if (at >= r.size())
            return std::nullopt;
        const uchar flags = uchar(r[at]);
        Unicode u;
        u.width = flags & 0x01 ? 2 : 1;
        qint64 p = at + 1;
        if (flags & 0x04)
            return std::nullopt;
        if (flags & 0x08) {
            if (p + 2 > r.size())
                return std::nullopt;
            u.extra = qint64(le16(r, p)) * 4;
            p += 2;
        }
        u.start = p;
        return u;
    }

    static bool textFits(QByteArrayView r, qint64 flagsAt, quint16 chars)
    {
        const auto u = unicodeAt(r, flagsAt);
        return u && u->start + qint64(chars) * u->width <= r.size();
    }

    // The strings from `at` on, as libfreexl walks them: one the record's end cuts waits for the
    // next CONTINUE, which must hold all the rest of it.
    QString sstStrings(QByteArrayView r, qint64 at)
    {
        for (; m_sstIndex < m_sstCount; ++m_sstIndex) {
            if (at >= r.size())
                return {};
            if (at + 2 >= r.size())
                return bad("a shared string runs past its record");
            const quint16 chars = le16(r, at);
            const auto u = unicodeAt(r, at + 2);
            if (!u)
                return bad("a shared string runs past its record");
            const qint64 end = u->start + qint64(chars) * u->width;
            if (end > r.size()) {
                m_pending = chars - quint32((r.size() - u->start) / u->width);
                m_pendingExtra = u->extra;
                return {};
            }
            at = end + u->extra;
            if (at > r.size())
                return bad("a shared string's formatting runs past its record");
        }
        return {};
    }

    QString continueSst(QByteArrayView r)
    {
        qint64 at = 0;
        if (m_pending) {
            if (r.isEmpty())
                return bad("a shared string runs past its record");
            at = 1 + qint64(m_pending) * (uchar(r[0]) & 0x01 ? 2 : 1);
            if (at > r.size())
                return bad("a shared string spans more than two records");
            at += m_pendingExtra;
            m_pending = 0;
            ++m_sstIndex;
            if (at > r.size())
                return bad("a shared string's formatting runs past its record");
        }
        return sstStrings(r, at);
    }

    qint64 m_streamSize;
    bool m_bof = false;
    bool m_biff8 = true;
    bool m_dimension = false;
    bool m_inSst = false;
    quint32 m_sstCount = 0, m_sstIndex = 0, m_pending = 0;
    qint64 m_pendingExtra = 0;
};

} // namespace

QString xlsDefect(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return f.errorString();
    QByteArray stream;
    if (QString why = workbookStream(f, stream); !why.isEmpty())
        return why;
    RecordCheck check(stream.size());
    qint64 at = 0;
    while (at + 4 <= stream.size()) {
        const quint16 type = le16(stream, at);
        const quint16 size = le16(stream, at + 2);
        if (size > maxRecord)
            return QStringLiteral("the file is damaged (a record is too long)");
        if (at + 4 + size > stream.size())
            return QStringLiteral("the file is damaged (the workbook ends inside a record)");
        const QString why = check.check(type, QByteArrayView(stream.constData() + at + 4, size));
        if (!why.isEmpty())
            return why;
        at += 4 + size;
    }
    return {};
}

} // namespace transfer
