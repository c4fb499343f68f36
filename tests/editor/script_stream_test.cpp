// A script read as a stream runs exactly as the same script read whole: the same statements reach
// the server, with the same results and the same error lines, wherever the pieces are cut.
#include "db/connection.h"
#include "editor/script_runner.h"
#include "editor/script_stream.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace editor;

namespace {

// All three kinds of event go into one list, so comparing two runs also compares the order in
// which they came. The cuts to 80 and 200 characters keep a statement of several megabytes from
// filling the failure text; a difference beyond them is not seen.
struct Recorder : RunObserver {
    QStringList lines; // what reached the server and how it ended; messages; errors with lines
    void statementFinished(const HistoryEntry &e) override
    {
        lines << QStringLiteral("%1 => %2 (%3 rows)").arg(e.sql.left(80), e.result.left(200)).arg(e.rows);
    }
    void message(const QString &t) override { lines << "message: " + t; }
    void errorAt(const ScriptError &e) override
    {
        lines << QStringLiteral("error at %1:%2: %3").arg(e.line).arg(e.column).arg(e.message.left(200));
    }
};

QStringList runWhole(db::Connection &c, Dialect dialect, const QString &file)
{
    QFile f(file);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a list.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    ScriptRunner runner(c);
    runner.dialect = dialect;
    runner.fileName = file;
    Recorder rec;
    runner.RunMulti(QString::fromUtf8(f.readAll()), rec);
    return rec.lines;
}

QStringList runStreamed(db::Connection &c, Dialect dialect, const QString &file)
{
    QString note;
    auto stream = openScriptStream(file, &note);
    ScriptRunner runner(c);
    runner.dialect = dialect;
    runner.fileName = file;
    Recorder rec;
    runner.runStream(*stream, rec);
    return rec.lines;
}

void write(const QString &path, const QByteArray &bytes)
{
    // The file is closed when f goes out of scope, so its bytes are on disk before a run opens it.
    // A failed ASSERT leaves this function only, not the calling test.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Rows of COPY data, more than a few pieces' worth.
QByteArray copyRows(int n, const QByteArray &lineEnd)
{
    QByteArray out;
    // The note holds ";" and "--", which would cut or hide text if a row were taken for SQL, and
    // the two-byte character can fall across a piece's end. Every seventh row has \N, the null of
    // COPY: of 40000 rows 5715 are null, so count(note) gives 34285.
    for (int i = 0; i < n; ++i)
        out += QByteArray::number(i) + "\tcaf\xc3\xa9 " + QByteArray::number(i) + "\t" +
               (i % 7 == 0 ? QByteArray("\\N") : QByteArray("a note; with -- no comment ") + QByteArray(40, 'x')) +
               lineEnd;
    return out;
}

} // namespace

class ScriptStreamTest : public SettingsTest
{
};

TEST_F(ScriptStreamTest, SqliteScriptsRunAsWhenReadWhole)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        QByteArray script;
    };
    // The lengths of the values vary from 300 to 396, so piece ends fall at different places in
    // the statements. Every 500th value holds a ";" and a line that looks like a comment, inside
    // its literal. The insert into a table that does not exist comes late, so its error line is
    // right only if lines are counted across all pieces.
    QByteArray inserts = "begin;\ncreate table t(id integer, v text);\n"
                         "create trigger tr after insert on t when new.id = 5 begin\n"
                         "  insert into t values (-5, 'from; the trigger');\nend;\n";
    for (int i = 0; i < 4000; ++i)
        inserts += "insert into t values (" + QByteArray::number(i) + ", '" + QByteArray(300 + i % 97, 'a' + i % 26) +
                   (i % 500 == 0 ? ";\n-- not a comment\n" : "") + "');\n";
    inserts += "insert into missing values (1);\nselect count(*), sum(length(v)) from t;\ncommit;\n-- the end\n";
    // One statement longer than many pieces, and a file without a last line end.
    const QByteArray huge = "create table h(v text);\ninsert into h values ('" + QByteArray(5 << 20, 'h') +
                            "');\nselect length(v) from h";
    // A comment longer than the pieces between two statements.
    const QByteArray longComment = "create table c(v text);\n/* " + QByteArray(3 << 20, 'c') +
                                   " */\n-- " + QByteArray(3 << 20, 'd') + "\ninsert into c values ('after');\n"
                                   "select v from c;\n";
    const Case cases[] = {{"many statements across pieces", inserts},
                          {"one huge statement", huge},
                          {"comments longer than a piece", longComment}};
    for (const Case &c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.name) + ".sql");
        write(file, c.script);
        QStringList whole, streamed;
        for (auto [out, streaming] : {std::pair{&whole, false}, std::pair{&streamed, true}}) {
            // Each run gets its own database file, because the scripts create tables and a second
            // run on the same file would fail there.
            const QString db = dir.filePath(QString::fromLatin1(c.name) + (streaming ? "-s.db" : "-w.db"));
            db::Connection conn;
            conn.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(db) + ";");
            *out = streaming ? runStreamed(conn, Dialect::SQLite, file) : runWhole(conn, Dialect::SQLite, file);
        }
        // Two empty lists would also be equal, so this makes sure that the script really ran.
        EXPECT_GT(whole.size(), 2) << c.name;
        EXPECT_EQ(streamed, whole) << c.name;
    }
}

TEST_F(ScriptStreamTest, PostgresDumpsWithCopyDataRunAsWhenReadWhole)
{
    const auto pg = testenv::pgServer();
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "no PostgreSQL test server";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    QTemporaryDir dir;
    const QString cs = "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
                       ";Password=" + pg.password + ";database=" + pg.database + ";";
    const QByteArray head = "drop table if exists st_a, st_b;\n"
                            "create table st_a (id integer, name text, note text);\n"
                            "create table st_b (id integer, name text, note text);\n";
    struct Case {
        const char *name;
        QByteArray script;
    };
    const Case cases[] = {
        {"copy blocks over several pieces, then statements",
         head + "COPY st_a (id, name, note) FROM stdin;\n" + copyRows(40000, "\n") + "\\.\n" +
             "COPY st_b (id, name, note) FROM stdin;\n" + copyRows(30000, "\r\n") + "\\.\r\n" +
             "select count(*), count(note), sum(length(name)) from st_a;\n"
             "select count(*), max(name) from st_b;\n"},
        {"a refused copy: its lines are read as statements",
         head + "COPY st_missing (id) FROM stdin;\n" + "select 'after a refused copy' as v;\n\\.\n" +
             "COPY st_a (id, name, note) FROM stdin;\n" + copyRows(30000, "\n") + "\\.\n" +
             "select count(*) from st_a;\n"},
        {"a bad row late in the data: the line is the script's",
         head + "COPY st_a (id, name, note) FROM stdin;\n" + copyRows(25000, "\n") + "not a number\tx\ty\n" +
             copyRows(100, "\n") + "\\.\nselect count(*) from st_a;\n"},
        {"a psql command inside a statement that is cut again",
         head + "select 'a' as x,\n\\echo said once\n'" + QByteArray(3 << 20, 'y') + "' as y;\nselect 2;\n"},
        {"copy data with lone CR line ends",
         head + "COPY st_a (id, name, note) FROM stdin;\n" + copyRows(30000, "\r") + "\\.\r" +
             "select count(*), count(note) from st_a;\n"},
        {"data up to the end without its end line",
         head + "set standard_conforming_strings = off;\nselect 'a\\';b' as v;\n"
                "COPY st_b (id, name, note) FROM stdin;\n" + copyRows(20000, "\n")},
    };
    for (const Case &c : cases) {
        const QString file = dir.filePath(QString::fromLatin1(c.name) + ".sql");
        write(file, c.script);
        QStringList whole, streamed;
        for (auto [out, streaming] : {std::pair{&whole, false}, std::pair{&streamed, true}}) {
            db::Connection conn;
            conn.open(cs);
            // Both runs start from the same tables, so the server's notices are the same too.
            conn.execute("create table if not exists st_a (id integer)");
            conn.execute("create table if not exists st_b (id integer)");
            // These creates raise notices of their own when a table is left from an earlier run,
            // so they are taken here, before the script starts.
            conn.takeNotices();
            *out = streaming ? runStreamed(conn, Dialect::PostgreSQL, file)
                             : runWhole(conn, Dialect::PostgreSQL, file);
        }
        EXPECT_GT(whole.size(), 3) << c.name;
        EXPECT_EQ(streamed, whole) << c.name << "\nwhole:\n"
                                   << whole.join("\n").toStdString() << "\nstreamed:\n"
                                   << streamed.join("\n").toStdString();
    }
}

TEST_F(ScriptStreamTest, AFileNotInUtf8IsReadInTheLegacyEncodingFromItsStart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("latin1.sql");
    // The bad byte lies past the first piece: the encoding is still chosen for the whole file.
    write(file, "select 'caf\xc3\xa9' as a;\n" + QByteArray(2 << 20, ' ') + "\nselect 'caf\xe9' as b;\n");
    QString note;
    auto stream = openScriptStream(file, &note, "ISO-8859-1");
    EXPECT_TRUE(note.contains("not valid UTF-8 at line 3, column 12")) << note.toStdString();
    EXPECT_TRUE(note.endsWith("read as ISO-8859-1")) << note.toStdString();
    // Each call adds a piece to the text; the checks below need the whole file, so the loop goes
    // on until there is no more.
    while (stream->readMore()) {
    }
    EXPECT_TRUE(stream->error().isEmpty());
    // The first line was valid UTF-8, but the one encoding holds for the whole file: its bytes C3
    // and A9 become two characters, while the single E9 at the end becomes the accented letter.
    EXPECT_TRUE(stream->text().startsWith(QString::fromUtf8("select 'caf\xc3\x83\xc2\xa9'")));
    EXPECT_TRUE(stream->text().endsWith(QString::fromUtf8("select 'caf\xc3\xa9' as b;\n")));
}
