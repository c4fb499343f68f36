#pragma once
// What the object tree's reading entries send: a table's record count, the users of a database
// and the select of a user-defined object. Names come in as SQL, already quoted for the dialect.

#include "db/sql_names.h"

#include <QList>
#include <QStringList>
#include <QVariantList>

namespace db {
class Connection;
}

namespace schemas {

inline constexpr const char *kUsersListCaption = "Users list";

// "select count(*) from <table>".
QString recordCountStatement(const QString &tableSql);
// Runs it on an open connection; throws db::Error with the server's words.
qint64 countRecords(db::Connection &connection, const QString &tableSql);

// "select * from <object>".
QString selectObjectStatement(const QString &objectSql);

// SQLite and Access keep no users.
bool hasUsers(db::Dialect dialect);
// The catalogue queries that list a dialect's users, best first; empty where the dialect has no
// query of its own (a generic ODBC source).
QStringList usersListQueries(db::Dialect dialect);

struct UsersList {
    QString sql; // the query the rows came from
    QStringList columns;
    QList<QVariantList> rows;
};
// Reads the users on an open connection, told apart by the database it reaches: the dialect's
// queries in order, the first that runs wins (MySQL's mysql.user needs a privilege that
// information_schema does not); a database without queries of its own takes `schemaQuery`, the
// tree schema's users query. Throws db::NotAvailable where there are no users or no query, else
// the first query's error when none runs.
UsersList readUsers(db::Connection &connection, const QString &schemaQuery);

} // namespace schemas
