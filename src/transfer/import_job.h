#pragma once
// A file loaded straight into a table, as "Run import now" and dabrion-cli --import do it: the file's
// records through runLoad, with "@NUM" / "@NUMFILE" values counted per run.

#include "db/sql_names.h"
#include "transfer/import_source.h"
#include "transfer/load_run.h"

namespace transfer {

struct ImportRequest {
    QStringList files;      // loaded in order; a clear happens before the first only
    ImportOptions source;
    LoadSettings load;      // LoadColumn::fixed may be "@NUM" or "@NUMFILE"
};

struct ImportResult {
    qint64 rows = 0;
    qint64 skipped = 0;     // rows left out by the user's choice
    qint64 deleted = 0;
    qint64 errorCells = 0;  // sheet cells holding an error, read as empty
    QString statementForm;
};

// Runs on the connection's thread. Throws db::Error (before rows move) or LoadError.
ImportResult runImport(db::Connection &connection, const ImportRequest &request, LoadProgress &progress);

// A source whose columns are the file's, followed by one per "@NUM"/"@NUMFILE" column of `load`;
// those LoadColumns are pointed at them.
std::unique_ptr<RowSource> withCounters(std::unique_ptr<RowSource> inner, QList<LoadColumn> &columns,
                                        qint64 numBase, int fileNumber);

// A table made for an import: its statement and the type each column got.
struct NewTable {
    QString sql;
    QStringList names;
    QStringList types; // as the statement writes them ("TEXT", "BIGINT" …)
    // One line per column for a log: column "zip": text
    QStringList report() const;
};

// CREATE TABLE for the columns a load of `files` reads (the first file's header). A column gets a
// number, date, timestamp or boolean type only when every value of every file converts to it and
// reads back as the very same text ("08123", "1.50", " 12" stay text); a quoted "" is a value
// only text keeps; a missing value (an empty field, a sheet's empty cell) binds no type. Otherwise,
// and for a column with no value at all, TEXT. `table` is checked. Throws db::Error.
NewTable newTableFor(const QStringList &files, const ImportOptions &options, const QString &table,
                     db::Dialect dialect, const ValueRules &rules = {},
                     const std::atomic<bool> *cancelled = nullptr);

} // namespace transfer
