#include "db/connection.h"
#include "db/query.h"
#include "editor/sql_session.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using editor::SqlSession;

namespace {

bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace

// A result left half read in a grid must not keep other connections from writing: after a pause
// its statement lets go of the file and takes up its place again on the next fetch.
TEST(SqliteReadLock, AHalfReadResultLetsOtherConnectionsWriteAndGoesOnWhereItStood)
{
    QTemporaryDir dir;
    const QString file = testenv::sqliteFile(dir.filePath("lock.sqlite"));
    const QString cs = "Provider=SQLite;Data Source=" + file;
    {
        db::Connection c;
        c.open(cs);
        c.execute("create table t(id integer primary key, v text)");
        c.execute("with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) "
                  "insert into t select i, 'v' || i from n");
    }
    SqlSession session;
    ASSERT_TRUE(session.open(cs, "p").isEmpty());
    int resultId = -1;
    QList<qint64> ids;
    bool atEnd = false;
    QObject::connect(&session, &SqlSession::queryOpened,
                     [&](int id, const QString &, const QStringList &, const QList<int> &,
                         const QList<QVariantList> &rows, bool end) {
                         resultId = id;
                         for (const QVariantList &r : rows)
                             ids << r[0].toLongLong();
                         atEnd = end;
                     });
    QObject::connect(&session, &SqlSession::rowsFetched, [&](int, const QList<QVariantList> &rows, bool end) {
        for (const QVariantList &r : rows)
            ids << r[0].toLongLong();
        atEnd = end;
    });
    session.run("select id, v from t order by id", ";", false);
    ASSERT_TRUE(waitFor([&] { return resultId >= 0 && !session.busy(); }, 10000));
    ASSERT_FALSE(atEnd);
    const qint64 firstBatch = ids.size();
    ASSERT_GT(firstBatch, 0);

    // Another connection (another editor, another program) changes rows meanwhile.
    waitFor([] { return false; }, 1000); // the grid is looked at, not scrolled
    db::Connection other;
    other.open(cs);
    QElapsedTimer t;
    t.start();
    EXPECT_NO_THROW(other.execute("update t set v = 'changed' where id = 20000"));
    EXPECT_LT(t.elapsed(), 1000) << "the write waited for the grid's read lock";

    // The grid goes on from where it stood: no row twice, none left out.
    session.fetch(resultId, 100000);
    ASSERT_TRUE(waitFor([&] { return atEnd; }, 10000));
    ASSERT_EQ(ids.size(), 20000);
    for (int i = 0; i < ids.size(); ++i)
        ASSERT_EQ(ids[i], i + 1) << "at " << i;
}
