#pragma once
// Shared pieces of the database tests: a real PostgreSQL server when one runs, and a private
// unixODBC configuration (drivers and data sources) for the whole test process.

#include "db/connection.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace dbtest {

QString postgresConnectionString(const testenv::PgServer &s, const QString &password);

// Opens a connection to the test server, or skips (outside `make test`) / fails (inside) without one.
class PostgresTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Drops and recreates a private schema so that each test starts clean.
    void resetSchema();

    testenv::PgServer server;
    db::Connection conn;
};

// The unixODBC files the process uses: ODBCSYSINI and ODBCINI are read once per process, so one
// configuration serves every test. Data sources:
//   system: "dabrion_sqlite" (SQLite3 driver, file sqliteFile()), "dabrion_pg" (when a server runs)
//   user:   "dabrion_user"
namespace odbc {
QString folder();
QString sqliteFile();
QString sqliteDriverPath();
QString postgresDriverPath();
// Rewrites odbcinst.ini, optionally with a made-up Oracle driver (the file is read on every call).
void writeDrivers(bool withOracle);
} // namespace odbc

} // namespace dbtest
