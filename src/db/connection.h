#pragma once
// The shared database connection: opened by an OLE DB style connection string, it runs statements,
// answers the schema lists and can be cancelled from another thread. Each Connection owns a uniquely
// named QSqlDatabase and is used only on the thread that opened it (cancel() excepted).

#include "db/error.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <mutex>

class QSqlError;
class QSqlQuery;
class QSqlResult;
struct sqlite3;
struct pg_cancel;
struct pg_conn;
struct pg_result;

namespace db {

class Query;

inline constexpr const char *connectionErrorText = "Database connection error.";
inline constexpr const char *notConnectedText = "Not connected to a database.";

// An SQLite profile names a file that is not there: nothing is created behind the user's back.
class MissingDatabaseFile : public Error
{
public:
    MissingDatabaseFile(const QString &message, const QString &file) : Error(message), m_file(file) {}
    QString file() const { return m_file; }

private:
    QString m_file;
};

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Closes first. A non-empty user or password replaces the string's. Throws db::Error
    // "Database connection error." CR LF + the driver's message. An SQLite file must exist
    // (MissingDatabaseFile otherwise); making one is createSqliteFile's job.
    void open(const QString &connectionString, const QString &user = {}, const QString &password = {});
    void close();
    bool connected() const;
    // Makes an empty SQLite database file, readable by its owner only; throws db::Error when the
    // file exists already or cannot be made.
    static void createSqliteFile(const QString &file);

    // The string of the last open, as given.
    QString connectionString() const { return m_connectionString; }
    // The ProgID of that string; "OraOLEDB.Oracle" before any string, "MSDASQL" when it names none.
    QString provider() const;
    // The Qt driver in use ("QSQLITE", "QPSQL", "QODBC" ...); empty when closed.
    QString driverName() const;

    // Runs a statement; rows affected, -1 when the driver cannot tell (and for queries).
    qint64 execute(const QString &sql);

    // Table (and view) names; system tables only when asked. Names outside the default schema are
    // qualified as "schema.table".
    QStringList tables(bool withSystemTables = false) const;
    // Stored procedures and functions; empty where the database has none.
    QStringList procedures() const;
    QStringList columns(const QString &table) const;
    // The primary key, one row per column in key order: "TABLE_NAME", "COLUMN_NAME", "ORDINAL".
    QList<QVariantMap> primaryKeys(const QString &table) const;

    // The server closed the connection (it stopped, or the session was ended): open again to go on.
    bool lost() const;

    // A transaction is open (SQLite and PostgreSQL; false where the driver cannot tell).
    bool inTransaction() const;

    // PostgreSQL's notices and warnings ("NOTICE:  ...") since the last call, oldest first.
    QStringList takeNotices();

    // Stops the statement running on this connection. Safe from any thread; does nothing when
    // nothing runs or the driver offers no way (MySQL, OCI).
    void cancel();
    // From any thread, when a cancel goes unanswered (a server that stopped answering): cuts the
    // link, so that the call waiting on the server fails at once. The connection is lost after it.
    void cutOff();

    // For later layers that need Qt's own classes. Do not keep copies past close(), and call
    // detachQueries() before running statements of your own.
    const QSqlDatabase &database() const { return m_db; }

    // PostgreSQL and MySQL stream one result at a time: the open queries (but `except`) read their
    // remaining rows into memory before another statement runs. Elsewhere it does nothing.
    void detachQueries(const Query *except = nullptr) const;

    // The libpq connection under the QPSQL driver; null for any other driver or when closed. Only
    // for the thread that opened the connection, with no query of Qt's running (detachQueries()).
    pg_conn *pgConnection() const;

    // Opens again with the same string and the same user and password, but on another database
    // (PostgreSQL and MySQL: the database name; SQLite: the file; others: the data source), and
    // with another user when one is given. What a script's connect command does.
    void reopen(const QString &database, const QString &user = {}, const QString &password = {});

    // A driver message made fit to show: the password of this connection never appears.
    QString mask(const QString &text) const;
    // The message of a failed statement, masked.
    QString errorText(const QSqlError &error) const;

private:
    friend class Query;

    enum class Backend { None, Sqlite, Postgres, MySql, Odbc, Other };

    // Marks a statement as running so that cancel() can reach it (ODBC cancels per statement).
    class Running
    {
    public:
        Running(Connection &c, const QSqlQuery &q);
        ~Running();
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        Connection &m_c;
        const QSqlResult *m_result;
    };

    void requireOpen() const;
    void attach(Query *q) { m_queries.append(q); }
    void detach(Query *q) { m_queries.removeAll(q); }
    // Rows affected by the statement `q` just ran; `totalBefore` from totalChanges() before it.
    qint64 rowsAffected(const QSqlQuery &q, qint64 totalBefore) const;
    qint64 totalChanges() const;

    QString m_name;
    QSqlDatabase m_db;
    QString m_connectionString;
    bool m_stringSet = false;
    QString m_secret; // the password of the current open, masked out of every message
    QString m_openUser; // the user and password given to open(), for reopen()
    QString m_openPassword;
    QList<Query *> m_queries;
    static void noticeReceiver(void *self, const ::pg_result *result);
    QStringList m_notices; // guarded by m_cancelMutex

    mutable std::mutex m_cancelMutex; // guards the members below
    Backend m_backend = Backend::None;
    sqlite3 *m_sqlite = nullptr;
    pg_cancel *m_pgCancel = nullptr;
    int m_pgSocket = -1;
    QList<const QSqlResult *> m_running;
};

} // namespace db
