#pragma once
// Runs SQL the way the editor does: a multi-statement text is cut into statements, each statement
// is sent to the database, rows open a result, anything else counts rows affected, and every
// statement becomes one history entry. Used by the editor's session thread and by dabrion-cli.

#include "db/connection.h"
#include "db/query.h"
#include "editor/history_sink.h"
#include "editor/sql_lexer.h"
#include "editor/sql_parser.h"

#include <QStringList>
#include <atomic>
#include <memory>

namespace editor {

constexpr const char *kSuccess = "Success.";

// The rows of one query, fetched in batches as they are wanted.
struct ResultSet {
    int id = 0;
    QString sql;
    QStringList columns;
    QList<int> types; // field type numbers
    QList<QVariantList> rows;
    bool atEnd = false;
    std::unique_ptr<db::Query> query;
    // Appends up to n more rows; true when the end is reached.
    bool fetch(int n);
};

class RunObserver
{
public:
    virtual ~RunObserver() = default;
    virtual void statementStarted(const Statement &) {}
    // A query opened; its first batch of rows is in `result`.
    virtual void queryOpened(const std::shared_ptr<ResultSet> &) {}
    virtual void statementFinished(const HistoryEntry &) {}
};

class ScriptRunner
{
public:
    explicit ScriptRunner(db::Connection &connection);

    QString profile;
    QString delimiter = QStringLiteral(";");
    Dialect dialect = Dialect::Generic;
    int firstBatch = 1000;

    // A multi-statement text runs statement by statement; a single statement runs alone.
    void RunSQL(const QString &cmd, RunObserver &observer);
    // Every piece of the text, even when it would not count as a script.
    void RunMulti(const QString &cmd, RunObserver &observer);
    // One statement, as it is; the history entry it made.
    HistoryEntry runStatement(const QString &statement, RunObserver &observer);

    // Stops the script after the running statement and asks the database to cancel that one.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    void resetCancel() { m_cancelled = false; }

    // The dialect a connection's provider speaks.
    static Dialect dialectOf(const db::Connection &c);

private:
    db::Connection &m_connection;
    std::atomic<bool> m_cancelled{false};
    int m_nextResult = 1;
};

} // namespace editor
