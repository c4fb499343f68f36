#pragma once
// The export file formats as streaming writers: rows in from a RowSource, bytes out to a sink.
// Lines end in CR LF; texts are UTF-8.

#include "db/sql_names.h"
#include "transfer/row_source.h"

#include <QIODevice>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

namespace transfer {

// In the order of the wizard's format list.
enum class Format { Text = 0, Csv, Html, Excel, Xml, Blob, Sql };

// "txt", "csv", "htm", "xlsx", "xml", "dat", "sql".
QString formatExtension(Format f);
// From a command-line word: csv, tsv (or text), html, xml, sql, xlsx, blob; false when unknown.
bool formatFromWord(const QString &word, Format &f);

struct FormatOptions {
    QString separator = QStringLiteral(",");
    bool endSymbol = true;
    QString endText = QStringLiteral(";");
    bool hideNames = false;
    bool bom = false;                           // CSV and Text: a UTF-8 byte-order mark first
    QString title = QStringLiteral("Report");   // HTML
    bool htmlTableOnly = false;                 // HTML: only the <TABLE> element, for pages of several
    QString query;                              // SQL script: the comment line
    QString table;                              // SQL script: the target table, as SQL text
    db::Dialect dialect = db::Dialect::Generic; // SQL script: names and literals
    QString templatePath;                       // Excel: fill a copy of this workbook instead
};

// What a run shows while it goes: rows so far and the first lines written.
struct ExportProgress {
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> rows{0};
    // The first lines of the output, for the preview; see previewText().
    void appendPreview(QByteArrayView bytes);
    QString previewText() const;
    qint64 previewLines() const;
    static constexpr int previewLineLimit = 1000;

private:
    mutable std::mutex m_mutex;
    QByteArray m_preview;
    qint64 m_lines = 0;
};

inline constexpr const char *cancelledText = "The export was cancelled.";
inline constexpr const char *separatorMissingText = "Enter a separator";

// Buffered writing to a device; a failed write throws db::Error with the device's message.
class ByteSink
{
public:
    explicit ByteSink(QIODevice &device, ExportProgress *progress = nullptr);
    ~ByteSink();
    void put(QByteArrayView bytes)
    {
        m_buffer.append(bytes);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void put(char c)
    {
        m_buffer.append(c);
        if (m_buffer.size() >= kChunk)
            flush();
    }
    void flush();
    qint64 written() const { return m_written + m_buffer.size(); }

private:
    static constexpr qsizetype kChunk = 1 << 16;
    QIODevice &m_device;
    ExportProgress *m_progress;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

class FormatWriter
{
public:
    virtual ~FormatWriter() = default;
    virtual void begin(const QList<Column> &columns) = 0;
    virtual void row(const RowSource &rows) = 0;
    virtual void end() = 0;
};

// Text, CSV, HTML, XML and SQL script; throws db::Error for the others and for bad options.
std::unique_ptr<FormatWriter> makeWriter(Format format, ByteSink &out, const FormatOptions &options);

// Pieces of the HTML page, for pages that hold several tables: the head up to "<BODY> ", the end
// after the last table, and a text with & < > " escaped.
void writeHtmlHead(ByteSink &out, const QString &title);
void writeHtmlFoot(ByteSink &out);
void putHtmlEscaped(ByteSink &out, QByteArrayView text);

// XML names made from column names: characters a name cannot hold become "_", a leading digit
// gets "_" before it, repeats get "_2", "_3" ...
QStringList xmlNames(const QStringList &names);

// The table of a SELECT: the name after its first top-level FROM when that is one (qualified)
// name; empty for a join, a subquery or no FROM.
QString insertTableOf(const QString &query);

} // namespace transfer
