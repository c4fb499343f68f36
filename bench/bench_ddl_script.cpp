// The CREATE TABLE script of a whole PostgreSQL schema of 1,000 tables (keys, foreign keys, checks,
// defaults, indexes, comments), beside pg_dump --schema-only of the same schema. Both open their own
// connection. Needs the server of scripts/pg-test-server (its DABRION_PG_* variables).

#include "db/connection.h"
#include "ddl/ddl_script.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

QString env(const char *name)
{
    return qEnvironmentVariable(name);
}

QString connectionString()
{
    return "Provider=PostgreSQL;Data Source=" + env("DABRION_PG_HOST") + ":" + env("DABRION_PG_PORT") +
           ";User ID=" + env("DABRION_PG_USER") + ";Password=" + env("DABRION_PG_PASSWORD") +
           ";database=" + env("DABRION_PG_DATABASE") + ";";
}

// Times a whole pg_dump run, process start and login included, and sets bytes to the size of the
// script it printed. The password goes through PGPASSWORD so that pg_dump does not stop to ask for
// it. The wait has no time limit.
double pgDumpMs(const QString &schema, qint64 &bytes)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("PGPASSWORD", env("DABRION_PG_PASSWORD"));
    p.setProcessEnvironment(e);
    QElapsedTimer t;
    t.start();
    p.start("pg_dump", {"--schema-only", "-n", schema, "-h", env("DABRION_PG_HOST"), "-p",
                        env("DABRION_PG_PORT"), "-U", env("DABRION_PG_USER"), env("DABRION_PG_DATABASE")});
    p.waitForFinished(-1);
    bytes = p.readAllStandardOutput().size();
    return t.nsecsElapsed() / 1e6;
}

// Opening and closing the connection lie inside the measured time, because pg_dump has to log in
// during its run as well.
double scriptMs(const QString &schema, qint64 &bytes)
{
    QElapsedTimer t;
    t.start();
    db::Connection c;
    c.open(connectionString());
    bytes = ddl::ddlScriptFor(c, schema + ".*").size();
    c.close();
    return t.nsecsElapsed() / 1e6;
}

// Sorts its own copy and takes the middle: 90, 400, 100, 95, 110 gives 100, so one slow run does
// not move the result. An even count gives the upper of the two middle values; v must not be
// empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (env("DABRION_PG_HOST").isEmpty()) {
        std::printf("no PostgreSQL test server (DABRION_PG_* not set)\n");
        return 1;
    }
    const QString schema = "bench_ddl";
    const int tables = 1000;
    {
        // This connection lives only in the block, so it is gone before the first measurement.
        db::Connection c;
        c.open(connectionString());
        c.execute("set client_min_messages = warning");
        c.execute("drop schema if exists " + schema + " cascade");
        c.execute("create schema " + schema);
        // arg() fills %1 and %2 and leaves %s for the server's format(). Table t1 has a plain
        // parent column, t2 refers to t1, t3 to t2 and so on, so the tables must be created in
        // rising order.
        c.execute(
            QString("do $$ begin for i in 1..%1 loop execute format("
                    "'create table %2.t%s (id serial primary key, parent int%s, name varchar(40) not null "
                    "default ''x'', qty numeric(10,2) check (qty >= 0), made timestamptz default now())', i, "
                    "case when i > 1 then format(' references %2.t%s(id)', i - 1) else '' end); "
                    "execute format('create index t%s_name on %2.t%s (name) where qty > 0', i, i); "
                    "execute format('comment on table %2.t%s is ''table %s''', i, i); end loop; end $$")
                .arg(tables)
                .arg(schema));
    }
    std::vector<double> ours, dump;
    qint64 ourBytes = 0, dumpBytes = 0;
    // The two take turns, so a change in the server's load or caches during the benchmark touches
    // both alike.
    for (int run = 0; run < 5; ++run) {
        ours.push_back(scriptMs(schema, ourBytes));
        dump.push_back(pgDumpMs(schema, dumpBytes));
    }
    const double a = median(ours), b = median(dump);
    std::printf("DDL script of %d tables: %.1f ms (%lld bytes)\n", tables, a,
                static_cast<long long>(ourBytes));
    std::printf("pg_dump --schema-only:    %.1f ms (%lld bytes)\n", b, static_cast<long long>(dumpBytes));
    // 300 ms against 200 ms prints 1.50x. The goal is only reported; the exit code stays 0.
    std::printf("ratio %.2fx (goal <= 2x)\n", a / b);
    db::Connection c;
    c.open(connectionString());
    c.execute("set client_min_messages = warning");
    c.execute("drop schema " + schema + " cascade");
    return 0;
}
