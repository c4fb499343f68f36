#pragma once
// Shared pieces of the generator tests: a schema with awkward names and every column type, a run
// that collects its messages, and the outside compilers and readers.

#include "corvil/generator.h"
#include "db/connection.h"
#include "qt_printers.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvil::testing {

struct Collected {
    QStringList messages;
    QStringList log;
    RunSink sink()
    {
        return {[this](const QString &t) { messages << t; }, [this](const QString &t) { log << t; }};
    }
};

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString output;
};

inline ToolRun runTool(const QString &program, const QStringList &args, const QString &workDir = {},
                       int timeoutMs = 180000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    ToolRun r;
    r.started = p.waitForStarted(10000);
    if (!r.started)
        return r;
    p.waitForFinished(timeoutMs);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

inline bool haveProgram(const QString &name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

inline bool haveOpenpyxl()
{
    return QFile::exists("/usr/bin/python3") && runTool("/usr/bin/python3", {"-c", "import openpyxl"}).exitCode == 0;
}

// Files of a folder with the given suffix, sorted.
inline QStringList filesIn(const QString &dir, const QString &suffix)
{
    QStringList out;
    for (const QString &f : QDir(dir).entryList(QDir::Files, QDir::Name))
        if (f.endsWith(suffix))
            out << QDir(dir).filePath(f);
    return out;
}

// Tables every fixture schema has: awkward names (blanks, leading digits, keywords, names shared
// with the class) and a table of every column type the database knows.
inline const QStringList &sqliteSchema()
{
    static const QStringList s{
        "CREATE TABLE \"order items\" (id INTEGER PRIMARY KEY, \"class\" TEXT, \"int\" INTEGER,"
        " \"2nd value\" REAL, \"order items\" VARCHAR(20), \"Test\" TEXT, \"x<y\" TEXT)",
        "CREATE TABLE \"all types\" (c_int INTEGER, c_smallint SMALLINT, c_tinyint TINYINT, c_bigint BIGINT,"
        " c_real REAL, c_double DOUBLE, c_float FLOAT, c_numeric NUMERIC(10,2), c_money CURRENCY,"
        " c_bool BOOLEAN, c_date DATE, c_time TIME, c_datetime DATETIME, c_timestamp TIMESTAMP,"
        " c_varchar VARCHAR(40), c_char CHAR(5), c_nvarchar NVARCHAR(30), c_nchar NCHAR(4), c_text TEXT,"
        " c_clob CLOB, c_ntext NTEXT, c_blob BLOB, c_guid GUID, c_nodecl, c_varbinary VARBINARY(8))",
        "CREATE TABLE \"1st\" (only_one INTEGER)",
        "CREATE TABLE note (note TEXT, \"where\" TEXT, \"Class\" INT)",
        "CREATE TABLE String (a TEXT, b TEXT)",
        "INSERT INTO \"order items\" VALUES (1, '<script>alert(1)</script>', 2, 1.5, 'x&y', 't', 'q')",
        "INSERT INTO \"order items\" VALUES (2, 'plain', 3, 2.5, 'ü', NULL, NULL)",
    };
    return s;
}

} // namespace corvil::testing
