#pragma once
// A report made into an HTML page: a simple report's query as one table page; a nested report as
// one page holding each included report's title and table, each included report also getting its
// own page. Nothing is written until every query has run: a failure leaves the old pages.

#include "reports/report_def.h"
#include "transfer/export_formats.h"

namespace db {
class Connection;
}

namespace reports {

struct ReportPart {
    QString fileName;
    ReportDef def;
};

// A report with what it includes, read and checked before anything runs.
struct ReportPlan {
    QString fileName;
    ReportDef def;
    QList<ReportPart> parts; // a simple report is its own one part
};

// Throws db::Error "Report not found: %1" or "Report %1 is nested; only simple reports can be
// included".
ReportPlan planReport(const QString &reportsFolder, const QString &fileName);

// "sales.rep" -> "sales.htm".
QString resultFileName(const QString &definitionFile);

// Runs the plan's queries on `connection` (on its thread) and writes the pages to `resultsFolder`.
// Returns the path of the report's page. Throws db::Error naming the report; the export's
// cancelled text when `progress.cancelled` was set.
QString generateReport(db::Connection &connection, const ReportPlan &plan, const QString &resultsFolder,
                       transfer::ExportProgress &progress);

} // namespace reports
