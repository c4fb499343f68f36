/*
 * Follows a tree schema through its life: written to a file and read back, loaded into the shared
 * settings, and edited in the builder. Most of these steps start from the same sample schema,
 * saved as "Sample" and afterwards addressed as "Sample.scm". LoadSchema spreads a file's values
 * over app::cfg(), and schemaFromSettings gathers them into a schema again, so the two must agree
 * on every key. The remaining tests cover the text made for new objects in each database and the
 * placeholders of scripts, which also draw on app::cfg().
 */
#include "app/cfg.h"
#include "connections/placeholders.h"
#include "schemas/ini_file.h"
#include "schemas/object_kinds.h"
#include "schemas/object_templates.h"
#include "schemas/tree_schema.h"
#include "schemas/ui/builder.h"
#include "settings_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTableWidget>

using namespace schemas;

class TreeSchemaTest : public SettingsTest
{
protected:
    TreeSchema sample() const
    {
        TreeSchema s;
        s.tableDirect = true;
        s.delimiter = "go";
        s.description = "Sample";
        s.planExplain = "EXPLAIN %s";
        // The query mixes both kinds of line break with a backslash that starts no escape, so a
        // round trip that normalises breaks or unescapes too much changes it.
        s.kinds[1] = {true, "OWNER", "TABLE_NAME", "", "SELECT OWNER,\r\n  TABLE_NAME\nFROM t\\x WHERE 1=1"};
        s.kinds[8] = {false, "", "VIEW_NAME", "TEXT", "select * from v where a = 'x%s'"};
        return s;
    }
};

TEST_F(TreeSchemaTest, WriteReadRoundTripKeepsMultiLineQueries)
{
    writeSchema("Sample", sample());
    TreeSchema back;
    ASSERT_TRUE(readSchema("Sample.scm", back));
    EXPECT_EQ(back, sample());
    EXPECT_FALSE(readSchema("Missing.scm", back));
    // Every value is one line in the file.
    EXPECT_EQ(platform::readLines(dataFolder() + "Sample.scm").filter("Table_sql=").size(), 1);
}

TEST_F(TreeSchemaTest, FilesWrittenElsewhereReadAsTheyAre)
{
    // The odd capitals of "table_OPEN" and of the section names are deliberate input: keys and
    // sections are found whatever their case.
    platform::writeLines(dataFolder() + "Old.scm",
                         {"[SCHEMA]", "table_OPEN=1", "Table_name=N", "Table_sql=select 'a\\nb' from t where 1=1",
                          "Delimiter=/", "[plan]", "explain=x"});
    TreeSchema s;
    ASSERT_TRUE(readSchema("Old.scm", s));
    EXPECT_TRUE(s.kinds[1].open);
    EXPECT_EQ(s.kinds[1].sql, "select 'a\\nb' from t where 1=1"); // no marker: taken literally
    EXPECT_EQ(s.delimiter, "/");
    EXPECT_EQ(s.planExplain, "x");
    EXPECT_FALSE(s.kinds[0].open);
    // A text that already begins like the marker must itself be escaped, or reading it back would
    // strip or decode part of it.
    EXPECT_EQ(IniFile::unescape(IniFile::escape("@ml:literal")), "@ml:literal");
}

TEST_F(TreeSchemaTest, LoadingSetsTheSettings)
{
    EXPECT_EQ(GetSQLDelimiter(), ";");
    writeSchema("Sample", sample());
    EXPECT_FALSE(LoadSchema("Nope.scm"));
    ASSERT_TRUE(LoadSchema("Sample.scm"));
    auto &c = app::cfg();
    EXPECT_EQ(c.GetString("Schema", {}), "Sample.scm");
    EXPECT_TRUE(c.GetBool("TableDirect", false));
    EXPECT_EQ(c.GetString("Tables_owner", {}), "OWNER");
    EXPECT_TRUE(c.GetBool("Tables_open", false));
    EXPECT_EQ(c.GetString("Views_source", {}), "TEXT");
    EXPECT_EQ(c.GetString("Plan_Explain", {}), "EXPLAIN %s");
    EXPECT_EQ(GetSQLDelimiter(), "go");
    // Compares the whole schema, so a field that is loaded but not gathered again, or the reverse,
    // fails here.
    EXPECT_EQ(schemaFromSettings(), sample());
}

TEST_F(TreeSchemaTest, KindNamesAndTemplates)
{
    EXPECT_EQ(GetObjName(6), "Package bodys");
    EXPECT_EQ(GenerateName("Package bodys"), "Package body");
    EXPECT_EQ(GenerateName("Indexes"), "Index");
    EXPECT_EQ(GenerateName("User defined"), "User defined");
    EXPECT_EQ(GenerateName("Table spaces"), "Table space");
    // Kinds are numbered from 1. The singular made from a category's name has to equal its key
    // prefix, so a category cannot be renamed without the other.
    for (int k = 1; k <= kKindCount; ++k)
        EXPECT_EQ(GenerateName(GetObjName(k)), kindAt(k).keyPrefix) << k;
    EXPECT_EQ(kindOfCategoryIcon(173), 2);
    EXPECT_EQ(kindOfCategoryIcon(118), 0); // kind 14 has no entry
    EXPECT_EQ(objectTemplate(0, "P1"), "CREATE OR REPLACE PROCEDURE P1 AS ;");
    EXPECT_EQ(objectTemplate(122, "V"), "CREATE OR REPLACE VIEW V AS ; ");
    EXPECT_EQ(objectTemplate(150, "U"), "CREATE USER U IDENTIFIED BY ;");
    // A percent sign in a name is plain text and must not be taken for part of a format.
    EXPECT_EQ(objectTemplate(65, "100%"), "CREATE TABLE 100% ();");
    EXPECT_EQ(objectTemplate(161, "col"), "");
}

TEST_F(TreeSchemaTest, TemplatesPerDatabase)
{
    using db::Dialect;
    struct Case {
        int icon;
        Dialect dialect;
        const char *name, *expected;
    };
    // The names arrive already quoted and are inserted as they are. An empty result means that the
    // database has no template for that icon, and the double spaces are part of the expected text.
    const Case cases[] = {
        {163, Dialect::Oracle, "T", "CREATE OR REPLACE TRIGGER T  BEGIN  END;"},
        {66, Dialect::Oracle, "S", "CREATE SYNONYM S FOR ;"},
        {69, Dialect::PostgreSQL, "\"f\"",
         "CREATE OR REPLACE FUNCTION \"f\"() RETURNS void LANGUAGE plpgsql AS $$ BEGIN  END $$;"},
        {0, Dialect::PostgreSQL, "\"p\"",
         "CREATE OR REPLACE PROCEDURE \"p\"() LANGUAGE plpgsql AS $$ BEGIN  END $$;"},
        // The trigger function is named after the trigger; a "%1" in the name stays as it is.
        {163, Dialect::PostgreSQL, "\"t%1\"",
         "CREATE OR REPLACE FUNCTION \"t%1_fn\"() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN  RETURN NEW; "
         "END $$;\nCREATE TRIGGER \"t%1\"  ON  FOR EACH ROW EXECUTE FUNCTION \"t%1_fn\"();"},
        {137, Dialect::PostgreSQL, "\"r\"", "CREATE ROLE \"r\";"},
        {150, Dialect::PostgreSQL, "\"u\"", "CREATE USER \"u\" PASSWORD '';"},
        {65, Dialect::PostgreSQL, "\"t\"", "CREATE TABLE \"t\" ();"},
        {122, Dialect::PostgreSQL, "\"v\"", "CREATE OR REPLACE VIEW \"v\" AS ; "},
        {66, Dialect::PostgreSQL, "\"s\"", ""},
        {78, Dialect::PostgreSQL, "\"p\"", ""},
        {79, Dialect::PostgreSQL, "\"p\"", ""},
        {122, Dialect::SQLite, "\"v\"", "CREATE VIEW \"v\" AS ; "},
        {163, Dialect::SQLite, "\"t\"", "CREATE TRIGGER \"t\" AFTER INSERT ON  BEGIN  END;"},
        {146, Dialect::SQLite, "\"i\"", "CREATE UNIQUE INDEX \"i\" ON ;"},
        {28, Dialect::SQLite, "\"s\"", ""},
        {69, Dialect::SQLite, "\"f\"", ""},
        {150, Dialect::SQLite, "\"u\"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(objectTemplate(c.icon, c.name, c.dialect), c.expected) << c.icon << " " << c.name;
}

TEST_F(TreeSchemaTest, Placeholders)
{
    // The user name contains a placeholder itself. Values are expanded after they are inserted, so
    // "%username%" first gives "scott%database%" and then "scottORCL".
    connections::SecStruct last{"", "scott%database%", "tiger", "ORCL", "OraOLEDB.Oracle"};
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 30, 0));
    EXPECT_EQ(connections::PrepareScript("no placeholders", last, now), "no placeholders");
    // With no table set there is no stray dot either; with owner HR and name EMP the same
    // placeholder gives "HR.EMP".
    EXPECT_EQ(connections::PrepareScript("%table%|%tableowner%", last, now), "|");
    app::cfg().SetString("Tables.Owner", "HR");
    app::cfg().SetString("Tables.Name", "EMP");
    app::cfg().SetString("author", "Ann");
    EXPECT_EQ(connections::PrepareScript("%table% %tablename% %tableowner% %author%", last, now), "HR.EMP HR.EMP HR Ann");
    EXPECT_EQ(connections::PrepareScript("%username%@%provider%", last, now), "scottORCL@OraOLEDB.Oracle");
    // "%password%" tells only the length, 5 for "tiger", while "%passwordphase%" gives the
    // password itself.
    EXPECT_EQ(connections::PrepareScript("%password%/%passwordphase%", last, now), "Len : 5/tiger");
    const QString dt = connections::PrepareScript("%datetime%", last, now);
    EXPECT_FALSE(dt.contains('%'));
    EXPECT_TRUE(dt.startsWith(connections::PrepareScript("%date%", last, now) + " "));
    last.Password.clear();
    EXPECT_EQ(connections::PrepareScript("%password%", last, now), "Len : 0");
}

TEST_F(TreeSchemaTest, BuilderSavesWhatItShowsAndSelectionCommands)
{
    writeSchema("Sample", sample());
    TBuilder b;
    // The search ignores case and also selects the schema it finds, which is why later calls drop
    // the result and go straight on to openSelected. It returns -1 when there is none.
    ASSERT_GE(b.IndexOfSchema("sample.SCM"), 0);
    b.openSelected();
    // Box numbers are not kind numbers: box 2 is checked although the sample opens only kind 1.
    // The grid's rows do follow the kinds.
    EXPECT_TRUE(b.categoryBox(2)->isChecked());
    EXPECT_EQ(b.delimiterBox()->currentText(), "go");
    EXPECT_EQ(b.grid()->item(1, 1)->text(), "OWNER");
    b.grid()->setCurrentCell(1, 2);
    // The editor holds plain line feeds only, so the sample's "\r\n" has to be converted before
    // comparing.
    EXPECT_EQ(b.queryEditor()->toPlainText(), sample().kinds[1].sql.replace("\r\n", "\n"));

    b.selectAll(2); // invert: the direct-access boxes stay
    EXPECT_FALSE(b.categoryBox(2)->isChecked());
    EXPECT_TRUE(b.categoryBox(1)->isChecked());
    EXPECT_TRUE(b.fromControls().tableDirect);

    b.newSchema("Blank");
    TreeSchema blank;
    ASSERT_TRUE(readSchema("Blank.scm", blank));
    for (const KindSettings &k : blank.kinds)
        EXPECT_FALSE(k.open);
    EXPECT_FALSE(blank.tableDirect);
    // A new schema starts with its boxes cleared but keeps the queries, here with the "\r\n" that
    // a copy through the editor would have lost.
    EXPECT_EQ(blank.kinds[1].sql, sample().kinds[1].sql);

    // Save the opened schema again after editing a query.
    b.IndexOfSchema("Sample.scm");
    b.openSelected();
    b.grid()->setCurrentCell(8, 2);
    b.queryEditor()->setPlainText("select 1\nfrom dual where 1=1");
    // saveQuery takes the editor's text over for the current row, and saveSelected then writes the
    // file, so the order matters.
    b.saveQuery();
    b.saveSelected();
    TreeSchema again;
    ASSERT_TRUE(readSchema("Sample.scm", again));
    EXPECT_EQ(again.kinds[8].sql, "select 1\nfrom dual where 1=1");

    // Answers yes in place of the question to the user, and must be set before deleteSelected asks
    // it.
    b.confirm = [](const QString &) { return true; };
    const int before = b.list()->count();
    b.IndexOfSchema("Blank.scm");
    b.deleteSelected();
    EXPECT_EQ(b.list()->count(), before - 1);
    EXPECT_EQ(b.IndexOfSchema("Blank.scm"), -1);
}
