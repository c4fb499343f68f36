/*
 * Builds the statements for counting, selecting and user listing, and runs the first and last of
 * these on a connection the caller has already opened. The reading of users goes from the
 * connection's dialect to an ordered list of candidate queries, each handed to one reader until
 * one succeeds. Nothing is kept between calls, and results are copied out before the query closes.
 */
#include "schemas/tree_node_queries.h"

#include "db/connection.h"
#include "db/query.h"

#include <optional>

namespace schemas {

using db::Dialect;

QString recordCountStatement(const QString &tableSql) { return "select count(*) from " + tableSql; }

qint64 countRecords(db::Connection &connection, const QString &tableSql)
{
    db::Query q(connection);
    // The name is SQL already: a ":" in it is part of the name.
    q.setParamCheck(false);
    q.setSql(recordCountStatement(tableSql));
    q.open();
    // A count without a where clause gives exactly one row, so the first field is read without
    // testing for the end.
    const qint64 n = q.field(0).asVariant().toLongLong();
    q.close();
    return n;
}

QString selectObjectStatement(const QString &objectSql) { return "select * from " + objectSql; }

// Generic passes this test although it has no query of its own, which is what lets readUsers()
// fall back on the tree schema's query.
bool hasUsers(Dialect dialect) { return dialect != Dialect::SQLite && dialect != Dialect::Access; }

QStringList usersListQueries(Dialect dialect)
{
    switch (dialect) {
    case Dialect::PostgreSQL:
        // Roles that may log in are the users; the others are the tree's "Roles".
        return {
            "SELECT r.rolname AS \"User\", r.rolsuper AS \"Superuser\", r.rolcreaterole AS \"Create role\", "
            "r.rolcreatedb AS \"Create database\", r.rolreplication AS \"Replication\", "
            "r.rolbypassrls AS \"Bypass RLS\", r.rolconnlimit AS \"Connection limit\", "
            "r.rolvaliduntil AS \"Valid until\", "
            "(SELECT string_agg(g.rolname, ', ' ORDER BY g.rolname) FROM pg_auth_members m "
            "JOIN pg_roles g ON g.oid = m.roleid WHERE m.member = r.oid) AS \"Member of\" "
            "FROM pg_roles r WHERE r.rolcanlogin ORDER BY r.rolname"};
    case Dialect::MySQL:
        // mysql.user needs a privilege on the mysql schema; information_schema answers everyone.
        return {"SELECT User AS `User`, Host AS `Host`, plugin AS `Authentication`, "
                "password_expired AS `Password expired`, max_user_connections AS `Connection limit` "
                "FROM mysql.user ORDER BY User, Host",
                "SELECT DISTINCT GRANTEE AS `User` FROM information_schema.USER_PRIVILEGES ORDER BY 1"};
    case Dialect::Oracle:
        return {"SELECT USERNAME AS \"User\", USER_ID AS \"User id\", CREATED AS \"Created\" "
                "FROM ALL_USERS ORDER BY USERNAME"};
    case Dialect::SqlServer:
        return {"SELECT name AS [User], type_desc AS [Type], default_schema_name AS [Default schema], "
                "create_date AS [Created], modify_date AS [Modified] FROM sys.database_principals "
                "WHERE type IN ('S', 'U', 'E') ORDER BY name"};
    case Dialect::SQLite:
    case Dialect::Access:
    case Dialect::Generic:
        break;
    }
    return {};
}

namespace {

UsersList readAll(db::Connection &connection, const QString &sql)
{
    db::Query q(connection);
    // The text may be the schema's own query, so a ":" in it has to reach the server as written.
    q.setParamCheck(false);
    q.setSql(sql);
    q.open();
    UsersList out;
    out.sql = sql;
    // The names are taken before the row loop, so a result without rows still has its columns.
    for (int i = 0; i < q.fieldCount(); ++i)
        out.columns << q.field(i).name();
    for (; !q.eof(); q.next())
        out.rows << q.values();
    q.close();
    return out;
}

} // namespace

UsersList readUsers(db::Connection &connection, const QString &schemaQuery)
{
    const Dialect dialect = db::dialectOfConnection(connection);
    if (!hasUsers(dialect))
        throw db::NotAvailable(QString::fromLatin1(kUsersListCaption), dialect);
    QStringList queries = usersListQueries(dialect);
    // The schema's query is used only when the dialect offers none; a blank one adds nothing, and
    // the next test then throws.
    if (queries.isEmpty() && !schemaQuery.trimmed().isEmpty())
        queries << schemaQuery;
    if (queries.isEmpty())
        throw db::NotAvailable(QString::fromLatin1(kUsersListCaption), dialect);
    std::optional<db::Error> first;
    for (const QString &sql : queries) {
        try {
            return readAll(connection, sql);
        } catch (const db::Error &e) {
            // Only the first failure is kept. On MySQL, when both queries fail, the caller sees
            // the error of mysql.user and not that of information_schema.
            if (!first)
                first = e;
        }
    }
    // The list is not empty here, so getting past the loop means each query threw and `first` is
    // set. Exceptions other than db::Error leave the loop at once.
    throw *first;
}

} // namespace schemas
