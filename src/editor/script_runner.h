#pragma once
// Runs SQL the way the editor does: a multi-statement text is cut into statements, each statement
// is sent to the database, rows open a result, anything else counts rows affected, and every
// statement becomes one history entry. Used by the editor's session thread and by dabrion-cli.

#include "db/connection.h"
#include "db/param_set.h"
#include "db/query.h"
#include "editor/history_sink.h"
#include "editor/psql_output.h"
#include "editor/sql_lexer.h"
#include "editor/sql_parser.h"

#include <QHash>
#include <QIODevice>
#include <QStringList>
#include <atomic>
#include <memory>
#include <optional>

namespace editor {

constexpr const char *kSuccess = "Success.";
constexpr const char *kStoppedRollbackText =
    "The script stopped at an error: the transaction it began was rolled back.";

// The rows of one query, fetched in batches as they are wanted.
struct ResultSet {
    int id = 0;
    QString sql;
    QStringList columns;
    QList<int> types; // field type numbers
    QList<QVariantList> rows;
    bool atEnd = false;
    qint64 fetched = 0; // rows read so far, all batches together
    std::unique_ptr<db::Query> query;
    // Why reading stopped before the end; the rows read before it are kept.
    QString error;
    // psql's title over the rows and the lines under them (\d NAME's indexes ...); footers, when set,
    // stand in place of "(n rows)". An observer that does not print them gets them as messages.
    QString title;
    std::optional<QStringList> footers;
    // Appends up to n more rows; true when the end is reached or an error stopped the reading.
    bool fetch(int n);
};

// Where a failed statement or command stands.
struct ScriptError {
    QString file;          // the script file it is in; empty for the editor's own text
    int line = 0;          // from 1
    int column = 0;        // from 1
    qsizetype offset = -1; // into the text given to the runner; -1 inside an included file
    QString message;
};

// The rows of a result as the history shows them: "1000+" while rows remain unfetched.
QString rowCountText(qint64 fetched, bool atEnd);

struct ParamBinding;
class ScriptStream;

class RunObserver
{
public:
    virtual ~RunObserver() = default;
    // A statement of the text given to the runner (not of an included file) starts.
    virtual void statementStarted(const Statement &) {}
    // A query opened; its first batch of rows is in `result`.
    virtual void queryOpened(const std::shared_ptr<ResultSet> &) {}
    virtual void statementFinished(const HistoryEntry &) {}
    // Output of the script for the output pane: echo and PROMPT texts, "COPY n", skipped client
    // commands, notes on included files.
    virtual void message(const QString &) {}
    // A statement or client command failed there.
    virtual void errorAt(const ScriptError &) {}
};

class ScriptRunner
{
public:
    explicit ScriptRunner(db::Connection &connection);

    QString profile;
    QString delimiter = QStringLiteral(";");
    Dialect dialect = Dialect::Generic;
    int firstBatch = 1000;
    // Stops the run at the first failure (also switched on by the script: ON_ERROR_STOP,
    // WHENEVER SQLERROR EXIT, .bail on).
    bool stopOnError = false;
    // The client's variables (psql \set and -v, SQL*Plus DEFINE), substituted into statements.
    QHash<QString, QString> variables;
    // The file the text came from: names it in messages and is where relative includes start.
    QString fileName;
    int maxIncludeDepth = 16;
    // The values of the ":name"s of data statements, bound through the driver.
    db::ParamSet params;
    // The program's own standard input and output, for psql's \copy ... pstdin and pstdout;
    // null where there are none (the editor).
    QIODevice *standardInput = nullptr;
    QIODevice *standardOutput = nullptr;
    // psql's printing settings as the script's \pset, \a, \t, \x ... left them.
    PsqlPrint pset;
    // The observer prints a result's title and footers with its rows (dabrion-cli).
    bool printsTitles = false;

    // A multi-statement text runs statement by statement; a single statement runs alone.
    void RunSQL(const QString &cmd, RunObserver &observer);
    // Every piece of the text, even when it would not count as a script.
    void RunMulti(const QString &cmd, RunObserver &observer);
    // A script read piece by piece (a file no editor holds): only the statement being cut and COPY
    // data passing through are in memory. `fileName` names it; a reading failure stops the run and
    // is told.
    void runStream(ScriptStream &stream, RunObserver &observer);
    // One statement, as it is; the history entry it made.
    HistoryEntry runStatement(const QString &statement, RunObserver &observer);

    // Stops the script after the running statement and asks the database to cancel that one.
    void cancel();
    bool cancelled() const { return m_cancelled; }
    // Also clears the stop and failure marks of the last run.
    void resetCancel();
    // A statement or command of the last run failed.
    bool failed() const { return m_failed; }
    // The last run ended early: a failure with stopOnError, a quit command or a cancel.
    bool stopped() const { return m_stopped || m_cancelled; }

    // Sets `sql` on `query` with the parameters bound when `kind` binds them (see param_binding.h);
    // throws "Parameter :%1 has no value" where the driver would take an unlisted ":name" for
    // its own (SQLite) and bind NULL. `binding` gets what was bound.
    void prepareQuery(db::Query &query, const QString &sql, const QString &kind,
                      ParamBinding *binding = nullptr) const;

    // The dialect a connection's provider speaks.
    static Dialect dialectOf(const db::Connection &c);

private:
    struct Source;
    struct PsqlState;
    PsqlState &psql();
    // psql's side of a piece: \if branches, ECHO, AUTOCOMMIT, ON_ERROR_ROLLBACK and the variables a
    // statement sets. True when it took the piece; false lets the piece run as before.
    bool psqlPiece(const Statement &st, Source &src, RunObserver &observer);
    // The run's end: an \if left open is told, an \echo -n line ends.
    void endPsqlRun(Source &src, RunObserver &observer);
    bool psqlCommand(const Statement &st, Source &src, RunObserver &observer);
    void describeCommand(const Statement &st, Source &src, RunObserver &observer,
                         const std::optional<QString> &pattern);
    void runText(Source &src, RunObserver &observer);
    void runStreamed(Source &src, RunObserver &observer);
    void copyStreamed(const Statement &st, Source &src, const QString &sql, HistoryEntry &e);
    void rollBackAfterStop(bool wasInTransaction, RunObserver &observer);
    void runPiece(const Statement &st, Source &src, RunObserver &observer);
    HistoryEntry runSql(const QString &statement, const Statement *st, Source *src, RunObserver &observer);
    void runClientCommand(const Statement &st, Source &src, RunObserver &observer);
    void runCopyIn(const Statement &st, Source &src, RunObserver &observer);
    void include(const QString &path, bool relative, const Statement &st, Source &src, RunObserver &observer);
    void connectTo(const QString &database, const QString &user, const QString &password, const Statement &st,
                   Source &src, RunObserver &observer);
    void backslashCopy(const QString &argument, const Statement &st, Source &src, RunObserver &observer);
    void sendBuffer(const QString &sql, const QString &command, const QString &argument, const Statement &st,
                    Source &src, RunObserver &observer);
    void skipped(const Statement &st, Source &src, RunObserver &observer, const QString &note = {});
    QString clientPath(const QString &target) const;
    QString substitute(const QString &text) const;
    void fail(HistoryEntry &e, const QString &message, const Statement *st, Source *src, qsizetype offset,
              RunObserver &observer);
    void report(const QString &message, const Statement &st, Source &src, RunObserver &observer);
    void finish(HistoryEntry &e, RunObserver &observer);
    std::shared_ptr<ResultSet> newResult(const QString &sql);

    db::Connection &m_connection;
    qsizetype m_resumeAt = -1; // where the splitter goes on after a refused COPY's statement
    std::atomic<bool> m_cancelled{false};
    bool m_failed = false;
    bool m_stopped = false;
    bool m_sqlPlusDefine = true; // SET DEFINE OFF stops &name substitution
    int m_nextResult = 1;
    QString m_lastSql; // the statement sent last, which psql's \g sends again on an empty buffer
    std::shared_ptr<PsqlState> m_psql; // made on first use
};

} // namespace editor
