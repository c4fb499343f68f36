#pragma once
// The data pump: a query's rows on one connection copied into a table on another, through the row
// sink of the target (COPY on PostgreSQL, a prepared statement on SQLite), committing per batch.

#include "transfer/load_run.h"

namespace transfer {

inline constexpr const char *sameTableText = "Source and target are the same table";
inline constexpr const char *sourceNoRowsText = "The source query returns no rows";
inline constexpr const char *columnsMissingText = "Columns not found in table %1: %2";

struct PumpRequest {
    QString sql;            // the source query
    QString table;          // the target table, as typed
    QStringList columns;    // the source titles to move (matched to the target's columns by name)
    qint64 commitRows = 10000;
    std::function<RowErrorChoice(const QString &)> onRowError; // see LoadSettings
};

// True when both ends are the same database file or server and database (then the pump shares one
// connection for SQLite, whose reader would otherwise block the writer's commit).
bool sameDatabase(const QString &sourceConnectionString, const QString &targetConnectionString);

// Refuses, before anything runs, a source that reads the target table on the same database.
void checkNotSameTable(const PumpRequest &request, bool sameDatabase);

// Runs on the thread that opened both connections (which may be one and the same). Throws
// db::Error before any row moves (not a query, unknown columns, no such table), else LoadError.
LoadOutcome runPump(db::Connection &source, db::Connection &target, const PumpRequest &request,
                    LoadProgress &progress);

} // namespace transfer
