// The tree schemas that ship with the program, checked against the rules that broke them on
// servers: an alias used in the WHERE of its own SELECT (the source view appends one), an unknown
// placeholder, a query that does not run on a database whose names need quotes.

#include "test_env.h"
#include "connections/placeholders.h"
#include "db/connection.h"
#include "db/query.h"
#include "schema_test_support.h"
#include "schemas/object_kinds.h"
#include "schemas/tree_schema.h"
#include "schemas/ui/builder.h"
#include "schemas/ui/object_tree.h"

#include <QRegularExpression>

using namespace schemas;

namespace {

// One piece of SQL, with just enough context to tell a column name from a literal and an outer
// query from a nested one.
struct Token {
    QString text; // upper-cased words; quoted names and literals as they stand
    // Brackets take the depth of what they border: in "(a)" the opening one and the word have
    // depth 1, the closing one has 0.
    int depth = 0;
    bool word = false;
    // Marks an unquoted word that follows a dot, as N in t.N: a column reached through its table
    // is not the alias N.
    bool afterDot = false;
};

// Words, quoted names and literals with their parenthesis depth; comments dropped.
QList<Token> tokenize(const QString &sql)
{
    QList<Token> out;
    int depth = 0;
    for (qsizetype i = 0; i < sql.size();) {
        const QChar c = sql[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'-' && sql.mid(i, 2) == "--") {
            // Stops on the line end and leaves it for the space branch, so a comment on the last
            // line, with no line end, also finishes.
            while (i < sql.size() && sql[i] != u'\n')
                ++i;
        } else if (c == u'\'' || c == u'"' || c == u'[') {
            // A bracketed name closes with another character than it opens with; quotes close with
            // themselves.
            const QChar close = c == u'[' ? QChar(u']') : c;
            qsizetype j = i + 1;
            // A doubled closing character is part of the text and is stepped over in one go, so
            // 'it''s' stays one token. Text that never closes runs to the end of the input.
            while (j < sql.size() && !(sql[j] == close && !(j + 1 < sql.size() && sql[j + 1] == close)))
                j += sql[j] == close ? 2 : 1;
            // Only double-quoted and bracketed text counts as a word. A literal in single quotes
            // does not, so 'N AS x' can never be taken for an alias.
            out.append({sql.mid(i, j + 1 - i), depth, c == u'"' || c == u'[', false});
            i = j + 1;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            const bool dot = !out.isEmpty() && i > 0 && sql[i - 1] == u'.';
            out.append({sql.mid(i, j - i).toUpper(), depth, true, dot});
            i = j;
        } else {
            // The depth changes before the bracket is stored. The closing bracket of a subquery
            // therefore lies one below its contents, which is what ends the scans in
            // aliasesInWhere.
            if (c == u'(')
                ++depth;
            else if (c == u')')
                --depth;
            out.append({QString(c), depth, false, false});
            ++i;
        }
    }
    return out;
}

QString unquoted(const QString &t)
{
    // Quoted names are upper-cased too, so that "N" and n compare equal, as tokenize has already
    // upper-cased the bare words.
    if (t.size() >= 2 && (t[0] == u'"' || t[0] == u'['))
        return t.mid(1, t.size() - 2).toUpper();
    return t;
}

// Aliases of a SELECT list that its own WHERE names (which Oracle and SQL Server reject).
QStringList aliasesInWhere(const QString &sql)
{
    const QList<Token> t = tokenize(sql);
    QStringList found;
    // Each SELECT is checked by itself, nested ones included, so an alias made in a subquery does
    // not count against the outer WHERE.
    for (qsizetype s = 0; s < t.size(); ++s) {
        if (!(t[s].word && t[s].text == "SELECT"))
            continue;
        const int d = t[s].depth;
        QSet<QString> aliases;
        qsizetype i = s + 1;
        for (; i < t.size() && t[i].depth >= d; ++i) {
            // Deeper tokens are skipped: the AS in cast(x AS int) names a type and must not enter
            // the set.
            if (t[i].depth != d)
                continue;
            if (t[i].text == "FROM")
                break;
            if (t[i].text == "AS" && i + 1 < t.size())
                aliases.insert(unquoted(t[i + 1].text));
        }
        // The empty loop only moves i to the WHERE of the same level. A WHERE in a nested query is
        // deeper and is passed over.
        for (; i < t.size() && t[i].depth >= d && !(t[i].depth == d && t[i].text == "WHERE"); ++i) {
        }
        for (++i; i < t.size() && t[i].depth >= d; ++i) {
            // These words end the WHERE. ORDER BY may name an alias, and a SELECT after UNION gets
            // its own turn in the outer loop.
            if (t[i].depth == d && (t[i].text == "GROUP" || t[i].text == "ORDER" || t[i].text == "UNION"))
                break;
            // A name used twice in the WHERE is listed twice. Only the level of the SELECT itself
            // is looked at.
            if (t[i].depth == d && t[i].word && !t[i].afterDot && aliases.contains(unquoted(t[i].text)))
                found << unquoted(t[i].text);
        }
    }
    return found;
}

// The texts a schema runs: each query, and the source view's query for kinds with a source.
struct Statement {
    // The label goes into the test trace, so a failure tells which kind of object the query
    // belongs to.
    QString what, sql;
};

QList<Statement> statementsOf(const TreeSchema &s)
{
    QList<Statement> out;
    for (int kind = 1; kind <= kKindCount; ++kind) {
        // Kinds count from 1 and the array from 0, hence kind - 1; tests that index kinds directly
        // use the lower number.
        const KindSettings &k = s.kinds[kind - 1];
        if (k.sql.trimmed().isEmpty())
            continue;
        const QString what = GetObjName(kind);
        out.append({what, k.sql});
        if (!k.source.isEmpty()) {
            // The object name holds a single quote, double quotes and a semicolon, so a source
            // query that does not escape its name breaks when it is run.
            out.append({what + " source", TObjectTree::sourceQuery(k.sql, k.name, "it's \"x\"; y")});
            // Only queries that give their id column under this alias can be asked by id, so the
            // extra statement is made for those alone.
            if (k.sql.contains(QString(" AS ") + TObjectTree::kIdColumn, Qt::CaseInsensitive))
                out.append({what + " source by id",
                            TObjectTree::sourceQuery(k.sql, TObjectTree::kIdColumn, "0")});
        }
    }
    if (!s.planExplain.isEmpty())
        out.append({"Explain", s.planExplain});
    if (!s.planView.isEmpty())
        out.append({"View", s.planView});
    return out;
}

// The list is kept by hand: a schema file added to the data folder is checked here only once its
// name is added.
const QStringList kShipped = {"MSACCESS2003.scm", "MSSQL.scm", "MYSQL.scm", "ORACUSTOM.scm", "POSTGRESQL.scm",
                              "SQLITE.scm"};

} // namespace

class ShippedSchemasTest : public TreeTest
{
protected:
    TreeSchema load(const QString &file)
    {
        TreeSchema s;
        // A failed read marks the test as failed but does not stop it; the caller goes on with
        // whatever was read into s.
        EXPECT_TRUE(readSchema(file, s)) << file.toStdString();
        return s;
    }
    // Every listing and source query of a schema on an open connection, names quoted or not.
    void runAll(const QString &file, db::Connection &c)
    {
        for (const Statement &st : statementsOf(load(file))) {
            // The plan texts wrap a statement of the user, as the %s in MSSQL.scm shows, so they
            // cannot run alone.
            if (st.what == "Explain" || st.what == "View")
                continue;
            SCOPED_TRACE((file + " " + st.what + ": " + st.sql).toStdString());
            db::Query q(c);
            // No values are bound to these statements, so the query must not look for parameters
            // in them.
            q.setParamCheck(false);
            q.setSql(connections::PrepareScript(st.sql));
            EXPECT_NO_THROW(q.open());
        }
    }
};

TEST_F(ShippedSchemasTest, TheCheckerFindsAliasesInWhere)
{
    // FUNCTION_NAME enters the set before FROM and is met again in the WHERE at the same depth 0,
    // so it is reported once.
    EXPECT_EQ(aliasesInWhere("SELECT OBJECT_NAME AS FUNCTION_NAME FROM USER_OBJECTS WHERE OBJECT_TYPE = 'F' "
                             "AND FUNCTION_NAME = 'x'"),
              QStringList{"FUNCTION_NAME"});
    // This is the allowed form: the inner query makes N, and the outer WHERE sees it as a real
    // column. The inner scan ends at the closing bracket, and the outer list has no alias.
    EXPECT_TRUE(aliasesInWhere("SELECT * FROM (SELECT a AS N FROM t WHERE b = 1) q WHERE 1=1 AND N = 'x'")
                    .isEmpty());
    // Two near misses at once: t.N follows a dot, and the second N stands inside a literal.
    EXPECT_TRUE(aliasesInWhere("SELECT a AS N FROM t WHERE t.N = 'N AS x'").isEmpty());
    // Shows that nested queries are checked and that "N" and n count as the same name.
    EXPECT_EQ(aliasesInWhere("SELECT x FROM (SELECT a AS \"N\" FROM t WHERE n > 0) q"), QStringList{"N"});
}

TEST_F(ShippedSchemasTest, NoAliasInWhereAndOnlyKnownPlaceholders)
{
    // Needs a percent sign at both ends, so LIKE 'abc%' or a lone %s passes. A pattern such as
    // LIKE '%abc%' in a schema would be caught as well.
    static const QRegularExpression placeholder("%[A-Za-z_]+%");
    for (const QString &file : kShipped) {
        for (const Statement &st : statementsOf(load(file))) {
            SCOPED_TRACE((file + " " + st.what).toStdString());
            EXPECT_EQ(aliasesInWhere(st.sql), QStringList{}) << st.sql.toStdString();
            // After expansion no placeholder-like word may be left over.
            const QString expanded = connections::PrepareScript(st.sql, {}, QDateTime::currentDateTime());
            EXPECT_FALSE(placeholder.match(expanded).hasMatch()) << expanded.toStdString();
        }
    }
}

TEST_F(ShippedSchemasTest, ShowplanRunsInItsOwnBatches)
{
    const TreeSchema s = load("MSSQL.scm");
    EXPECT_EQ(s.delimiter.toLower(), "go");
    const QStringList lines = s.planExplain.split('\n');
    // SQL Server wants SET SHOWPLAN_TEXT alone in its batch, so each part ends with its own "go"
    // line. Joined lines would put the switch and the statement into one batch.
    EXPECT_EQ(lines, (QStringList{"SET SHOWPLAN_TEXT ON", "go", "%s", "go", "SET SHOWPLAN_TEXT OFF", "go"}));
    // Opened and saved again in the Builder, the batches stay on their lines.
    TBuilder b;
    b.IndexOfSchema("MSSQL.scm");
    b.openSelected();
    b.saveSchema("MSSQL copy");
    // The copy is read back from disk, so this covers both the Builder's editor and the written
    // file, line breaks included.
    EXPECT_EQ(load("MSSQL copy.scm").planExplain, s.planExplain);
}

TEST_F(ShippedSchemasTest, SqliteQueriesRunWithQuotedNames)
{
    const QString file = testenv::sqliteFile(dir.filePath("q.sqlite"));
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    // Each kind of object gets a name that breaks naive quoting: spaces, a single quote, doubled
    // double quotes, a semicolon. The table victim is there to be lost if a name is ever run as
    // SQL.
    for (const char *sql : {"create table \"Mixed Case\"(\"Key Col\" integer primary key, \"it's\" text)",
                            "create view \"v; drop table x\" as select * from \"Mixed Case\"",
                            "create index \"ix \"\"q\"\"\" on \"Mixed Case\"(\"it's\")",
                            "create trigger \"trg'1\" after insert on \"Mixed Case\" begin select 1; end",
                            "create table victim(x int)",
                            "create table \"t; drop table victim; select 1\"(\"a b\" int primary key)"})
        c.execute(sql);
    runAll("SQLITE.scm", c);

    // And the tree built from them shows the names as they are.
    saveSqlite("Lite", file);
    center->OpenConnection("Lite");
    QTreeWidgetItem *conn = root("Lite");
    // Only the index created above is counted. SQLite also makes an automatic one for the key "a
    // b", because its type is int and not integer; the tree leaves that out.
    EXPECT_EQ(children(conn), (QStringList{"Tables (3)", "Triggers (1)", "Views (1)", "Indexes (1)"}));
    QTreeWidgetItem *table = child(child(conn, "Tables"), "Mixed Case");
    select(table);
    EXPECT_EQ(children(table), (QStringList{"Key Col", "it's"}));
    QTreeWidgetItem *hostile = child(child(conn, "Tables"), "t; drop");
    select(hostile);
    EXPECT_EQ(children(hostile), QStringList{"a b"});
    // The key icon shows that the column was recognised as the primary key under its quoted table
    // name.
    EXPECT_EQ(hostile->child(0)->data(0, connections::TConnectCenter::IconRole).toInt(), kKeyColumnIcon);
    tree->doubleClick(hostile);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], "CREATE TABLE \"t; drop table victim; select 1\" ();");
    // Emptied so that the next size check counts the trigger's text alone.
    opened.clear();
    // The list holds the view beside the tables. That victim is still in it proves that no name
    // was run as a statement.
    EXPECT_EQ(c.tables(),
              (QStringList{"Mixed Case", "t; drop table victim; select 1", "v; drop table x", "victim"}));
    tree->doubleClick(child(child(conn, "Triggers"), "trg'1"));
    ASSERT_EQ(opened.size(), 1);
    // The trigger was created in lower case; SQLite keeps its text with the leading keywords in
    // upper case.
    EXPECT_TRUE(opened[0].startsWith("CREATE TRIGGER \"trg'1\"")) << opened[0].toStdString();
}

TEST_F(ShippedSchemasTest, PostgresQueriesRunWithQuotedNames)
{
    REQUIRE_PG();
    const auto pg = testenv::pgServer();
    db::Connection c;
    c.open("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
           ";Password=" + pg.password + ";database=" + pg.database + ";");
    // The schema is dropped first, as a run that stopped early may have left it behind, and the
    // raised message level keeps the notices of that drop quiet. Everything but the settings lives
    // in "Sq A", so one cascade clears it.
    for (const char *sql : {"set client_min_messages = warning", "drop schema if exists \"Sq A\" cascade",
                            "create schema \"Sq A\"",
                            "create table \"Sq A\".\"Mixed Case\"(\"Key Col\" int primary key, "
                            "\"it's\" text)",
                            "create view \"Sq A\".\"v; x\" as select * from \"Sq A\".\"Mixed Case\"",
                            "create materialized view \"Sq A\".\"M v\" as select 1 as one",
                            "create sequence \"Sq A\".\"s'q\"",
                            "create function \"Sq A\".\"F n\"(\"a b\" int) returns int language sql "
                            "as 'select 1'",
                            "create procedure \"Sq A\".\"P'n\"() language sql as 'select 1'",
                            "create function \"Sq A\".tf() returns trigger language plpgsql as "
                            "$$ begin return new; end $$",
                            "create trigger \"T g\" before insert on \"Sq A\".\"Mixed Case\" for each row "
                            "execute function \"Sq A\".tf()"})
        c.execute(sql);
    runAll("POSTGRESQL.scm", c);
    // The materialized view's DDL, as the source view gives it, builds it again.
    db::Query q(c);
    // Index 8 is kind 9. The name is given as the tree shows it, schema and object joined by a dot
    // without quotes, and the result must quote each part.
    q.setSql(TObjectTree::sourceQuery(load("POSTGRESQL.scm").kinds[8].sql, "VIEW_NAME", "Sq A.M v"));
    q.open();
    // SOURCE may only be read from a row, so an empty result ends the test here.
    ASSERT_FALSE(q.eof());
    const QString ddl = q.fieldByName("SOURCE").asString();
    q.close();
    EXPECT_TRUE(ddl.startsWith("CREATE MATERIALIZED VIEW \"Sq A\".\"M v\" AS")) << ddl.toStdString();
    // The view has to go first: otherwise the generated CREATE would fail on the name that already
    // exists.
    c.execute("drop materialized view \"Sq A\".\"M v\"");
    c.execute(ddl);
    c.execute("drop schema \"Sq A\" cascade");
}

TEST_F(ShippedSchemasTest, MysqlQueriesRunWithQuotedNames)
{
    const auto my = testenv::myServer();
    if (!my.available()) {
        if (testenv::underMakeTest())
            FAIL() << "no MariaDB test server";
        GTEST_SKIP() << "no MariaDB test server";
    }
    db::Connection c;
    c.open(testenv::myConnectionString(my));
    // The objects share the test database, so each is dropped by name beforehand. The names hold a
    // backtick, a quote, a semicolon and a letter outside ASCII, which also tests the encoding on
    // the way to the server and back.
    for (const char *sql :
         {"drop table if exists `Mixed Case`, `t; drop`", "drop view if exists `v``q`",
          "drop procedure if exists `P n`", "drop function if exists `f'n`", "drop sequence if exists `s q`",
          "create table `Mixed Case`(`Key Col` int primary key, `it's` text, `naïve` int)",
          "create index `ix q` on `Mixed Case`(`naïve`)",
          "create view `v``q` as select * from `Mixed Case`",
          "create procedure `P n`(in `a b` int, out c varchar(10)) begin select `a b`; set c = 'x'; end",
          "create function `f'n`(x int) returns int deterministic return x + 1",
          "create trigger `T g` before insert on `Mixed Case` for each row set new.`naïve` = 1",
          "create sequence `s q`"})
        c.execute(sql);
    runAll("MYSQL.scm", c);
    // Sources build the objects again.
    const TreeSchema s = load("MYSQL.scm");
    struct Case {
        int index; // kind 1 at index 0
        // The column to filter on, the label as the tree shows it, and how the rebuilt DDL must
        // begin.
        const char *kind, *field, *name, *starts;
    };
    // A trigger's label has its table in brackets, so the source query must match "T g (Mixed
    // Case)" while the DDL names only T g.
    for (const Case &k :
         {Case{8, "View", "VIEW_NAME", "v`q", "CREATE OR REPLACE VIEW `v``q` AS"},
          Case{6, "Procedure", "PROCEDURE_NAME", "P n", "CREATE PROCEDURE `P n`(IN `a b` int"},
          Case{0, "Function", "FUNCTION_NAME", "f'n", "CREATE FUNCTION `f'n`(`x` int"},
          Case{3, "Trigger", "TRIGGER_NAME", "T g (Mixed Case)", "CREATE TRIGGER `T g` BEFORE INSERT"}}) {
        SCOPED_TRACE(k.kind);
        const QString sql = s.kinds[k.index].sql;
        ASSERT_FALSE(sql.isEmpty());
        db::Query q(c);
        q.setParamCheck(false);
        q.setSql(TObjectTree::sourceQuery(sql, k.field, k.name));
        q.open();
        ASSERT_FALSE(q.eof());
        const QString ddl = q.fieldByName("SOURCE").asString();
        q.close();
        EXPECT_TRUE(ddl.startsWith(QString::fromUtf8(k.starts))) << ddl.toStdString();
        // The trigger is only compared, not rebuilt; it goes when its table is dropped at the end.
        if (QLatin1String(k.kind) != QLatin1String("Trigger")) {
            // Backticks are doubled for the quoted name, so v`q becomes `v``q`. Both values are
            // filled in by one call, so a percent sign in the name could not be taken for a second
            // marker.
            c.execute(QStringLiteral("drop %1 `%2`").arg(QString::fromLatin1(k.kind).toLower(),
                                                         QString::fromUtf8(k.name).replace("`", "``")));
            c.execute(ddl);
        }
    }
    // Plain drops without "if exists": they need the objects to be there, which holds only if the
    // DDL above created them again.
    c.execute("drop table `Mixed Case`");
    c.execute("drop view `v``q`");
    c.execute("drop procedure `P n`");
    c.execute("drop function `f'n`");
    c.execute("drop sequence `s q`");
}
