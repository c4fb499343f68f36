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

// A column type guessed from texts: "INTEGER", "REAL", "DATE", "TEXT" as the dialect spells them.
QString guessedType(const QList<QByteArray> &samples, db::Dialect dialect);
// CREATE TABLE for the file's header, types guessed from its first rows. `table` is checked.
QString createTableSql(const QString &path, const ImportOptions &options, const QString &table,
                       db::Dialect dialect);

} // namespace transfer
