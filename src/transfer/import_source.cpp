#include "transfer/import_source.h"

#include "db/error.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace transfer {

FileKind fileKindOf(const QString &path)
{
    QFile f(path);
    if (!f.exists())
        throw db::Error(QString::fromLatin1(fileMissingText));
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QString::fromLatin1(cannotReadText).arg(path, f.errorString()));
    const QByteArray head = f.read(8);
    if (head.startsWith("PK\x03\x04"))
        return FileKind::Xlsx;
    if (head.startsWith("\xD0\xCF\x11\xE0"))
        return FileKind::Xls;
    return FileKind::Csv;
}

ImportSource::ImportSource(std::unique_ptr<RecordReader> reader, const ImportOptions &options,
                           const QString &path)
    : m_reader(std::move(reader)), m_options(options), m_path(path)
{
    const int first = std::max(1, options.firstDataRow);
    // Records before the first data row are skipped; the header row among them names the columns.
    while (true) {
        if (!m_reader->read(m_record)) {
            m_ended = true;
            break;
        }
        const qint64 n = m_reader->recordNumber();
        if (n == options.headerRow) {
            for (int i = 0; i < m_record.count(); ++i)
                m_header << QString::fromUtf8(m_record.field(i)).trimmed();
        }
        if (n >= first) {
            m_pending = true;
            break;
        }
    }
    int count = std::max<int>(int(m_header.size()), options.minColumns);
    if (m_pending && !(options.strictFields && !m_header.isEmpty()))
        count = std::max(count, m_record.count());
    for (int i = 0; i < count; ++i) {
        const QString name = i < m_header.size() && !m_header[i].isEmpty() ? m_header[i]
                                                                          : QStringLiteral("Column%1").arg(i + 1);
        m_columns.append(Column{name, db::FieldKind{db::FieldType::Char, 0}});
    }
    m_cells.resize(size_t(count));
}

bool ImportSource::readData()
{
    if (m_ended)
        return false;
    if (m_pending) {
        m_pending = false;
        return true;
    }
    if (!m_reader->read(m_record)) {
        m_ended = true;
        return false;
    }
    return true;
}

bool ImportSource::next()
{
    if (!readData())
        return false;
    m_row = m_reader->recordNumber();
    const int count = int(m_columns.size());
    if (m_options.strictFields && m_record.count() != count)
        throw db::Error(QString::fromLatin1(fieldCountText).arg(m_row).arg(m_record.count()).arg(count));
    if (m_options.endColumn > 0 && m_record.field(m_options.endColumn - 1).isEmpty()) {
        m_ended = true;
        return false;
    }
    expose();
    return true;
}

void ImportSource::expose()
{
    for (int i = 0; i < int(m_cells.size()); ++i) {
        Cell &c = m_cells[size_t(i)];
        c.null = false;
        c.binary = false;
        if (i < m_record.count()) {
            c.data = m_record.buf.constData() + m_record.start[size_t(i)];
            c.size = m_record.size[size_t(i)];
        } else {
            c.data = "";
            c.size = 0;
        }
    }
}

std::unique_ptr<ImportSource> openImportSource(const QString &path, const ImportOptions &options)
{
    std::unique_ptr<RecordReader> reader;
    switch (fileKindOf(path)) {
    case FileKind::Xlsx: reader = openXlsxReader(path); break;
    case FileKind::Xls: reader = openXlsReader(path); break;
    case FileKind::Csv: reader = openCsvReader(path, options.csv); break;
    }
    return std::make_unique<ImportSource>(std::move(reader), options, path);
}

QList<QStringList> previewRecords(const QString &path, const ImportOptions &options, int limit)
{
    QList<QStringList> rows;
    auto source = openImportSource(path, options);
    while (rows.size() < limit && source->next()) {
        QStringList r;
        for (int i = 0; i < int(source->columns().size()); ++i)
            r << QString::fromUtf8(source->cell(i).view());
        rows << r;
    }
    return rows;
}

QByteArray excelSerialText(double serial, bool date1904, bool hasDate, bool hasTime)
{
    double days = std::floor(serial);
    qint64 seconds = qint64(std::llround((serial - days) * 86400.0));
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    QDate base;
    if (date1904)
        base = QDate(1904, 1, 1);
    else if (days < 60)
        base = QDate(1899, 12, 31); // before Excel's phantom 29 February 1900
    else
        base = QDate(1899, 12, 30);
    const QDate d = base.addDays(qint64(days));
    const QByteArray time = QStringLiteral("%1:%2:%3")
                                .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                .toLatin1();
    if (!hasDate)
        return time;
    const QByteArray date = d.toString(Qt::ISODate).toLatin1();
    return hasTime ? date + ' ' + time : date;
}

void excelFormatKind(int id, const QString &code, bool &hasDate, bool &hasTime)
{
    hasDate = hasTime = false;
    if ((id >= 14 && id <= 17) || id == 22)
        hasDate = true;
    if ((id >= 18 && id <= 22) || (id >= 45 && id <= 47))
        hasTime = true;
    if (hasDate || hasTime || code.isEmpty())
        return;
    // Letters outside quotes, brackets ([Red], [$-409]) and escapes decide.
    bool m = false, quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i].toLower();
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i;
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, close - i - 1).toLower();
            if (inside == u"h" || inside == u"hh" || inside == u"m" || inside == u"mm" || inside == u"s"
                || inside == u"ss")
                hasTime = true; // elapsed time
            if (close < 0)
                break;
            i = close;
        } else if (c == u'd' || c == u'y') {
            hasDate = true;
        } else if (c == u'h' || c == u's') {
            hasTime = true;
        } else if (c == u'm') {
            m = true;
        } else if (c == u';') {
            break; // the positive section decides
        }
    }
    if (m && !hasTime)
        hasDate = true;
}

} // namespace transfer
