// Export speed and memory against the databases' own tools, measured side by side in one run
// (1,000,000 rows x 10 columns unless BENCH_ROWS says otherwise; files on the temporary folder):
//  - CSV: dabrion-cli --export csv vs `sqlite3 -csv` and `psql \copy ... csv`;
//  - SQL script and HTML page vs our CSV;
//  - .xlsx vs a plain libxlsxwriter program (constant memory) fed from the same SQLite table;
//  - the peak memory of every export.
// PostgreSQL parts need the DABRION_PG_* variables of scripts/pg-test-server.

#include "db/connection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

extern char **environ;

namespace {

// Result of one child process. status is the raw wait status, or -1 if the child could not be
// started; line() marks anything but 0 as failed. maxRssKb stays 0 when no memory figure was read.
struct ChildRun {
    double ms = 0;
    long maxRssKb = 0;
    int status = 0;
};

// Runs a program to its end and measures time and peak memory. Its input and output are tied to
// /dev/null, so it cannot wait for typing or spend time on a terminal, while stderr stays visible.
// The peak comes from polling /proc, which ties this to Linux.
ChildRun runChild(const QStringList &args)
{
    std::vector<QByteArray> store;
    std::vector<char *> argv;
    for (const QString &a : args)
        store.push_back(a.toLocal8Bit());
    // store owns the bytes that argv points to, so it has to live until the child is spawned; the
    // list must end in a null pointer.
    for (auto &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    ChildRun r;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        r.status = -1;
        return r;
    }
    const QString statusFile = QString("/proc/%1/status").arg(pid);
    // Memory is read before the wait test, because the /proc entry is gone once the child is
    // reaped. VmHWM is a high-water mark kept by the kernel, so a peak between two polls still
    // shows in the next one; only growth after the last poll is missed.
    for (;;) {
        QFile st(statusFile);
        if (st.open(QIODevice::ReadOnly))
            for (const QByteArray &line : st.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    r.maxRssKb = std::max(r.maxRssKb, line.mid(6).trimmed().split(' ').value(0).toLong());
        if (waitpid(pid, &r.status, WNOHANG) == pid)
            break;
        // The pause keeps the polling cheap and makes the measured time up to about 5 ms longer
        // than the child's own.
        usleep(5000);
    }
    r.ms = t.nsecsElapsed() / 1e6;
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

// The reference: every cell of the SQLite table into a constant-memory workbook, typed as stored.
int xlsxReference(const char *dbFile, const char *out)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(dbFile, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "select * from t", -1, &st, nullptr);
    lxw_workbook_options o{};
    // In this mode libxlsxwriter keeps only the current row in memory, so cells must be written
    // row by row from the top, as the loops below do.
    o.constant_memory = LXW_TRUE;
    lxw_workbook *wb = workbook_new_opt(out, &o);
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    const int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), sqlite3_column_name(st, c), nullptr);
    // Row 0 holds the column names, and the first record raises r to 1. The default 1,000,000
    // records and the heading fit into the 1,048,576 rows of a sheet.
    lxw_row_t r = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++r;
        for (int c = 0; c < n; ++c) {
            // The type is asked before the value is fetched, since SQLite leaves it undefined
            // after a conversion. The dates in t are stored as text and take the default branch; a
            // null leaves its cell unwritten.
            switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
            case SQLITE_FLOAT: worksheet_write_number(ws, r, lxw_col_t(c), sqlite3_column_double(st, c), nullptr); break;
            case SQLITE_NULL: break;
            default:
                worksheet_write_string(ws, r, lxw_col_t(c),
                                       reinterpret_cast<const char *>(sqlite3_column_text(st, c)), nullptr);
            }
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Closing is what completes the file and frees the workbook, so a failure to write shows up
    // here and becomes exit code 1, which the parent prints as FAILED.
    return workbook_close(wb) == LXW_NO_ERROR ? 0 : 1;
}

// The peak is turned from KB into MB: 65,536 prints as 64.0.
void line(const char *what, const ChildRun &r)
{
    std::printf("%-34s %9.0f ms  peak %6.1f MB%s\n", what, r.ms, r.maxRssKb / 1024.0, r.status ? "  FAILED" : "");
}

// Prints ours / theirs beside its limit: 1,800 ms against 1,200 ms is 1.50x, which still counts as
// ok for a goal of 1.5. The verdict is only printed; main returns 0 either way.
void ratio(const char *what, double ours, double theirs, double goal)
{
    const double x = theirs > 0 ? ours / theirs : 0;
    std::printf("%-34s %6.2fx  (goal <= %.1fx) %s\n", what, x, goal, x <= goal ? "ok" : "OVER");
}

} // namespace

int main(int argc, char **argv)
{
    // The program starts itself with this option for the .xlsx reference, so that runChild
    // measures it in a process of its own. The check comes before the application object, which
    // the reference does not need.
    if (argc == 4 && QByteArray(argv[1]) == "--xlsx-reference")
        return xlsxReference(argv[2], argv[3]);
    QCoreApplication app(argc, argv);
    const int rows = qEnvironmentVariableIsSet("BENCH_ROWS") ? qEnvironmentVariableIntValue("BENCH_ROWS") : 1000000;
    // dabrion-cli is looked for in the folder of this program.
    const QString cli = QCoreApplication::applicationDirPath() + "/dabrion-cli";
    QTemporaryDir dir;
    const QString dbFile = dir.filePath("bench.db");
    // Row 3 gets a = 21, b = 3, f = 1.0, n = 3.03, 'plain text number 39', 2000-01-04 and
    // 08:00:03. The comma and quotes in s2 make the CSV writers deal with quoting on every row.
    const QString fill = QString("create table t(id integer, a integer, b integer, f double, n numeric(12,2), "
                                 "s1 varchar(40), s2 varchar(40), s3 text, d date, ts timestamp);"
                                 "insert into t with recursive g(i) as (select 1 union all select i + 1 from g "
                                 "where i < %1) select i, i * 7, i % 1000, i / 3.0, round(i * 1.01, 2), "
                                 "'name ' || i, 'a, \"quoted\" text', 'plain text number ' || (i * 13), "
                                 "date('2000-01-01', '+' || (i % 9000) || ' days'), "
                                 "datetime('2000-01-01 08:00:00', '+' || i || ' seconds') from g;")
                             .arg(rows);
    runChild({"sqlite3", dbFile, fill});
    std::printf("export of %d rows x 10 columns\n", rows);
    const QString cs = "Provider=SQLite;Data Source=" + dbFile;
    auto ours = [&](const char *format, const QString &conn, const QString &file) {
        return runChild({cli, "--connection-string", conn, "--export", format, "--output", file, "--table", "t"});
    };
    // .output sends the rows to a real file, as our export does; on stdout they would end in
    // /dev/null and cost no file writing.
    const ChildRun sqliteRef = runChild({"sqlite3", "-csv", "-cmd", ".output " + dir.filePath("ref.csv"), dbFile,
                                         "select * from t"});
    const ChildRun csv = ours("csv", cs, dir.filePath("o.csv"));
    const ChildRun sql = ours("sql", cs, dir.filePath("o.sql"));
    const ChildRun html = ours("html", cs, dir.filePath("o.htm"));
    line("sqlite3 -csv", sqliteRef);
    line("ours: CSV from SQLite", csv);
    line("ours: SQL script from SQLite", sql);
    line("ours: HTML from SQLite", html);
    ratio("CSV / sqlite3 -csv", csv.ms, sqliteRef.ms, 1.5);
    ratio("SQL script / our CSV", sql.ms, csv.ms, 2.0);
    ratio("HTML / our CSV", html.ms, csv.ms, 2.0);
    // Finished files make room in the temporary folder before the next parts; psql writes a new
    // ref.csv below.
    QFile::remove(dir.filePath("o.sql"));
    QFile::remove(dir.filePath("o.htm"));
    QFile::remove(dir.filePath("ref.csv"));

    const QString host = qEnvironmentVariable("DABRION_PG_HOST");
    if (!host.isEmpty()) {
        const QString port = qEnvironmentVariable("DABRION_PG_PORT"), user = qEnvironmentVariable("DABRION_PG_USER"),
                      pass = qEnvironmentVariable("DABRION_PG_PASSWORD"),
                      dbName = qEnvironmentVariable("DABRION_PG_DATABASE");
        const QString pgcs =
            QString("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5").arg(host, port, dbName, user, pass);
        const QString conninfo = QString("host=%1 port=%2 dbname=%3 user=%4 password=%5").arg(host, port, dbName, user, pass);
        db::Connection c;
        c.open(pgcs);
        // An ordinary table, because psql and dabrion-cli open sessions of their own and could not
        // see a temporary one. Its columns follow the same formulas as the SQLite table.
        c.execute("drop table if exists bench_export");
        c.execute(QString("create table bench_export as select i as id, i * 7 as a, i % 1000 as b, i / 3.0::float8 as f,"
                          " round(i * 1.01, 2)::numeric(12,2) as n, 'name ' || i as s1, 'a, \"quoted\" text' as s2,"
                          " 'plain text number ' || (i * 13) as s3, date '2000-01-01' + (i % 9000) as d,"
                          " timestamp '2000-01-01 08:00:00' + i * interval '1 second' as ts"
                          " from generate_series(1, %1) i").arg(rows));
        const ChildRun psqlRef =
            runChild({"psql", "-X", "-q", "-c", "\\copy bench_export to '" + dir.filePath("ref.csv") + "' csv", conninfo});
        const ChildRun pgCsv =
            runChild({cli, "--connection-string", pgcs, "--export", "csv", "--output", dir.filePath("p.csv"), "--table",
                      "bench_export"});
        line("psql \\copy ... csv", psqlRef);
        line("ours: CSV from PostgreSQL", pgCsv);
        ratio("CSV / psql \\copy", pgCsv.ms, psqlRef.ms, 2.5);
        c.execute("drop table bench_export");
        QFile::remove(dir.filePath("ref.csv"));
        QFile::remove(dir.filePath("p.csv"));
    } else {
        std::printf("(no DABRION_PG_HOST: PostgreSQL left out)\n");
    }

    // Setting BENCH_NO_XLSX to any value, even an empty one, leaves this part out.
    if (!qEnvironmentVariableIsSet("BENCH_NO_XLSX")) {
        const ChildRun ref = runChild({QCoreApplication::applicationFilePath(), "--xlsx-reference", dbFile,
                                       dir.filePath("ref.xlsx")});
        const ChildRun xlsx = ours("xlsx", cs, dir.filePath("o.xlsx"));
        line("plain libxlsxwriter program", ref);
        line("ours: xlsx from SQLite", xlsx);
        ratio("xlsx / plain libxlsxwriter", xlsx.ms, ref.ms, 1.3);
    }
    std::printf("peak memory goal: <= 64 MB for every export above\n");
    return 0;
}
