/*
 * Moves database work off the caller's thread. A request becomes a closure queued on a worker
 * object, which runs them in turn on its own QThread, owns the connection and queues results back
 * to the session, where they are emitted as signals. Both sides hold the shared block; its mutex
 * guards the owner pointer, the pending count and the connection pointer. The cancel flag is set
 * straight from the caller's side, since a queued request would wait behind the work it should
 * stop.
 */
#include "corvil/corvil_session.h"

#include "db/connection.h"
#include "db/error.h"
#include "transfer/export_formats.h"

#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace corvil {

// What the window and the worker share. The worker reaches the session only through `owner`, so
// a session gone while its work ran is never touched.
struct CorvilSession::Shared {
    std::mutex mutex;
    std::condition_variable idle;
    CorvilSession *owner = nullptr;
    int pending = 0;
    db::Connection *connection = nullptr; // the worker's, for cancel()
    transfer::ExportProgress progress;    // its flag stops a run
};

class SessionWorker : public QObject
{
public:
    explicit SessionWorker(std::shared_ptr<CorvilSession::Shared> shared) : m_shared(std::move(shared)) {}
    ~SessionWorker() override { drop(); }

    // Runs `f` on the worker's thread.
    template<typename F> void post(F f)
    {
        {
            // Counted before queueing, so waitIdle() straight after connectTo() finds work pending
            // and does not return at once.
            std::lock_guard lock(m_shared->mutex);
            ++m_shared->pending;
        }
        QMetaObject::invokeMethod(this, [this, f = std::move(f)] {
            f();
            std::lock_guard lock(m_shared->mutex);
            --m_shared->pending;
            m_shared->idle.notify_all();
        }, Qt::QueuedConnection);
    }

    // Calls `f(session)` on the window's thread, unless the session is gone.
    template<typename F> void tell(F f)
    {
        // The lock is held until the closure is queued, so the destructor cannot clear `owner`
        // between the test and the call. Qt discards closures still queued for a destroyed
        // receiver.
        std::lock_guard lock(m_shared->mutex);
        if (CorvilSession *s = m_shared->owner)
            QMetaObject::invokeMethod(s, [s, f = std::move(f)] { f(s); }, Qt::QueuedConnection);
    }

    db::Connection &connection()
    {
        if (!m_connection) {
            m_connection = std::make_unique<db::Connection>();
            std::lock_guard lock(m_shared->mutex);
            m_shared->connection = m_connection.get();
        }
        return *m_connection;
    }

    // The shared pointer is cleared before the connection dies, so cancel() cannot reach a
    // destroyed one.
    void drop()
    {
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->connection = nullptr;
        }
        m_connection.reset();
    }

    std::shared_ptr<CorvilSession::Shared> m_shared;

private:
    std::unique_ptr<db::Connection> m_connection;
};

// Neither object gets a parent: moveToThread() refuses a child, and the thread may have to outlive
// the session.
CorvilSession::CorvilSession(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_thread(new QThread)
{
    m_shared->owner = this;
    m_worker = new SessionWorker(m_shared);
    m_worker->moveToThread(m_thread);
    m_thread->setObjectName("corvil-session");
    m_thread->start();
}

// `owner` is cleared first, so nothing more is queued to the session; cancel() then shortens the
// wait for work still running.
CorvilSession::~CorvilSession()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    cancel();
    SessionWorker *worker = m_worker;
    // The connection belongs to the worker's thread and is closed there.
    QMetaObject::invokeMethod(worker, [worker] { worker->drop(); }, Qt::QueuedConnection);
    m_thread->quit();
    if (m_thread->wait(closeWaitMs)) {
        delete m_worker;
        delete m_thread;
    }
    // Else the thread and its worker are left to end with the process.
}

void CorvilSession::connectTo(const QString &connectionString, bool withSystemTables)
{
    m_shared->progress.cancelled = false;
    SessionWorker *w = m_worker;
    w->post([w, connectionString, withSystemTables] {
        try {
            db::Connection &c = w->connection();
            c.close();
            c.open(connectionString);
            const QStringList tables = c.tables(withSystemTables);
            w->tell([tables](CorvilSession *s) { emit s->connected(tables); });
        } catch (const std::exception &e) {
            // Also reached when the open worked but tables() threw, so a failed attempt does not
            // keep the connection open.
            w->connection().close();
            const QString text = db::messageOf(e);
            w->tell([text](CorvilSession *s) { emit s->connectFailed(text); });
        }
    });
}

void CorvilSession::generate(const RunOptions &options)
{
    m_shared->progress.cancelled = false;
    SessionWorker *w = m_worker;
    w->post([w, options] {
        RunSink sink;
        sink.message = [w](const QString &t) { w->tell([t](CorvilSession *s) { emit s->message(t); }); };
        sink.log = [w](const QString &t) { w->tell([t](CorvilSession *s) { emit s->logLine(t); }); };
        try {
            db::Connection &c = w->connection();
            if (!c.connected())
                throw db::Error(db::notConnectedText);
            runGenerator(c, options, sink, &w->m_shared->progress);
        } catch (const std::exception &e) {
            sink.message(db::messageOf(e));
        }
        // Stands after the try block, so it follows a failed run too.
        w->tell([](CorvilSession *s) { emit s->generated(); });
    });
}

void CorvilSession::cancel()
{
    // drop() needs the same mutex, so the connection stays alive during this call.
    std::lock_guard lock(m_shared->mutex);
    m_shared->progress.cancelled = true;
    if (m_shared->connection)
        m_shared->connection->cancel();
}

bool CorvilSession::busy() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pending > 0;
}

void CorvilSession::waitIdle()
{
    // wait() frees the mutex while it sleeps, which lets the worker count down. Signals may still
    // be queued when this returns.
    std::unique_lock lock(m_shared->mutex);
    m_shared->idle.wait(lock, [this] { return m_shared->pending == 0; });
}

} // namespace corvil
