#pragma once
// Shared pieces of the export tests: databases holding awkward values, and the outside readers
// (python3's csv, html.parser and openpyxl, the sqlite3 shell) that read the files back.

#include "db/connection.h"
#include "transfer/export_job.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace transfertest {

// id, a text and its value (NULL as std::nullopt).
struct Awkward {
    int id;
    std::optional<QString> text;
};
const QList<Awkward> &awkwardRows();

// Runs `program` with `args`; its standard output (the test fails on a non-zero exit).
QByteArray run(const QString &program, const QStringList &args, const QByteArray &input = {});
// Runs a python3 script given as text with `args`; its standard output parsed as JSON.
QJsonValue python(const QString &script, const QStringList &args = {});

// The rows of a file read back by python's csv module, as a JSON array of arrays of strings.
QJsonArray csvRows(const QString &path, const QString &delimiter = ",");

// An SQLite file with table t(id INTEGER, v TEXT) holding the awkward rows.
QString awkwardSqlite(const QTemporaryDir &dir, const QString &name = "src.db");

// Runs an export and commits it; the outcome.
transfer::ExportOutcome exportTo(db::Connection &c, transfer::Format f, const QString &path, const QString &sql,
                                 const transfer::FormatOptions &o = {});

QByteArray readAll(const QString &path);

// The PostgreSQL test server's connection string, or empty (then skip, or fail under make test).
QString pgString();

} // namespace transfertest
