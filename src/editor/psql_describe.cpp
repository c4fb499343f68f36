/*
 * Answers psql's backslash commands for listing and describing database objects by running
 * catalogue queries. describe() reads the letters of the command and hands over to one of the list
 * functions or to describeRelations(), which first finds the matching relations and then queries
 * each in turn. The builders add SQL fragments to a string, take their name filters from
 * patternConditions(), and send the result through run(), which returns a titled table. Footer
 * lines come from further queries, with rowsOf() turning each row into text. A connection without
 * a PostgreSQL handle is refused before any of this starts.
 */
#include "editor/psql_describe.h"

#include "db/pg_direct.h"

#include <QRegularExpression>
#include <functional>
#include <postgresql/libpq-fe.h>

namespace editor {

namespace {

// SQL for the "Type" column, written against the alias c for pg_class, so a query that uses it
// must have that alias. A relkind without a WHEN here gives null, which run() turns into an empty
// cell.
constexpr const char *kRelationKinds =
    "CASE c.relkind WHEN 'r' THEN 'table' WHEN 'v' THEN 'view' WHEN 'm' THEN 'materialized view' "
    "WHEN 'i' THEN 'index' WHEN 'S' THEN 'sequence' WHEN 't' THEN 'TOAST table' WHEN 'f' THEN 'foreign "
    "table' "
    "WHEN 'p' THEN 'partitioned table' WHEN 'I' THEN 'partitioned index' END";

// A pattern cut at its dots (outside double quotes), each part made a regular expression as psql
// makes it: unquoted letters lower-cased, * and ? wildcards, $ and (inside quotes) the other
// regular-expression characters taken literally.
QStringList patternParts(const QString &pattern)
{
    // The list starts with one empty part, so last() is valid from the first character and the
    // result is never empty. For example, Public."Foo.B"* is cut at the unquoted dot only and
    // gives two parts: public and Foo\.B.* (the quoted dot escaped, the star outside the quotes a
    // wildcard).
    QStringList parts{QString()};
    bool inQuotes = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar ch = pattern[i];
        if (ch == u'"') {
            // Inside quotes a doubled quote stands for one quote character, so "a""b" gives a"b.
            // The extra ++i skips the second quote, which would otherwise be read as the closing
            // one. A quote that is never closed raises no error: the rest of the pattern counts as
            // quoted.
            if (inQuotes && i + 1 < pattern.size() && pattern[i + 1] == u'"') {
                parts.last() += u'"';
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (!inQuotes && ch.isUpper()) {
            parts.last() += ch.toLower();
        } else if (!inQuotes && ch == u'*') {
            parts.last() += QStringLiteral(".*");
        } else if (!inQuotes && ch == u'?') {
            parts.last() += u'.';
        } else if (!inQuotes && ch == u'.') {
            parts << QString();
        } else if (ch == u'$') {
            // Escaped with or without quotes, since $ may occur in an unquoted identifier, while
            // in a regular expression it would be an end anchor.
            parts.last() += QStringLiteral("\\$");
        } else {
            // Outside quotes the other regular-expression characters pass through unescaped, so
            // t[0-9] works as a character class and a|b as a choice. Inside quotes each gets a
            // backslash and matches only itself.
            if (inQuotes && QStringView(u"|*+?()[]{}.^\\").contains(ch))
                parts.last() += u'\\';
            parts.last() += ch;
        }
    }
    return parts;
}

// Builds one AND line that matches a column against one part from patternParts(). The part must
// already be a regular expression; quoting it as an SQL literal happens here.
QString regexCondition(const QString &column, const QString &part)
{
    // The parentheses keep the anchors around the whole part: a|b becomes ^(a|b)$, whereas ^a|b$
    // would also match names that merely start with a or end with b. The schema-qualified operator
    // cannot be replaced by another ~ on the search path. Both values go into a single arg() call,
    // so a %1 inside the user's pattern is not taken for a placeholder.
    return QStringLiteral("  AND %1 OPERATOR(pg_catalog.~) %2 COLLATE pg_catalog.default\n")
        .arg(column, pgLiteral(QStringLiteral("^(") + part + QStringLiteral(")$")));
}

// The WHERE conditions of a pattern: on the name, on the schema when the pattern names one, else
// the visibility rule (what the search path shows). `schemaColumn` empty: objects without a schema.
QString patternConditions(db::Connection &c, const std::optional<QString> &pattern,
                          const QString &schemaColumn, const QString &nameColumn, const QString &visibility)
{
    if (!pattern)
        return visibility.isEmpty() ? QString() : QStringLiteral("  AND %1\n").arg(visibility);
    QStringList parts = patternParts(*pattern);
    // The longest form allowed is database.schema.name for objects that live in a schema and
    // database.name for those that don't. Only a pattern of exactly this length has a database
    // part, which is checked and then removed below.
    const qsizetype most = schemaColumn.isEmpty() ? 2 : 3;
    if (parts.size() > most)
        throw db::Error(QStringLiteral("improper qualified name (too many dotted names): %1").arg(*pattern));
    if (parts.size() == most) {
        // The database part must name the current database.
        const QString current = QString::fromUtf8(PQdb(c.pgConnection()));
        if (parts.first() != current)
            throw db::Error(
                QStringLiteral("cross-database references are not implemented: %1").arg(*pattern));
        parts.removeFirst();
    }
    // Each fragment begins with AND, so the caller's query must already hold a WHERE with at least
    // one condition; several callers write "WHERE true" for this reason.
    QString out;
    // A part that is just .* would match every name, so no condition is written for it.
    if (parts.last() != u".*")
        out += regexCondition(nameColumn, parts.last());
    // Two parts remain only when schemaColumn is set, because without a schema the longer form has
    // just lost its database part. A named schema replaces the visibility rule, even when it is a
    // bare star. So * lists what the search path shows, while *.* yields no condition at all and
    // reaches into every schema.
    if (parts.size() == 2) {
        if (parts.first() != u".*")
            out += regexCondition(schemaColumn, parts.first());
    } else if (!visibility.isEmpty()) {
        out += QStringLiteral("  AND %1\n").arg(visibility);
    }
    return out;
}

// Runs one query and packs the outcome, together with its SQL text and title, into a table. The
// main lists and the footer queries both pass through here, so the null replacement below holds
// for both: code that reads a row can test for an empty string where the catalogue had null, as
// indexFooters() does for the predicate.
DescribedTable run(db::Connection &c, const QString &sql, const QString &title)
{
    c.detachQueries();
    db::pg::Outcome o = db::pg::execute(c, sql);
    DescribedTable t;
    t.sql = sql;
    t.title = title;
    t.columns = o.columns;
    t.types = o.types;
    t.rows = std::move(o.rows);
    // psql shows a null of its catalogue lists empty, whatever \pset null says.
    for (QVariantList &row : t.rows)
        for (QVariant &v : row)
            if (v.isNull())
                v = QString();
    return t;
}

// QList::value() gives a default QVariant for an index outside the row, so a missing column reads
// as an empty string instead of failing.
QString text(const QVariantList &row, int i)
{
    return row.value(i).toString();
}

Described listTables(db::Connection &c, QString letters, const std::optional<QString> &pattern, bool verbose,
                     bool system, bool quiet)
{
    // No letters means a plain \d, perhaps with S or +, and no pattern. The default set has no i,
    // so indexes are listed only when asked for.
    if (letters.isEmpty())
        letters = QStringLiteral("tvmsE");
    const bool tables = letters.contains(u't'), views = letters.contains(u'v'),
               matviews = letters.contains(u'm'), indexes = letters.contains(u'i'),
               sequences = letters.contains(u's'), foreign = letters.contains(u'E');
    QString sql =
        QStringLiteral("SELECT n.nspname as \"Schema\",\n  c.relname as \"Name\",\n  %1 as \"Type\",\n"
                       "  pg_catalog.pg_get_userbyid(c.relowner) as \"Owner\"")
            .arg(QLatin1StringView(kRelationKinds));
    // This column reads alias c2, which exists only through the join added further down under the
    // same flag. The two conditions have to change together.
    if (indexes)
        sql += QStringLiteral(",\n  c2.relname as \"Table\"");
    if (verbose) {
        sql +=
            QStringLiteral(",\n  CASE c.relpersistence WHEN 'p' THEN 'permanent' WHEN 't' THEN 'temporary' "
                           "WHEN 'u' THEN 'unlogged' END as \"Persistence\"");
        if (tables || matviews || indexes)
            sql += QStringLiteral(",\n  am.amname as \"Access method\"");
        sql += QStringLiteral(",\n  pg_catalog.pg_size_pretty(pg_catalog.pg_table_size(c.oid)) as \"Size\""
                              ",\n  pg_catalog.obj_description(c.oid, 'pg_class') as \"Description\"");
    }
    sql += QStringLiteral("\nFROM pg_catalog.pg_class c\n"
                          "     LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                          "     LEFT JOIN pg_catalog.pg_am am ON am.oid = c.relam\n");
    if (indexes)
        sql += QStringLiteral("     LEFT JOIN pg_catalog.pg_index i ON i.indexrelid = c.oid\n"
                              "     LEFT JOIN pg_catalog.pg_class c2 ON i.indrelid = c2.oid\n");
    QStringList kinds;
    if (tables) {
        kinds << "'r'"
              << "'p'";
        // With S or a pattern, TOAST tables count as tables too.
        if (system || pattern)
            kinds << "'t'";
    }
    if (views)
        kinds << "'v'";
    if (matviews)
        kinds << "'m'";
    if (indexes)
        kinds << "'i'"
              << "'I'";
    if (sequences)
        kinds << "'S'";
    // A pattern lifts the same restrictions as S: this kind is added, and the filter on system
    // schemas below is left out. A system table can therefore be found by name without S.
    if (system || pattern)
        kinds << "'s'";
    if (foreign)
        kinds << "'f'";
    kinds << "''";
    sql += QStringLiteral("WHERE c.relkind IN (%1)\n").arg(kinds.join(u','));
    if (!system && !pattern)
        sql += QStringLiteral("      AND n.nspname <> 'pg_catalog'\n      AND n.nspname !~ '^pg_toast'\n"
                              "      AND n.nspname <> 'information_schema'\n");
    // Added even when there is no pattern, in which case it limits the list to relations visible
    // on the search path.
    sql += patternConditions(c, pattern, QStringLiteral("n.nspname"), QStringLiteral("c.relname"),
                             QStringLiteral("pg_catalog.pg_table_is_visible(c.oid)"));
    sql += QStringLiteral("ORDER BY 1,2;");
    Described out;
    DescribedTable t = run(c, sql, QStringLiteral("List of relations"));
    // An empty result becomes a message and no table, unlike the lists of functions, schemas,
    // roles and databases, which return their empty table. With quiet set, the empty table is
    // returned here too.
    if (t.rows.isEmpty() && !quiet) {
        out.notFound = pattern ? QStringLiteral("Did not find any relation named \"%1\".").arg(*pattern)
                               : QStringLiteral("Did not find any relations.");
        return out;
    }
    out.tables << std::move(t);
    return out;
}

Described listFunctions(db::Connection &c, const QString &letters, const std::optional<QString> &pattern,
                        bool verbose, bool system)
{
    QString sql = QStringLiteral("SELECT n.nspname as \"Schema\",\n  p.proname as \"Name\",\n"
                                 "  pg_catalog.pg_get_function_result(p.oid) as \"Result data type\",\n"
                                 "  pg_catalog.pg_get_function_arguments(p.oid) as \"Argument data types\"");
    sql += QStringLiteral(",\n CASE p.prokind\n  WHEN 'a' THEN 'agg'\n  WHEN 'w' THEN 'window'\n"
                          "  WHEN 'p' THEN 'proc'\n  ELSE 'func'\n END as \"Type\"");
    // The source column depends on the server: pg_get_function_sqlbody() exists from PostgreSQL 14
    // on, and calling it on an older server would make the whole query fail. It gives null for a
    // function whose body is stored as a string, so COALESCE falls back to prosrc. The alias l
    // needs the pg_language join, which is added under the same flag.
    if (verbose)
        sql +=
            QStringLiteral(",\n CASE\n  WHEN p.provolatile = 'i' THEN 'immutable'\n  WHEN p.provolatile = "
                           "'s' THEN 'stable'\n"
                           "  WHEN p.provolatile = 'v' THEN 'volatile'\n END as \"Volatility\",\n"
                           " CASE\n  WHEN p.proparallel = 'r' THEN 'restricted'\n  WHEN p.proparallel = 's' "
                           "THEN 'safe'\n"
                           "  WHEN p.proparallel = 'u' THEN 'unsafe'\n END as \"Parallel\",\n"
                           " pg_catalog.pg_get_userbyid(p.proowner) as \"Owner\",\n"
                           " CASE WHEN prosecdef THEN 'definer' ELSE 'invoker' END AS \"Security\",\n"
                           " pg_catalog.array_to_string(p.proacl, E'\\n') AS \"Access privileges\",\n"
                           " l.lanname as \"Language\",\n"
                           " %1 as \"Source code\",\n"
                           " pg_catalog.obj_description(p.oid, 'pg_proc') as \"Description\"")
                .arg(PQserverVersion(c.pgConnection()) >= 140000
                         ? QLatin1StringView("COALESCE(pg_catalog.pg_get_function_sqlbody(p.oid), p.prosrc)")
                         : QLatin1StringView("p.prosrc"));
    sql += QStringLiteral("\nFROM pg_catalog.pg_proc p\n"
                          "     LEFT JOIN pg_catalog.pg_namespace n ON n.oid = p.pronamespace\n");
    if (verbose)
        sql += QStringLiteral("     LEFT JOIN pg_catalog.pg_language l ON l.oid = p.prolang\n");
    sql += QStringLiteral("WHERE true\n");
    // describe() passes only letters out of "anptw", and each of them has a branch below. A
    // non-empty string therefore gives at least one condition, and the parentheses never end up
    // empty, which would be a syntax error.
    if (!letters.isEmpty()) {
        QStringList kinds;
        if (letters.contains(u'a'))
            kinds << "p.prokind = 'a'";
        if (letters.contains(u'w'))
            kinds << "p.prokind = 'w'";
        if (letters.contains(u'p'))
            kinds << "p.prokind = 'p'";
        // Trigger functions have no prokind of their own: they are ordinary functions told apart
        // by their return type. The letters t and n split prokind 'f' between them, so asking for
        // both gives all ordinary functions.
        if (letters.contains(u't'))
            kinds << "(p.prokind = 'f' AND p.prorettype = 'pg_catalog.trigger'::pg_catalog.regtype)";
        if (letters.contains(u'n'))
            kinds << "(p.prokind = 'f' AND p.prorettype <> 'pg_catalog.trigger'::pg_catalog.regtype)";
        // The letters add up, so the conditions are joined with OR. The outer parentheses are
        // needed because AND binds tighter, and the pattern conditions that follow would otherwise
        // apply to the last kind only.
        sql += QStringLiteral("  AND (%1)\n").arg(kinds.join(QStringLiteral(" OR ")));
    }
    sql += patternConditions(c, pattern, QStringLiteral("n.nspname"), QStringLiteral("p.proname"),
                             QStringLiteral("pg_catalog.pg_function_is_visible(p.oid)"));
    if (!system && !pattern)
        sql += QStringLiteral(
            "      AND n.nspname <> 'pg_catalog'\n      AND n.nspname <> 'information_schema'\n");
    // Column 4 is the argument list, which gives overloads of the same name a steady order.
    sql += QStringLiteral("ORDER BY 1, 2, 4;");
    Described out;
    out.tables << run(c, sql, QStringLiteral("List of functions"));
    return out;
}

Described listSchemas(db::Connection &c, const std::optional<QString> &pattern, bool verbose, bool system)
{
    QString sql = QStringLiteral("SELECT n.nspname AS \"Name\",\n"
                                 "  pg_catalog.pg_get_userbyid(n.nspowner) AS \"Owner\"");
    if (verbose)
        sql += QStringLiteral(",\n  pg_catalog.array_to_string(n.nspacl, E'\\n') AS \"Access privileges\",\n"
                              "  pg_catalog.obj_description(n.oid, 'pg_namespace') AS \"Description\"");
    sql += QStringLiteral("\nFROM pg_catalog.pg_namespace n\nWHERE true\n");
    // Names starting with pg_ are reserved for the system, so this one test covers pg_catalog as
    // well as the TOAST and temporary schemas.
    if (!system && !pattern)
        sql += QStringLiteral("  AND n.nspname !~ '^pg_' AND n.nspname <> 'information_schema'\n");
    // Schemas sit in no other schema and have no visibility rule, so both arguments are empty.
    // Without a pattern this adds nothing, and a pattern may have at most a database part before
    // the name.
    sql += patternConditions(c, pattern, {}, QStringLiteral("n.nspname"), {});
    sql += QStringLiteral("ORDER BY 1;");
    Described out;
    out.tables << run(c, sql, QStringLiteral("List of schemas"));
    return out;
}

// The attributes rely on nulls dropping out. A CASE without a match gives null, which
// array_to_string() and concat_ws() both skip, and NULLIF turns an empty flag list into null so
// that no blank first line appears. A superuser that can log in and inherits, with a limit of 5
// and no password end date, gets "Superuser" and below it "5 connections"; a limit of -1, meaning
// none, adds no line.
Described listRoles(db::Connection &c, const std::optional<QString> &pattern, bool verbose, bool system)
{
    // The attributes as psql joins them: the flags with ", ", then the connection limit and the
    // password's end date each on a line of its own.
    QString sql =
        QStringLiteral("SELECT r.rolname AS \"Role name\",\n"
                       "  pg_catalog.concat_ws(E'\\n',\n"
                       "    NULLIF(pg_catalog.array_to_string(ARRAY[\n"
                       "      CASE WHEN r.rolsuper THEN 'Superuser' END,\n"
                       "      CASE WHEN NOT r.rolinherit THEN 'No inheritance' END,\n"
                       "      CASE WHEN r.rolcreaterole THEN 'Create role' END,\n"
                       "      CASE WHEN r.rolcreatedb THEN 'Create DB' END,\n"
                       "      CASE WHEN NOT r.rolcanlogin THEN 'Cannot login' END,\n"
                       "      CASE WHEN r.rolreplication THEN 'Replication' END,\n"
                       "      CASE WHEN r.rolbypassrls THEN 'Bypass RLS' END], ', '), ''),\n"
                       "    CASE WHEN r.rolconnlimit = 0 THEN 'No connections'\n"
                       "         WHEN r.rolconnlimit = 1 THEN '1 connection'\n"
                       "         WHEN r.rolconnlimit > 1 THEN r.rolconnlimit || ' connections' END,\n"
                       "    'Password valid until ' || r.rolvaliduntil) AS \"Attributes\",\n"
                       "  ARRAY(SELECT b.rolname\n"
                       "        FROM pg_catalog.pg_auth_members m\n"
                       "        JOIN pg_catalog.pg_roles b ON (m.roleid = b.oid)\n"
                       "        WHERE m.member = r.oid) AS \"Member of\"");
    if (verbose)
        sql += QStringLiteral(",\n  pg_catalog.shobj_description(r.oid, 'pg_authid') AS \"Description\"");
    sql += QStringLiteral("\nFROM pg_catalog.pg_roles r\nWHERE true\n");
    if (!system && !pattern)
        sql += QStringLiteral("  AND r.rolname !~ '^pg_'\n");
    sql += patternConditions(c, pattern, {}, QStringLiteral("r.rolname"), {});
    sql += QStringLiteral("ORDER BY 1;");
    Described out;
    DescribedTable t = run(c, sql, QStringLiteral("List of roles"));
    t.footers = QStringList(); // psql shows no row count under the roles
    out.tables << std::move(t);
    return out;
}

Described listDatabases(db::Connection &c, const std::optional<QString> &pattern, bool verbose)
{
    // The number is the major version times 10000 plus the minor one, so 16.2 reads as 160002. The
    // locale column is called daticulocale in 15 and 16 and datlocale from 17 on. Older servers
    // have neither it nor datlocprovider, and naming a missing column would fail the query.
    const int version = PQserverVersion(c.pgConnection());
    QString sql = QStringLiteral("SELECT d.datname as \"Name\",\n"
                                 "       pg_catalog.pg_get_userbyid(d.datdba) as \"Owner\",\n"
                                 "       pg_catalog.pg_encoding_to_char(d.encoding) as \"Encoding\",\n"
                                 "       d.datcollate as \"Collate\",\n"
                                 "       d.datctype as \"Ctype\",\n");
    if (version >= 170000)
        sql += QStringLiteral("       d.datlocale as \"ICU Locale\",\n");
    else if (version >= 150000)
        sql += QStringLiteral("       d.daticulocale as \"ICU Locale\",\n");
    if (version >= 150000)
        sql += QStringLiteral("       CASE d.datlocprovider WHEN 'c' THEN 'libc' WHEN 'i' THEN 'icu' END "
                              "AS \"Locale Provider\",\n");
    sql += QStringLiteral("       pg_catalog.array_to_string(d.datacl, E'\\n') AS \"Access privileges\"");
    // pg_database_size() raises an error for a database the user may not connect to. The CASE
    // tests the privilege first, so one closed database shows "No Access" instead of ending the
    // whole list. The tablespace name needs the join added below under the same flag.
    if (verbose)
        sql += QStringLiteral(
            ",\n       CASE WHEN pg_catalog.has_database_privilege(d.datname, 'CONNECT')\n"
            "            THEN pg_catalog.pg_size_pretty(pg_catalog.pg_database_size(d.datname))\n"
            "            ELSE 'No Access'\n       END as \"Size\",\n"
            "       t.spcname as \"Tablespace\",\n"
            "       pg_catalog.shobj_description(d.oid, 'pg_database') as \"Description\"");
    sql += QStringLiteral("\nFROM pg_catalog.pg_database d\n");
    if (verbose)
        sql += QStringLiteral("  JOIN pg_catalog.pg_tablespace t on d.dattablespace = t.oid\n");
    sql += QStringLiteral("WHERE true\n");
    sql += patternConditions(c, pattern, {}, QStringLiteral("d.datname"), {});
    sql += QStringLiteral("ORDER BY 1;");
    Described out;
    out.tables << run(c, sql, QStringLiteral("List of databases"));
    return out;
}

// Builds the query with one row for each column of a relation, its output columns depending on the
// relkind. Only user columns count: system columns have an attnum below 1, and dropped columns
// keep their row in pg_attribute with attisdropped set.
QString columnsQuery(unsigned oid, QChar kind, bool verbose)
{
    const bool index = kind == u'i' || kind == u'I';
    const bool sequence = kind == u'S';
    QString sql = QStringLiteral("SELECT a.attname AS \"Column\",\n"
                                 "  pg_catalog.format_type(a.atttypid, a.atttypmod) AS \"Type\"");
    // An index can carry INCLUDE columns that are not part of its key. They come after the key
    // columns, so comparing attnum with indnkeyatts tells them apart: for (a, b) INCLUDE (c) the
    // count is 2, so a and b show yes and c shows no.
    if (index) {
        sql += QStringLiteral(",\n  CASE WHEN a.attnum <= (SELECT i.indnkeyatts FROM pg_catalog.pg_index i "
                              "WHERE i.indexrelid = a.attrelid) THEN 'yes' ELSE 'no' END AS \"Key?\",\n"
                              "  pg_catalog.pg_get_indexdef(a.attrelid, a.attnum, TRUE) AS \"Definition\"");
    } else if (!sequence) {
        // The collation shows only where it differs from the default of the column's type;
        // otherwise the subquery finds no row and the cell is empty. The identity and generated
        // cases come before the plain default, because a generated column also keeps its
        // expression in pg_attrdef and would otherwise look like a column with a default.
        sql += QStringLiteral(
            ",\n  (SELECT c.collname FROM pg_catalog.pg_collation c, pg_catalog.pg_type t\n"
            "   WHERE c.oid = a.attcollation AND t.oid = a.atttypid AND a.attcollation <> t.typcollation) "
            "AS \"Collation\",\n"
            "  CASE WHEN a.attnotnull THEN 'not null' ELSE '' END AS \"Nullable\",\n"
            "  CASE WHEN a.attidentity = 'a' THEN 'generated always as identity'\n"
            "       WHEN a.attidentity = 'd' THEN 'generated by default as identity'\n"
            "       WHEN a.attgenerated = 's' THEN 'generated always as (' || "
            "pg_catalog.pg_get_expr(d.adbin, d.adrelid, true) || ') stored'\n"
            "       ELSE pg_catalog.pg_get_expr(d.adbin, d.adrelid, true) END AS \"Default\"");
        if (verbose) {
            sql += QStringLiteral(",\n  CASE a.attstorage WHEN 'p' THEN 'plain' WHEN 'e' THEN 'external' "
                                  "WHEN 'm' THEN 'main' WHEN 'x' THEN 'extended' END AS \"Storage\"");
            if (kind == u'r' || kind == u'p' || kind == u'm')
                sql +=
                    QStringLiteral(",\n  CASE a.attcompression WHEN 'p' THEN 'pglz' WHEN 'l' THEN 'lz4' END "
                                   "AS \"Compression\",\n"
                                   "  CASE WHEN a.attstattarget = -1 THEN NULL ELSE a.attstattarget END "
                                   "AS \"Stats target\"");
            sql += QStringLiteral(",\n  pg_catalog.col_description(a.attrelid, a.attnum) AS \"Description\"");
        }
    }
    sql += QStringLiteral(
               "\nFROM pg_catalog.pg_attribute a\n"
               "     LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\n"
               "WHERE a.attrelid = %1 AND a.attnum > 0 AND NOT a.attisdropped\n"
               "ORDER BY a.attnum;")
               .arg(oid);
    return sql;
}

// Indents the lines under their heading. Without lines the heading goes too, so callers can append
// the result without testing for an empty section.
QStringList section(const QString &heading, const QStringList &lines)
{
    if (lines.isEmpty())
        return {};
    QStringList out{heading};
    for (const QString &l : lines)
        out << QStringLiteral("    ") + l;
    return out;
}

// Runs a query and turns each row into one line of text, in the order of the query.
QStringList rowsOf(db::Connection &c, const QString &sql,
                   const std::function<QString(const QVariantList &)> &line)
{
    QStringList out;
    // The loop binds to the data member rows of the returned temporary, which keeps the whole
    // table alive until the loop ends. Before C++23, an accessor returning a reference in its
    // place would leave the loop with a dangling one.
    for (const QVariantList &row : run(c, sql, {}).rows)
        out << line(row);
    return out;
}

// The lines under a table: its indexes, constraints and the keys that point at it.
QStringList tableFooters(db::Connection &c, unsigned oid, bool verbose)
{
    QStringList out;
    // The join to pg_constraint must keep its contype test. A foreign key also records the index
    // it relies on in conindid, so a table that refers to itself would otherwise list its primary
    // key index once more for each such key. It is a LEFT JOIN because many indexes have no
    // constraint behind them.
    out += section(
        QStringLiteral("Indexes:"),
        rowsOf(c,
               QStringLiteral(
                   "SELECT c2.relname, i.indisprimary, i.indisunique, i.indisclustered, i.indisvalid,\n"
                   "  pg_catalog.pg_get_indexdef(i.indexrelid, 0, true), con.contype,\n"
                   "  con.condeferrable, con.condeferred, i.indisreplident\n"
                   "FROM pg_catalog.pg_class c2 JOIN pg_catalog.pg_index i ON i.indexrelid = c2.oid\n"
                   "  LEFT JOIN pg_catalog.pg_constraint con ON con.conrelid = i.indrelid\n"
                   "    AND con.conindid = i.indexrelid AND con.contype IN ('p','u','x')\n"
                   "WHERE i.indrelid = %1\nORDER BY i.indisprimary DESC, c2.relname;")
                   .arg(oid),
               [](const QVariantList &r) {
                   // Flags are compared with "t", the server's text form of true. An index without
                   // a constraint has nulls in the con columns; these arrive as empty strings and
                   // so count as false.
                   QString l = QStringLiteral("\"%1\"").arg(text(r, 0));
                   if (text(r, 1) == u"t")
                       l += QStringLiteral(" PRIMARY KEY,");
                   else if (text(r, 2) == u"t")
                       l += text(r, 6) == u"u" ? QStringLiteral(" UNIQUE CONSTRAINT,")
                                               : QStringLiteral(" UNIQUE,");
                   // The full CREATE INDEX statement is cut after " USING ", which is 7 characters
                   // long, to leave the method and the columns. For CREATE UNIQUE INDEX t_a_key ON
                   // t USING btree (a), backed by a unique constraint, the line becomes "t_a_key"
                   // UNIQUE CONSTRAINT, btree (a).
                   QString def = text(r, 5);
                   const qsizetype using_ = def.indexOf(QStringLiteral(" USING "));
                   if (using_ >= 0)
                       def = def.mid(using_ + 7);
                   l += u' ' + def;
                   if (text(r, 7) == u"t")
                       l += QStringLiteral(" DEFERRABLE");
                   if (text(r, 8) == u"t")
                       l += QStringLiteral(" INITIALLY DEFERRED");
                   if (text(r, 3) == u"t")
                       l += QStringLiteral(" CLUSTER");
                   if (text(r, 4) != u"t")
                       l += QStringLiteral(" INVALID");
                   if (text(r, 9) == u"t")
                       l += QStringLiteral(" REPLICA IDENTITY");
                   return l;
               }));
    auto constraints = [&](QChar type) {
        // The test on conparentid leaves out constraints that a partition received from its parent
        // table. Two chained arg() calls do here because the first puts in only digits, which
        // cannot form a new placeholder; the line for each row uses a single call, as names and
        // definitions may contain a percent sign.
        return rowsOf(
            c,
            QStringLiteral("SELECT r.conname, pg_catalog.pg_get_constraintdef(r.oid, true)\n"
                           "FROM pg_catalog.pg_constraint r\n"
                           "WHERE r.conrelid = %1 AND r.contype = '%2' AND r.conparentid = 0\n"
                           "ORDER BY 1;")
                .arg(oid)
                .arg(type),
            [](const QVariantList &r) { return QStringLiteral("\"%1\" %2").arg(text(r, 0), text(r, 1)); });
    };
    out += section(QStringLiteral("Check constraints:"), constraints(u'c'));
    out += section(QStringLiteral("Foreign-key constraints:"), constraints(u'f'));
    // Looks from the other side: confrelid is the table a key points at, so these are keys held by
    // other tables, or by this one when it refers to itself.
    out += section(QStringLiteral("Referenced by:"),
                   rowsOf(c,
                          QStringLiteral("SELECT conname, conrelid::pg_catalog.regclass,\n"
                                         "  pg_catalog.pg_get_constraintdef(oid, true)\n"
                                         "FROM pg_catalog.pg_constraint\n"
                                         "WHERE confrelid = %1 AND contype = 'f' AND conparentid = 0\n"
                                         "ORDER BY conname;")
                              .arg(oid),
                          [](const QVariantList &r) {
                              return QStringLiteral("TABLE \"%1\" CONSTRAINT \"%2\" %3")
                                  .arg(text(r, 1), text(r, 0), text(r, 2));
                          }));
    if (verbose) {
        const QStringList am = rowsOf(
            c,
            QStringLiteral(
                "SELECT a.amname FROM pg_catalog.pg_class c JOIN pg_catalog.pg_am a ON a.oid = c.relam "
                "WHERE c.oid = %1;")
                .arg(oid),
            [](const QVariantList &r) { return text(r, 0); });
        // A relation without an access method has relam 0, which joins to nothing, so the list is
        // empty and first() must not be called on it.
        if (!am.isEmpty())
            out << QStringLiteral("Access method: %1").arg(am.first());
    }
    return out;
}

// Gives the single line under an index, for example: primary key, btree, for table "public.t". The
// query selects by the index's own oid, so it yields at most one row.
QStringList indexFooters(db::Connection &c, unsigned oid)
{
    return rowsOf(
        c,
        QStringLiteral(
            "SELECT i.indisprimary, i.indisunique, a.amname, n.nspname, t.relname,\n"
            "  pg_catalog.pg_get_expr(i.indpred, i.indrelid, true), i.indisclustered, i.indisvalid\n"
            "FROM pg_catalog.pg_index i\n"
            "  JOIN pg_catalog.pg_class c ON c.oid = i.indexrelid\n"
            "  JOIN pg_catalog.pg_am a ON a.oid = c.relam\n"
            "  JOIN pg_catalog.pg_class t ON t.oid = i.indrelid\n"
            "  JOIN pg_catalog.pg_namespace n ON n.oid = t.relnamespace\n"
            "WHERE i.indexrelid = %1;")
            .arg(oid),
        [](const QVariantList &r) {
            QString l;
            if (text(r, 0) == u"t")
                l += QStringLiteral("primary key, ");
            else if (text(r, 1) == u"t")
                l += QStringLiteral("unique, ");
            l += QStringLiteral("%1, for table \"%2.%3\"").arg(text(r, 2), text(r, 3), text(r, 4));
            // The predicate is null for an index that covers all rows, and run() has made that an
            // empty string.
            if (!text(r, 5).isEmpty())
                l += QStringLiteral(", predicate (%1)").arg(text(r, 5));
            if (text(r, 6) == u"t")
                l += QStringLiteral(", clustered");
            if (text(r, 7) != u"t")
                l += QStringLiteral(", invalid");
            return l;
        });
}

// Describes every relation that matches the pattern, so one command can give several tables,
// ordered by schema and name. The first query only finds oids and kinds; each match then gets its
// own queries. With quiet set, no match gives an empty result without a message.
Described describeRelations(db::Connection &c, const QString &pattern, bool verbose, bool quiet)
{
    const QString find =
        QStringLiteral("SELECT c.oid, n.nspname, c.relname, c.relkind, c.relpersistence\n"
                       "FROM pg_catalog.pg_class c\n"
                       "     LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                       "WHERE true\n") +
        patternConditions(c, pattern, QStringLiteral("n.nspname"), QStringLiteral("c.relname"),
                          QStringLiteral("pg_catalog.pg_table_is_visible(c.oid)")) +
        QStringLiteral("ORDER BY 2, 3;");
    Described out;
    const DescribedTable found = run(c, find, {});
    if (found.rows.isEmpty() && !quiet) {
        out.notFound = QStringLiteral("Did not find any relation named \"%1\".").arg(pattern);
        return out;
    }
    for (const QVariantList &rel : found.rows) {
        // An oid is an unsigned 32-bit number, so values above 2147483647 are valid and would not
        // fit a signed int.
        const unsigned oid = rel.value(0).toString().toUInt();
        const QString name = text(rel, 1) + u'.' + text(rel, 2);
        const QChar kind = text(rel, 3).isEmpty() ? QChar() : text(rel, 3).at(0);
        const bool unlogged = text(rel, 4) == u"u";
        QString what;
        switch (kind.unicode()) {
        case 'r':
            what = unlogged ? "Unlogged table" : "Table";
            break;
        case 'v':
            what = "View";
            break;
        case 'm':
            what = unlogged ? "Unlogged materialized view" : "Materialized view";
            break;
        case 'i':
            what = unlogged ? "Unlogged index" : "Index";
            break;
        case 'I':
            what = "Partitioned index";
            break;
        case 'S':
            what = unlogged ? "Unlogged sequence" : "Sequence";
            break;
        case 't':
            what = "TOAST table";
            break;
        case 'c':
            what = "Composite type";
            break;
        case 'f':
            what = "Foreign table";
            break;
        case 'p':
            what = "Partitioned table";
            break;
        default:
            // A kind not listed above is still described, with its raw code in the title, such as
            // ?x? for a code x.
            what = QStringLiteral("?%1?").arg(kind);
            break;
        }
        const QString title = QStringLiteral("%1 \"%2\"").arg(what, name);
        DescribedTable t;
        // A sequence is shown by its settings from pg_sequence, in one row, instead of by its
        // columns.
        if (kind == u'S') {
            t = run(c,
                    QStringLiteral("SELECT pg_catalog.format_type(seqtypid, NULL) AS \"Type\",\n"
                                   "       seqstart AS \"Start\",\n       seqmin AS \"Minimum\",\n"
                                   "       seqmax AS \"Maximum\",\n       seqincrement AS \"Increment\",\n"
                                   "       CASE WHEN seqcycle THEN 'yes' ELSE 'no' END AS \"Cycles?\",\n"
                                   "       seqcache AS \"Cache\"\n"
                                   "FROM pg_catalog.pg_sequence\nWHERE seqrelid = %1;")
                        .arg(oid),
                    title);
            // The link to a table column is kept in pg_depend, where refobjsubid holds the column
            // number. Type i marks the sequence behind an identity column, and type a one that is
            // owned by a column, as with serial. A free-standing sequence has neither and gets no
            // footer.
            QStringList footers = rowsOf(
                c,
                QStringLiteral(
                    "SELECT pg_catalog.quote_ident(n.nspname) || '.' || pg_catalog.quote_ident(c.relname)"
                    " || '.' || pg_catalog.quote_ident(a.attname), d.deptype\n"
                    "FROM pg_catalog.pg_class c\n"
                    "  JOIN pg_catalog.pg_depend d ON c.oid = d.refobjid\n"
                    "  JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace\n"
                    "  JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum = d.refobjsubid\n"
                    "WHERE d.classid = 'pg_catalog.pg_class'::pg_catalog.regclass\n"
                    "  AND d.refclassid = 'pg_catalog.pg_class'::pg_catalog.regclass\n"
                    "  AND d.objid = %1 AND d.deptype IN ('a', 'i');")
                    .arg(oid),
                [](const QVariantList &r) {
                    return text(r, 1) == u"i"
                               ? QStringLiteral("Sequence for identity column: %1").arg(text(r, 0))
                               : QStringLiteral("Owned by: %1").arg(text(r, 0));
                });
            t.footers = footers;
        } else {
            t = run(c, columnsQuery(oid, kind, verbose), title);
            t.expandable = false;
            if (kind == u'i' || kind == u'I') {
                t.footers = indexFooters(c, oid);
            } else if (kind == u'r' || kind == u'p' || kind == u'm' || kind == u'f') {
                // Materialized views come this way because they can have indexes. The view branch
                // below does not cover them, so their defining query is not shown.
                t.footers = tableFooters(c, oid, verbose);
            } else if ((kind == u'v') && verbose) {
                const QStringList def = rowsOf(
                    c, QStringLiteral("SELECT pg_catalog.pg_get_viewdef(%1::pg_catalog.oid, true);").arg(oid),
                    [](const QVariantList &r) { return text(r, 0); });
                // The definition arrives as one string with line breaks, while a footer is one
                // line per entry, hence the split.
                QStringList lines{QStringLiteral("View definition:")};
                for (const QString &d : def)
                    lines += d.split(u'\n');
                t.footers = lines;
            } else {
                // Reached by plain views without +, composite types, TOAST tables and unknown
                // kinds. The list is set although it is empty, as listRoles() does to leave out
                // the row count.
                t.footers = QStringList();
            }
        }
        out.tables << std::move(t);
    }
    return out;
}

} // namespace

// Quotes a string as an SQL literal, outer quotes included, so callers must not add their own. For
// example, a'b becomes 'a''b', and ^(a\.b)$ becomes E'^(a\\.b)$'. The E form is used only when
// there is a backslash to double, since a plain literal would keep both.
QString pgLiteral(const QString &value)
{
    QString body = value;
    body.replace(u'\'', QStringLiteral("''"));
    if (!value.contains(u'\\'))
        return u'\'' + body + u'\'';
    // E'...' reads backslashes the same way under either setting of standard_conforming_strings.
    body.replace(u'\\', QStringLiteral("\\\\"));
    return QStringLiteral("E'") + body + u'\'';
}

bool isDescribeCommand(const QString &command)
{
    // The letter right after \d decides the family, and modifiers may only follow it: \dtS+
    // matches, \dSt does not. Case matters, as s stands for sequences and S for system objects.
    // The anchors make the whole command match, and the static object is compiled once.
    static const QRegularExpression re(
        QStringLiteral("^\\\\(d[S+]*|d[tvmisE][tvmisES+]*|df[anptwS+]*|dn[S+]*|d[ug][S+]*|l(ist)?\\+?)$"));
    return re.match(command).hasMatch();
}

// Picks the function for a command and expects one that isDescribeCommand() accepts; it does not
// check the spelling again. Letters outside the known sets are dropped here, not reported.
Described describe(db::Connection &c, const QString &command, const std::optional<QString> &pattern,
                   bool quiet)
{
    if (!c.pgConnection())
        throw db::Error(QStringLiteral("%1 needs a PostgreSQL connection").arg(command));
    const QString letters = command.mid(2); // after "\d"
    const bool verbose = command.contains(u'+');
    const bool system = letters.contains(u'S');
    // Keeps the letters of s that occur in keep and so strips the modifiers: "tS+" filtered by
    // "tvmisE" leaves "t".
    auto only = [](QString s, const char *keep) {
        QString out;
        for (const QChar ch : s)
            if (QLatin1StringView(keep).contains(ch))
                out += ch;
        return out;
    };
    // Has to come before the tests on letters: \list leaves "ist" after its first two characters,
    // which would be read as indexes, sequences and tables.
    if (command.startsWith(QStringLiteral("\\l")))
        return listDatabases(c, pattern, verbose);
    // The leading f is cut off before filtering, so \dft+ passes just "t", which means trigger
    // functions here and not tables.
    if (letters.startsWith(u'f'))
        return listFunctions(c, only(letters.mid(1), "anptw"), pattern, verbose, system);
    if (letters.startsWith(u'n'))
        return listSchemas(c, pattern, verbose, system);
    if (letters.startsWith(u'u') || letters.startsWith(u'g'))
        return listRoles(c, pattern, verbose, system);
    const QString kinds = only(letters, "tvmisE");
    // Only a \d without kind letters describes its matches, so \d foo and \dS+ foo come here,
    // while \dt foo lists the tables of that name. Without a pattern, \d falls through to the list
    // with its default kinds.
    if (kinds.isEmpty() && pattern)
        return describeRelations(c, *pattern, verbose, quiet);
    return listTables(c, kinds, pattern, verbose, system, quiet);
}

} // namespace editor
