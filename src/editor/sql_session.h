#pragma once
// An editor's database session: its connection lives on a worker thread of its own, so a long
// statement never freezes the window and can be cancelled. The window talks to it through signals.

#include "editor/history_sink.h"
#include "editor/sql_lexer.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <atomic>

class QThread;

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
    void close();
    bool connected() const { return m_connected; }
    QString profile() const { return m_profile; }
    Dialect dialect() const { return m_dialect; }

    // Runs a text as the editor does (a script is cut), or every piece of it (ExecEach).
    void run(const QString &text, const QString &delimiter, bool eachPiece);
    // Opens one query again (refresh, sort) into the result of that id.
    void reopen(int resultId, const QString &sql);
    void fetch(int resultId, int rows);
    void closeResult(int resultId);
    // Thread-safe: asks the database to stop the running statement and skips the rest.
    void cancel();
    bool busy() const { return m_busy; }
    // Waits until the running work ends (tests, closing).
    void waitIdle();

signals:
    void statementStarted(qsizetype start, qsizetype end);
    void queryOpened(int resultId, const QString &sql, const QStringList &columns, const QList<int> &types,
                     const QList<QVariantList> &rows, bool atEnd);
    void queryFailed(int resultId, const QString &message);
    void rowsFetched(int resultId, const QList<QVariantList> &rows, bool atEnd);
    void statementFinished(const editor::HistoryEntry &entry);
    void finished();

private:
    friend class SessionWorker;
    QThread *m_thread;
    SessionWorker *m_worker;
    std::atomic<bool> m_busy{false};
    bool m_connected = false;
    QString m_profile;
    Dialect m_dialect = Dialect::Generic;
};

} // namespace editor

Q_DECLARE_METATYPE(editor::HistoryEntry)
