#pragma once
// Catalogue work on a connection of its own, on a worker thread: the window polls its progress and
// may cancel it; the connection is closed at the end, also after an error.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace db {
class Connection;
}

namespace schemas {

class OwnConnectionJob
{
public:
    std::atomic<bool> cancelled{false};
    std::atomic<int> done{0};
    std::atomic<int> total{0};

    // The connection string of a chosen profile, read on the window's thread. Throws with the message
    // to show: "Choose a database." with no profile, a connection error when it cannot be read.
    static QString connectionStringOf(const QString &profile);

    // From any thread: stops the statement running now and the steps after it.
    void cancel();
    // On the worker: opens `connectionString`, runs `work`, closes. Throws what open or work throws.
    void run(const QString &connectionString, const std::function<void(db::Connection &)> &work);
    // A progress function for long readers: records the counts, false once cancelled.
    bool progress(int doneSoFar, int all);

private:
    std::mutex m_mutex;
    db::Connection *m_connection = nullptr;
};

} // namespace schemas
