// The object commands on a scratch SQLite database: each statement opens from the tree's
// selection, then runs, and its effect is checked; commands SQLite lacks say so and open nothing.

#include "app/command_table.h"
#include "app/current_object.h"
#include "ddl_test_support.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QTimer>

namespace {

// One table's name contains semicolons and the words of a drop; victim shows whether it was
// treated as a single name. other and items both have a column extra. The index, view and trigger
// use only id and name, which matters because SQLite refuses to drop a column that an index or
// view still needs.
const char *const kFixture[] = {
    "create table victim(x int)",
    "create table \"t; drop table victim; select 1\"(x int)",
    "create table items(id integer primary key, name text, extra text, \"odd \"\"col\"\"\" int)",
    "create table other(id int, extra text)",
    "create index items_name on items(name)",
    "create view v_items as select id from items",
    "create trigger trg_items after insert on items begin insert into other(id) values (new.id); end",
};

} // namespace

// scratch and the tree's connection "Lite" open the same database file. The commands take their
// object from the tree, while scratch runs the resulting text and reads the schema back, so each
// check looks at the stored result.
class SqliteCommandsTest : public DdlTest
{
protected:
    // The base comes first because dir is used right after it. The fixture is complete before the
    // profile is opened, so the tree connects to a finished database.
    void SetUp() override
    {
        DdlTest::SetUp();
        file = testenv::sqliteFile(dir.filePath("scratch.sqlite"));
        scratch.open("Provider=SQLite;Data Source=" + file + ";");
        for (const char *sql : kFixture)
            scratch.execute(sql);
        saveSqlite("Lite", file);
        conn = open("Lite");
        ASSERT_TRUE(conn);
    }
    void TearDown() override
    {
        // Closed before the base tears down, so that scratch no longer holds the database file
        // open by then.
        scratch.close();
        DdlTest::TearDown();
    }
public:
    // Reads the first row without asking whether there is one, so the query must be one that
    // always returns a row, such as count(*).
    int count(const QString &sql)
    {
        db::Query q(scratch);
        q.setSql(sql);
        q.open();
        return q.field(0).asString().toInt();
    }
    // sqlite_master lists tables, indexes, views and triggers under their bare names. The name is
    // placed between single quotes as it is: double quotes and semicolons may occur in it, a
    // single quote may not.
    bool exists(const QString &type, const QString &name)
    {
        return count("select count(*) from sqlite_master where type = '" + type + "' and name = '" + name +
                     "'") == 1;
    }
    QStringList columns(const QString &table)
    {
        QStringList out;
        db::Query q(scratch);
        q.setSql("select name from pragma_table_info('" + table + "')");
        q.open();
        for (; !q.eof(); q.next())
            out << q.field(0).asString();
        return out;
    }

    QString file;
    db::Connection scratch;
    QTreeWidgetItem *conn = nullptr;
};

TEST_F(SqliteCommandsTest, StatementsOpenForTheSelectedObjectAndDoWhatTheySay)
{
    struct Case {
        const char *category, *label, *command, *expected;
        std::function<bool(SqliteCommandsTest &)> done;
    };
    // The cases run in this order on one database: items_name has to be rebuilt before the next
    // case drops it.
    const Case cases[] = {
        {"Indexes", "items_name", "RebuildIndex", "REINDEX \"items_name\";",
         [](SqliteCommandsTest &t) { return t.exists("index", "items_name"); }},
        {"Indexes", "items_name", "DropIndex", "DROP INDEX \"items_name\";",
         [](SqliteCommandsTest &t) { return !t.exists("index", "items_name"); }},
        {"Views", "v_items", "DropView", "DROP VIEW \"v_items\";",
         [](SqliteCommandsTest &t) { return !t.exists("view", "v_items"); }},
        {"Triggers", "trg_items", "DropTrigger", "DROP TRIGGER \"trg_items\";",
         [](SqliteCommandsTest &t) { return !t.exists("trigger", "trg_items"); }},
        {"Tables", "t; drop table victim; select 1", "DropTable",
         "DROP TABLE \"t; drop table victim; select 1\";",
         [](SqliteCommandsTest &t) {
             // Both halves are needed: the oddly named table must go, and victim, which its name
             // mentions, must stay.
             return !t.exists("table", "t; drop table victim; select 1") && t.exists("table", "victim");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        QTreeWidgetItem *node = object(conn, c.category, c.label);
        ASSERT_TRUE(node);
        select(node);
        const QString text = runCommand(c.command);
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(activeConnection(), "Lite");
        scratch.execute(text);
        EXPECT_TRUE(c.done(*this));
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
}

TEST_F(SqliteCommandsTest, DropColumnTakesTheColumnsOwnTable)
{
    QTreeWidgetItem *other = object(conn, "Tables", "other");
    QTreeWidgetItem *items = object(conn, "Tables", "items");
    // "other" is opened first, then "items" is selected, then a column of "other".
    select(other);
    select(items);
    // Establishes that the remembered table is the wrong one for the next step. The statement for
    // the column must come from the column's parent node and not from this name.
    ASSERT_EQ(app::GetName("Tables"), "items");
    select(child(other, "extra"));
    QString text = runCommand("DropField");
    EXPECT_EQ(text, "ALTER TABLE \"other\" DROP COLUMN \"extra\";");
    scratch.execute(text);
    // Comparing the full list shows that extra went and that nothing else did.
    EXPECT_EQ(columns("other"), QStringList{"id"});
    EXPECT_TRUE(columns("items").contains("extra"));

    // A column name with quotes keeps them.
    select(child(items, "odd \"col\""));
    text = runCommand("DropField");
    EXPECT_EQ(text, "ALTER TABLE \"items\" DROP COLUMN \"odd \"\"col\"\"\";");
    scratch.execute(text);
    EXPECT_EQ(columns("items"), (QStringList{"id", "name", "extra"}));
}

// Each of these commands must end in exactly one message and no new editor, whatever is selected
// in the tree.
TEST_F(SqliteCommandsTest, CommandsSQLiteLacksSayItAndOpenNothing)
{
    const int before = editors();
    select(object(conn, "Tables", "items"));
    for (const char *name :
         {"LockUser", "DropUser", "EnableTrigger", "CompileProc", "TestFunction", "DropSequence"}) {
        // Emptied on every turn, so that a size of 1 below means this command's own message.
        shown.clear();
        EXPECT_TRUE(runCommand(name).isEmpty()) << name;
        const app::CommandDef *def = app::findCommand(name);
        // An assertion that stops here, because the next line reads the first entry.
        ASSERT_EQ(shown.size(), 1) << name;
        // The message carries the caption from the command table, the wording the user sees, and
        // not the internal name.
        EXPECT_EQ(shown[0], QString("\"%1\" is not available for SQLite databases.").arg(def->caption));
        EXPECT_TRUE(main->logger().LastError.endsWith("(ENotAvailable)"));
    }
    EXPECT_EQ(editors(), before);
}

TEST_F(SqliteCommandsTest, PopUpsDisableWhatTheNodesDatabaseLacks)
{
    QMenu *menu = popUp(object(conn, "Triggers", "trg_items"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), "TriggerMenu");
    EXPECT_TRUE(entry(menu, "DropTrigger")->isEnabled());
    EXPECT_FALSE(entry(menu, "EnableTrigger")->isEnabled());
    EXPECT_FALSE(entry(menu, "DisableTrigger")->isEnabled());
    menu->hide();
    // The same entries come back for the next node, and for the Tools path with its message.
    EXPECT_TRUE(main->action("EnableTrigger")->isEnabled());

    // Clicked, an entry opens its statement.
    menu = popUp(object(conn, "Views", "v_items"));
    ASSERT_TRUE(menu);
    QAction *drop = entry(menu, "DropView");
    const int before = editors();
    // The click is sent to the menu at the middle of the entry, so it takes the path of a real
    // click, including the closing of the menu. The entry's geometry is relative to the menu,
    // which must be up for this.
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(drop).center());
    EXPECT_EQ(editors(), before + 1);
    EXPECT_EQ(activeText(), "DROP VIEW \"v_items\";");
}

TEST_F(SqliteCommandsTest, ShiftAppendsToTheActiveEditor)
{
    main->SQLUpdate("select 1;", "Lite");
    // Counted after the first editor opened, so an append must leave the number unchanged.
    const int before = editors();
    QMenu *menu = popUp(object(conn, "Indexes", "items_name"));
    ASSERT_TRUE(menu);
    const QPoint at = menu->actionGeometry(entry(menu, "DropIndex")).center();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::ShiftModifier, at);
    EXPECT_EQ(editors(), before);
    // The new statement starts on its own line, joined with a carriage return and line feed.
    EXPECT_EQ(activeText(), "select 1;\r\nDROP INDEX \"items_name\";");
    // Without Shift the next one opens anew.
    releaseShift();
    // Qt keeps the modifiers of the last event it handled. Were Shift still set from the click,
    // the next command would append as well.
    EXPECT_FALSE(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    select(object(conn, "Views", "v_items"));
    EXPECT_EQ(runCommand("DropView"), "DROP VIEW \"v_items\";");
}

TEST_F(SqliteCommandsTest, TheEditorOpensOnTheObjectsConnection)
{
    // A second database; the view was selected in the first, then the second was selected.
    const QString second = testenv::sqliteFile(dir.filePath("second.sqlite"));
    saveSqlite("Second", second);
    // The node is looked up again after a profile was added instead of relying on the pointer from
    // SetUp.
    conn = center->FindConnectionNode("Lite");
    select(object(conn, "Views", "v_items"));
    select(center->FindConnectionNode("Second"));
    // The last connection is now "Second" although the view belongs to "Lite". A command that
    // followed the last connection would open its editor on the wrong database.
    ASSERT_EQ(center->GetLastConnection(), "Second");
    EXPECT_EQ(runCommand("DropView"), "DROP VIEW \"v_items\";");
    EXPECT_EQ(activeConnection(), "Lite");
}

TEST_F(SqliteCommandsTest, InputBoxesCancelledBuildNothing)
{
    // The real input box: typed into and cancelled, then answered on a database without schemas.
    QString asked;
    // Must be called before the command. The input box blocks inside runCommand(), and the timer
    // fires in the box's own event loop, where it can type and press the key.
    auto answer = [&](bool accept) {
        // accept is copied because answer() has returned by the time the timer fires; asked is
        // reached by reference and lives in the test body.
        QTimer::singleShot(0, [&, accept] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            asked = box->windowTitle() + " / " + box->labelText();
            auto *edit = box->findChild<QLineEdit *>();
            // Text is typed in both cases, so the cancelled run shows that Escape discards a name
            // already entered.
            QTest::keyClicks(edit, "old");
            QTest::keyClick(edit, accept ? Qt::Key_Return : Qt::Key_Escape);
        });
    };
    const int before = editors();
    answer(false);
    main->runCommand("DropSchema");
    EXPECT_EQ(asked, "Drop schema / Enter schema name");
    EXPECT_EQ(editors(), before);
    EXPECT_TRUE(shown.isEmpty());

    answer(true);
    main->runCommand("DropType");
    EXPECT_EQ(asked, "Drop type / Enter type name");
    EXPECT_EQ(editors(), before);
    // The question is asked first and the refusal follows once it is answered.
    EXPECT_EQ(shown, QStringList{"\"Drop type\" is not available for SQLite databases."});
}

TEST_F(SqliteCommandsTest, AnAppendedStatementIsForTheEditorsDatabase)
{
    // The active editor works on an Oracle database; the selection is in SQLite.
    connections::SaveProfile("ORA", "scott_db", "scott", {}, {}, false, {}, "ORACUSTOM.scm", 0,
                             "Oracle (OraOLEDB.Oracle)", {});
    // The roots are rebuilt to take in the new profile, and the "Lite" node is then fetched
    // afresh.
    center->RefreshRoots();
    main->SQLUpdate("-- on Oracle", "ORA");
    select(object(center->FindConnectionNode("Lite"), "Tables", "items"));
    // SQLite has no user node to select, so the user name is put in place directly. It reappears
    // quoted in the Oracle statement.
    app::SetRule("Users", "", "SCOTT");
    const int before = editors();
    // Shift is held by a key event while the command is started by code, so the command finds it
    // in the application's keyboard state.
    QTest::keyPress(main.get(), Qt::Key_Shift, Qt::ShiftModifier);
    main->runCommand("LockUser");
    releaseShift();
    EXPECT_EQ(editors(), before);
    // With Shift, the database of the active editor picks the form: Oracle's ACCOUNT LOCK,
    // although the selected table lies in SQLite. The text is only compared, never run.
    EXPECT_EQ(activeText(), "-- on Oracle\r\nALTER USER \"SCOTT\" ACCOUNT LOCK;");
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    // Without Shift it is for SQLite again, which has no users.
    main->runCommand("LockUser");
    EXPECT_EQ(editors(), before);
    EXPECT_EQ(shown, QStringList{"\"Lock user\" is not available for SQLite databases."});
}
