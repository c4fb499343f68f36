// Generating every output of the class generator for 500 tables of an SQLite database.
// Goal: all three generators together within 5 s.

#include "corvil/generator.h"
#include "db/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

// Fills a temporary database, runs each generator type once over the same tables into one output
// folder, and returns 0 only if the summed time is at most 5 s. Messages that begin with "error"
// are counted and printed but do not change the exit code.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString file = dir.filePath("bench.sqlite");
    // An empty file is a valid empty SQLite database; the unnamed QFile closes it at the end of
    // this statement.
    QFile(file).open(QIODevice::WriteOnly);
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file + ";");
    constexpr int tableCount = 500;
    // One transaction around 500 table creations and 500 * 20 = 10,000 inserts spares a commit to
    // disk for each statement.
    c.execute("BEGIN");
    QStringList tables;
    for (int i = 0; i < tableCount; ++i) {
        const QString t = QString("table %1").arg(i);
        tables << t;
        c.execute("CREATE TABLE \"" + t + "\" (id INTEGER PRIMARY KEY, name VARCHAR(40), \"class\" TEXT,"
                  " amount NUMERIC(10,2), born DATE, seen TIMESTAMP, flag BOOLEAN, data BLOB)");
        // Each %2 takes the row number: row 3 gets 3, 'name 3', '<b>3</b>' and 3.5.
        for (int r = 0; r < 20; ++r)
            c.execute(QString("INSERT INTO \"%1\" VALUES (%2, 'name %2', '<b>%2</b>', %2.5, '2024-01-02',"
                              " '2024-01-02 03:04:05', 1, x'00ff')").arg(t).arg(r));
    }
    c.execute("COMMIT");

    double total = 0;
    for (corvil::GeneratorType type :
         {corvil::GeneratorType::NHibernate, corvil::GeneratorType::Jsp, corvil::GeneratorType::Excel}) {
        corvil::RunOptions o;
        o.type = type;
        o.tables = tables;
        o.outputDir = dir.filePath("out");
        o.connectionString = "Provider=SQLite;Data Source=" + file + ";";
        o.dbIndex = 5;
        o.programFolder = dir.path();
        int errors = 0;
        corvil::RunSink sink{[&](const QString &m) { errors += m.startsWith("error") ? 1 : 0; }, {}};
        QElapsedTimer t;
        t.start();
        corvil::runGenerator(c, o, sink);
        const double s = t.nsecsElapsed() / 1e9;
        total += s;
        std::printf("%-18s %d tables: %.3f s (%d errors)\n",
                    qPrintable(corvil::generatorTypeNames().at(int(type))), tableCount, s, errors);
    }
    std::printf("all outputs: %.3f s (goal <= 5 s) %s\n", total, total <= 5.0 ? "ok" : "SLOW");
    return total <= 5.0 ? 0 : 1;
}
