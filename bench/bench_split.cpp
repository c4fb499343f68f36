// Script splitting speed: prints MB/s for large scripts of the shapes users run.

#include "editor/sql_parser.h"

#include <QElapsedTimer>
#include <cstdio>

using namespace editor;

namespace {

// Splits the script several times and reports the fastest round, the one least disturbed by other
// work on the machine. The statement count comes from the last round and lets a reader see that
// the splitter found the expected number.
void measure(const char *name, const QString &script, Dialect dialect, int rounds = 5)
{
    qint64 best = std::numeric_limits<qint64>::max();
    qsizetype count = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        count = SplitScript(script, ";", dialect).size();
        best = std::min(best, timer.nsecsElapsed());
    }
    // A QString character takes two bytes, so the size shown is twice the character count: the "5
    // MB" statement below has about 4.8 million characters and is printed as 9.60 MB. Times are in
    // nanoseconds, so 8 MB in 20,000,000 ns comes out as 20.0 ms and 400 MB/s.
    const double mb = script.size() * 2 / 1e6; // UTF-16 bytes
    std::printf("%-28s %8.2f MB  %8lld statements  %8.1f ms  %8.1f MB/s\n", name, mb,
                static_cast<long long>(count), best / 1e6, mb / (best / 1e9));
}

QString repeated(const QString &piece, int times)
{
    QString s;
    // Reserving the final size keeps the string from being reallocated as it grows.
    s.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

} // namespace

int main()
{
    // Each note contains a semicolon inside quotes, which must not count as the end of a
    // statement.
    QString inserts;
    for (int i = 0; i < 100000; ++i)
        inserts +=
            QString("INSERT INTO orders (id, customer, note) VALUES (%1, 'c%1', 'paid; shipped');\n").arg(i);
    measure("100,000 INSERTs", inserts, Dialect::Generic);
    measure("100,000 INSERTs (SQLite)", inserts, Dialect::SQLite);

    // The semicolons inside the package body and the block don't end them; the slash on a line of
    // its own does. The comment adds one more semicolon to be ignored.
    const QString plsql = "CREATE OR REPLACE PACKAGE BODY pkg AS\n"
                          "  PROCEDURE p(a NUMBER) IS BEGIN\n"
                          "    IF a > 0 THEN INSERT INTO t VALUES (a); END IF;\n"
                          "  END p;\nEND pkg;\n/\n"
                          "BEGIN pkg.p(1); END;\n/\n-- comment; here\nSELECT * FROM t;\n";
    measure("PL/SQL units x 20,000", repeated(plsql, 20000), Dialect::Oracle);

    // The END that closes CASE comes before the one that closes the trigger body, so stopping at
    // the first END would cut the trigger short.
    const QString trigger =
        "CREATE TRIGGER tr AFTER INSERT ON t BEGIN\n"
        "  UPDATE t SET v = CASE WHEN new.v < 0 THEN 0 ELSE new.v END WHERE id = new.id;\n"
        "END;\nINSERT INTO t VALUES (1, 'a;b');\n";
    measure("SQLite triggers x 20,000", repeated(trigger, 20000), Dialect::SQLite);

    // The semicolons between the dollar quotes belong to the function body, and the one in the
    // trailing comment is not a delimiter either.
    const QString function =
        "CREATE FUNCTION f() RETURNS int AS $$ BEGIN RETURN 1; END; $$ LANGUAGE plpgsql;\n"
        "SELECT f(); /* done; */\n";
    measure("PostgreSQL functions x 20,000", repeated(function, 20000), Dialect::PostgreSQL);

    // one long statement: no quadratic work inside a statement either
    measure("one 5 MB statement", "SELECT " + repeated("a + 'x;y' + ", 400000) + "1", Dialect::Generic);
    return 0;
}
