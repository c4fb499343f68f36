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

// True inside `make test`, where a missing server is a failure rather than a skip.
bool underMakeTest();

} // namespace testenv
