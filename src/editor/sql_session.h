#pragma once
// An editor's database session: its connection lives on a worker thread of its own, so a long
// statement never freezes the window and can be cancelled. The window talks to it through signals.

#include "db/param_set.h"
#include "editor/history_sink.h"
#include "editor/sql_lexer.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace db {
class Connection;
}

namespace editor {

class SessionWorker;

class SqlSession : public QObject
{
    Q_OBJECT
public:
    explicit SqlSession(QObject *parent = nullptr);
    ~SqlSession() override;

    // Opens the connection (waits for it); the error text, empty on success.
    QString open(const QString &connectionString, const QString &profile, const QString &user = {},
                 const QString &password = {});
    // Opens without waiting (a user and password override the string's); `opened` tells the outcome.
    void openAsync(const QString &connectionString, const QString &profile, const QString &user = {},
                   const QString &password = {});
    void close();
    bool connected() const { return m_connected; }
    QString profile() const { return m_profile; }
    Dialect dialect() const { return m_dialect; }

    // The file the editor's text came from (relative includes start at its folder); empty for none.
    void setScriptFile(const QString &path);
    // Stops a run at its first failure (the script's own switches may turn it on as well).
    void setStopOnError(bool on);

    // Runs a text as the editor does (a script is cut), or every piece of it (ExecEach). The
    // data statements bind `params` (a copy goes with the run); reopening a result binds them again.
    void run(const QString &text, const QString &delimiter, bool eachPiece, const db::ParamSet &params = {});
    // Runs the script file (setScriptFile) read from disk as it goes, held by no editor.
    void runFile(const QString &delimiter, const db::ParamSet &params = {});
    // Opens one query again (refresh, sort) into the result of that id.
    void reopen(int resultId, const QString &sql);
    void fetch(int resultId, int rows);
    void closeResult(int resultId);

    // Work of its own on the session's thread: `reader` is the connection results stream from,
    // `writer` the one to change rows on while a result still streams (the same connection where
    // the database allows it, else a second one on the same string, opened on first use). `done`
    // gets the value or the error text on the window's thread, unless `context` is gone by then.
    // cancel() reaches it like a statement.
    using Work = std::function<QVariant(db::Connection &reader, db::Connection &writer)>;
    using Done = std::function<void(const QVariant &value, const QString &error)>;
    void call(QObject *context, Work work, Done done);
    // Thread-safe: asks the database to stop the running statement and skips the rest.
    void cancel();
    bool busy() const { return m_busy; }
    // Waits until the running work ends (tests, closing).
    void waitIdle();
    // Closing cancels a running statement and waits this long for it before leaving it behind.
    static constexpr int closeWaitMs = 1500;

signals:
    void statementStarted(qsizetype start, qsizetype end);
    // `fetchError`: reading stopped at a failing row after `rows` (atEnd is then true).
    void queryOpened(int resultId, const QString &sql, const QStringList &columns, const QList<int> &types,
                     const QList<QVariantList> &rows, bool atEnd, const QString &fetchError = {});
    void queryFailed(int resultId, const QString &message);
    void rowsFetched(int resultId, const QList<QVariantList> &rows, bool atEnd);
    // Reading a result's rows failed after the rows already sent: no more come, and its row count
    // stays unknown.
    void fetchFailed(int resultId, const QString &message);
    void statementFinished(const editor::HistoryEntry &entry);
    // Output for the output pane: echo and PROMPT texts, "COPY n", skipped client commands.
    void message(const QString &text);
    // A statement failed there: line and column from 1; offset into the run's text, -1 when the
    // statement stands in an included file (named by `file`).
    void errorAt(int line, int column, qsizetype offset, const QString &file, const QString &text);
    // A result's rows are all fetched: its true row count (until then rowCountText(n, false)).
    void rowCountKnown(int resultId, qint64 rows);
    void finished();
    // openAsync's outcome: empty on success, else the error.
    void opened(const QString &error);

private:
    friend class SessionWorker;
    // The worker reaches the session only through this, so a session gone while its statement
    // still ran is never touched.
    struct Link {
        std::mutex mutex;
        SqlSession *session = nullptr;
    };
    std::shared_ptr<Link> m_link;
    QThread *m_thread;
    bool m_started = false;
    SessionWorker *startedWorker();
    SessionWorker *m_worker;
    std::atomic<bool> m_busy{false};
    bool m_connected = false;
    QString m_profile;
    QString m_scriptFile;
    bool m_stopOnError = false;
    Dialect m_dialect = Dialect::Generic;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::HistoryEntry)
