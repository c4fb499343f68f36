#include "schemas/own_connection_job.h"

#include "db/connection.h"

namespace schemas {

void OwnConnectionJob::cancel()
{
    cancelled = true;
    std::lock_guard lock(m_mutex);
    if (m_connection)
        m_connection->cancel();
}

bool OwnConnectionJob::progress(int doneSoFar, int all)
{
    done = doneSoFar;
    total = all;
    return !cancelled;
}

void OwnConnectionJob::run(const QString &connectionString, const std::function<void(db::Connection &)> &work)
{
    db::Connection connection;
    struct Forget {
        OwnConnectionJob *job;
        ~Forget()
        {
            std::lock_guard lock(job->m_mutex);
            job->m_connection = nullptr;
        }
    } forget{this};
    connection.open(connectionString);
    {
        std::lock_guard lock(m_mutex);
        m_connection = &connection;
    }
    if (cancelled)
        return;
    work(connection);
}

} // namespace schemas
