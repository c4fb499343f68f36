// Reading the tables the DDL script writes, from each database's catalogue. A whole schema takes a
// handful of queries, whatever the number of its tables.

#include "ddl/constraint_statements.h"
#include "ddl/ddl_script.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/field_types.h"
#include "db/query.h"

#include <QHash>
#include <functional>

namespace ddl
{

using db::Dialect;

namespace
{

// Names compared with catalogue columns are values, not identifiers, so they go in as string
// literals of the dialect. Callers strip any identifier quotes first, or the comparison would look
// for a name containing them.
QString lit(const QString &text, Dialect d)
{
    return db::sqlLiteral(text, int(db::FieldType::Memo), d);
}

// Runs a query and hands each row's fields to `row`.
void each(db::Connection &c, const QString &sql, const std::function<void(const db::Query &)> &row)
{
    db::Query q(c);
    // The texts passed here are complete SQL, with casts such as ::regclass and names that may
    // hold a colon, so nothing in them may be taken for a parameter.
    q.setParamCheck(false);
    q.setSql(sql);
    q.open();
    // The callback gets the open query itself, standing on the current row, so it must copy what
    // it needs before returning.
    for (; !q.eof(); q.next())
        row(q);
    q.close();
}

QString text(const db::Query &q, int i)
{
    return q.field(i).asString();
}
// Booleans arrive as text, and the spelling may be a word, a letter or a digit. Any other text,
// the empty one included, counts as false.
bool truth(const db::Query &q, int i)
{
    const QString t = text(q, i).toLower();
    return t == "true" || t == "t" || t == "1";
}

} // namespace

// The first query fixes the list of tables and maps each oid to its place in that list. The later
// ones each fetch one kind of detail for the same filter and attach every row to its table by oid,
// which is column 0 in all of them.
QList<ScriptTable> readPostgresTables(db::Connection &c, const QStringList &schemas, const QString &table)
{
    const Dialect pg = Dialect::PostgreSQL;
    QStringList names;
    for (const QString &s : schemas)
        names << lit(s, pg);
    // The filter is appended after an AND in each query and relies on the aliases n for
    // pg_namespace and c for the table's pg_class row; a new query must use the same ones. For
    // table orders in schema sales it reads: n.nspname IN ('sales') AND c.relname = 'orders'.
    QString filter = " n.nspname IN (" + names.join(", ") + ")";
    if (!table.isEmpty())
        filter += " AND c.relname = " + lit(table, pg);
    const QString from = " FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace ";

    // One snapshot for every query, and names written in full whatever the user's search path.
    c.execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    QList<ScriptTable> tables;
    try {
        // LOCAL ties the setting to this transaction, so the connection gets its own search path
        // back at COMMIT or ROLLBACK.
        c.execute("SET LOCAL search_path TO pg_catalog");
        // Holds positions rather than pointers, because the list may move its elements while the
        // first query is still appending to it.
        QHash<QString, qsizetype> byOid;
        // Partitions are left out and only their parent is listed, with its partition key. The
        // CASE has no ELSE, so an ordinary table gets NULL there.
        each(c,
             "SELECT c.oid, n.nspname, c.relname, obj_description(c.oid, 'pg_class'), "
             "CASE c.relkind WHEN 'p' THEN pg_get_partkeydef(c.oid) END" +
                 from + "WHERE c.relkind IN ('r', 'p') AND NOT c.relispartition AND" + filter +
                 " ORDER BY n.nspname, c.relname",
             [&](const db::Query &q) {
                 ScriptTable t;
                 t.schema = text(q, 1);
                 t.name = text(q, 2);
                 if (!q.field(3).isNull())
                     t.comment = text(q, 3);
                 t.partitionBy = text(q, 4);
                 byOid.insert(text(q, 0), tables.size());
                 tables << t;
             });
        // Gives null for a row whose table the first query did not list, such as a column of a
        // partition, since the later queries do not filter partitions out. The pointer stays valid
        // because the list no longer grows from here on.
        auto tableOf = [&](const db::Query &q) -> ScriptTable * {
            const auto it = byOid.constFind(text(q, 0));
            return it == byOid.constEnd() ? nullptr : &tables[*it];
        };
        // Positive attnum leaves out system columns, and dropped columns keep a row in
        // pg_attribute, so they are excluded by their flag. Ordering by attnum keeps the columns
        // in table order. A collation is fetched only when it differs from the type's own.
        each(c,
             "SELECT a.attrelid, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, "
             "pg_get_expr(d.adbin, d.adrelid), a.attidentity, a.attgenerated, col_description(a.attrelid, "
             "a.attnum), "
             "CASE WHEN a.attcollation <> 0 AND a.attcollation <> ty.typcollation THEN (SELECT "
             "quote_ident(cn.nspname) || '.' || quote_ident(co.collname) FROM pg_collation co JOIN "
             "pg_namespace "
             "cn ON cn.oid = co.collnamespace WHERE co.oid = a.attcollation) END"
             " FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid JOIN pg_namespace n ON n.oid = "
             "c.relnamespace JOIN pg_type ty ON ty.oid = a.atttypid LEFT JOIN pg_attrdef d ON d.adrelid = "
             "a.attrelid AND d.adnum = a.attnum WHERE "
             "c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped AND" +
                 filter + " ORDER BY a.attrelid, a.attnum",
             [&](const db::Query &q) {
                 ScriptTable *t = tableOf(q);
                 if (!t)
                     return;
                 ScriptColumn col;
                 col.name = text(q, 1);
                 col.type = text(q, 2);
                 col.notNull = truth(q, 3);
                 col.defaultExpr = text(q, 4);
                 // The catalogue stores a blank for a column that is not an identity, which
                 // becomes 0; the test also keeps at(0) off an empty text. The generated flag
                 // below works the same way.
                 col.identity = text(q, 5).isEmpty() ? 0 : text(q, 5).at(0).toLatin1();
                 col.generated = text(q, 6).isEmpty() ? 0 : text(q, 6).at(0).toLatin1();
                 if (!q.field(7).isNull())
                     col.comment = text(q, 7);
                 col.collation = text(q, 8);
                 t->columns << col;
             });
        // The position in 'pucxf' sorts each table's constraints by kind: primary key 1, unique 2,
        // check 3, exclusion 4, foreign key 5. Constraints that are merely inherited are skipped
        // through conislocal. The LEFT JOINs keep constraints that reference no table.
        each(c,
             "SELECT k.conrelid, k.conname, k.contype, pg_get_constraintdef(k.oid), rn.nspname, rc.relname "
             "FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid JOIN pg_namespace n ON n.oid = "
             "c.relnamespace LEFT JOIN pg_class rc ON rc.oid = k.confrelid LEFT JOIN pg_namespace rn ON "
             "rn.oid "
             "= rc.relnamespace WHERE k.contype IN ('p', 'u', 'f', 'c', 'x') AND k.conislocal AND" +
                 filter + " ORDER BY k.conrelid, position(k.contype IN 'pucxf'), k.conname",
             [&](const db::Query &q) {
                 // Taking the first character is sound because the WHERE clause admits only the
                 // five one-letter kinds.
                 if (ScriptTable *t = tableOf(q))
                     t->constraints << ScriptConstraint{text(q, 1), text(q, 2).at(0).toLatin1(), text(q, 3),
                                                        text(q, 4), text(q, 5)};
             });
        // An index behind a primary key, unique or exclusion constraint is created by that
        // constraint, so listing it too would create it twice. The kinds are named because a
        // foreign key also records an index in conindid, the one it references; without the test,
        // a self-referencing key could hide a plain unique index.
        each(
            c,
            "SELECT i.indrelid, pg_get_indexdef(i.indexrelid), obj_description(i.indexrelid, 'pg_class'), "
            "n.nspname, ic.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indrelid JOIN pg_namespace n "
            "ON n.oid = c.relnamespace JOIN pg_class ic ON ic.oid = i.indexrelid WHERE NOT EXISTS (SELECT 1 "
            "FROM pg_constraint k WHERE k.conindid = i.indexrelid AND k.conrelid = i.indrelid AND k.contype "
            "IN ('p', 'u', 'x')) AND" +
                filter + " ORDER BY i.indrelid, ic.relname",
            [&](const db::Query &q) {
                ScriptTable *t = tableOf(q);
                if (!t)
                    return;
                t->indexes << text(q, 1);
                // An index lives in its table's schema, so the table's nspname qualifies the index
                // name as well.
                if (!q.field(2).isNull())
                    t->indexComments << "COMMENT ON INDEX " + db::qualifiedName(text(q, 3), text(q, 4), pg) +
                                            " IS " + lit(text(q, 2), pg) + ";";
            });
        // Dependency type 'a' marks a sequence owned by a column, as serial makes it. The sequence
        // of an identity column has type 'i' and stays out, since the column's identity flag
        // already stands for it.
        each(
            c,
            "SELECT d.refobjid, sn.nspname, sc.relname, format_type(s.seqtypid, NULL), s.seqstart, "
            "s.seqincrement, s.seqmin, s.seqmax, s.seqcache, s.seqcycle, a.attname FROM pg_depend d JOIN "
            "pg_sequence s ON s.seqrelid = d.objid JOIN pg_class sc ON sc.oid = s.seqrelid JOIN pg_namespace "
            "sn ON sn.oid = sc.relnamespace JOIN pg_class c ON c.oid = d.refobjid JOIN pg_namespace n ON "
            "n.oid "
            "= c.relnamespace JOIN pg_attribute a ON a.attrelid = d.refobjid AND a.attnum = d.refobjsubid "
            "WHERE d.classid = 'pg_class'::regclass AND d.refclassid = 'pg_class'::regclass AND d.deptype = "
            "'a' AND" +
                filter + " ORDER BY d.refobjid, sc.relname",
            [&](const db::Query &q) {
                ScriptTable *t = tableOf(q);
                if (!t)
                    return;
                ScriptSequence s;
                s.schema = text(q, 1);
                s.name = text(q, 2);
                s.dataType = text(q, 3);
                s.start = text(q, 4).toLongLong();
                s.increment = text(q, 5).toLongLong();
                s.minimum = text(q, 6).toLongLong();
                s.maximum = text(q, 7).toLongLong();
                s.cache = text(q, 8).toLongLong();
                s.cycle = truth(q, 9);
                s.column = text(q, 10);
                t->sequences << s;
            });
        // The commit is inside the try block, so its failure takes the same path as a failed
        // query.
        c.execute("COMMIT");
    } catch (...) {
        // A failing rollback, for instance on a lost connection, is swallowed so that the caller
        // sees the error that started it.
        try {
            c.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    return tables;
}

QList<ScriptTable> readSqliteTables(db::Connection &c, const QString &table)
{
    const Dialect lite = Dialect::SQLite;
    const QString only =
        table.isEmpty() ? QString() : " AND lower(tbl_name) = lower(" + lit(table, lite) + ")";
    QList<ScriptTable> tables;
    QHash<QString, qsizetype> byName;
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no stored SQL and drop out.
    // The underscore is escaped because LIKE takes it as a wildcard. Tables sort first, so every
    // table is in the map before its indexes and triggers look for it.
    each(c,
         "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE "
         "'sqlite\\_%' ESCAPE '\\'" +
             only + " ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END, rowid",
         [&](const db::Query &q) {
             const QString type = text(q, 0);
             if (type == QLatin1String("table")) {
                 ScriptTable t;
                 t.name = text(q, 1);
                 t.sql = text(q, 3);
                 // SQLite compares table names without regard to case, so the map is keyed by the
                 // lower-case name.
                 byName.insert(t.name.toLower(), tables.size());
                 tables << t;
             } else if (type == QLatin1String("index") || type == QLatin1String("trigger")) {
                 const auto it = byName.constFind(text(q, 2).toLower());
                 if (it != byName.constEnd())
                     tables[*it].dependents << text(q, 3);
             }
         });
    // This query covers the whole database even when one table was asked for; the lookup drops the
    // rows of the others.
    each(c,
         "SELECT m.name, f.\"table\" FROM sqlite_master m, pragma_foreign_key_list(m.name) f WHERE m.type = "
         "'table'",
         [&](const db::Query &q) {
             const auto it = byName.constFind(text(q, 0).toLower());
             if (it != byName.constEnd() && !tables[*it].sqliteReferences.contains(text(q, 1)))
                 tables[*it].sqliteReferences << text(q, 1);
         });
    // Only a named table has to exist; an empty database simply gives an empty list.
    if (!table.isEmpty() && tables.isEmpty())
        throw db::Error(QStringLiteral("no such table: %1").arg(table));
    return tables;
}

ScriptTable readColumnsOnly(db::Connection &c, const QString &table)
{
    ScriptTable t;
    t.name = db::requireIdentifierText(table);
    db::Query q(c);
    q.setParamCheck(false);
    // No rows: the script needs the column descriptions only, and the query closes at once.
    q.setSql("select * from " + t.name + " where 1=0");
    q.open();
    // The field descriptions are there once the query is open, even without a row to read.
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field f = q.field(i);
        ScriptColumn col;
        col.name = f.displayLabel();
        col.type = db::fieldTypeName(f.dataType());
        col.size = f.size();
        t.columns << col;
    }
    q.close();
    return t;
}

namespace
{

QString unquote(QString p)
{
    p = p.trimmed();
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // Doubled quotes inside become single: "a""b" gives a"b.
    if (p.size() >= 2 && p.startsWith(u'"') && p.endsWith(u'"'))
        return p.mid(1, p.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return p;
}

// A PostgreSQL label or typed name as schema and name: quoted parts lose their quotes, plain
// ones fold to lower case as the server folds them.
std::pair<QString, QString> pgParts(const QString &text)
{
    // For a quoted first part the dot must follow a closing quote, so a dot inside the quotes does
    // not split. In "My.Schema".t the quote and dot are found at 10, and adding 1 gives the dot at
    // 11. When nothing is found, -1 + 1 gives 0, which the test below takes as no schema.
    const qsizetype dot =
        text.startsWith(u'"') ? text.indexOf(QLatin1String("\"."), 1) + 1 : text.indexOf(u'.');
    auto part = [](const QString &p) {
        return p.trimmed().startsWith(u'"') ? unquote(p) : p.trimmed().toLower();
    };
    if (dot > 0)
        return {part(text.left(dot)), part(text.mid(dot + 1))};
    // A name without a schema is looked up in public; the search path is not consulted.
    return {QStringLiteral("public"), part(text)};
}

} // namespace

SqliteTable readSqliteTable(db::Connection &c, const QString &tableText)
{
    const Dialect lite = Dialect::SQLite;
    const QString text = db::requireIdentifierText(tableText);
    const QString name = text.startsWith(u'"') ? unquote(text) : text;
    SqliteTable t;
    // Filtering on tbl_name brings the table and everything attached to it in one query.
    // Dependents collect the SQL of indexes and triggers alike, while indexes collects index names
    // only.
    each(c,
         "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL AND lower(tbl_name) = lower(" +
             lit(name, lite) + ") ORDER BY CASE type WHEN 'table' THEN 0 ELSE 1 END, rowid",
         [&](const db::Query &q) {
             const QString type = q.field(0).asString();
             if (type == QLatin1String("table")) {
                 t.name = q.field(1).asString();
                 t.sql = q.field(2).asString();
                 return;
             }
             t.dependents << q.field(2).asString();
             if (type == QLatin1String("index"))
                 t.indexes << q.field(1).asString();
         });
    // Also reached for a view, whose row is not of type table and so leaves the SQL empty.
    if (t.sql.isEmpty())
        throw db::Error(QStringLiteral("no such table: %1").arg(text));
    // Uses the name as stored, which the query above filled in, not as the caller typed it.
    each(c, "SELECT name FROM pragma_table_info(" + lit(t.name, lite) + ")",
         [&](const db::Query &q) { t.columns << q.field(0).asString(); });
    // Enforcement of foreign keys is a setting of each SQLite connection, so it is asked on this
    // one.
    each(c, "SELECT foreign_keys FROM pragma_foreign_keys",
         [&](const db::Query &q) { t.foreignKeysOn = q.field(0).asString() == u"1"; });
    return t;
}

QList<ColumnRow> readExistingColumns(db::Connection &c, const QString &tableText)
{
    const Dialect d = db::dialectOfConnection(c);
    const QString text = db::requireIdentifierText(tableText);
    QList<ColumnRow> rows;
    if (d == Dialect::PostgreSQL) {
        const auto [schema, name] = pgParts(text);
        const QList<ScriptTable> t = readPostgresTables(c, {schema}, name);
        if (t.isEmpty())
            throw db::Error(QStringLiteral("relation \"%1\" does not exist").arg(text));
        // The type text already carries its length, as in character varying(20), so the length
        // cell stays empty.
        for (const ScriptColumn &col : t.first().columns)
            rows << ColumnRow{col.name, col.type};
        return rows;
    }
    if (d == Dialect::SQLite) {
        each(c, "SELECT name, type FROM pragma_table_info(" + lit(unquote(text), d) + ")",
             [&](const db::Query &q) {
                 rows << ColumnRow{q.field(0).asString(), q.field(1).asString()};
             });
        if (rows.isEmpty())
            throw db::Error(QStringLiteral("no such table: %1").arg(text));
        return rows;
    }
    for (const ScriptColumn &col : readColumnsOnly(c, text).columns)
        rows << ColumnRow{col.name, col.type, col.size ? QString::number(col.size) : QString()};
    return rows;
}

QString ddlScriptFor(db::Connection &c, const QString &tableText)
{
    const Dialect d = db::dialectOfConnection(c);
    QString text = tableText.trimmed();
    // Both wildcard forms are cut down to the schema: "sales.*" loses two characters and leaves
    // sales, while "*" leaves an empty text, which stands for all schemas below.
    const bool whole = text == QLatin1String("*") || text.endsWith(QLatin1String(".*"));
    if (whole)
        text.chop(text == QLatin1String("*") ? 1 : 2);
    else
        db::requireIdentifierText(text);
    if (d == Dialect::PostgreSQL) {
        QList<ScriptTable> tables;
        if (whole && text.isEmpty()) {
            // Every schema of the user's own.
            QStringList schemas;
            each(c,
                 "SELECT nspname FROM pg_namespace WHERE nspname !~ '^pg_' AND nspname <> "
                 "'information_schema' ORDER BY 1",
                 [&](const db::Query &q) { schemas << q.field(0).asString(); });
            tables = readPostgresTables(c, schemas);
        } else if (whole) {
            // With the ".*" gone the schema is the only part left, so pgParts returns it as the
            // name, second in the pair, with quotes removed or case folded.
            tables = readPostgresTables(c, {pgParts(text).second});
        } else {
            const auto [schema, name] = pgParts(text);
            tables = readPostgresTables(c, {schema}, name);
            if (tables.isEmpty())
                throw db::Error(QStringLiteral("relation \"%1\" does not exist").arg(text));
        }
        return ddlScript(tables, d);
    }
    // For SQLite either wildcard form reads every table; a schema before the ".*" is not used.
    if (d == Dialect::SQLite)
        return ddlScript(readSqliteTables(c, whole ? QString() : unquote(text)), d);
    if (whole)
        throw db::NotAvailable(QStringLiteral("Create DDL Script from table"), d);
    return ddlScript({readColumnsOnly(c, text)}, d);
}

} // namespace ddl
