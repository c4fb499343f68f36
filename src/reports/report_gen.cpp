/*
 * Turns a report definition into HTML pages by running its queries. planReport loads the
 * definition and the reports it includes, and generateReport works from that plan without reading
 * definitions again. A simple report is written straight into its page; a nested one first runs
 * each query into a scratch file, then builds one page per part and a combined page from those
 * files. Targets are committed at the very end, so an error or a cancel while queries run leaves
 * none of them committed.
 */
#include "reports/report_gen.h"
#include "platform/save_file.h"

#include "db/connection.h"
#include "db/error.h"
#include "transfer/export_job.h"
#include "transfer/row_source.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>

namespace reports {

namespace {

// Relaxed order is enough, as the flag is only polled and announces no other data.
bool cancelled(const transfer::ExportProgress &p) { return p.cancelled.load(std::memory_order_relaxed); }

[[noreturn]] void fail(const QString &fileName, const QString &why)
{
    throw db::Error(fileName + ": " + why);
}

// Runs one query into `device` as an HTML table (alone, or as a whole page).
void writeTable(db::Connection &connection, const ReportPart &part, QIODevice &device, bool tableOnly,
                transfer::ExportProgress &progress)
{
    const QString &sql = part.def.sql;
    std::unique_ptr<transfer::RowSource> rows;
    try {
        transfer::requireQuery(sql);
        rows = transfer::openRowSource(connection, sql);
    } catch (const db::Error &e) {
        fail(part.fileName, e.message());
    }
    transfer::FormatOptions o;
    o.title = part.def.title;
    o.htmlTableOnly = tableOnly;
    transfer::ByteSink sink(device);
    auto writer = transfer::makeWriter(transfer::Format::Html, sink, o);
    bool reading = false;
    try {
        writer->begin(rows->columns());
        for (;;) {
            reading = true;
            if (!rows->next())
                break;
            reading = false;
            if (cancelled(progress))
                throw db::Error(QString::fromLatin1(transfer::cancelledText));
            writer->row(*rows);
            progress.rows.fetch_add(1, std::memory_order_relaxed);
        }
        writer->end();
        sink.flush();
    } catch (const db::Error &e) {
        // After a cancel, whatever error came up is replaced by the plain cancelled text, without
        // file name or row.
        if (cancelled(progress))
            throw db::Error(QString::fromLatin1(transfer::cancelledText));
        // An error in fetching belongs to the row after the last one fetched: failing after row 7
        // is told as row 8, while failing to write row 7 stays row 7.
        const qint64 row = rows->rowNumber() + (reading ? 1 : 0);
        fail(part.fileName, QStringLiteral("row %1: %2").arg(row).arg(e.message()));
    }
}

std::unique_ptr<platform::SaveFile> openTarget(const QString &path)
{
    auto f = std::make_unique<platform::SaveFile>(path);
    if (!f->open(QIODevice::WriteOnly))
        throw db::Error(QString::fromLatin1(cannotWriteText).arg(path, f->errorString()));
    return f;
}

void copyInto(QIODevice &from, transfer::ByteSink &to)
{
    // Writing or an earlier copy leaves the position at the end, and each table is copied twice,
    // so every copy starts by rewinding.
    from.seek(0);
    QByteArray chunk;
    while (!(chunk = from.read(1 << 16)).isEmpty())
        to.put(chunk);
}

void commitAll(std::vector<std::unique_ptr<platform::SaveFile>> &files)
{
    // The first failure stops the loop; files committed before it stay in place.
    for (auto &f : files)
        if (!f->commit())
            throw db::Error(QString::fromLatin1(cannotWriteText).arg(f->fileName(), f->errorString()));
}

} // namespace

ReportPlan planReport(const QString &reportsFolder, const QString &fileName)
{
    ReportPlan plan;
    plan.fileName = fileName;
    plan.def = loadDefinition(reportsFolder, fileName);
    if (!plan.def.nested) {
        plan.parts << ReportPart{fileName, plan.def};
        return plan;
    }
    for (const QString &name : plan.def.includes) {
        ReportDef d = loadDefinition(reportsFolder, name);
        // Includes go one level deep, which also stops a nested report that includes itself.
        if (d.nested)
            throw db::Error(QString::fromLatin1(nestedIncludeText).arg(name));
        plan.parts << ReportPart{name, d};
    }
    return plan;
}

QString resultFileName(const QString &definitionFile)
{
    const QFileInfo fi(definitionFile);
    // Only the last ending goes: "a.b.rep" gives "a.b.htm".
    return fi.completeBaseName() + ".htm";
}

QString generateReport(db::Connection &connection, const ReportPlan &plan, const QString &resultsFolder,
                       transfer::ExportProgress &progress)
{
    const QDir dir(resultsFolder);
    const QString target = dir.filePath(resultFileName(plan.fileName));
    if (!plan.def.nested) {
        // Opened before the query, so a target that can't be opened is found before the query
        // runs.
        auto page = openTarget(target);
        writeTable(connection, plan.parts.first(), *page, false, progress);
        std::vector<std::unique_ptr<platform::SaveFile>> files;
        files.push_back(std::move(page));
        commitAll(files);
        return target;
    }
    // Every table first goes to a scratch file beside the pages; the pages are put together only
    // when all queries have run.
    std::vector<std::unique_ptr<QTemporaryFile>> tables;
    for (const ReportPart &part : plan.parts) {
        // The leading dot keeps the file out of listResults, which doesn't ask for hidden files.
        // QTemporaryFile deletes it when its object goes, also on an exception.
        auto t = std::make_unique<QTemporaryFile>(dir.filePath(".report.XXXXXX"));
        if (!t->open())
            throw db::Error(QString::fromLatin1(cannotWriteText).arg(resultsFolder, t->errorString()));
        writeTable(connection, part, *t, true, progress);
        // tables[i] holds the output of plan.parts[i]; both loops below rely on this order.
        tables.push_back(std::move(t));
    }
    std::vector<std::unique_ptr<platform::SaveFile>> files;
    for (size_t i = 0; i < tables.size(); ++i) {
        const ReportPart &part = plan.parts[qsizetype(i)];
        // A nested run also renews the page of each included report, under the same name a run of
        // that report alone would use.
        auto page = openTarget(dir.filePath(resultFileName(part.fileName)));
        transfer::ByteSink sink(*page);
        transfer::writeHtmlHead(sink, part.def.title);
        copyInto(*tables[i], sink);
        transfer::writeHtmlFoot(sink);
        sink.flush();
        files.push_back(std::move(page));
    }
    auto whole = openTarget(target);
    {
        transfer::ByteSink sink(*whole);
        transfer::writeHtmlHead(sink, plan.def.title);
        for (size_t i = 0; i < tables.size(); ++i) {
            sink.put("<H2> ");
            transfer::putHtmlEscaped(sink, plan.parts[qsizetype(i)].def.title.toUtf8());
            sink.put(" </H2> \r\n");
            copyInto(*tables[i], sink);
        }
        transfer::writeHtmlFoot(sink);
        sink.flush();
    }
    // Added last, so the combined page is committed after the pages of its parts.
    files.push_back(std::move(whole));
    commitAll(files);
    return target;
}

} // namespace reports
