#pragma once
#include "qt_printers.h"

#include <QString>

namespace testenv {

// Points HOME and the XDG folders at a private folder.
void isolateHome(const QString &dir);

// Connection parameters of the PostgreSQL server started by `make test`; empty host when none runs.
struct PgServer {
    QString host, port, user, password, database;
    bool available() const { return !host.isEmpty(); }
};
PgServer pgServer();
// The same for the MariaDB server `make test` starts (scripts/mysql-test-server); the same fields.
PgServer myServer();
// A connection string for it (database: its test database unless given).
QString myConnectionString(const PgServer &server, const QString &database = {});

// Makes an empty SQLite database file when none is there (a connection opens existing files only);
// the path back, so that it fits inside a connection string.
QString sqliteFile(const QString &path);

// True inside `make test`, where a missing server is a failure rather than a skip.
bool underMakeTest();

} // namespace testenv
