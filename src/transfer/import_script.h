#pragma once
// The INSERT script an import writes instead of loading: one statement per data row, each value a
// literal for its target column's type (text always quoted, numbers that must parse, dates, empty
// cells), streamed to a device so a file of any size fits.

#include "db/sql_names.h"
#include "transfer/load_run.h"

#include <QIODevice>
#include <atomic>

namespace transfer {

struct ScriptSettings {
    QString table;               // as typed; checked as one (qualified) identifier
    QList<LoadColumn> columns;   // target name, source cell or fixed value ("@NUM", "@NUMFILE")
    QList<TargetColumn> types;   // the table's columns, when a connection told them; else text literals
    db::Dialect dialect = db::Dialect::Generic;
    ValueRules rules;
    bool filter = false;         // "Filter (Delete ; and ' symbols)"
    bool clearFirst = false;
    bool ignoreFields = false;   // sheets: no column list
    bool sheetForm = false;      // "INSERT INTO %s %s VALUES (%s);" with "-- " file and count lines
};

// A cell's literal for a column of `type` (Unknown: text). Throws ValueError with the reason.
QString importLiteral(QByteArrayView text, db::FieldType type, const ScriptSettings &settings);

// The statement head: INSERT INTO t ("a","b") VALUES ( in the settings' form.
QString insertHead(const ScriptSettings &settings);

// A column name as written in a statement: a plain name bare (the server folds it as it would the
// user's own word), anything else quoted.
QString columnText(const QString &name, db::Dialect dialect);

struct ScriptRun {
    qint64 rows = 0;     // statements written for this file
    qint64 numBase = 0;  // rows of earlier files ("@NUM" = numBase + row index)
    int fileNumber = 1;  // "@NUMFILE"
    std::atomic<bool> *cancelled = nullptr;
    std::atomic<qint64> *progress = nullptr;
};

// Writes the statements of `source`'s rows to `out` (no clearing line). Throws db::Error with
// rowFailedText naming the row, column and value when a value does not fit its column.
void writeInsertScript(RowSource &source, const ScriptSettings &settings, QIODevice &out, ScriptRun &run);

// Fills `settings.types` from the target table's columns, matched case-insensitively, and replaces
// each target by the table's own spelling. Throws db::Error columnNotFoundText.
void resolveTargetTypes(ScriptSettings &settings, const QList<TargetColumn> &tableColumns);

} // namespace transfer
