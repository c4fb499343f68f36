/*
 * Keeps one QSqlDatabase under a unique name and runs statements and catalogue lookups on it.
 * open() turns the connection string into driver settings, opens the driver and only then records
 * the native sqlite3 or libpq handles; close() takes all that down again, and open() and the
 * destructor both start with it. A statement first passes requireOpen() and detachQueries(), and
 * its error text is masked before it is thrown. cancel() and cutOff() may come from another
 * thread, so they use only the handles and the running list under m_cancelMutex, not m_db.
 */
#include "db/connection.h"

#include "db/catalog.h"
#include "db/connection_string.h"
#include "db/driver_handle.h"
#include "db/error.h"
#include "db/providers.h"
#include "db/query.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>
#include <QUuid>
#include <postgresql/libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/socket.h>

namespace db {

namespace {

// The driver's own words when it has them, else Qt's.
QString driverMessage(const QSqlError &e)
{
    const QString database = e.databaseText().trimmed();
    return database.isEmpty() ? e.driverText().trimmed() : database;
}

// QSQLITE creates a missing file on open: an SQLite profile opens existing files only.
// An empty name and ":memory:" are SQLite's private databases, and are no files.
void requireSqliteFile(const QString &file, const QString &prefix)
{
    if (file.isEmpty() || file == QLatin1String(":memory:") || QFileInfo(file).isFile())
        return;
    // Something is there but it is not a regular file, such as a directory, so this is a plain
    // Error and not the "missing file" one that carries the path.
    if (QFileInfo::exists(file))
        throw Error(prefix + QStringLiteral("The database file %1 is not a file.").arg(file));
    throw MissingDatabaseFile(prefix + QStringLiteral("The database file %1 does not exist.").arg(file), file);
}

} // namespace

void Connection::createSqliteFile(const QString &file)
{
    QFile f(file);
    // An empty file is an empty SQLite database; NewOnly never truncates one that exists.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw Error(QFileInfo::exists(file) ? QStringLiteral("The file %1 exists already.").arg(file)
                                            : QStringLiteral("Cannot create the database file %1: %2")
                                                  .arg(file, f.errorString()));
}

// Registers the query's result for as long as this object lives. The pointer is borrowed, so the
// object must be destroyed before the query is.
Connection::Running::Running(Connection &c, const QSqlQuery &q) : m_c(c), m_result(q.result())
{
    std::lock_guard lock(m_c.m_cancelMutex);
    m_c.m_running.append(m_result);
}

Connection::Running::~Running()
{
    std::lock_guard lock(m_c.m_cancelMutex);
    m_c.m_running.removeOne(m_result);
}

// Qt keeps its connections in one registry keyed by name; a fresh UUID lets several Connection
// objects exist side by side without replacing each other's entry.
Connection::Connection() : m_name(QStringLiteral("db-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Connection::~Connection()
{
    // close() still needs the queries in the list. Afterwards their back pointer is cleared, so a
    // Query that outlives the connection does not point at a destroyed object.
    close();
    for (Query *q : m_queries)
        q->m_connection = nullptr;
}

void Connection::open(const QString &connectionString, const QString &user, const QString &password)
{
    close();
    m_connectionString = connectionString;
    // Tells "no string yet" from "an empty string was given": provider() answers with the Oracle
    // ProgID for the first and the ODBC one for the second.
    m_stringSet = true;

    const QString prefix = QString::fromLatin1(connectionErrorText) + QLatin1String("\r\n");
    DriverSetup s;
    try {
        s = driverSetup(ConnectionString::parse(connectionString), user, password);
    } catch (const Error &e) {
        // m_secret is still empty here because close() cleared it, so this masking rests on the
        // password keys in the text alone.
        throw Error(prefix + mask(e.message()));
    }
    // Checked before addDatabase(), so a missing file leaves no registered connection to undo.
    if (s.driver == QLatin1String("QSQLITE"))
        requireSqliteFile(s.databaseName, prefix);
    // m_secret is the password the driver will get, kept for masking. The two members after it
    // hold the arguments as given, possibly empty, so that reopen() can pass them on again.
    m_secret = s.password;
    m_openUser = user;
    m_openPassword = password;

    m_db = QSqlDatabase::addDatabase(s.driver, m_name);
    m_db.setDatabaseName(s.databaseName);
    m_db.setHostName(s.hostName);
    if (s.port > 0)
        m_db.setPort(s.port);
    m_db.setUserName(s.userName);
    m_db.setPassword(s.password);
    m_db.setConnectOptions(s.options);
    if (!m_db.open()) {
        // The message must be built before close(), which drops both the driver's last error and
        // the password that mask() looks for.
        const QString message = mask(driverMessage(m_db.lastError()));
        close();
        throw Error(prefix + message);
    }

    const QVariant handle = m_db.driver()->handle();
    // From here on another thread's cancel() can see the handles. Until the backend is set it is
    // None, and a cancel does nothing.
    std::lock_guard lock(m_cancelMutex);
    if (s.driver == QLatin1String("QSQLITE")) {
        m_backend = Backend::Sqlite;
        m_sqlite = driverHandle<sqlite3 *>(handle);
    } else if (s.driver == QLatin1String("QPSQL")) {
        m_backend = Backend::Postgres;
        if (auto *pg = driverHandle<PGconn *>(handle)) {
            // The cancel object is separate from the PGconn, so another thread can use it while
            // this one waits in libpq. It is owned here and freed in close().
            m_pgCancel = PQgetCancel(pg);
            m_pgSocket = PQsocket(pg);
            // Notices belong in the script's output, not on the program's standard error.
            PQsetNoticeReceiver(pg, &Connection::noticeReceiver, this);
        }
    } else if (s.driver == QLatin1String("QMYSQL")) {
        m_backend = Backend::MySql;
    } else if (s.driver == QLatin1String("QODBC")) {
        m_backend = Backend::Odbc;
    } else {
        m_backend = Backend::Other;
    }
}

void Connection::close()
{
    // Queries hold results of this connection; they go first or the name cannot be removed.
    for (Query *q : m_queries)
        q->close();
    {
        // The handles are withdrawn under the lock before m_db.close() ends the real connection.
        // Otherwise cancel() could use a freed object, or cutOff() could shut down a descriptor
        // number the system has since given to something else.
        std::lock_guard lock(m_cancelMutex);
        if (m_pgCancel)
            PQfreeCancel(m_pgCancel);
        m_pgCancel = nullptr;
        m_pgSocket = -1;
        m_sqlite = nullptr;
        m_backend = Backend::None;
        m_running.clear();
    }
    if (m_db.isValid() || QSqlDatabase::contains(m_name)) {
        m_db.close();
        // Qt expects no QSqlDatabase copy to be left when a name is removed, so our own is dropped
        // first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The connection string, user and password given to open() stay, since reopen() works from
    // them after a close too.
    m_secret.clear();
}

pg_conn *Connection::pgConnection() const
{
    if (!connected() || m_db.driverName() != QLatin1String("QPSQL"))
        return nullptr;
    return driverHandle<PGconn *>(m_db.driver()->handle());
}

// Edits the stored string and hands it to open(), which stores the edited text, so a later
// reopen() builds on this one. For PostgreSQL, "Initial Catalog=a;Server=h" with database "b"
// becomes "Server=h;database=b".
void Connection::reopen(const QString &database, const QString &user, const QString &password)
{
    auto cs = ConnectionString::parse(m_connectionString);
    const QString progId = provider();
    const Provider *p = findProvider(progId);
    const QString driver = p ? p->driver : QStringLiteral("QODBC");
    if (!database.isEmpty()) {
        if (driver == QLatin1String("QPSQL") || driver == QLatin1String("QMYSQL")) {
            // Other spellings of the database key are removed, so the old name cannot compete with
            // the new one.
            for (const QString &key : {QStringLiteral("Initial Catalog"), QStringLiteral("dbname")})
                cs.remove(key);
            cs.setValue(QStringLiteral("database"), database);
        } else {
            cs.setValue(QStringLiteral("Data Source"), database);
        }
    }
    const QString u = user.isEmpty() ? m_openUser : user;
    // The choice hangs on the user, not the password: without a user both old values are used and
    // the password argument is ignored; with one, the password is taken as given, even when empty.
    const QString pw = user.isEmpty() ? m_openPassword : password;
    open(cs.toString(), u, pw);
}

bool Connection::connected() const
{
    return m_db.isValid() && m_db.isOpen();
}

QString Connection::provider() const
{
    if (!m_stringSet)
        return QString::fromLatin1(oracleProgId);
    const auto cs = ConnectionString::parse(m_connectionString);
    const QString id = cs.value(QStringLiteral("Provider")).trimmed();
    return id.isEmpty() ? QString::fromLatin1(odbcProgId) : id;
}

QString Connection::driverName() const
{
    return connected() ? m_db.driverName() : QString();
}

void Connection::requireOpen() const
{
    if (!connected())
        throw Error(QString::fromLatin1(notConnectedText));
}

QString Connection::mask(const QString &text) const
{
    // Two passes: first values after a password key, so "Pwd=x1; retry" becomes "Pwd=***; retry",
    // then the bare password wherever else it occurs.
    QString out = maskPassword(text);
    // Drivers may echo the password without its key; very short ones would mangle every message.
    if (m_secret.size() >= 4)
        out.replace(m_secret, QLatin1String("***"));
    return out;
}

QString Connection::errorText(const QSqlError &error) const
{
    return mask(driverMessage(error));
}

qint64 Connection::totalChanges() const
{
    std::lock_guard lock(m_cancelMutex);
    // Zero for other drivers does no harm, as rowsAffected() compares totals for SQLite only.
    return m_sqlite ? sqlite3_total_changes64(m_sqlite) : 0;
}

qint64 Connection::rowsAffected(const QSqlQuery &q, qint64 totalBefore) const
{
    if (q.isSelect())
        return -1;
    if (m_backend == Backend::Sqlite) {
        // sqlite3_changes() keeps the count of the last INSERT/UPDATE/DELETE across other statements.
        return totalChanges() == totalBefore ? 0 : q.numRowsAffected();
    }
    return q.numRowsAffected();
}

void Connection::detachQueries(const Query *except) const
{
    if (m_backend != Backend::Postgres && m_backend != Backend::MySql)
        return;
    for (Query *q : m_queries) {
        if (q != except)
            q->detachFromServer();
    }
}

qint64 Connection::execute(const QString &sql)
{
    requireOpen();
    detachQueries();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // Must be read before the statement runs, as rowsAffected() detects a change by comparing
    // against it.
    const qint64 before = totalChanges();
    {
        // The inner block ends the registration while q still exists, also when the throw below
        // unwinds, so cancel() never finds a dead result in the list.
        Running running(*this, q);
        // exec(text) leaves ":name" alone: parameters are never parsed here.
        if (!q.exec(sql))
            throw Error(errorText(q.lastError()));
    }
    return rowsAffected(q, before);
}

QStringList Connection::tables(bool withSystemTables) const
{
    requireOpen();
    detachQueries();
    return catalog::tables(m_db, withSystemTables);
}

QStringList Connection::procedures() const
{
    requireOpen();
    detachQueries();
    return catalog::procedures(m_db);
}

QStringList Connection::columns(const QString &table) const
{
    requireOpen();
    detachQueries();
    return catalog::columns(m_db, table);
}

QList<QVariantMap> Connection::primaryKeys(const QString &table) const
{
    requireOpen();
    detachQueries();
    return catalog::primaryKeys(m_db, table);
}

// libpq calls this while it processes server input, with the Connection registered in open() as
// self. The result belongs to libpq, so its text is copied into QStrings, giving for example
// "WARNING:  text" followed by DETAIL and HINT lines.
void Connection::noticeReceiver(void *self, const PGresult *result)
{
    auto *c = static_cast<Connection *>(self);
    const char *severity = PQresultErrorField(result, PG_DIAG_SEVERITY);
    const char *primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    QString text = primary ? QString::fromUtf8(severity ? severity : "NOTICE") + QStringLiteral(":  ") +
                                 QString::fromUtf8(primary)
                           : QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
    if (const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
        text += QStringLiteral("\nDETAIL:  ") + QString::fromUtf8(detail);
    if (const char *hint = PQresultErrorField(result, PG_DIAG_MESSAGE_HINT))
        text += QStringLiteral("\nHINT:  ") + QString::fromUtf8(hint);
    std::lock_guard lock(c->m_cancelMutex);
    // A runaway loop of RAISE NOTICE keeps its latest lines only.
    if (c->m_notices.size() >= 10000)
        c->m_notices.removeFirst();
    c->m_notices << text;
}

bool Connection::lost() const
{
    // Qt's driver counts a connection whose server went away as no longer open.
    std::lock_guard lock(m_cancelMutex);
    // After close() the backend is None, so a deliberate close does not count as a lost
    // connection.
    return m_backend == Backend::Postgres && m_db.isValid() && !m_db.isOpen();
}

bool Connection::inTransaction() const
{
    Backend backend;
    {
        std::lock_guard lock(m_cancelMutex);
        // SQLite leaves autocommit mode at BEGIN and returns to it at COMMIT or ROLLBACK, hence
        // the negation.
        if (m_backend == Backend::Sqlite && m_sqlite)
            return !sqlite3_get_autocommit(m_sqlite);
        backend = m_backend;
    }
    if (backend == Backend::Postgres) {
        if (pg_conn *pg = pgConnection()) {
            const PGTransactionStatusType s = PQtransactionStatus(pg);
            // A transaction that has failed still counts as open, because the server refuses
            // further work until it is rolled back.
            return s == PQTRANS_INTRANS || s == PQTRANS_INERROR;
        }
    }
    return false;
}

QStringList Connection::takeNotices()
{
    std::lock_guard lock(m_cancelMutex);
    // Taking and emptying happen under one lock, so a notice is neither returned twice nor dropped
    // in between.
    return std::exchange(m_notices, {});
}

void Connection::cutOff()
{
    std::lock_guard lock(m_cancelMutex);
    // The socket stays open (libpq closes it): shut down, the wait on it ends at once with an error.
    if (m_backend == Backend::Postgres && m_pgSocket >= 0)
        ::shutdown(m_pgSocket, SHUT_RDWR);
    else if (m_backend == Backend::Sqlite && m_sqlite)
        sqlite3_interrupt(m_sqlite);
}

void Connection::cancel()
{
    // Held through the whole call, so close() cannot free a handle in use; it waits for the lock
    // instead.
    std::lock_guard lock(m_cancelMutex);
    switch (m_backend) {
    case Backend::Sqlite:
        if (m_sqlite)
            sqlite3_interrupt(m_sqlite);
        break;
    case Backend::Postgres:
        if (m_pgCancel) {
            char message[256];
            // This only sends a request over a connection of its own. The running statement then
            // fails on its own thread, which reports the error, so the text in message is not
            // used.
            PQcancel(m_pgCancel, message, sizeof message);
        }
        break;
    case Backend::Odbc:
        // The statement handle is set before the driver call that blocks; unixODBC rejects a
        // handle freed in the meantime.
        for (const QSqlResult *r : m_running) {
            if (auto stmt = driverHandle<SQLHANDLE>(r->handle()))
                SQLCancel(stmt);
        }
        break;
    default:
        break;
    }
}

} // namespace db
