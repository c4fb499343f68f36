// Fill and pump speed, side by side with the references in one run (1,000,000 rows unless BENCH_ROWS
// says otherwise):
//  - fill 4 columns (int, int, text, date) and 10 columns into SQLite through the row sink, against
//    a plain program binding the same kinds of values with sqlite3_bind_* in one transaction;
//  - pump 10 columns PostgreSQL -> PostgreSQL, SQLite -> PostgreSQL and PostgreSQL -> SQLite, against
//    `psql -c "COPY t TO STDOUT" | psql -c "COPY t3 FROM STDIN"`.
// Peak memory is the process's high-water mark after each part. PostgreSQL parts need the
// DABRION_PG_* variables of scripts/pg-test-server.

#include "db/connection.h"
#include "transfer/fill_data.h"
#include "transfer/load_run.h"
#include "transfer/pump.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sqlite3.h>

namespace {

// The mark that Linux keeps in VmHWM never falls while the process lives, so a figure printed
// after a later part also covers the parts before it. The prefix is six characters long: from
// "VmHWM:   20480 kB", mid(6) and the trim leave "20480 kB", and the first word gives 20480. The
// result is 0 when the file can't be opened or has no such line.
long peakKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Both databases create their ten-column tables from this text. The order matters: the INSERT ...
// SELECT in main fills the columns by position, and pumpOnce lists the same names in the same
// order.
const char *const tenColumns = "(id integer, qty integer, price double precision, amount numeric(12,2), name "
                               "varchar(40), city varchar(30), note text, day date, at timestamp, code varchar(10))";

// The reference: the kinds of values fill writes, bound straight through the library.
double plainSqlite(const QString &file, qint64 rows, int columns)
{
    // Opening the file and creating the table happen before the clock starts, as in fillSqlite, so
    // neither side is charged for them.
    sqlite3 *db = nullptr;
    sqlite3_open(file.toUtf8().constData(), &db);
    sqlite3_exec(db, columns == 4 ? "create table p(a integer, b integer, c text, d date)"
                                  : "create table p(a integer, b integer, c double, d numeric(12,2), e text, "
                                    "f text, g text, h date, i timestamp, j text)",
                 nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    // Without an explicit transaction SQLite would commit after each row, and the run would
    // measure commits instead of binding.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, columns == 4 ? "insert into p values (?,?,?,?)" : "insert into p values (?,?,?,?,?,?,?,?,?,?)",
                       -1, &st, nullptr);
    // The fixed seed makes the generator repeat its sequence, so two runs bind comparable values.
    std::mt19937_64 rng(1);
    const char *words[] = {"test", "random", "poison", "life", "future", "belive", "feels", "fish", "nuclear"};
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toLatin1();
    char buf[64];
    for (qint64 r = 1; r <= rows; ++r) {
        sqlite3_bind_int64(st, 1, r);
        sqlite3_bind_int64(st, 2, qint64(rng() % 10000));
        if (columns == 4) {
            // SQLITE_STATIC tells the library not to copy the text. That holds here because the
            // word literals and today both outlive the statement.
            sqlite3_bind_text(st, 3, words[rng() % 9], -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 4, today.constData(), int(today.size()), SQLITE_STATIC);
        } else {
            sqlite3_bind_double(st, 3, double(rng() % 1000000) / 100);
            snprintf(buf, sizeof buf, "%d.%02d", int(rng() % 10000), int(rng() % 100));
            // buf is reused for the timestamp before the row is stepped, so SQLite has to take its
            // own copy. With SQLITE_STATIC, column 4 would be stored with whatever buf holds at
            // the step, which is the timestamp text.
            sqlite3_bind_text(st, 4, buf, -1, SQLITE_TRANSIENT);
            for (int k = 5; k <= 7; ++k)
                sqlite3_bind_text(st, k, words[rng() % 9], -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 8, today.constData(), int(today.size()), SQLITE_STATIC);
            snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", today.constData(), int(rng() % 24), int(rng() % 60),
                     int(rng() % 60));
            sqlite3_bind_text(st, 9, buf, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(st, 10, words[rng() % 9], -1, SQLITE_STATIC);
        }
        sqlite3_step(st);
        // A stepped statement must be reset before new values can be bound. The reset keeps the
        // old bindings, and the next pass replaces all of them.
        sqlite3_reset(st);
    }
    // sqlite3_close refuses to close a connection that still has an unfinalized statement, so this
    // has to come before it.
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // Read after COMMIT, so the time includes writing the transaction out.
    const double ms = t.elapsed();
    sqlite3_close(db);
    return ms;
}

double fillSqlite(const QString &file, qint64 rows, int columns)
{
    // The file is created first and then opened through the connection string. The clock starts
    // once the table exists, but reading the columns and preparing the plan are counted as part of
    // the fill.
    db::Connection::createSqliteFile(file);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    c.execute(columns == 4 ? "create table f(a integer primary key, b integer, c text, d date)"
                           : QStringLiteral("create table f") + tenColumns);
    QElapsedTimer t;
    t.start();
    transfer::FillPlan plan;
    plan.table = "f";
    // The columns come from the table just created, so this step depends on the create statement
    // above. The plan is complete and prepared before FillSource is built from it.
    plan.columns = transfer::readFillColumns(c, "f");
    plan.rows = rows;
    transfer::prepareFill(c, plan);
    transfer::FillSource source(plan, 1);
    transfer::LoadSettings s;
    s.table = "f";
    s.commitRows = 0;
    transfer::LoadProgress p;
    transfer::runLoad(c, source, s, p);
    return t.elapsed();
}

double pipeReference(const QString &pgUri, qint64)
{
    // The time covers starting the shell, two psql processes and their connections, as well as the
    // copy. The rows argument is unused, since COPY moves whatever bench_src holds. The -X option
    // keeps a user's psqlrc from changing the run.
    QElapsedTimer t;
    t.start();
    QProcess sh;
    sh.start("/bin/sh", {"-c", QStringLiteral("psql -X -q \"%1\" -c 'COPY bench_src TO STDOUT' | psql -X -q \"%1\" -c "
                                              "'COPY bench_ref FROM STDIN'")
                                   .arg(pgUri)});
    // The argument -1 waits without limit. The default of 30 seconds could end the wait in the
    // middle of a large copy.
    sh.waitForFinished(-1);
    return t.elapsed();
}

double pumpOnce(const QString &fromCs, const QString &toCs, const QString &sql, const QString &table)
{
    // Two separate connections are used even when both strings name the same server, so one can
    // read while the other writes. Both are opened before the clock starts, whereas pipeReference
    // does count its connecting.
    db::Connection from, to;
    from.open(fromCs);
    to.open(toCs);
    QElapsedTimer t;
    t.start();
    transfer::PumpRequest r;
    r.sql = sql;
    r.table = table;
    // These names follow the order of tenColumns, which is also the order "select *" returns from
    // the benchmark tables.
    r.columns = {"id", "qty", "price", "amount", "name", "city", "note", "day", "at", "code"};
    transfer::LoadProgress p;
    transfer::runPump(from, to, r, p);
    return t.elapsed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A value of BENCH_ROWS that isn't a number is read as 0 rows.
    const qint64 rows = qEnvironmentVariableIsSet("BENCH_ROWS") ? qgetenv("BENCH_ROWS").toLongLong() : 1000000;
    QTemporaryDir dir;
    std::printf("rows: %lld\n", rows);

    // The column count is part of the file name because both functions run a plain "create table",
    // which would fail on a file that already has the table.
    for (int columns : {4, 10}) {
        const double ref = plainSqlite(dir.filePath(QStringLiteral("plain%1.db").arg(columns)), rows, columns);
        const double ours = fillSqlite(dir.filePath(QStringLiteral("fill%1.db").arg(columns)), rows, columns);
        std::printf("fill %2d columns into SQLite: %.0f ms; plain sqlite3_bind program %.0f ms; ratio %.2f; "
                    "peak %ld KB\n",
                    columns, ours, ref, ours / ref, peakKb());
    }

    const QString host = qEnvironmentVariable("DABRION_PG_HOST");
    if (host.isEmpty()) {
        std::printf("pump: skipped (no DABRION_PG_HOST)\n");
        return 0;
    }
    const QString port = qEnvironmentVariable("DABRION_PG_PORT"), user = qEnvironmentVariable("DABRION_PG_USER"),
                  pass = qEnvironmentVariable("DABRION_PG_PASSWORD"),
                  database = qEnvironmentVariable("DABRION_PG_DATABASE");
    // The same server is described twice, once as a connection string for db::Connection and once
    // in libpq's keyword form for psql. Passing all the values to one arg call replaces the
    // markers in a single pass, so a password containing "%1" is left as it is.
    const QString pgCs = QString("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
                             .arg(host, port, database, user, pass);
    const QString pgUri = QString("host=%1 port=%2 dbname=%3 user=%4 password=%5").arg(host, port, database, user, pass);
    db::Connection pg;
    pg.open(pgCs);
    // PostgreSQL sends a notice when DROP TABLE IF EXISTS finds no table. This setting keeps those
    // notices away on a first run.
    pg.execute("SET client_min_messages = warning");
    // Dropping first lets the benchmark start again after a run that stopped before its own
    // cleanup at the end.
    for (const char *t : {"bench_src", "bench_ref", "bench_dst", "bench_lite"})
        pg.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    for (const char *t : {"bench_src", "bench_ref", "bench_dst", "bench_lite"})
        pg.execute(QStringLiteral("CREATE TABLE %1 %2").arg(t, tenColumns));
    // arg puts the row count in place of %1, then replace turns the doubled percent signs into
    // SQL's modulo operator. Row 1003, for example, gets qty 3, amount 334.33 after rounding to
    // two decimals, city "City 3", at 2020-01-01 00:16:43 and code "C33".
    pg.execute(QStringLiteral("INSERT INTO bench_src SELECT i, i %% 1000, i / 7.0, i / 3.0, 'Name ' || i, 'City ' || "
                              "(i %% 500), 'it''s row ' || i, date '2020-01-01' + (i %% 2000), timestamp "
                              "'2020-01-01' + i * interval '1 second', 'C' || (i %% 97) FROM generate_series(1, %1) i")
                   .arg(rows)
                   .replace("%%", "%"));
    const QString liteFile = dir.filePath("pump.db");
    const QString liteCs = "Provider=SQLite;Data Source=" + liteFile;
    {
        // The block closes this connection before pumpOnce opens the same file.
        db::Connection::createSqliteFile(liteFile);
        db::Connection lite;
        lite.open(liteCs);
        lite.execute(QStringLiteral("create table lite_dst") + tenColumns);
    }

    // This one time is the divisor for all three pump ratios, including the two that involve
    // SQLite. The pipe and the pumps write to different tables, so each starts with an empty
    // target.
    const double ref = pipeReference(pgUri, rows);
    const double pgpg = pumpOnce(pgCs, pgCs, "select * from bench_src", "bench_dst");
    std::printf("pump PostgreSQL -> PostgreSQL: %.0f ms; COPY pipe %.0f ms; ratio %.2f (goal <= 10); peak %ld KB\n",
                pgpg, ref, pgpg / ref, peakKb());
    const double pglite = pumpOnce(pgCs, liteCs, "select * from bench_src", "lite_dst");
    std::printf("pump PostgreSQL -> SQLite: %.0f ms; ratio %.2f; peak %ld KB\n", pglite, pglite / ref, peakKb());
    // Reads the rows that the previous pump stored in lite_dst, so the two must stay in this
    // order.
    const double litepg = pumpOnce(liteCs, pgCs, "select * from lite_dst", "bench_lite");
    std::printf("pump SQLite -> PostgreSQL: %.0f ms; ratio %.2f; peak %ld KB\n", litepg, litepg / ref, peakKb());
    for (const char *t : {"bench_src", "bench_ref", "bench_dst", "bench_lite"})
        pg.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
    return 0;
}
