/*
 * Runs one export from a query to a file. runExport checks the request, completes the settings for
 * an SQL script, opens the rows and hands them to one of three paths: text-like formats stream
 * through a ByteSink into a SaveFile, Excel is built in a named temporary file, and BLOB export
 * writes one file per row. The first two leave a PendingFile in the outcome, so the target changes
 * only when the caller commits it. The ExportProgress is shared with the caller: the paths publish
 * the row count there and look at its cancelled flag.
 */
#include "transfer/export_job.h"
#include "platform/save_file.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/sql_names.h"
#include "editor/sql_parser.h"
#include "transfer/xlsx_export.h"
#include "transfer/xlsx_fill.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace transfer {

namespace {

// Owns a SaveFile whose bytes are written but not yet committed. commit() may be called once: the
// pointer is null afterwards, whether it worked or not.
class SavedStream : public PendingFile
{
public:
    explicit SavedStream(std::unique_ptr<platform::SaveFile> f) : m_file(std::move(f)) {}
    ~SavedStream() override
    {
        // Null after commit(), so only an uncommitted file is cancelled here.
        if (m_file)
            m_file->cancelWriting();
    }
    void commit() override
    {
        const bool ok = m_file->commit();
        // The error text has to be taken before reset() destroys the object that holds it.
        const QString error = m_file->errorString();
        m_file.reset();
        if (!ok)
            throw db::Error(QString::fromLatin1(cannotWriteText).arg(m_target, error));
    }
    QString target() const override { return m_target; }
    QString m_target;

private:
    std::unique_ptr<platform::SaveFile> m_file;
};

// A finished file under a temporary name beside the target; rename() puts it in place at once.
class RenamedFile : public PendingFile
{
public:
    RenamedFile(QString temp, QString target) : m_temp(std::move(temp)), m_target(std::move(target)) {}
    ~RenamedFile() override
    {
        // m_temp is emptied only by a successful rename, so a commit that failed or was never
        // called removes the temporary file here.
        if (!m_temp.isEmpty())
            QFile::remove(m_temp);
    }
    void commit() override
    {
        const QFileInfo old(m_target);
        // A temporary file is created for its owner alone, so the mode is set before the rename:
        // that of the file being replaced, or 0644 for a new one.
        QFile::setPermissions(m_temp, old.exists() ? old.permissions()
                                                   : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                         | QFile::ReadOther);
        // The rename stays within one folder, and so within one file system, because xlsxExport
        // creates the temporary file beside the target.
        if (std::rename(QFile::encodeName(m_temp).constData(), QFile::encodeName(m_target).constData()) != 0)
            throw db::Error(QString::fromLatin1(cannotWriteText).arg(m_target, QString::fromLocal8Bit(std::strerror(errno))));
        m_temp.clear();
    }
    QString target() const override { return m_target; }

private:
    QString m_temp;
    QString m_target;
};

[[noreturn]] void stopped(const QString &path, qint64 row, const QString &why)
{
    throw db::Error(QString::fromLatin1(stoppedAtRowText).arg(path).arg(row).arg(why));
}

// Relaxed order is enough: the flag is only a request to stop and no other data is handed over
// with it.
bool cancelled(const ExportProgress &p) { return p.cancelled.load(std::memory_order_relaxed); }

void streamExport(RowSource &rows, const ExportRequest &r, ExportProgress &progress, ExportOutcome &out)
{
    auto file = std::make_unique<platform::SaveFile>(r.path);
    if (!file->open(QIODevice::WriteOnly))
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(r.path, file->errorString()));
    ByteSink sink(*file, &progress);
    auto writer = makeWriter(r.format, sink, r.options);
    bool reading = false; // a failing read names the row it could not read
    try {
        writer->begin(rows.columns());
        for (;;) {
            reading = true;
            if (!rows.next())
                break;
            reading = false;
            if (cancelled(progress))
                throw db::Error(QString::fromLatin1(cancelledText));
            writer->row(rows);
            progress.rows.store(rows.rowNumber(), std::memory_order_relaxed);
        }
        writer->end();
        // The sink holds back up to 64 KB. Flushing inside the try block gives a failure of this
        // last write the same message as the earlier ones.
        sink.flush();
    } catch (const db::Error &e) {
        // Once the flag is set, whatever error arrives is reported as the cancellation, not as a
        // failure at some row.
        if (cancelled(progress))
            throw db::Error(QString::fromLatin1(cancelledText));
        // With rowNumber() at 41, a failing next() is reported as row 42, the one it could not
        // read. A writer that fails on row 42 has rowNumber() at 42 already, so nothing is added.
        stopped(r.path, rows.rowNumber() + (reading ? 1 : 0), e.message());
    }
    out.rows = rows.rowNumber();
    out.bytes = sink.written();
    // Only the pointer moves, not the SaveFile, so the reference inside the sink still holds until
    // this function returns.
    auto pending = std::make_unique<SavedStream>(std::move(file));
    pending->m_target = r.path;
    out.pending = std::move(pending);
}

void xlsxExport(RowSource &rows, const ExportRequest &r, ExportProgress &progress, ExportOutcome &out)
{
    const QFileInfo target(r.path);
    QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    // Removal is left to the RenamedFile created below, since the file has to outlive this
    // QTemporaryFile.
    temp.setAutoRemove(false);
    if (!temp.open())
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(r.path, temp.errorString()));
    const QString tempName = temp.fileName();
    // Only the unique name is needed from here on; the workbook writers get the file by name.
    temp.close();
    // Created before anything is written, so an exception from the writers also removes the
    // temporary file.
    auto pending = std::make_unique<RenamedFile>(tempName, r.path);
    try {
        if (!r.options.templatePath.isEmpty()) {
            out.rows = fillWorkbook(r.options.templatePath, tempName, rows, &progress);
        } else {
            const XlsxStats s = writeXlsx(rows, tempName, target.absolutePath(), &progress);
            out.rows = s.rows;
            if (s.textsCut)
                out.note = QString::fromLatin1(textsCutText).arg(s.textsCut);
        }
    } catch (const XlsxRowError &e) {
        // This error carries its row, so the message can name it; the handler below knows only the
        // file.
        if (cancelled(progress))
            throw db::Error(QString::fromLatin1(cancelledText));
        stopped(r.path, e.row, e.message());
    } catch (const db::Error &e) {
        if (cancelled(progress))
            throw db::Error(QString::fromLatin1(cancelledText));
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(r.path, e.message()));
    }
    out.bytes = QFileInfo(tempName).size();
    out.pending = std::move(pending);
}

// The cell's own flag or the column type is enough. Memo and Oracle CLOB texts count as large
// objects too.
bool largeObject(const Cell &c, db::FieldType t)
{
    using F = db::FieldType;
    return c.binary || isBinaryKind(t) || t == F::Memo || t == F::FmtMemo || t == F::OraClob;
}

// Writes the first column of each row to its own file and commits it at once. A row that fails is
// counted and the run goes on, while a cancellation throws and leaves the files written so far in
// place. out.pending stays null.
void blobExport(RowSource &rows, const ExportRequest &r, ExportProgress &progress, ExportOutcome &out)
{
    if (rows.columns().isEmpty())
        return;
    const db::FieldType t = rows.columns()[0].kind.type;
    while (rows.next()) {
        if (cancelled(progress))
            throw db::Error(QString::fromLatin1(cancelledText));
        // File numbers start at 0 and rowNumber() is 1 on the first row.
        const qint64 n = rows.rowNumber() - 1;
        const QString name = blobFileName(r.path, n);
        const Cell &c = rows.cell(0);
        int code = 0;
        if (!largeObject(c, t)) {
            code = 6;
        } else {
            platform::SaveFile f(name);
            // The order matters: commit() is reached only when every byte was accepted, so a short
            // write ends as code 255.
            if (f.open(QIODevice::WriteOnly) && f.write(c.data, c.size) == c.size && f.commit())
                out.blobSize += c.size;
            else
                code = 255;
        }
        if (code) {
            if (!out.blobFailed)
                out.blobFirstFailed = name;
            ++out.blobFailed;
        }
        // Each row overwrites this, so a final 0 speaks for the last row only; blobFailed tells
        // whether an earlier one failed.
        out.blobCode = code;
        progress.rows.store(rows.rowNumber(), std::memory_order_relaxed);
    }
    out.rows = rows.rowNumber();
    out.bytes = out.blobSize;
}

} // namespace

// Works by exclusion: only the listed kinds are refused, and a statement of another kind goes on
// to openRowSource.
void requireQuery(const QString &sql)
{
    const QString kind = editor::getSQLCommandType(sql);
    static const QStringList changing = {editor::kind::Ddl,    editor::kind::Exec,  editor::kind::Delete,
                                         editor::kind::Update, editor::kind::Insert, editor::kind::Merge,
                                         editor::kind::Dcl,    editor::kind::Tcl};
    if (changing.contains(kind))
        throw db::Error(QString::fromLatin1(noRowsText));
}

// Looks at the name and the folder only. Whether the file can be written shows later, when it is
// opened.
void checkTarget(const QString &path)
{
    if (path.trimmed().isEmpty())
        throw db::Error(QString::fromLatin1(fileNameMissingText));
    const QFileInfo fi(path);
    if (!fi.absoluteDir().exists())
        throw db::Error(QString::fromLatin1(folderMissingText).arg(fi.absolutePath()));
}

ExportOutcome runExport(db::Connection &connection, const ExportRequest &request, ExportProgress &progress)
{
    checkTarget(request.path);
    requireQuery(request.sql);
    if (request.format == Format::Excel && !request.options.templatePath.isEmpty())
        checkTemplate(request.options.templatePath);
    // A copy, because the request is const. The path becomes absolute so that a change of working
    // directory before commit() cannot move the target.
    ExportRequest r = request;
    r.path = QFileInfo(request.path).absoluteFilePath();
    // A blank table name is taken from the query. For a join or a subquery insertTableOf gives an
    // empty text, and the check below then asks for a name.
    if (r.format == Format::Sql && r.options.table.trimmed().isEmpty())
        r.options.table = insertTableOf(r.sql);
    if (r.format == Format::Sql)
        r.options.query = r.sql;
    if (r.options.dialect == db::Dialect::Generic) // the script is for the database it came from
        r.options.dialect = db::dialectOfConnection(connection);
    if (r.format == Format::Sql && r.options.table.trimmed().isEmpty())
        throw db::Error(QString::fromLatin1(tableMissingText));
    // The table name enters the script as SQL text, so it goes through this check before any row
    // is read.
    if (r.format == Format::Sql)
        db::requireIdentifierText(r.options.table);
    std::unique_ptr<RowSource> rows = openRowSource(connection, r.sql);
    ExportOutcome out;
    switch (r.format) {
    case Format::Excel: xlsxExport(*rows, r, progress, out); break;
    case Format::Blob: blobExport(*rows, r, progress, out); break;
    default: streamExport(*rows, r, progress, out); break;
    }
    return out;
}

// blobExport sets 0, 6 and 255. A code without an entry gives an empty string.
QString blobCodeText(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Нет ошибок");
    case 1: return QStringLiteral("Файл не найден");
    case 2: return QStringLiteral("Нет доступа к файлу");
    case 3: return QStringLiteral("Файл нулевого размера");
    case 4: return QStringLiteral("Полe не типа BLOB");
    case 5: return QStringLiteral("Ошибка работы с указателями");
    case 6: return QStringLiteral("Поле не типа BLOB ");
    case 255: return QStringLiteral("Неизвестная ошибка");
    default: return {};
    }
}

// Keeps the name up to its first dot and from its last dot, with the row number between. Row 3 of
// "a.b.c" gives "a.3.c", dropping the middle part; a name without a dot gives the number alone.
QString blobFileName(const QString &target, qint64 row)
{
    const QFileInfo fi(target);
    const QString name = fi.fileName();
    const qsizetype first = name.indexOf(u'.');
    const qsizetype last = name.lastIndexOf(u'.');
    const QString base = first < 0 ? QString() : name.left(first + 1);
    const QString ext = last < 0 ? QString() : name.mid(last);
    return fi.absolutePath() + u'/' + base + QString::number(row) + ext;
}

} // namespace transfer
