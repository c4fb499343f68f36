// The schema picture's layout and its reading from real catalogues, and object search.

#include "db/connection.h"
#include "schemas/eye_picture.h"
#include "schemas/object_search.h"
#include "schema_test_support.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace schemas;

namespace {

// Field, FieldType and Keys run in parallel, one entry per column, so they must grow together.
// With columns 0 the box has only its name.
DrawTable box(const QString &name, int columns)
{
    DrawTable t;
    t.TableName = name;
    for (int i = 0; i < columns; ++i) {
        t.Field << QString("c%1").arg(i);
        t.FieldType << "Integer";
        t.Keys << "N";
    }
    return t;
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. An
// unknown name gives null, so callers check before using it.
const DrawTable *find(const QList<DrawTable> &tables, const QString &name)
{
    for (const DrawTable &t : tables)
        if (t.TableName == name)
            return &t;
    return nullptr;
}

} // namespace

TEST(EyeLayout, RowsFollowTheWidth)
{
    // Heights 20n + 37: 57, 97, 77, 57.
    const QList<DrawTable> tables{box("a", 1), box("b", 3), box("c", 2), box("d", 1)};
    // Boxes are 200 wide and 220 apart, and a row continues while x + 445 fits the width: at 1000,
    // 450 + 445 = 895 fits but 670 + 445 = 1115 does not. The tallest height is not reset for each
    // row: at 400 the tops go 10 + 57 + 5 = 72, 72 + 97 + 5 = 174, then 174 + 97 + 5 = 276, though
    // c is only 77 high.
    struct Case {
        int width;
        QList<QPoint> tops;
        int calcHi;
    } cases[] = {
        // 1000: x 10, 230, 450; then a new row, as high as the tallest so far + 5.
        {1000, {{10, 10}, {230, 10}, {450, 10}, {10, 112}}, 112 + 97 + 5},
        // Under 445: every box in its own row; the tallest so far grows with b.
        {400, {{10, 10}, {10, 72}, {10, 174}, {10, 276}}, 276 + 97 + 5},
        // 700: two a row (230 + 445 = 675 fits, 450 + 445 does not).
        {700, {{10, 10}, {230, 10}, {10, 112}, {230, 112}}, 112 + 97 + 5},
    };
    for (const Case &c : cases) {
        const EyeLayout layout = layoutEye(tables, c.width);
        ASSERT_EQ(layout.boxes.size(), 4);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(layout.boxes[i].topLeft(), c.tops[i]) << "width " << c.width << " box " << i;
            EXPECT_EQ(layout.boxes[i].width(), 200);
            EXPECT_EQ(layout.boxes[i].height(), eyeBoxHeight(tables[i]));
        }
        EXPECT_EQ(layout.CalcHi, c.calcHi) << "width " << c.width;
        // The picture holds its lowest box whole.
        for (const QRect &r : layout.boxes)
            EXPECT_LE(r.bottom(), layout.CalcHi);
    }
}

TEST(EyeLayout, VisibleBoxesStartNearTheTop)
{
    QList<DrawTable> tables;
    // Column counts from 0 to 6 give heights from 37 to 157, so neighbouring boxes end at
    // different depths.
    for (int i = 0; i < 1000; ++i)
        tables << box(QString::number(i), i % 7);
    const EyeLayout layout = layoutEye(tables, 700);
    for (int top : {0, 500, 12345, layout.CalcHi - 10}) {
        const int first = firstVisibleBox(layout, top);
        // Every box before first must end above top, or painting from first would lose a visible
        // one. At top 0 this forces first to be 0.
        for (int i = 0; i < first; ++i)
            EXPECT_LT(layout.boxes[i].bottom(), top) << "box " << i << " at top " << top;
    }
}

TEST(EyeLayout, SummaryAndTypeTexts)
{
    EXPECT_EQ(summaryBox({}).TableName, "Count : 0");
    EXPECT_TRUE(summaryBox({}).Field.isEmpty());
    const DrawTable s = summaryBox({box("a", 1), box("b", 2)});
    EXPECT_EQ(s.TableName, "Count : 2");
    // The summary box lists the table names where other boxes list their columns.
    EXPECT_EQ(s.Field, QStringList({"a", "b"}));
    // Several numbers may share one text, as 1 and 23 do, and a number outside the known range,
    // such as 99, gives "Unknown".
    const QList<QPair<int, QString>> types{{0, "Unknown"}, {22, "Unknown"}, {1, "String"}, {23, "String"},
                                           {3, "Integer"},  {15, "Blob"},   {30, "Blob"},   {31, "Memo"},
                                           {24, "WideString"}, {25, "Largeint"}, {36, "SQLTimeStamp"},
                                           {37, "FMTBCD"}, {99, "Unknown"}};
    for (const auto &[number, text] : types)
        EXPECT_EQ(eyeTypeText(number), text) << number;
}

// Adds nothing to TreeTest; it only gives the reading tests a suite name of their own.
class EyeReadTest : public TreeTest
{
};

TEST_F(EyeReadTest, SqliteColumnsTypesAndKeysFromTheCatalogue)
{
    const QString file = testenv::sqliteFile(dir.filePath("eye.db"));
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    // The name odd "name needs its inner quote doubled in any SQL built from it. Dropping gone
    // after the view is created leaves broken pointing at a missing table.
    for (const char *sql : {"create table DEPT_EMP(dept int, emp int, since date, primary key(dept, emp))",
                            "create table emp(id integer primary key, name varchar(40), photo blob)",
                            "create table \"odd \"\"name\"(x text)",
                            "create table gone(x int)",
                            "create view broken as select x from gone",
                            "drop table gone"})
        c.execute(sql);
    int calls = 0;
    // The callback returns true to go on, and this one counts its calls while doing so. Returning
    // false stops the reading: the later call with done < 1 stops once one table is done and gets
    // an empty optional, not a partial list.
    const auto tables = readEyeTables(c, {}, [&calls](int, int) { return ++calls > 0; });
    ASSERT_TRUE(tables);
    EXPECT_GT(calls, 0);
    const DrawTable *de = find(*tables, "DEPT_EMP");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->Field, QStringList({"dept", "emp", "since"}));
    // Matches Field entry by entry: both columns of the composite key are marked, since is not.
    EXPECT_EQ(de->Keys, QStringList({"Y", "Y", "N"}));
    EXPECT_EQ(de->FieldType, QStringList({"Integer", "Integer", "Date"}));
    const DrawTable *emp = find(*tables, "emp");
    ASSERT_TRUE(emp);
    EXPECT_EQ(emp->Keys, QStringList({"Y", "N", "N"}));
    // Entry 2 is photo; value gives an empty string instead of failing when the list is too short.
    EXPECT_EQ(emp->FieldType.value(2), "Blob");
    ASSERT_TRUE(find(*tables, "odd \"name"));
    // A view that cannot be described still gets its box.
    const DrawTable *broken = find(*tables, "broken");
    ASSERT_TRUE(broken);
    // Also holds when the box has no columns at all.
    for (const QString &type : broken->FieldType)
        EXPECT_EQ(type, "Unknown");

    // Stopping leaves nothing half read.
    EXPECT_FALSE(readEyeTables(c, {}, [](int done, int) { return done < 1; }));

    // Search: case-sensitive "contains".
    QStringList names;
    for (const FoundObject &o : findObjects(c, "EMP"))
        names << o.name + "/" + o.type;
    EXPECT_EQ(names, QStringList({"DEPT_EMP/Table"}));
}

TEST_F(EyeReadTest, EmptyDatabaseAndFallbackQuery)
{
    const QString file = testenv::sqliteFile(dir.filePath("empty.db"));
    db::Connection c;
    c.open("Provider=SQLite;Data Source=" + file);
    auto tables = readEyeTables(c, {});
    // An empty database gives a list with nothing in it, which differs from the empty optional of
    // a stopped reading.
    ASSERT_TRUE(tables);
    EXPECT_TRUE(tables->isEmpty());
    // No provider list: the schema's table query on this same connection names the tables.
    EyeSource source;
    // The query returns one row, and the two fields below say which of its columns hold the owner
    // and the table. They are joined as "main.x", and the box appears although no table x exists.
    source.fallbackSql = "select 'main' as OWNER, 'x' as TABLE_NAME";
    source.fallbackName = "TABLE_NAME";
    source.fallbackOwner = "OWNER";
    tables = readEyeTables(c, source);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->size(), 1);
    EXPECT_EQ(tables->first().TableName, "main.x");
}

TEST_F(EyeReadTest, PostgresKeysOfCompositeAndNonPublicTables)
{
    const auto pg = testenv::pgServer();
    if (!pg.available())
        GTEST_SKIP() << "no PostgreSQL server";
    db::Connection c;
    c.open("Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
           ";Password=" + pg.password + ";database=" + pg.database + ";");
    // The drops come first because the server keeps its tables between runs; the warning level
    // silences the notices about objects that are not there.
    for (const char *sql : {"set client_min_messages = warning", "drop schema if exists eye_s cascade",
                            "drop table if exists eye_pair, \"Eye Orders\"", "create schema eye_s",
                            "create table eye_pair(a int, b text, c numeric(10,2), primary key(a, b))",
                            "create table eye_s.inner_t(id bigint primary key, v boolean)",
                            "create table \"Eye Orders\"(n varchar(20))"})
        c.execute(sql);
    const auto tables = readEyeTables(c, {});
    ASSERT_TRUE(tables);
    const DrawTable *pair = find(*tables, "eye_pair");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->Keys, QStringList({"Y", "Y", "N"}));
    // Integer, Memo and BCD come from int, text and numeric(10,2).
    EXPECT_EQ(pair->FieldType, QStringList({"Integer", "Memo", "BCD"}));
    // Tables outside public carry their schema in the name, while eye_pair above appears without
    // one.
    const DrawTable *inner = find(*tables, "eye_s.inner_t");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->Keys, QStringList({"Y", "N"}));
    EXPECT_EQ(inner->FieldType, QStringList({"Largeint", "Boolean"}));
    ASSERT_TRUE(find(*tables, "Eye Orders"));
    // System tables only when asked.
    EXPECT_FALSE(find(*tables, "pg_catalog.pg_class"));
    EyeSource system;
    system.systemTables = true;
    // The list is a temporary, so the pointer from find may only be tested for null within this
    // statement.
    EXPECT_TRUE(find(*readEyeTables(c, system), "pg_catalog.pg_class"));
    // The tree marks keys of a table outside public too.
    EXPECT_EQ(c.primaryKeys("eye_s.inner_t").value(0).value("TABLE_NAME").toString(), "eye_s.inner_t");

    // The database may hold other objects whose names contain "eye_", so the checks look for
    // single entries and not for the whole list.
    QStringList found;
    for (const FoundObject &o : findObjects(c, "eye_"))
        found << o.name + "/" + o.type;
    EXPECT_TRUE(found.contains("eye_pair/Table"));
    EXPECT_TRUE(found.contains("eye_s.inner_t/Table"));
    // "Eye Orders" has a capital E and no underscore, so it does not contain "eye_".
    EXPECT_FALSE(found.contains("Eye Orders/Table"));
    c.execute("drop schema eye_s cascade");
    c.execute("drop table eye_pair, \"Eye Orders\"");
}

TEST_F(EyeReadTest, OdbcSourcesAreDescribedFromAnEmptyResult)
{
    const QString file = testenv::sqliteFile(dir.filePath("odbc.db"));
    {
        // The inner block closes this connection before the same file is opened through ODBC.
        db::Connection lite;
        lite.open("Provider=SQLite;Data Source=" + file);
        lite.execute("create table DEPT_EMP(dept int, emp int, primary key(dept, emp))");
        lite.execute("create table \"odd name\"(x varchar(10))");
    }
    db::Connection c;
    // Needs an ODBC driver registered under the name SQLite3. The inner quotes keep the semicolon
    // of the ODBC string from ending the Data Source value.
    c.open("Provider=MSDASQL;Data Source=\"DRIVER=SQLite3;Database=" + file + "\"");
    // Makes sure the reading below really goes through ODBC and not the built-in SQLite driver.
    ASSERT_EQ(c.driverName(), "QODBC");
    const auto tables = readEyeTables(c, {});
    ASSERT_TRUE(tables);
    const DrawTable *de = find(*tables, "DEPT_EMP");
    ASSERT_TRUE(de);
    EXPECT_EQ(de->Field, QStringList({"dept", "emp"}));
    EXPECT_EQ(de->Keys, QStringList({"Y", "Y"}));
    const DrawTable *odd = find(*tables, "odd name");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->Field, QStringList({"x"}));
    // The exact type depends on what the ODBC driver reports, so the test only requires that one
    // was recognised.
    EXPECT_NE(odd->FieldType.value(0), "Unknown");

    QStringList names;
    for (const FoundObject &o : findObjects(c, "EMP"))
        names << o.name;
    EXPECT_EQ(names, QStringList({"DEPT_EMP"}));
}
