/*
 * Turns a file into rows for a load or a preview. The first bytes pick a reader, and the source
 * built on it fixes its column list once, in the constructor, from the header or the first data
 * record. That means reading the first data record early, so it stays pending until the first
 * next() hands it out. Later calls read into the same record buffer and point the cells at it, so
 * a cell's view holds only until the following next().
 */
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

namespace {

// A sheet row's cells up to its last non-empty one: trailing empty cells are no fields.
int usedFields(const Record &r, bool sheet)
{
    // Cells "a", "", "b", "", "" count as 3 in a sheet: an empty cell between filled ones stays.
    int n = r.count();
    if (sheet)
        while (n > 0 && r.field(n - 1).isEmpty())
            --n;
    return n;
}

} // namespace

ImportSource::ImportSource(std::unique_ptr<RecordReader> reader, const ImportOptions &options,
                           const QString &path, bool sheet)
    : m_reader(std::move(reader)), m_options(options), m_path(path), m_sheet(sheet)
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
            for (int i = 0; i < usedFields(m_record, sheet && options.strictFields); ++i)
                m_header << QString::fromUtf8(m_record.field(i)).trimmed();
        }
        // With the default options record 1 fills the header and record 2 stops the loop, already
        // read; m_pending keeps it from being lost. If both options name the same row, it serves
        // as header and as data.
        if (n >= first) {
            m_pending = true;
            break;
        }
    }
    int count = int(m_header.size());
    if (options.strictFields) {
        // A load: the header decides, else the first data record.
        if (m_header.isEmpty() && m_pending)
            count = usedFields(m_record, sheet);
    } else {
        // The widest wins: 3 header names, a minimum of 5 and a first record of 4 fields give 5
        // columns.
        count = std::max(count, options.minColumns);
        if (m_pending)
            count = std::max(count, m_record.count());
    }
    // A header of "a", "", "c" gives the names a, Column2, c.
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
    // Set before the checks below, so a caller that catches BadRowError can still ask which row it
    // was.
    m_row = m_reader->recordNumber();
    // A row too short to reach this column ends the data too, because field() gives an empty view
    // past the last field.
    if (m_options.endColumn > 0 && m_record.field(m_options.endColumn - 1).isEmpty()) {
        m_ended = true;
        return false;
    }
    const int count = int(m_columns.size());
    if (m_options.strictFields) {
        // Never a value dropped or made up: a CSV record must have every field, a sheet row no
        // cell past the last column.
        const int fields = usedFields(m_record, m_sheet);
        // With 3 columns, CSV records of 2 or 4 fields are refused, while a sheet row of 2 passes
        // and expose() fills the third cell with empty text. The record is consumed by then, so
        // the next call goes on with the one after it.
        if (fields > count || (!m_sheet && fields < count))
            throw BadRowError(QString::fromLatin1(fieldCountText).arg(m_row).arg(fields).arg(count));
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
            c.quoted = m_record.quoted(i);
        } else {
            c.data = "";
            c.size = 0;
            c.quoted = false;
        }
    }
}

std::unique_ptr<ImportSource> openImportSource(const QString &path, const ImportOptions &options)
{
    std::unique_ptr<RecordReader> reader;
    const FileKind kind = fileKindOf(path);
    switch (kind) {
    case FileKind::Xlsx: reader = openXlsxReader(path); break;
    case FileKind::Xls: reader = openXlsReader(path); break;
    case FileKind::Csv: reader = openCsvReader(path, options.csv); break;
    }
    return std::make_unique<ImportSource>(std::move(reader), options, path, kind != FileKind::Csv);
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

} // namespace transfer
