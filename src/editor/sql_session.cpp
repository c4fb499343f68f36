/*
 * Keeps database work off the caller's thread: SqlSession posts each request to a SessionWorker on
 * a second thread, which owns the connection, the script runner and the open results. Requests run
 * one at a time in the order they were posted, so a fetch asked for during a script waits for the
 * script to end. Answers come back as signals emitted through toSession, under a mutex in the
 * shared Link that also guards the pointer to the session. m_busy is set when a request is posted
 * and cleared when its work is done; waitIdle and cancel depend on it.
 */
#include "editor/sql_session.h"
#include "editor/script_stream.h"

#include "editor/script_runner.h"

#include <QEventLoop>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <memory>

namespace editor {

// Lives on the session's thread; owns the connection and the open results.
class SessionWorker : public QObject, public RunObserver
{
public:
    explicit SessionWorker(std::shared_ptr<SqlSession::Link> link) : m_link(std::move(link)), m_runner(m_connection)
    {
    }

    // Declared ahead of m_runner and m_results because the runner is constructed with it and the
    // open queries must be destroyed before it.
    db::Connection m_connection;

    QString open(const QString &cs, const QString &profile, const QString &user, const QString &password)
    {
        // Results and the second connection go first, since they belong to the connection about to
        // close. m_cs is set again only after a successful open, so a failed one leaves no
        // connection text behind.
        m_results.clear();
        m_writer.reset();
        m_cs.clear();
        try {
            m_connection.close();
            m_connection.open(cs, user, password);
            m_cs = cs;
            m_user = user;
            m_password = password;
            m_runner.profile = profile;
            m_runner.dialect = ScriptRunner::dialectOf(m_connection);
            toSession([&](SqlSession *s) { s->m_dialect = m_runner.dialect; });
            return {};
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    void close()
    {
        m_results.clear();
        m_writer.reset();
        m_connection.close();
        m_cs.clear(); // closed on purpose: no reconnecting behind the user's back
        // A timer is stopped on its own thread only; the worker itself may be deleted from another.
        delete m_park;
        // Lets parkSoon make a new timer if the session is opened again.
        m_park = nullptr;
    }

    // SQLite changes rows on the reading connection (a second one would wait for its lock);
    // servers that stream one result per connection get a second connection, so that a change
    // never pulls the rest of an open result into memory.
    db::Connection &writer()
    {
        if (m_connection.driverName() == QLatin1String("QSQLITE") || !m_connection.connected())
            return m_connection;
        if (!m_writer) {
            // Held in a local until open succeeds: if it throws, m_writer stays null and the next
            // call tries again.
            auto w = std::make_unique<db::Connection>();
            w->open(m_cs, m_user, m_password);
            m_writer = std::move(w);
        }
        return *m_writer;
    }

    // Runs work with both connections and hands back a value and an error text, where an empty
    // text means success. writer() is evaluated inside the try, so a second connection that fails
    // to open is reported like a failure of the work itself.
    void call(const SqlSession::Work &work, const std::function<void(SqlSession *, QVariant, QString)> &back)
    {
        QVariant value;
        QString error;
        try {
            value = work(m_connection, writer());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            // An exception without text would otherwise look like success to the receiver.
            if (error.isEmpty())
                error = QStringLiteral("Unknown error.");
        }
        toSession([&](SqlSession *s) {
            s->m_busy = false;
            back(s, value, error);
        });
    }

    void run(const QString &text, const QString &delimiter, bool each, const QString &file, bool stopOnError,
             const db::ParamSet &params, bool fromFile = false)
    {
        m_runner.params = params;
        if (m_connection.lost() || (!m_connection.connected() && !m_cs.isEmpty())) {
            // As psql does: the next statement after a lost connection opens it again, and so does
            // every later one while the server is still away.
            m_results.clear();
            // The second connection is dropped too; writer() opens a new one when it is next
            // needed.
            m_writer.reset();
            try {
                m_connection.open(m_cs, m_user, m_password);
                message(QStringLiteral("The connection to the server was lost; it is open again."));
            } catch (const std::exception &e) {
                // The run goes on even when reopening fails, so the request still reaches its end
                // and finished is emitted.
                message(QString::fromUtf8(e.what()));
            }
        }
        m_runner.resetCancel();
        m_runner.delimiter = delimiter;
        m_runner.fileName = file;
        m_runner.stopOnError = stopOnError;
        // fromFile wins over each, and text is not looked at then: the script is read from file as
        // a stream.
        if (fromFile) {
            try {
                QString note;
                const std::unique_ptr<ScriptStream> stream = openScriptStream(file, &note);
                if (!note.isEmpty())
                    message(note);
                m_runner.runStream(*stream, *this);
            } catch (const std::exception &e) {
                message(QString::fromUtf8(e.what()));
            }
        } else if (each) {
            m_runner.RunMulti(text, *this);
        } else {
            m_runner.RunSQL(text, *this);
        }
        // m_busy is cleared before the signal, so whoever reacts to finished already finds the
        // session idle.
        toSession([](SqlSession *s) {
            s->m_busy = false;
            emit s->finished();
        });
    }

    // Runs a SELECT again under an id the caller already knows, and replaces the result kept under
    // that id. It reports queryOpened or queryFailed but not finished.
    void reopen(int id, const QString &sql)
    {
        try {
            auto query = std::make_unique<db::Query>(m_connection);
            m_runner.prepareQuery(*query, sql, QString::fromLatin1(kind::Select));
            query->open();
            auto result = std::make_shared<ResultSet>();
            result->id = id;
            result->sql = sql;
            for (int i = 0; i < query->fieldCount(); ++i) {
                result->columns << query->field(i).displayLabel();
                result->types << query->field(i).dataType();
            }
            result->query = std::move(query);
            result->fetch(m_runner.firstBatch);
            m_results[id] = result;
            if (!result->atEnd)
                parkSoon();
            toSession([&](SqlSession *s) {
                emit s->queryOpened(id, sql, result->columns, result->types, takeRows(*result), result->atEnd,
                                    result->error);
                // A row count is announced only when reading reached the end without an error;
                // otherwise the number fetched so far is not the total. It comes from fetched
                // because takeRows has just emptied the rows.
                if (result->atEnd && result->error.isEmpty())
                    emit s->rowCountKnown(id, result->fetched);
            });
        } catch (const std::exception &e) {
            toSession([&](SqlSession *s) { emit s->queryFailed(id, QString::fromUtf8(e.what())); });
        }
        toSession([](SqlSession *s) { s->m_busy = false; });
    }

    // Reads up to the next n rows of an open result. An unknown id, such as one already read to
    // its end, closed or dropped by a reconnect, is ignored without a signal.
    void fetch(int id, int n)
    {
        auto it = m_results.find(id);
        if (it == m_results.end())
            return;
        const bool atEnd = (*it)->fetch(n);
        const qint64 total = (*it)->fetched;
        const QString error = (*it)->error;
        toSession([&](SqlSession *s) {
            emit s->rowsFetched(id, takeRows(**it), atEnd);
            if (!error.isEmpty())
                emit s->fetchFailed(id, error);
            else if (atEnd)
                emit s->rowCountKnown(id, total);
        });
        // Erased only after the rows were taken above, since this may destroy the result and its
        // query.
        if (atEnd)
            m_results.erase(it);
        else
            parkSoon();
    }

    void closeResult(int id) { m_results.remove(id); }

    // An SQLite result left half read holds a read lock that keeps every other connection's writes
    // waiting; after a pause in fetching the statement lets go and takes up its place on the next
    // fetch (see db::Query::park).
    void parkSoon()
    {
        if (m_connection.driverName() != QLatin1String("QSQLITE"))
            return;
        // Made on first use because a QTimer must be created and started on the thread it fires
        // in, and this code runs on the worker's.
        if (!m_park) {
            m_park = new QTimer(this);
            m_park->setSingleShot(true);
            m_park->setInterval(parkAfterMs);
            connect(m_park, &QTimer::timeout, this, [this] {
                for (const auto &r : std::as_const(m_results))
                    if (r->query)
                        r->query->park();
            });
        }
        // start() on a running timer begins the wait again, so parking follows the last fetch:
        // fetches at 0 and 500 ms park at 1200 ms. The timeout then parks every open result, not
        // just the last one read.
        m_park->start();
    }
    static constexpr int parkAfterMs = 700;

    // Called directly from the session's thread, not posted: a posted call would wait behind the
    // very statement it is meant to stop.
    void cancel()
    {
        m_runner.cancel();
        if (m_writer)
            m_writer->cancel();
    }

    // RunObserver, on this thread.
    void statementStarted(const Statement &st) override
    {
        toSession([&](SqlSession *s) { emit s->statementStarted(st.start, st.end); });
    }
    // Only a result with rows left is kept for later fetches; a complete one travels whole with
    // the signal.
    void queryOpened(const std::shared_ptr<ResultSet> &r) override
    {
        if (!r->atEnd) {
            m_results.insert(r->id, r);
            parkSoon();
        }
        toSession([&](SqlSession *s) {
            emit s->queryOpened(r->id, r->sql, r->columns, r->types, takeRows(*r), r->atEnd, r->error);
            if (r->atEnd && r->error.isEmpty())
                emit s->rowCountKnown(r->id, r->fetched);
        });
    }
    void statementFinished(const HistoryEntry &e) override
    {
        toSession([&](SqlSession *s) { emit s->statementFinished(e); });
    }
    void message(const QString &text) override
    {
        toSession([&](SqlSession *s) { emit s->message(text); });
    }
    void errorAt(const ScriptError &e) override
    {
        toSession([&](SqlSession *s) { emit s->errorAt(e.line, e.column, e.offset, e.file, e.message); });
    }

private:
    // Swaps the rows out, so each batch is sent once and the result does not go on holding rows
    // already delivered.
    static QList<QVariantList> takeRows(ResultSet &r)
    {
        QList<QVariantList> rows;
        rows.swap(r.rows);
        return rows;
    }

    // Calls f at once on the worker's thread, so f may capture locals by reference. The mutex is
    // held throughout, which makes a destructor that is detaching the session wait for f; once
    // detached, f is skipped. f must not call toSession again.
    template<typename F>
    void toSession(F f)
    {
        std::lock_guard lock(m_link->mutex);
        if (m_link->session)
            f(m_link->session);
    }

    // Shared with the session, so that the mutex and the pointer outlive it when the worker is
    // left behind.
    std::shared_ptr<SqlSession::Link> m_link;
    ScriptRunner m_runner;
    QHash<int, std::shared_ptr<ResultSet>> m_results;
    QTimer *m_park = nullptr;
    std::unique_ptr<db::Connection> m_writer;
    // Kept to reopen a lost connection and to open the second one; an empty m_cs means there is
    // nothing to go back to.
    QString m_cs, m_user, m_password;
};

// Neither worker nor thread gets a parent: moveToThread refuses an object with one, and both may
// have to outlive the session.
SqlSession::SqlSession(QObject *parent)
    : QObject(parent), m_link(std::make_shared<Link>()), m_thread(new QThread), m_worker(nullptr)
{
    m_link->session = this;
    // Signals crossing threads are queued with copies of their arguments, which Qt can make only
    // for types it knows.
    qRegisterMetaType<editor::HistoryEntry>();
    qRegisterMetaType<QList<QVariantList>>();
    qRegisterMetaType<QList<int>>();
    qRegisterMetaType<qsizetype>("qsizetype");
    m_worker = new SessionWorker(m_link);
    m_worker->moveToThread(m_thread);
    m_thread->setObjectName("sql session");
    // The thread starts with the first work: a window restoring many editors makes no threads.
}

// Every posted request goes through here. A blocking call to a thread that was never started would
// wait forever.
SessionWorker *SqlSession::startedWorker()
{
    if (!m_started) {
        m_started = true;
        m_thread->start();
    }
    return m_worker;
}

SqlSession::~SqlSession()
{
    cancel();
    if (!m_started) {
        delete m_worker;
        delete m_thread;
        return;
    }
    // After the running work (if any) the worker closes its connection and ends its thread.
    QMetaObject::invokeMethod(m_worker, [w = m_worker] {
        w->close();
        QThread::currentThread()->quit();
    });
    // The wait is bounded, so a hanging statement cannot hold up the window for good. Once the
    // thread has ended, nothing else uses the worker and it can be deleted from here.
    if (m_thread->wait(closeWaitMs)) {
        delete m_worker;
        delete m_thread;
        return;
    }
    // A statement that does not stop (a server that does not answer): leave it behind, cut off
    // from this session, and let the thread clean up when it ends.
    {
        std::lock_guard lock(m_link->mutex);
        m_link->session = nullptr;
    }
    SessionWorker *worker = m_worker;
    QThread *thread = m_thread;
    // finished is emitted on the ending thread, and the direct connection deletes the worker
    // there, with its timer. The QThread object lives on its creator's thread and is deleted by
    // that thread's event loop.
    QObject::connect(thread, &QThread::finished, thread, [worker] { delete worker; }, Qt::DirectConnection);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

void SqlSession::setScriptFile(const QString &path)
{
    m_scriptFile = path;
}

void SqlSession::setStopOnError(bool on)
{
    m_stopOnError = on;
}

// Blocks until the worker has answered, which is why the lambda may write to the local error.
// Returns an empty text on success.
QString SqlSession::open(const QString &cs, const QString &profile, const QString &user, const QString &password)
{
    waitIdle();
    QString error;
    QMetaObject::invokeMethod(
        startedWorker(), [&] { error = m_worker->open(cs, profile, user, password); },
        Qt::BlockingQueuedConnection);
    m_connected = error.isEmpty();
    m_profile = m_connected ? profile : QString();
    return error;
}

void SqlSession::openAsync(const QString &cs, const QString &profile, const QString &user, const QString &password)
{
    m_busy = true;
    QMetaObject::invokeMethod(startedWorker(), [this, w = m_worker, link = m_link, cs, profile, user, password] {
        const QString error = w->open(cs, profile, user, password);
        // Taken after open, which locks the same mutex through toSession. Holding it while posting
        // keeps the session from being detached between the check and the post.
        std::lock_guard lock(link->mutex);
        if (!link->session)
            return;
        QMetaObject::invokeMethod(this, [this, error, profile] {
            m_busy = false;
            m_connected = error.isEmpty();
            m_profile = m_connected ? profile : QString();
            emit opened(error);
        });
    });
}

// done runs on the session's thread, and only if context still exists then. When work throws, it
// gets an invalid QVariant and a non-empty error.
void SqlSession::call(QObject *context, Work work, Done done)
{
    m_busy = true;
    QPointer<QObject> ctx(context);
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, work = std::move(work), ctx, done = std::move(done)] {
        w->call(work, [ctx, done](SqlSession *s, const QVariant &value, const QString &error) {
            // Back on the window's thread; the context is looked at there only.
            QMetaObject::invokeMethod(s, [ctx, done, value, error] {
                if (ctx)
                    done(value, error);
            });
        });
    });
}

void SqlSession::close()
{
    waitIdle();
    // Without a started thread nothing was ever opened, so none is started just to close.
    if (!m_started) {
        m_connected = false;
        m_profile.clear();
        return;
    }
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker] { w->close(); }, Qt::BlockingQueuedConnection);
    m_connected = false;
    m_profile.clear();
}

// The script file and the stop setting are copied now; changing them later affects only later
// runs.
void SqlSession::run(const QString &text, const QString &delimiter, bool eachPiece, const db::ParamSet &params)
{
    m_busy = true;
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, text, delimiter, eachPiece, f = m_scriptFile,
                                         stop = m_stopOnError, params] {
        w->run(text, delimiter, eachPiece, f, stop, params);
    });
}

void SqlSession::runFile(const QString &delimiter, const db::ParamSet &params)
{
    m_busy = true;
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, delimiter, f = m_scriptFile, stop = m_stopOnError,
                                                params] { w->run(QString(), delimiter, false, f, stop, params, true); });
}

void SqlSession::reopen(int resultId, const QString &sql)
{
    m_busy = true;
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, resultId, sql] { w->reopen(resultId, sql); });
}

// Leaves m_busy alone, so waitIdle does not wait for a fetch, and cancel does nothing when only a
// fetch is running.
void SqlSession::fetch(int resultId, int rows)
{
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, resultId, rows] { w->fetch(resultId, rows); });
}

void SqlSession::closeResult(int resultId)
{
    QMetaObject::invokeMethod(startedWorker(), [w = m_worker, resultId] { w->closeResult(resultId); });
}

void SqlSession::cancel()
{
    if (m_busy)
        m_worker->cancel();
}

// Spins a nested event loop, so slots and posted calls run during the wait and may change the
// caller's state.
void SqlSession::waitIdle()
{
    while (m_busy) {
        QEventLoop loop;
        QMetaObject::Connection c = connect(this, &SqlSession::finished, &loop, &QEventLoop::quit);
        // call, reopen and openAsync clear m_busy without emitting finished, so the flag is looked
        // at again at least every 50 ms or so. This also covers a finished emitted just before the
        // connect.
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        disconnect(c);
    }
}

} // namespace editor

