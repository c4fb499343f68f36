// Report speed: listing 1,000 definitions, and a report page against the CSV export of the same
// rows (BENCH_ROWS rows x 10 columns, default 1,000,000), in one run, medians of three, with the
// process's peak memory at the end.

#include "db/connection.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "reports/report_gen.h"
#include "transfer/export_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Sorting and taking the middle element keeps one slow run from shifting the result: five runs
// give index 2 and three give index 1. With an even count it is the upper of the two middle
// values. runs must be at least 1, because an empty vector has no middle element.
template <class F> double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer e;
        e.start();
        f();
        t.push_back(e.nsecsElapsed() / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The registry file and the data folder are pointed into the temporary directory before the
    // first call into reports, so the definitions and results made below are meant to land there
    // and go away with it.
    platform::Registry::setDefaultFile(dir.filePath("registry.sqlite"));
    platform::setDataFolder(dir.filePath("data"));
    reports::ensureFolders(dir.filePath("none/"));

    // Saves r0 to r999 with slightly different SQL, outside the measured time. The "big"
    // definition is saved after the listing, so it doesn't add to the count.
    for (int i = 0; i < 1000; ++i)
        reports::saveDefinition(reports::reportsFolder(), QStringLiteral("r%1").arg(i),
                                {QStringLiteral("Report %1").arg(i), false,
                                 "select * from t where id > " + QString::number(i), {}});
    qsizetype listed = 0;
    const QString folder = reports::reportsFolder();
    // The lambda writes the size through a reference, so listed holds the count from the last of
    // the five runs and can be printed beside the time.
    const double listMs = medianMs(5, [&] { listed = reports::listReports(folder).size(); });
    std::printf("list of %lld definitions: %.1f ms (goal < 200 ms)\n", (long long)listed, listMs);

    const qint64 rows =
        qEnvironmentVariableIsSet("BENCH_ROWS") ? qEnvironmentVariable("BENCH_ROWS").toLongLong() : 1000000;
    const QString cs = "Provider=SQLite;Data Source=" + dir.filePath("t.db");
    db::Connection::createSqliteFile(dir.filePath("t.db"));
    db::Connection c;
    c.open(cs);
    c.execute("create table t(id integer, a integer, b real, c numeric, d text, e text, f text, g date, "
              "h timestamp, i integer)");
    // Column e holds a tag and an entity, characters with a special meaning in HTML. Row 1001
    // becomes 1001, 7007, about 333.67, 1.25, "text 1001" and so on, ending in 1. The recursion
    // starts from a fixed first row, so even BENCH_ROWS=0 leaves one row in the table.
    c.execute(QStringLiteral("with recursive n(x) as (select 1 union all select x + 1 from n where x < %1) "
                             "insert into t select x, x * 7, x / 3.0, x % 1000 + 0.25, 'text ' || x, "
                             "'<b>&amp; ' || x, 'third', '2024-01-02', '2024-01-02 03:04:05', x % 2 from n")
                  .arg(rows));
    reports::saveDefinition(reports::reportsFolder(), "big", {"Big", false, "select * from t", {}});
    // The plan is made once, outside the timing, so pageMs measures generating the page and not
    // reading its definition.
    const reports::ReportPlan plan = reports::planReport(reports::reportsFolder(), "big.rep");

    const double csvMs = medianMs(3, [&] {
        transfer::ExportProgress p;
        transfer::ExportRequest r;
        r.format = transfer::Format::Csv;
        r.path = dir.filePath("t.csv");
        r.sql = "select * from t";
        // The commit of the pending result is inside the timed lambda, so it counts towards the
        // export. All three runs use the same path.
        transfer::runExport(c, r, p).pending->commit();
    });
    const double pageMs = medianMs(3, [&] {
        transfer::ExportProgress p;
        reports::generateReport(c, plan, reports::resultsFolder(), p);
    });
    // Linux gives ru_maxrss in kilobytes, hence the division by 1024 for MB. It is the peak of the
    // whole process, so it covers the listing, the export and the report together and can't be
    // assigned to one of them.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%lld rows x 10: CSV export %.0f ms, report page %.0f ms (%.2fx, goal <= 2x); peak %ld MB\n",
                (long long)rows, csvMs, pageMs, pageMs / csvMs, u.ru_maxrss / 1024);
    return 0;
}
