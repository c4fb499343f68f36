// The table statements and the description text: a table of cases per dialect, and every
// generated statement run on a scratch SQLite and PostgreSQL database with its effect checked.

#include "db/connection.h"
#include "db/field_types.h"
#include "db/query.h"
#include "schemas/table_scripts.h"
#include "test_env.h"

#include <QByteArray>
#include <QDate>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace schemas;
using db::Dialect;
using db::FieldType;

namespace {

// One row of every awkward kind: NULL, a quote, a blob, a boolean, a date.
ScriptInput awkwardRow(Dialect d, const QString &table)
{
    ScriptInput in;
    in.table = table;
    in.dialect = d;
    in.hasGrid = true;
    // Entry n of the fields, types and values is the same column, so the three lists must keep the
    // same length and order. "Nul" has a capital letter because PostgreSQL folds unquoted names to
    // lower case.
    in.fields = {"id", "note", "Nul", "data", "flag", "day"};
    in.types = {int(FieldType::Integer), int(FieldType::Memo), int(FieldType::Memo), int(FieldType::Blob),
                int(FieldType::Boolean), int(FieldType::Date)};
    // The byte array is given its length, and the day is a leap day. The empty QVariant is the
    // NULL.
    in.values = {7, "O'Brien", QVariant(), QByteArray("\x01\xff", 2), true, QDate(2024, 2, 29)};
    // Holds positions in fields, not names: 0 is id.
    in.keyColumns = {0};
    return in;
}

struct Case {
    ScriptKind kind;
    Dialect dialect;
    // Position of the column an Update sets, so 1 is note and 4 is flag. The other statements here
    // leave it at 0.
    int selected;
    const char *expected;
};

} // namespace

TEST(TableScripts, GeneratedTextPerDialect)
{
    // The same row shows where the dialects part: SQLite writes true as 1 and the bytes as
    // X'01FF', PostgreSQL writes TRUE and a bytea cast, Oracle uses HEXTORAW and DATE. Oracle
    // folds to upper case, so all these names need quotes there, while PostgreSQL quotes only
    // "Nul".
    const Case cases[] = {
        {ScriptKind::Select, Dialect::SQLite, 0, "Select id,note,Nul,data,flag,day from t;"},
        {ScriptKind::Select, Dialect::PostgreSQL, 0, "Select id,note,\"Nul\",data,flag,day from t;"},
        {ScriptKind::Insert, Dialect::SQLite, 0,
         "INSERT INTO t (id,note,Nul,data,flag,day) VALUES (7,'O''Brien',NULL,X'01FF',1,'2024-02-29');"},
        {ScriptKind::Insert, Dialect::PostgreSQL, 0,
         "INSERT INTO t (id,note,\"Nul\",data,flag,day) VALUES (7,'O''Brien',NULL,'\\x01FF'::bytea,TRUE,"
         "'2024-02-29');"},
        {ScriptKind::Insert, Dialect::Oracle, 0,
         "INSERT INTO t (\"id\",\"note\",\"Nul\",\"data\",\"flag\",\"day\") VALUES (7,'O''Brien',NULL,HEXTORAW('01FF'),1,"
         "DATE '2024-02-29');"},
        {ScriptKind::Update, Dialect::SQLite, 1, "UPDATE t SET note = 'O''Brien' WHERE id = 7;"},
        {ScriptKind::Update, Dialect::PostgreSQL, 4, "UPDATE t SET flag = TRUE WHERE id = 7;"},
        {ScriptKind::Update, Dialect::PostgreSQL, 2, "UPDATE t SET \"Nul\" = NULL WHERE id = 7;"},
        {ScriptKind::Delete, Dialect::PostgreSQL, 0, "Delete from t;"},
    };
    for (const Case &c : cases) {
        ScriptInput in = awkwardRow(c.dialect, "t");
        in.selectedColumn = c.selected;
        // Compared as standard strings so that a failure prints readable SQL; the two numbers tell
        // which case it was.
        EXPECT_EQ(tableScript(c.kind, in).toStdString(), c.expected) << int(c.kind) << " " << int(c.dialect);
    }
}

TEST(TableScripts, WithoutGridAndNamesThatNeedQuotes)
{
    ScriptInput none;
    // The table is SQL text by the time it reaches tableScript, which puts it in unchanged.
    // Quoting a label is the work of tableSqlOfLabel and must come first.
    none.table = tableSqlOfLabel("my table", Dialect::PostgreSQL);
    EXPECT_EQ(none.table, "\"my table\"");
    // With neither grid nor fields a Select falls back to the star, while Insert and Update give
    // bare skeletons for the user to fill in.
    EXPECT_EQ(tableScript(ScriptKind::Select, none), "Select * from \"my table\";");
    EXPECT_EQ(tableScript(ScriptKind::Insert, none), "INSERT INTO \"my table\" () VALUES ();");
    EXPECT_EQ(tableScript(ScriptKind::Update, none), "UPDATE \"my table\" SET  = ;");
    EXPECT_EQ(tableSqlOfLabel("t; drop table victim; select 1", Dialect::SQLite),
              "\"t; drop table victim; select 1\"");
    // A label that already has its quotes is not quoted a second time.
    EXPECT_EQ(tableSqlOfLabel("\"Orders\"", Dialect::PostgreSQL), "\"Orders\"");
    EXPECT_EQ(tableSqlOfLabel("my table", Dialect::MySQL), "`my table`");
    // A grid with the fields A and B lists them (quoted where PostgreSQL would fold them).
    ScriptInput ab;
    ab.table = "t";
    ab.hasGrid = true;
    ab.fields = {"A", "B"};
    // The default dialect leaves A and B bare; the same input set to PostgreSQL must quote them,
    // or the server would look for a and b.
    EXPECT_EQ(tableScript(ScriptKind::Select, ab), "Select A,B from t;");
    ab.dialect = Dialect::PostgreSQL;
    EXPECT_EQ(tableScript(ScriptKind::Select, ab), "Select \"A\",\"B\" from t;");
    // An update without a key has no WHERE; a value that is a column name stays a value.
    ScriptInput u = awkwardRow(Dialect::SQLite, "t");
    u.keyColumns.clear();
    // The value now equals the name of the first column, and must still come out as the literal
    // 'id'.
    u.values[1] = "id";
    u.selectedColumn = 1;
    EXPECT_EQ(tableScript(ScriptKind::Update, u), "UPDATE t SET note = 'id';");
}

namespace {

// The smallest grid descriptionText can read. The test changes its two public members to switch
// between an open and a closed grid.
class Grid : public IDescribedGrid
{
public:
    QString describedSource() const override { return "Table : emp"; }
    bool describedOpen() const override { return open; }
    QList<DescribedField> describedFields() const override { return fields; }
    QString describedRecords() const override { return "3"; }
    bool open = true;
    QList<DescribedField> fields;
};

} // namespace

TEST(TableScripts, DescriptionText)
{
    Grid g;
    g.fields = {{"ID", int(FieldType::Integer), 0}, {"NAME", int(FieldType::Char), 20}};
    // A size of 0 is left out after Integer, while 20 gives "Char (20)". Lines end in a carriage
    // return and a line feed.
    EXPECT_EQ(descriptionText(&g), "Table : emp\r\n---\r\n    ID Integer  , \r\nNAME Char (20)  \r\n"
                                   "---\r\n Records : 3  \r\n Fields : 2 \r\n Fields list : ID,NAME ");
    // The grid would still hand out two fields and "3" records. The 0 and -1 below therefore come
    // from descriptionText, which must not use them for a closed grid.
    g.open = false;
    EXPECT_EQ(descriptionText(&g),
              "Table : emp\r\n---\r\n---\r\n Records : -1  \r\n Fields : 0 \r\n Fields list :  ");
    // A null grid reads like a closed one, but without the source line.
    EXPECT_EQ(descriptionText(nullptr), "---\r\n Records : -1  \r\n Fields : 0 \r\n Fields list :  ");
}

namespace {

// Runs the four statements on a database and reads the table back after each.
void runEveryStatement(db::Connection &c, Dialect d, const QString &create, const QString &read)
{
    c.execute(create);
    // One input serves all the statements, so the Update and the checks work on the row that the
    // Insert made. The table name must match the one in create and read.
    ScriptInput in = awkwardRow(d, "gen_t");
    c.execute(tableScript(ScriptKind::Insert, in));
    db::Query q(c);
    q.setParamCheck(false);
    q.setSql(read);
    q.open();
    // Leaves only this helper, so the caller still reaches its own clean-up.
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field(0).asString(), "7");
    EXPECT_EQ(q.field(1).asString(), "O'Brien");
    EXPECT_TRUE(q.field(2).isNull());
    EXPECT_EQ(q.field(3).asBytes(), QByteArray("\x01\xff", 2));
    // Both read queries turn the flag into 1: SQLite's also checks that it was stored as an
    // integer, PostgreSQL's maps true to 1.
    EXPECT_EQ(q.field(4).asString(), "1");
    EXPECT_EQ(q.field(5).asString(), "2024-02-29");
    q.close();

    in.values[1] = "it's changed";
    in.selectedColumn = 1;
    c.execute(tableScript(ScriptKind::Update, in));
    // The query still holds the read statement after close, so opening it again fetches the
    // changed row.
    q.open();
    EXPECT_EQ(q.field(1).asString(), "it's changed");
    q.close();

    q.setSql(tableScript(ScriptKind::Select, in));
    q.open();
    EXPECT_EQ(q.fieldCount(), 6);
    EXPECT_FALSE(q.eof());
    q.close();

    // The generated Delete has no WHERE and empties the table, so the read must find no row at
    // all.
    c.execute(tableScript(ScriptKind::Delete, in));
    q.setSql(read);
    q.open();
    EXPECT_TRUE(q.eof());
    q.close();
}

} // namespace

TEST(TableScripts, StatementsRunOnSqlite)
{
    // Declared before the connection and so destroyed after it: the database file is closed by the
    // time its folder is removed.
    QTemporaryDir dir;
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath("s.sqlite")) + ";");
    runEveryStatement(c, Dialect::SQLite,
                      "create table gen_t(id integer primary key, note text, \"Nul\" text, data blob, flag boolean, "
                      "day date)",
                      "select id, note, \"Nul\", data, typeof(flag) = 'integer' and flag = 1, day from gen_t");
}

TEST(TableScripts, StatementsRunOnPostgres)
{
    const auto pg = testenv::pgServer();
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
    }
    db::Connection c;
    c.open("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user
           + ";Password=" + pg.password + ";database=" + pg.database + ";");
    // The server's database outlives the run, so a table left by an earlier one would make the
    // create fail.
    c.execute("drop table if exists gen_t");
    runEveryStatement(c, Dialect::PostgreSQL,
                      "create table gen_t(id int primary key, note text, \"Nul\" text, data bytea, flag boolean, "
                      "day date)",
                      "select id, note, \"Nul\", data, case when flag then 1 else 0 end, day from gen_t");
    c.execute("drop table gen_t");
}

TEST(TableScripts, FromTheTreeTheColumnsAreNamedWithAParameterEach)
{
    // hasGrid stays unset here: there is a list of columns but no row, so parameters take the
    // place of the values.
    ScriptInput in;
    in.table = "\"customers\"";
    in.dialect = Dialect::SQLite;
    // A space and a reserved word: both names need quotes in the SQL, and "due date" becomes
    // :due_date because a parameter name cannot hold a space.
    in.fields = {"id", "due date", "order"};
    in.keyColumns = {0};
    EXPECT_EQ(tableScript(ScriptKind::Insert, in),
              "INSERT INTO \"customers\" (id, \"due date\", \"order\") VALUES (:id, :due_date, :order);");
    // The key column appears only in the WHERE, not among the columns set.
    EXPECT_EQ(tableScript(ScriptKind::Update, in),
              "UPDATE \"customers\" SET \"due date\" = :due_date, \"order\" = :order WHERE id = :id;");
    // Without a key the row is matched on its old values, never an update of the whole table.
    in.keyColumns.clear();
    // Each column is needed twice, once with its new and once with its old value. The prefix old_
    // keeps the two parameters apart.
    EXPECT_EQ(tableScript(ScriptKind::Update, in),
              "UPDATE \"customers\" SET id = :id, \"due date\" = :due_date, \"order\" = :order WHERE id = :old_id "
              "AND \"due date\" = :old_due_date AND \"order\" = :old_order;");
}
