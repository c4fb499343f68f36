/*
 * Builds the awkward data that export tests feed in and reads the results back through outside
 * programs. The script helpers stand on one another: csvRows hands its script to python, which
 * hands it to run, so a failing program or bad JSON is recorded against the calling test while the
 * helper still returns a value. The one list of awkward rows fills the SQLite table and also gives
 * tests the counts to compare with.
 */
#include "transfer_support.h"

#include "db/query.h"
#include "test_env.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace transfertest {

// The ids run from 1 to 13 in list order. Tests lean on this: below a header line, CSV row index 5
// is the row with id 5.
const QList<Awkward> &awkwardRows()
{
    static const QList<Awkward> rows = {
        {1, "a,b"},
        {2, "say \"hi\""},
        {3, "line1\r\nline2"},
        {4, "tab\there"},
        {5, "O'Brien"},
        {6, "  edge blanks  "},
        {7, QStringLiteral("")},
        {8, std::nullopt},
        {9, QString::fromUtf8("é€ 漢字")},
        {10, QString(40000, u'x')},
        {11, "<b>&amp;</b>"},
        {12, "semi;colon|pipe"},
        {13, "lf\nonly"},
    };
    return rows;
}

QByteArray run(const QString &program, const QStringList &args, const QByteArray &input)
{
    QProcess p;
    p.start(program, args);
    p.write(input);
    // A program that reads its standard input to the end waits until this channel is closed.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QByteArray err = p.readAllStandardError();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << err.toStdString();
    return p.readAllStandardOutput();
}

QJsonValue python(const QString &script, const QStringList &args)
{
    // The system python: the readers come as Debian packages.
    const QString py = QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const QByteArray out = run(py, QStringList{"-c", script} + args);
    QJsonParseError e;
    // A JSON document holds an object or an array at its top, so the output is wrapped: a script
    // printing true is parsed as {"v":true}.
    const QJsonDocument d = QJsonDocument::fromJson("{\"v\":" + out + "}", &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << out.left(500).toStdString();
    return d.object().value("v");
}

QJsonArray csvRows(const QString &path, const QString &delimiter)
{
    // With newline='' the CRLF inside row 3 reaches the csv module unchanged, and utf-8-sig drops
    // a leading byte order mark if there is one.
    return python("import csv,json,sys\n"
                  "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                  "    print(json.dumps(list(csv.reader(f, delimiter=sys.argv[2]))))\n",
                  {path, delimiter})
        .toArray();
}

QString awkwardSqlite(const QTemporaryDir &dir, const QString &name)
{
    const QString file = testenv::sqliteFile(dir.filePath(name));
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    c.execute("CREATE TABLE t(id INTEGER, v TEXT)");
    db::Query q(c);
    for (const Awkward &a : awkwardRows()) {
        q.setSql("INSERT INTO t VALUES (:id, :v)");
        q.bindValue(":id", a.id);
        // A null variant of string type stores NULL for row 8, while row 7 binds an empty string,
        // so the two stay different in the table.
        q.bindValue(":v", a.text ? QVariant(*a.text) : QVariant(QMetaType(QMetaType::QString)));
        q.execute();
    }
    return file;
}

transfer::ExportOutcome exportTo(db::Connection &c, transfer::Format f, const QString &path, const QString &sql,
                                 const transfer::FormatOptions &o)
{
    transfer::ExportRequest r;
    r.format = f;
    r.path = path;
    r.sql = sql;
    r.options = o;
    transfer::ExportProgress progress;
    transfer::ExportOutcome out = transfer::runExport(c, r, progress);
    if (out.pending)
        out.pending->commit();
    return out;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives the same empty bytes as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString pgString()
{
    const testenv::PgServer s = testenv::pgServer();
    if (!s.available())
        return {};
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
        .arg(s.host, s.port, s.database, s.user, s.password);
}

} // namespace transfertest
