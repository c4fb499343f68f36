#pragma once
// Corvil's database work on a thread of its own: connecting, listing tables and generating never
// hold up the window, and each can be cancelled. Results come back as signals on the window's
// thread.

#include "corvil/generator.h"

#include <QObject>
#include <QStringList>
#include <memory>

class QThread;

namespace corvil {

class SessionWorker;

class CorvilSession : public QObject
{
    Q_OBJECT
public:
    explicit CorvilSession(QObject *parent = nullptr);
    // Cancels what runs and waits a moment for it; past that, the work is left to end alone.
    ~CorvilSession() override;

    // Closes the connection, opens `connectionString` and lists its tables: `connected` or
    // `connectFailed`.
    void connectTo(const QString &connectionString, bool withSystemTables);
    // Runs the generator over the open connection: `message`, `logLine`, then `generated`.
    void generate(const RunOptions &options);
    // Thread-safe: stops the running statement and the run at the next table.
    void cancel();
    bool busy() const;
    // Waits until the running work ends (tests).
    void waitIdle();

    static constexpr int closeWaitMs = 1500;

signals:
    void connected(const QStringList &tables);
    void connectFailed(const QString &error);
    void message(const QString &text);
    void logLine(const QString &text);
    void generated();

private:
    friend class SessionWorker;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    QThread *m_thread;
    SessionWorker *m_worker;
};

} // namespace corvil
