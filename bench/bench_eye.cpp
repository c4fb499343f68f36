// EYE and object search on a PostgreSQL database with many tables: reading the catalogue, laying
// out, painting every screen of the picture, and searching 10,000 tables, each beside psql doing
// the same catalogue work. Needs the server of scripts/pg-test-server (its DABRION_PG_* variables).

#include "db/connection.h"
#include "schemas/eye_picture.h"
#include "schemas/object_search.h"
#include "schemas/ui/eye_form.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <cstdio>

namespace {

QString env(const char *name) { return qEnvironmentVariable(name); }

// Times one psql command including process start and login. The output goes to the null device, so
// psql still fetches and formats the rows but no time is spent on showing or storing them.
double psqlMs(const QString &command)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("PGPASSWORD", env("DABRION_PG_PASSWORD"));
    p.setProcessEnvironment(e);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start("psql", {"-h", env("DABRION_PG_HOST"), "-p", env("DABRION_PG_PORT"), "-U", env("DABRION_PG_USER"),
                     "-d", env("DABRION_PG_DATABASE"), "-c", command});
    p.waitForFinished(-1);
    return t.nsecsElapsed() / 1e6;
}

// Makes the schema anew with tables t1 to t<tables>, dropping what an earlier run may have left.
// columns counts the id: 20 gives id and c1 to c19, 1 gives the id alone. The schema name goes
// into the SQL unquoted, so it must be a plain lower-case name.
void makeTables(db::Connection &c, const QString &schema, int tables, int columns)
{
    c.execute("set client_min_messages = warning");
    c.execute("drop schema if exists " + schema + " cascade");
    c.execute("create schema " + schema);
    QString cols;
    for (int j = 1; j < columns; ++j)
        cols += QString(", c%1 varchar(20)").arg(j);
    c.execute(QString("do $$ begin for i in 1..%1 loop execute format('create table %2.t%s(id int primary key%3)', i);"
                      " end loop; end $$")
                  .arg(tables)
                  .arg(schema, cols));
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform when built; the benchmark then needs
    // no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (env("DABRION_PG_HOST").isEmpty()) {
        std::printf("bench_eye: no PostgreSQL server (DABRION_PG_* unset)\n");
        // A missing server counts as skipped, not failed.
        return 0;
    }
    db::Connection c;
    c.open("Provider=PostgreSQL;Data Source=" + env("DABRION_PG_HOST") + ":" + env("DABRION_PG_PORT") +
           ";User ID=" + env("DABRION_PG_USER") + ";Password=" + env("DABRION_PG_PASSWORD") +
           ";database=" + env("DABRION_PG_DATABASE") + ";");

    makeTables(c, "bench_eye", 500, 20);
    QElapsedTimer t;
    t.start();
    const auto tables = schemas::readEyeTables(c, {});
    const double readMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // The summary box goes into a copy, so the table count printed below stays that of the
    // catalogue.
    QList<schemas::DrawTable> picture = *tables;
    picture << schemas::summaryBox(*tables);
    const schemas::EyeLayout layout = schemas::layoutEye(picture, 1000);
    QImage screen(1000, 700, QImage::Format_RGB32);
    int screens = 0;
    double worstScreenMs = 0;
    // Each pass paints a strip of 700 pixels, the height of the image: a CalcHi of 1500 gives tops
    // 0, 700 and 1400, so 3 screens. The layout width of 1000 matches the image width.
    for (int top = 0; top < layout.CalcHi; top += 700, ++screens) {
        QElapsedTimer one;
        one.start();
        screen.fill(Qt::white);
        QPainter p(&screen);
        schemas::paintEye(p, picture, layout, top, top + 700);
        worstScreenMs = std::max(worstScreenMs, one.nsecsElapsed() / 1e6);
    }
    // Covers the copy, the summary box, the layout and all strips, while the worst screen is timed
    // apart.
    const double drawMs = t.nsecsElapsed() / 1e6;
    const double psqlColumns = psqlMs("select table_name, column_name, data_type from information_schema.columns");
    std::printf("EYE %lld tables: catalogue %.1f ms, layout and %d screens %.1f ms (worst screen %.2f ms); "
                "total %.1f ms (goal <= 1000); psql columns %.1f ms, ratio %.2f (goal <= 3)\n",
                qlonglong(tables->size()), readMs, screens, drawMs, worstScreenMs, readMs + drawMs, psqlColumns,
                readMs / psqlColumns);

    // These tables are made only after the EYE timings, so they do not swell the catalogue read
    // there.
    makeTables(c, "bench_find", 10000, 1);
    t.restart();
    // In bench_find the names that begin with t99 are t99, t990 to t999 and t9900 to t9999, 111 in
    // all; bench_eye has one more t99.
    const auto found = schemas::findObjects(c, "t99");
    const double findMs = t.nsecsElapsed() / 1e6;
    const double psqlList = psqlMs("\\dt *.*");
    std::printf("Search over 10,000 tables: %.1f ms for %lld found (goal <= 500); psql \\dt %.1f ms, "
                "ratio %.2f (goal <= 2)\n",
                findMs, qlonglong(found.size()), psqlList, findMs / psqlList);
    // Both schemas stay until here, since the search and the psql listing run over the whole
    // database.
    c.execute("drop schema bench_eye cascade");
    c.execute("drop schema bench_find cascade");
    return 0;
}
