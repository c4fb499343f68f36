#pragma once
// One load of rows into a table: a source (a file reader, a query, generated data) through a
// RowSink, committing every N rows. On a failure the open batch rolls back and the message says
// which row, column and value failed and exactly what stayed committed.

#include "transfer/row_sink.h"
#include "transfer/row_source.h"

#include <atomic>
#include <functional>
#include <memory>

namespace transfer {

inline constexpr const char *rowFailedText = "Row %1, column \"%2\", value \"%3\": %4";
inline constexpr const char *committedText = "%1 rows committed (up to row %2); the rest was rolled back.";
inline constexpr const char *loadCancelledText = "The load was cancelled.";
inline constexpr const char *clearTableQuestion = "Delete all %1 rows of %2 before importing?";

// Where a target column's value comes from.
struct LoadColumn {
    QString target;        // a column of the target table
    int source = -1;       // index of the source cell; -1 uses `fixed`
    QString fixed;         // a constant text (when source is -1)
};

// What happens to a row that cannot go in, where the sink allows a choice (a value that does not
// convert; on SQLite also a row the database refuses).
enum class RowErrorChoice {
    Skip,     // leave the row out and go on
    Stop,     // commit the rows before it and stop
    RollBack, // roll back what is not committed yet and stop
};
inline constexpr const char *rowErrorQuestionText =
    "Skip this row, stop and keep the rows before it, or roll back what is not committed yet?";
inline constexpr const char *stoppedText = "%1 rows committed (up to row %2); the load stopped there.";
inline constexpr const char *skippedText = "%1 rows were skipped.";

struct LoadSettings {
    QString table;
    QList<LoadColumn> columns; // empty: source cells in order onto the table's columns in order
    qint64 commitRows = 10000; // 0: one transaction
    bool clearFirst = false;   // DELETE first; the delete and the whole load are then one transaction
    ValueRules rules;
    // Asked on the worker, with the failing row's line, where a choice is possible; none: RollBack.
    std::function<RowErrorChoice(const QString &line)> onRowError;
};

struct LoadProgress {
    std::atomic<bool> cancelled{false};
    std::atomic<qint64> rows{0};      // rows sent so far
    std::atomic<qint64> committed{0}; // rows committed so far
    // Called on the worker after each commit with a line for a log; may be empty.
    std::function<void(const QString &)> log;
};

struct LoadOutcome {
    qint64 rows = 0;
    qint64 skipped = 0; // rows left out by the user's choice
    qint64 deleted = 0; // rows removed by clearFirst
    QString statementForm;
};

// A failed or cancelled load; message() is the whole report (the failing row's line, then
// committedText), committed() what stays in the table.
class LoadError : public db::Error
{
public:
    LoadError(const QString &message, qint64 committed, bool cancelled)
        : db::Error(message), m_committed(committed), m_cancelled(cancelled)
    {
    }
    qint64 committed() const { return m_committed; }
    bool cancelled() const { return m_cancelled; }

private:
    qint64 m_committed;
    bool m_cancelled;
};

// Runs on the connection's thread. Throws db::Error before any row moves (missing table or column),
// LoadError once rows have started.
LoadOutcome runLoad(db::Connection &connection, RowSource &source, const LoadSettings &settings,
                    LoadProgress &progress);

// A load fed by several sources in turn (the files of one import), with one sink and one count of
// what is committed; with clearFirst the delete and every source are one transaction.
class Loader
{
public:
    // Opens the sink for `targets` (the columns every source's mapping feeds, in order) and runs
    // the delete of clearFirst. Throws db::Error.
    Loader(db::Connection &connection, const LoadSettings &settings, const QStringList &targets,
           LoadProgress &progress);
    ~Loader();
    // Moves the rows of `source`; `columns` map it onto the targets (same order). `label` names the
    // source in a failure's first line ("file.csv: Row 3, …"), empty for none. Throws LoadError.
    void feed(RowSource &source, const QList<LoadColumn> &columns, const QString &label = {});
    // Commits the rest. Throws LoadError.
    LoadOutcome finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace transfer
