#pragma once
// Files read for import as RowSources: CSV/Text through our streaming reader, .xlsx through our
// sheet reader, .xls through libfreexl, the kind decided by the file's first bytes. Cells are UTF-8
// texts (never NULL: an empty field is an empty text, marked `quoted` when the file wrote it as "");
// rowNumber() is the record number in the file (for sheets the row number a spreadsheet shows).

#include "transfer/row_source.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace transfer {

inline constexpr const char *unclosedQuoteText = "Unclosed quote starting at row %1";
inline constexpr const char *cannotReadText = "Cannot read %1: %2";
inline constexpr const char *fieldCountText = "Row %1 has %2 fields; %3 expected";
inline constexpr const char *fileMissingText = "File not exists !";

enum class FileKind { Csv, Xlsx, Xls };
// zip magic: xlsx; OLE magic D0 CF 11 E0: xls; anything else: CSV. Throws cannotReadText when the
// file cannot be opened.
FileKind fileKindOf(const QString &path);

// One record of a file: its fields as UTF-8, each followed by a '\0' in `buf`.
struct Record {
    QByteArray buf;
    std::vector<qsizetype> start, size;
    // Per field, whether it was written in quotes; filled only as far as the last quoted one.
    std::vector<char> quotedFields;
    void clear()
    {
        buf.resize(0);
        start.clear();
        size.clear();
        quotedFields.clear();
    }
    // The field added last was written in quotes ("" is then the empty text, not a missing value).
    void markQuoted()
    {
        quotedFields.resize(start.size());
        quotedFields.back() = 1;
    }
    bool quoted(int i) const { return size_t(i) < quotedFields.size() && quotedFields[size_t(i)]; }
    int count() const { return int(start.size()); }
    void add(const char *d, qsizetype n)
    {
        start.push_back(buf.size());
        size.push_back(n);
        buf.append(d, n);
        buf.append('\0');
    }
    QByteArrayView field(int i) const
    {
        return i < count() ? QByteArrayView(buf.constData() + start[size_t(i)], size[size_t(i)]) : QByteArrayView();
    }
};

// The records of one file in order.
class RecordReader
{
public:
    virtual ~RecordReader() = default;
    // The next record; false at the end. Throws db::Error naming the file and row.
    virtual bool read(Record &record) = 0;
    virtual qint64 recordNumber() const = 0; // of the record last read, 1-based
    // Cells a sheet held as an error (#DIV/0! …), read as empty.
    virtual qint64 errorCells() const { return 0; }
};

struct CsvOptions {
    QString separator = QStringLiteral(","); // one or more characters
    // The file's encoding (a name QStringDecoder knows) unless a byte-order mark says otherwise. A
    // file that does not decode whole is refused, naming the line.
    QByteArray encoding = "UTF-8";
};

// Whether `name` is an encoding files can be read in.
bool knownEncoding(const QByteArray &name);

std::unique_ptr<RecordReader> openCsvReader(const QString &path, const CsvOptions &options = {});
std::unique_ptr<RecordReader> openXlsxReader(const QString &path);
std::unique_ptr<RecordReader> openXlsReader(const QString &path);

struct ImportOptions {
    CsvOptions csv;
    int headerRow = 1;    // 1-based; 0: no header, columns named "Column1" …
    int firstDataRow = 2; // 1-based
    int minColumns = 0;   // unless strict: at least this many cells a row (a mapping may name a later one)
    int endColumn = 0;    // sheets: 1-based; rows end at the first whose cell there is empty
    // What a load reads: the columns are the header's (else the first data record's), and a record
    // with more fields, or a CSV record with fewer, is a BadRowError; a sheet's trailing empty
    // cells are empty values. Without it (a preview, the INSERT script) short records are padded
    // and long ones cut.
    bool strictFields = false;
};

class ImportSource : public RowSource
{
public:
    // `sheet`: the records are rows of a worksheet, whose empty trailing cells are not written.
    ImportSource(std::unique_ptr<RecordReader> reader, const ImportOptions &options, const QString &path,
                 bool sheet = false);
    bool next() override;
    QStringList header() const { return m_header; }
    qint64 errorCells() const { return m_reader->errorCells(); }
    QString path() const { return m_path; }

private:
    bool readData();
    void expose();

    std::unique_ptr<RecordReader> m_reader;
    ImportOptions m_options;
    QString m_path;
    QStringList m_header;
    Record m_record;
    bool m_sheet = false;
    bool m_pending = false;
    bool m_ended = false;
};

// The file as a source, the reader chosen by content. Throws db::Error.
std::unique_ptr<ImportSource> openImportSource(const QString &path, const ImportOptions &options = {});

// The first `limit` data records (after the header) as texts, for a preview grid.
QList<QStringList> previewRecords(const QString &path, const ImportOptions &options, int limit = 100);

} // namespace transfer
