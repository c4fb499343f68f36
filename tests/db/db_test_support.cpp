/*
 * Connects database tests to a PostgreSQL server and gives the test process its own unixODBC
 * configuration. The PostgreSQL fixture opens a connection and rebuilds the dbt schema before each
 * test, then drops it afterwards. The ODBC part registers a global GoogleTest environment that
 * creates a temporary folder, points the ODBC variables at it and fills in the driver and data
 * source files. The path helpers depend on that folder, so they are useful only between the
 * environment's SetUp and TearDown.
 */
#include "db_test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace dbtest {

QString postgresConnectionString(const testenv::PgServer &s, const QString &password)
{
    // One arg call with all five values replaces the markers in a single pass, so a "%1" inside a
    // password is not taken for a marker.
    return QStringLiteral("Provider=PostgreSQL;Data Source=%1:%2;database=%3;User ID=%4;Password=%5")
        .arg(s.host, s.port, s.database, s.user, password);
}

void PostgresTest::SetUp()
{
    server = testenv::pgServer();
    if (!server.available()) {
        if (testenv::underMakeTest())
            FAIL() << "make test started no PostgreSQL server (DABRION_PG_HOST is empty)";
        GTEST_SKIP() << "No PostgreSQL test server: run `make test`, "
                        "or eval \"$(scripts/pg-test-server start)\" first";
    }
    // A failed open ends SetUp here, so resetSchema never runs on a closed connection.
    ASSERT_NO_THROW(conn.open(postgresConnectionString(server, server.password)));
    resetSchema();
}

void PostgresTest::TearDown()
{
    if (conn.connected())
        conn.execute("DROP SCHEMA IF EXISTS dbt CASCADE");
    conn.close();
}

void PostgresTest::resetSchema()
{
    conn.execute("SET client_min_messages = warning"); // no NOTICE lines from the drops below
    // Dropping first clears what an interrupted run left behind, which would make CREATE SCHEMA
    // fail.
    conn.execute("DROP SCHEMA IF EXISTS dbt CASCADE");
    conn.execute("CREATE SCHEMA dbt");
    // Tests create tables in public too; clear the ones they use.
    conn.execute("DROP TABLE IF EXISTS pg_types, pg_items, pg_pair, pg_blobs CASCADE");
}

namespace odbc {

namespace {

const char *const sqliteDriver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
const char *const postgresDriver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";

// Owned by Environment below; null before its SetUp and after its TearDown, when folder() returns
// an empty string.
QTemporaryDir *g_dir = nullptr;

void writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    f.write(text.toUtf8());
}

class Environment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_dir = new QTemporaryDir;
        // These must be set before the first ODBC call, because the process reads them only once.
        qputenv("ODBCSYSINI", g_dir->path().toLocal8Bit());
        qputenv("ODBCINI", (g_dir->path() + "/user-odbc.ini").toLocal8Bit());
        // Needs g_dir to be set already, since the path of odbcinst.ini comes from folder().
        writeDrivers(false);

        // The Driver values here must match the section names that writeDrivers puts in
        // odbcinst.ini.
        QString sources =
            QStringLiteral("[dabrion_sqlite]\nDriver=SQLite3\nDatabase=%1\n").arg(sqliteFile());
        const testenv::PgServer pg = testenv::pgServer();
        if (pg.available()) {
            // The source has no user or password, so whoever connects through it has to supply
            // them.
            sources += QStringLiteral("\n[dabrion_pg]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\n"
                                      "Database=%3\n")
                           .arg(pg.host, pg.port, pg.database);
        }
        writeFile(g_dir->path() + "/odbc.ini", sources);
        writeFile(g_dir->path() + "/user-odbc.ini",
                  QStringLiteral("[dabrion_user]\nDriver=SQLite3\nDatabase=%1/user.db\n")
                      .arg(g_dir->path()));
    }
    void TearDown() override
    {
        delete g_dir;
        g_dir = nullptr;
    }
};

// The initializer registers the environment before main starts. GoogleTest takes ownership of the
// object, so nothing here deletes it.
[[maybe_unused]] const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new Environment);

} // namespace

QString folder() { return g_dir ? g_dir->path() : QString(); }
QString sqliteFile() { return folder() + "/odbc.db"; }
QString sqliteDriverPath() { return QString::fromLatin1(sqliteDriver); }
QString postgresDriverPath() { return QString::fromLatin1(postgresDriver); }

void writeDrivers(bool withOracle)
{
    QString text = QStringLiteral("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=%1\n\n"
                                  "[PostgreSQL Unicode]\nDescription=PostgreSQL ODBC driver (Unicode)\n"
                                  "Driver=%2\n")
                       .arg(sqliteDriverPath(), postgresDriverPath());
    // The driver file named here is never created by this code, so the entry can be listed but not
    // loaded.
    if (withOracle)
        text += QStringLiteral("\n[Oracle 19 ODBC driver]\nDriver=%1/no-such-driver.so\n").arg(folder());
    writeFile(folder() + "/odbcinst.ini", text);
}

} // namespace odbc

} // namespace dbtest
