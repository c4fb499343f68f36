/*
 * Supplies queries that write SQL, and runs them. A starting query is chosen by dialect, further
 * samples are written to the template folder when that folder is first made, and templates are
 * listed and read back from there. generateLines() executes such a query and turns each row's
 * first column into one line of the resulting script.
 */
#include "forms/automation.h"
#include "platform/save_file.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "editor/sql_parser.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace forms {

namespace {

constexpr const char *oracleText =
    "SELECT 'ANALYZE TABLE '||table_name||' COMPUTE STATISTICS; ' AS D FROM USER_TABLES;";
// The inner replace() doubles quotation marks inside a name, so a table called a"b gives ANALYZE
// "a""b"; and not a broken identifier.
constexpr const char *sqliteText =
    "SELECT 'ANALYZE \"' || replace(name, '\"', '\"\"') || '\";' AS D FROM sqlite_master\n"
    "WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name;";
constexpr const char *postgresText =
    "SELECT 'ANALYZE ' || quote_ident(schemaname) || '.' || quote_ident(tablename) || ';' AS d\n"
    "FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')\n"
    "ORDER BY schemaname, tablename;";
constexpr const char *genericText =
    "SELECT 'SELECT COUNT(*) FROM ' || table_name || ';' AS d FROM information_schema.tables\n"
    "WHERE table_type = 'BASE TABLE';";

struct Sample {
    const char *file;
    const char *text;
};

// Names are quoted for the place they land in: in the SQLite row count a table o'b appears as the
// literal 'o''b' and as the identifier "o'b". The sequence sample follows pg_depend from a
// sequence to its owning column, where 'a' covers serial columns and 'i' identity columns;
// COALESCE supplies 1 when the table is empty, because MAX gives NULL there.
const Sample samples[] = {
    {"SQLite - analyze every table.txt", sqliteText},
    {"SQLite - count rows of every table.txt",
     "SELECT 'SELECT ''' || replace(name, '''', '''''') || ''' AS table_name, COUNT(*) AS rows FROM \"'\n"
     "       || replace(name, '\"', '\"\"') || '\";' AS D\n"
     "FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name;"},
    {"SQLite - drop every view.txt",
     "SELECT 'DROP VIEW \"' || replace(name, '\"', '\"\"') || '\";' AS D FROM sqlite_master\n"
     "WHERE type = 'view' ORDER BY name;"},
    {"PostgreSQL - analyze every table.txt", postgresText},
    {"PostgreSQL - vacuum every table.txt",
     "SELECT 'VACUUM (ANALYZE) ' || quote_ident(schemaname) || '.' || quote_ident(tablename) || ';' AS d\n"
     "FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')\n"
     "ORDER BY schemaname, tablename;"},
    {"PostgreSQL - count rows of every table.txt",
     "SELECT 'SELECT ' || quote_literal(schemaname || '.' || tablename) || ' AS table_name, COUNT(*) FROM '\n"
     "       || quote_ident(schemaname) || '.' || quote_ident(tablename) || ';' AS d\n"
     "FROM pg_tables WHERE schemaname NOT IN ('pg_catalog', 'information_schema')\n"
     "ORDER BY schemaname, tablename;"},
    {"PostgreSQL - reset sequences to their tables.txt",
     "SELECT 'SELECT setval(' || quote_literal(quote_ident(s.schemaname) || '.' || quote_ident(s.sequencename))\n"
     "       || ', (SELECT COALESCE(MAX(' || quote_ident(a.attname) || '), 1) FROM '\n"
     "       || quote_ident(t.relnamespace::regnamespace::text) || '.' || quote_ident(t.relname) || '));' AS d\n"
     "FROM pg_sequences s\n"
     "JOIN pg_depend d ON d.objid = (quote_ident(s.schemaname) || '.' || quote_ident(s.sequencename))::regclass\n"
     "JOIN pg_class t ON t.oid = d.refobjid\n"
     "JOIN pg_attribute a ON a.attrelid = t.oid AND a.attnum = d.refobjsubid\n"
     "WHERE d.deptype IN ('a', 'i');"},
    {"Oracle - compute statistics.txt", oracleText},
};

} // namespace

QString automationInitialText(db::Dialect dialect)
{
    switch (dialect) {
    case db::Dialect::Oracle:
        return QString::fromLatin1(oracleText);
    case db::Dialect::SQLite:
        return QString::fromLatin1(sqliteText);
    case db::Dialect::PostgreSQL:
        return QString::fromLatin1(postgresText);
    default:
        return QString::fromLatin1(genericText);
    }
}

QString templatesFolder()
{
    return platform::dataFolder() + QStringLiteral("Templates/");
}

bool ensureTemplates()
{
    const QString folder = templatesFolder();
    // The folder's existence is the whole test, so a sample the user has deleted does not come
    // back while the folder remains.
    if (QFileInfo::exists(folder))
        return true;
    if (!QDir().mkpath(folder))
        return false;
    bool ok = true;
    for (const Sample &s : samples) {
        platform::SaveFile f(folder + QString::fromUtf8(s.file));
        // `ok` stands last so that open, write and commit are still tried for the remaining
        // samples after one has failed; placed first, it would skip them.
        ok = f.open(QIODevice::WriteOnly) && f.write(QByteArray(s.text) + '\n') >= 0 && f.commit() && ok;
    }
    return ok;
}

QStringList templateFiles()
{
    return QDir(templatesFolder()).entryList({QStringLiteral("*.txt")}, QDir::Files);
}

QString readTemplate(const QString &name)
{
    // Only a file of the folder itself, whatever the name says.
    const QString path = templatesFolder() + QFileInfo(name).fileName();
    // With the directory part dropped, "../a.txt" is looked up as "a.txt" inside the template
    // folder.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("Cannot open %1: %2").arg(path, f.errorString()));
    return QString::fromUtf8(f.readAll());
}

void generateLines(db::Connection &c, const QString &query, QStringList &lines)
{
    db::Query q(c);
    // Colons can be plain SQL here, as in the `::regclass` casts of the PostgreSQL sample, so
    // parameter checking is switched off before the text is set.
    q.setParamCheck(false);
    q.setSql(editor::DeleteLastDelimiter(query, QStringLiteral(";")));
    q.open();
    // The test follows open(), so a statement without a result set has already been sent when the
    // function returns with no lines added.
    if (!q.isSelect())
        return;
    while (!q.eof()) {
        const QVariant v = q.values().value(0);
        lines << (v.isNull() ? QString() : db::Query::plainText(v));
        q.next();
    }
}

} // namespace forms
