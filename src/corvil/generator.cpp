/*
 * Dispatches one run by generator type. runGenerator() makes sure of the output folder and hands
 * the work to a short-lived Run, which goes through the tables in the given order, checks the
 * cancel flag before a table and tells progress through the sink. A failure inside a table is
 * caught, reported and passed over, while a folder that cannot be used throws to the caller before
 * any table is read. The EJB and Custom types write nothing.
 */
#include "corvil/generator.h"

#include "corvil/excel.h"
#include "corvil/jsp.h"
#include "corvil/nhibernate.h"
#include "corvil/table_info.h"
#include "corvil/text_file.h"
#include "db/connection.h"
#include "db/error.h"
#include "transfer/export_formats.h"

#include <QDir>
#include <QFileInfo>

namespace corvil {

const QStringList &generatorTypeNames()
{
    // The order follows GeneratorType, so a type's number is its index here: Excel is 4.
    static const QStringList names{"NHibernate class", "EJB Class", "JSP Page", "Custom", "Excel"};
    return names;
}

namespace {

// Holds references to the caller's options and sink, so it must not outlive the runGenerator()
// call that makes it.
class Run
{
public:
    Run(db::Connection &c, const RunOptions &o, const RunSink &s, transfer::ExportProgress *p)
        : m_c(c), m_o(o), m_s(s), m_progress(p)
    {
    }

    bool cancelled() const { return m_progress && m_progress->cancelled.load(); }
    void message(const QString &text) const
    {
        // Calling an empty std::function throws, so a sink left unset is skipped; log() does the
        // same.
        if (m_s.message)
            m_s.message(text);
    }
    void log(const QString &text) const
    {
        if (m_s.log)
            m_s.log(text);
    }
    // Told in both places: the list is what the user watches, the journal what stays.
    void failed(const QString &table, const std::exception &e) const
    {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a table name is
        // not replaced by the error text.
        const QString line = QString(errorOpenTableText).arg(table, db::messageOf(e));
        log(line);
        message(line);
    }

    // The class and the mapping of a table are tried separately: a class that fails does not keep
    // the mapping from being written. The configuration is made once, after the tables, and a
    // cancel noticed in the loop skips it.
    void nhibernate()
    {
        for (const QString &t : m_o.tables) {
            if (cancelled())
                return message(cancelledRunText);
            TableInfo info;
            try {
                info = readTable(m_c, t);
            } catch (const std::exception &e) {
                failed(t, e);
                // Without its columns neither file can be made, so the table is left here.
                continue;
            }
            if (m_o.genClass) {
                try {
                    log("Create class : " + t);
                    generateClass(info, m_o.outputDir, m_o.testMethod, m_o.nameSpace);
                    log("Generate class complete!");
                    message("Generate class file from table : " + t);
                } catch (const std::exception &e) {
                    failed(t, e);
                }
            }
            if (m_o.genMap) {
                try {
                    log("Create mapping : " + t);
                    const QString path = generateMapping(m_o.outputDir, info, m_o.frameFields, m_o.nameSpace);
                    // The path is empty when mappingLines() gives nothing, as for a table with a
                    // single column.
                    if (!path.isEmpty())
                        log("Save to file : " + path);
                    log("Generate mapping complete!");
                    message("Generate mapping file from table : " + t);
                } catch (const std::exception &e) {
                    failed(t, e);
                }
            }
        }
        if (m_o.genConfig) {
            try {
                const QString target = generateConfiguration(m_o.connectionString, m_o.outputDir, m_o.dbIndex,
                                                             m_o.programFolder);
                log("Configuration file created : " + target);
            } catch (const std::exception &e) {
                // The run goes on without it, but the user hears why.
                log(db::messageOf(e));
                message(db::messageOf(e));
            }
            message("Create configuration file...");
        }
    }

    void jsp()
    {
        // The JSP run follows the class switch of the NHibernate page.
        if (!m_o.genClass)
            return;
        const db::Dialect dialect = db::dialectOfConnection(m_c);
        for (const QString &t : m_o.tables) {
            if (cancelled())
                return message(cancelledRunText);
            try {
                const TableInfo info = readTable(m_c, t);
                generateJsp(info, m_o.outputDir, m_o.jspPackage, m_o.jdbc, tableSql(t, dialect), m_o.site);
                message("Generate jsp from table : " + t);
            } catch (const std::exception &e) {
                failed(t, e);
            }
        }
    }

    void excel()
    {
        const QString templ = outputPath(m_o.programFolder, excelTemplateName);
        for (const QString &t : m_o.tables) {
            if (cancelled())
                return message(cancelledRunText);
            try {
                generateWorkbook(m_c, t, m_o.outputDir, templ, m_progress);
            } catch (const std::exception &e) {
                // The writer gets the same cancel flag, so a cancel can surface as an exception in
                // the middle of a table. It is then told as a cancelled run and not as a failed
                // table.
                if (cancelled())
                    return message(cancelledRunText);
                failed(t, e);
            }
        }
    }

private:
    db::Connection &m_c;
    const RunOptions &m_o;
    const RunSink &m_s;
    transfer::ExportProgress *m_progress;
};

void requireFolder(const QString &dir)
{
    // A folder that is not there yet is made; one that cannot be written stops the run before
    // any table is read.
    if (dir.trimmed().isEmpty() || !QDir().mkpath(dir) || !QFileInfo(dir).isWritable())
        throw db::Error(QString(folderNotWritableText).arg(dir));
}

} // namespace

void runGenerator(db::Connection &connection, const RunOptions &options, const RunSink &sink,
                  transfer::ExportProgress *progress)
{
    Run run(connection, options, sink, progress);
    switch (options.type) {
    case GeneratorType::NHibernate:
        requireFolder(options.outputDir);
        run.nhibernate();
        break;
    case GeneratorType::Jsp:
        // Tested before requireFolder(), so a run with the class switch off does not create the
        // output folder.
        if (!options.genClass)
            return;
        requireFolder(options.outputDir);
        run.jsp();
        break;
    case GeneratorType::Excel:
        requireFolder(options.outputDir);
        run.excel();
        break;
    case GeneratorType::Ejb:
    case GeneratorType::Custom:
        break;
    }
}

} // namespace corvil
