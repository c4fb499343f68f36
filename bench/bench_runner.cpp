// The script runner against the databases' own clients, measured in the same run:
//  - a 100,000-statement INSERT script (vs `sqlite3 db < script`, `psql -f script`), in process and
//    through dabrion-cli;
//  - a pg_dump-style file of 1,000,000 rows in COPY blocks (dabrion-cli vs `psql -f`), and a 1 GB
//    one (time and peak memory);
//  - a SELECT of 1,000,000 rows x 10 columns: time to the first 1,000 rows (in process), and time
//    and peak memory to fetch every row (dabrion-cli vs `sqlite3 -csv`, `psql -c`, output discarded),
//    and on SQLite the part of that peak the rows take.
// PostgreSQL parts need the DABRION_PG_* variables of scripts/pg-test-server.

#include "db/connection.h"
#include "editor/script_runner.h"

#include <QCoreApplication>
#include <algorithm>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <csignal>
#include <cstdint>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX defines this variable but leaves its declaration to the program.
extern char **environ;

namespace {

// The printed labels spell out "100,000" and "1,000,000", so a change to either constant needs the
// same change in those texts.
constexpr int kStatements = 100000;
constexpr int kRows = 1000000;

// status is the raw value from waitpid, to be read with the W macros, or -1 when fork failed.
// maxRssKb stays 0 when no peak could be read, for instance when the exec failed.
struct ChildRun {
    double ms = 0;
    long maxRssKb = 0;
    int status = 0;
};

// Runs a program with stdin from a file (or /dev/null) and stdout to /dev/null. Its peak memory
// is read as it exits: a short program ends between two looks, and the kernel's own counter for a
// child starts from its parent's pages.
ChildRun runChild(const QStringList &args, const QString &stdinFile = {}, const QByteArray &extraEnv = {})
{
    // store owns the bytes that argv points into, so it has to live until the exec. Both pointer
    // arrays end in a null pointer, as exec requires, and they are built before the fork so that
    // the child has nothing left to allocate.
    std::vector<QByteArray> store;
    std::vector<char *> argv;
    for (const QString &a : args)
        store.push_back(a.toLocal8Bit());
    for (auto &s : store)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    const QByteArray in = stdinFile.isEmpty() ? QByteArray("/dev/null") : stdinFile.toLocal8Bit();
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    // env needs a writable char pointer, so the constant argument is copied into a local that
    // lives as long as the array.
    QByteArray extra = extraEnv;
    if (!extra.isEmpty())
        env.push_back(extra.data());
    env.push_back(nullptr);
    // Started before the fork, so the time includes creating the process, loading the program and
    // the stops made for tracing.
    QElapsedTimer t;
    t.start();
    ChildRun r;
    const pid_t pid = fork();
    if (pid < 0) {
        r.status = -1;
        return r;
    }
    if (pid == 0) {
        // After this request the kernel stops the child at its exec, which gives the parent a
        // moment to set the tracing options before the program runs.
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        const int inFd = open(in.constData(), O_RDONLY);
        const int outFd = open("/dev/null", O_WRONLY);
        // The child leaves through _exit so that it doesn't run the parent's exit handlers or
        // flush its copied buffers. As in a shell, 126 and 127 mark a program that couldn't be
        // started. Standard error is still the benchmark's own, so error messages remain visible.
        if (inFd < 0 || outFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0)
            _exit(126);
        execvpe(argv[0], argv.data(), env.data());
        _exit(127);
    }
    int st = 0;
    waitpid(pid, &st, 0); // stopped at its exec, or gone when the exec failed
    if (WIFSTOPPED(st)) {
        // TRACEEXIT stops the child on its way out while its memory can still be inspected.
        // TRACEEXEC reports a further exec as an event; otherwise it would arrive as a plain
        // SIGTRAP, which the last branch below would deliver to the program. EXITKILL ends the
        // child if the benchmark dies. Forks aren't followed, so the peak is that of this one
        // process.
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        ptrace(PTRACE_CONT, pid, nullptr, nullptr);
        for (;;) {
            // The loop ends when the child has exited or was killed, or when waitpid itself fails.
            if (waitpid(pid, &st, 0) != pid || WIFEXITED(st) || WIFSIGNALED(st))
                break;
            // For an event stop the kernel puts the event number above the signal. SIGTRAP is 5
            // and PTRACE_EVENT_EXIT is 6, so the status is 0x6057f and shifting it by 8 gives
            // 0x605. An ordinary signal stop has nothing above bit 16, which is what the next
            // branch tests.
            if (st >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
                QFile status(QString("/proc/%1/status").arg(pid));
                if (status.open(QIODevice::ReadOnly))
                    for (const QByteArray &line : status.readAll().split('\n'))
                        if (line.startsWith("VmHWM:"))
                            r.maxRssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
                // Lets the exit finish, after which the next waitpid returns the final status and
                // ends the loop.
                ptrace(PTRACE_CONT, pid, nullptr, nullptr);
            } else if (st >> 16 != 0) {
                ptrace(PTRACE_CONT, pid, nullptr, nullptr); // another exec (psql is a wrapper script)
            } else {
                // The child stopped because a signal is about to reach it. The signal is passed
                // on, since continuing with 0 would swallow it and change how the program behaves.
                ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(std::intptr_t(WSTOPSIG(st))));
            }
        }
    }
    r.status = st;
    r.ms = t.nsecsElapsed() / 1e6;
    return r;
}

// Reads results to the end without keeping them. clock must be set before the script runs, as
// queryOpened uses it without a check. firstRowsMs starts at -1 to mean that no query has opened
// yet, so later result sets leave the first time alone.
struct NullObserver : editor::RunObserver {
    QElapsedTimer *clock = nullptr;
    double firstRowsMs = -1;
    void queryOpened(const std::shared_ptr<editor::ResultSet> &r) override
    {
        if (firstRowsMs < 0)
            firstRowsMs = clock->nsecsElapsed() / 1e6;
        // Clearing the rows between fetches holds memory to about one batch, however many rows the
        // query returns.
        while (!r->fetch(5000))
            r->rows.clear();
    }
};

double runScript(const QString &cs, const QString &script, editor::Dialect dialect)
{
    // The connection is opened before the clock starts, so the in-process figure leaves out
    // connecting and program start. The client figures from runChild include both.
    db::Connection c;
    c.open(cs);
    editor::ScriptRunner runner(c);
    runner.dialect = dialect;
    NullObserver o;
    QElapsedTimer t;
    t.start();
    o.clock = &t;
    runner.RunSQL(script, o);
    return t.nsecsElapsed() / 1e6;
}

double firstRows(const QString &cs, const QString &sql)
{
    db::Connection c;
    c.open(cs);
    editor::ScriptRunner runner(c);
    // Asks for a first batch of 1,000 rows. The time is taken when queryOpened is called, and this
    // observer fetches nothing further. The result is -1 if the script opens no query.
    runner.firstBatch = 1000;
    struct First : editor::RunObserver {
        QElapsedTimer t;
        double ms = -1;
        void queryOpened(const std::shared_ptr<editor::ResultSet> &) override { ms = t.nsecsElapsed() / 1e6; }
    } o;
    o.t.start();
    runner.RunSQL(sql, o);
    return o.ms;
}

QString insertScript(const QString &table, bool sqlitePragmas)
{
    QString s;
    s.reserve(kStatements * 80);
    if (sqlitePragmas)
        s += "PRAGMA synchronous=OFF;\nPRAGMA journal_mode=MEMORY;\n";
    s += "CREATE TABLE " + table + " (id INTEGER, name VARCHAR(40), amount NUMERIC(10,2), note TEXT);\n";
    // For i = 1234 the values are 1234, 'name 1234', 1234 % 1000 = 234 followed by ".25", and the
    // note. The semicolon inside the quoted note must not end the statement, so the runner has to
    // recognise strings and can't just cut at semicolons.
    for (int i = 0; i < kStatements; ++i)
        s += QString("INSERT INTO %1 VALUES (%2, 'name %2', %3.25, 'a note; with a delimiter');\n")
                 .arg(table)
                 .arg(i)
                 .arg(i % 1000);
    return s;
}

// A ratio above 1 means that ours took longer than the client.
void report(const char *what, double ours, double theirs)
{
    std::printf("%-58s ours %9.1f ms   client %9.1f ms   ratio %.2f\n", what, ours, theirs, ours / theirs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Unbuffered output shows each result as soon as it is known, and leaves no pending text for a
    // forked child to inherit.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir dir;
    // The command-line program is expected in the same folder as this benchmark.
    const QString cli = QCoreApplication::applicationDirPath() + "/dabrion-cli";

    // SQLite: the insert script.
    const QString script = insertScript("ins", true);
    const QString scriptFile = dir.filePath("ins.sql");
    {
        // The block closes the file, which writes out its buffer before a child process reads it.
        QFile f(scriptFile);
        f.open(QIODevice::WriteOnly);
        f.write(script.toUtf8());
    }
    // The client, the in-process run and dabrion-cli each get a database file of their own,
    // because the script creates its table without dropping an old one.
    const ChildRun sqliteIns = runChild({"sqlite3", dir.filePath("client.db")}, scriptFile);
    db::Connection::createSqliteFile(dir.filePath("ours.db"));
    const double oursIns =
        runScript("Provider=SQLite;Data Source=" + dir.filePath("ours.db") + ";", script, editor::Dialect::SQLite);
    report("SQLite, 100,000 INSERT statements (in process)", oursIns, sqliteIns.ms);
    db::Connection::createSqliteFile(dir.filePath("cli.db"));
    const ChildRun cliIns =
        runChild({cli, "--connection-string", "Provider=SQLite;Data Source=" + dir.filePath("cli.db") + ";", scriptFile});
    report("SQLite, 100,000 INSERT statements (dabrion-cli)", cliIns.ms, sqliteIns.ms);

    // SQLite: 1,000,000 rows x 10 columns.
    const QString big = dir.filePath("big.db");
    {
        db::Connection c;
        db::Connection::createSqliteFile(big);
        c.open("Provider=SQLite;Data Source=" + big + ";");
        // Row 100 gets c2 = 200, c5 = 2020-04-10 and c6 = 0. The dates repeat after 3,000 rows.
        // The connection closes with the block, before the reads are timed.
        c.execute("create table big as with recursive n(i) as (select 1 union all select i + 1 from n where i < " +
                  QString::number(kRows) +
                  ") select i as c1, i * 2 as c2, 'text ' || i as c3, i / 7.0 as c4, date('2020-01-01', '+' || "
                  "(i % 3000) || ' days') as c5, i % 100 as c6, 'x' as c7, i as c8, 'longer text value ' || i as c9, "
                  "i % 2 as c10 from n");
    }
    const QString select = "select * from big";
    const QString bigCs = "Provider=SQLite;Data Source=" + big + ";";
    std::printf("SQLite, first 1,000 of 1,000,000 rows: %.1f ms (goal: under 50 ms)\n", firstRows(bigCs, select));
    {
        QFile f(dir.filePath("sel.sql"));
        f.open(QIODevice::WriteOnly);
        f.write(select.toUtf8());
    }
    const ChildRun oursAll = runChild({cli, "--connection-string", bigCs, "--rows", dir.filePath("sel.sql")});
    const ChildRun clientAll = runChild({"sqlite3", "-csv", big, select});
    report("SQLite, fetch 1,000,000 x 10 (dabrion-cli --rows)", oursAll.ms, clientAll.ms);
    std::printf("%-58s ours %9ld KB   client %9ld KB\n", "SQLite, peak memory", oursAll.maxRssKb, clientAll.maxRssKb);
    // Most of a peak is the program's own libraries, resident before any row: a Qt program starts
    // above the whole of sqlite3. What the rows take is the peak above the same program's `select 1`.
    {
        QFile f(dir.filePath("one.sql"));
        f.open(QIODevice::WriteOnly);
        f.write("select 1");
    }
    const ChildRun oursOne = runChild({cli, "--connection-string", bigCs, "--rows", dir.filePath("one.sql")});
    const ChildRun clientOne = runChild({"sqlite3", "-csv", big, "select 1"});
    std::printf("%-58s ours %9ld KB   client %9ld KB\n", "SQLite, peak of `select 1` (the programs alone)",
                oursOne.maxRssKb, clientOne.maxRssKb);
    // Each side subtracts the peak of its own "select 1" run, so the sizes of the two programs
    // cancel out and the rows' share is left.
    std::printf("%-58s ours %9ld KB   client %9ld KB\n", "SQLite, memory the rows take (goal: ours <= client)",
                oursAll.maxRssKb - oursOne.maxRssKb, clientAll.maxRssKb - clientOne.maxRssKb);

    const QString host = qEnvironmentVariable("DABRION_PG_HOST");
    if (host.isEmpty()) {
        std::printf("PostgreSQL: skipped (no DABRION_PG_HOST)\n");
        return 0;
    }
    const QString port = qEnvironmentVariable("DABRION_PG_PORT"), user = qEnvironmentVariable("DABRION_PG_USER"),
                  password = qEnvironmentVariable("DABRION_PG_PASSWORD"),
                  database = qEnvironmentVariable("DABRION_PG_DATABASE");
    const QString pgCs = "Provider=PostgreSQL;Data Source=" + host + ":" + port + ";User ID=" + user +
                         ";Password=" + password + ";database=" + database + ";";
    // psql has no option that takes a password, so it goes in through the environment. Without it,
    // psql could stop to ask for one.
    const QByteArray pgPass = "PGPASSWORD=" + password.toLocal8Bit();
    // The common start of the psql commands, to which each run adds its own options. The -X option
    // skips the user's psqlrc, so personal settings don't affect the times.
    const QStringList psql{"psql", "-h", host, "-p", port, "-U", user, "-d", database, "-q", "-X"};
    {
        // Tables left by an interrupted run would make the CREATE TABLE in the scripts fail.
        db::Connection c;
        c.open(pgCs);
        c.execute("drop table if exists ins_client");
        c.execute("drop table if exists ins_ours");
    }
    const QString pgClientScript = insertScript("ins_client", false);
    {
        QFile f(dir.filePath("pg.sql"));
        f.open(QIODevice::WriteOnly);
        f.write(pgClientScript.toUtf8());
    }
    const ChildRun psqlIns = runChild(psql + QStringList{"-f", dir.filePath("pg.sql")}, {}, pgPass);
    const double oursPg = runScript(pgCs, insertScript("ins_ours", false), editor::Dialect::PostgreSQL);
    report("PostgreSQL, 100,000 INSERT statements (in process)", oursPg, psqlIns.ms);
    {
        // dabrion-cli replays the file psql has just run, so the table that file creates has to be
        // gone first.
        db::Connection c;
        c.open(pgCs);
        c.execute("drop table if exists ins_client");
    }
    const ChildRun cliPg = runChild({cli, "--connection-string", pgCs, dir.filePath("pg.sql")});
    report("PostgreSQL, 100,000 INSERT statements (dabrion-cli)", cliPg.ms, psqlIns.ms);

    // A dump as pg_dump writes it: settings, tables, then a COPY block per table.
    const QString dumpFile = dir.filePath("dump.sql");
    {
        QFile f(dumpFile);
        f.open(QIODevice::WriteOnly);
        f.write("SET statement_timeout = 0;\nSET client_encoding = 'UTF8';\n"
                "SET standard_conforming_strings = on;\n");
        constexpr int kTables = 4;
        // The dump drops its tables before creating them, so psql and dabrion-cli can load the
        // same file one after the other with no cleanup between.
        for (int t = 0; t < kTables; ++t)
            f.write(QString("DROP TABLE IF EXISTS dump_%1;\nCREATE TABLE dump_%1 (id integer, name text, "
                            "amount numeric(10,2), note text, created timestamp);\n")
                        .arg(t)
                        .toUtf8());
        QByteArray block;
        for (int t = 0; t < kTables; ++t) {
            f.write(QString("\nCOPY public.dump_%1 (id, name, amount, note, created) FROM stdin;\n").arg(t).toUtf8());
            // The ids start again at 0 in each table: four tables of 250,000 rows make up the
            // 1,000,000.
            for (int i = 0; i < kRows / kTables; ++i) {
                // COPY text format puts a real tab between columns. The note instead holds a
                // backslash and a "t", which the server decodes into a tab inside the value, and
                // every tenth row has backslash N, which stands for NULL. Row 10 therefore has a
                // null note, and row 11 has a note ending in "tab 11".
                block += QByteArray::number(i) + "\tname " + QByteArray::number(i) + "\t" +
                         QByteArray::number(i % 1000) + ".25\t" +
                         (i % 10 == 0 ? QByteArray("\\N") : "a note\\twith a tab " + QByteArray::number(i)) +
                         "\t2020-01-01 12:34:56\n";
                // Rows are collected and written about 1 MB at a time, so the dump is never held
                // whole in memory. The write after the loop covers the remainder.
                if (block.size() > (1 << 20)) {
                    f.write(block);
                    block.clear();
                }
            }
            f.write(block);
            block.clear();
            // A line with just a backslash and a dot ends the COPY data. Without it, the next COPY
            // statement would be read as a row.
            f.write("\\.\n");
        }
    }
    const ChildRun psqlDump = runChild(psql + QStringList{"-f", dumpFile}, {}, pgPass);
    const ChildRun cliDump = runChild({cli, "--connection-string", pgCs, dumpFile});
    report("PostgreSQL, dump of 1,000,000 rows in COPY blocks", cliDump.ms, psqlDump.ms);
    std::printf("%-58s ours %9ld KB   client %9ld KB\n", "PostgreSQL dump, peak memory", cliDump.maxRssKb,
                psqlDump.maxRssKb);
    {
        db::Connection c;
        c.open(pgCs);
        // This 4 has to match kTables, which is local to the block that wrote the dump.
        for (int t = 0; t < 4; ++t)
            c.execute(QString("drop table if exists dump_%1").arg(t));
    }

    {
        // A dump far bigger than memory should need: the runner streams it, so its peak stays flat.
        // BENCH_DUMP_MB sets the size (1024 by default).
        const int mb = qEnvironmentVariableIsSet("BENCH_DUMP_MB") ? qEnvironmentVariableIntValue("BENCH_DUMP_MB") : 1024;
        const QString bigDump = dir.filePath("big_dump.sql");
        QFile f(bigDump);
        f.open(QIODevice::WriteOnly);
        f.write("SET standard_conforming_strings = on;\nDROP TABLE IF EXISTS dump_big;\n"
                "CREATE TABLE dump_big (id bigint, name text, amount numeric(10,2), note text);\n"
                "COPY public.dump_big (id, name, amount, note) FROM stdin;\n");
        QByteArray block;
        qint64 i = 0;
        // The size is checked once per 10,000 rows, so the file ends slightly above the target.
        // Widening mb before the shift matters from 2048 up: 2048 << 20 is 2^31, one more than an
        // int can hold.
        while (f.size() < qint64(mb) << 20) {
            for (int k = 0; k < 10000; ++k, ++i)
                block += QByteArray::number(i) + "\tname " + QByteArray::number(i) + "\t" +
                         QByteArray::number(i % 1000) + ".25\t" +
                         (i % 10 == 0 ? QByteArray("\\N") : "a note with some text " + QByteArray::number(i)) + "\n";
            f.write(block);
            block.clear();
        }
        // The count can run once the COPY has finished, so the script also checks that the runner
        // returns to ordinary statements after the data.
        f.write("\\.\nselect count(*) from dump_big;\n");
        // f stays in scope during the runs below, so it is closed by hand to get its last bytes to
        // disk before a child opens the file.
        f.close();
        // Alternating runs, side by side.
        ChildRun ours{}, theirs{};
        // Each round adds half its time, which makes the sums the mean of two rounds; the 2 in
        // those divisions has to follow the round count. For memory the larger of the two peaks is
        // kept. The dump drops its own table, so it can be loaded repeatedly.
        for (int round = 0; round < 2; ++round) {
            const ChildRun p = runChild(psql + QStringList{"-f", bigDump}, {}, pgPass);
            const ChildRun c = runChild({cli, "--connection-string", pgCs, bigDump});
            theirs.ms += p.ms / 2;
            ours.ms += c.ms / 2;
            theirs.maxRssKb = std::max(theirs.maxRssKb, p.maxRssKb);
            ours.maxRssKb = std::max(ours.maxRssKb, c.maxRssKb);
        }
        const QByteArray what = QByteArray::number(mb) + " MB COPY dump (dabrion-cli vs psql -f)";
        report(what.constData(), ours.ms, theirs.ms);
        std::printf("%-58s %s (goal: at most 1.3x psql)\n", "  time", ours.ms <= 1.3 * theirs.ms ? "meets" : "misses");
        // The peaks are in kilobytes, so 64 MB is written as 64 * 1024 = 65,536.
        std::printf("%-58s ours %9ld KB   client %9ld KB   %s (goal: at most 64 MB)\n", "  peak memory",
                    ours.maxRssKb, theirs.maxRssKb, ours.maxRssKb <= 64 * 1024 ? "meets" : "misses");
        // Removed at once, so that the disk space isn't held until the temporary directory goes at
        // the end.
        QFile::remove(bigDump);
        db::Connection c;
        c.open(pgCs);
        c.execute("drop table if exists dump_big");
    }

    {
        // A stored table: a set-returning function would be built whole before its first row.
        db::Connection c;
        c.open(pgCs);
        c.execute("drop table if exists bench_big");
        c.execute("create table bench_big as select i as c1, i * 2 as c2, 'text ' || i as c3, i / 7.0 as c4, "
                  "date '2020-01-01' + (i % 3000) as c5, i % 100 as c6, 'x' as c7, i as c8, "
                  "'longer text value ' || i as c9, i % 2 as c10 from generate_series(1, " +
                  QString::number(kRows) + ") i");
    }
    const QString pgSelect = "select * from bench_big";
    std::printf("PostgreSQL, first 1,000 of 1,000,000 rows: %.1f ms (goal: under 50 ms)\n", firstRows(pgCs, pgSelect));
    {
        QFile f(dir.filePath("pgsel.sql"));
        f.open(QIODevice::WriteOnly);
        f.write(pgSelect.toUtf8());
    }
    const ChildRun oursPgAll = runChild({cli, "--connection-string", pgCs, "--rows", dir.filePath("pgsel.sql")});
    // By default psql collects the whole result in memory before printing it, which shows in its
    // peak. The -A option turns off aligned output, so psql doesn't spend time working out column
    // widths.
    const ChildRun psqlAll = runChild(psql + QStringList{"-A", "-c", pgSelect}, {}, pgPass);
    report("PostgreSQL, fetch 1,000,000 x 10 (dabrion-cli --rows)", oursPgAll.ms, psqlAll.ms);
    std::printf("%-58s ours %9ld KB   client %9ld KB\n", "PostgreSQL, peak memory", oursPgAll.maxRssKb,
                psqlAll.maxRssKb);
    // Removes the tables that outlived their own part. The dump tables have already been dropped
    // above.
    db::Connection c;
    c.open(pgCs);
    c.execute("drop table if exists ins_client");
    c.execute("drop table if exists ins_ours");
    c.execute("drop table if exists bench_big");
    return 0;
}
