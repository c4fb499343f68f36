/*
 * Tests the completion list of the SQL editor by sending key events to a Scintilla widget and
 * reading back its text, the offered entries and the open state. The fixture fills a connection
 * tree by hand and attaches the list to one editor. Words, tables of the tree and templates make
 * up the ordinary entries; after an alias or table name and a full stop the list holds columns
 * read from a database instead. Those arrive from a worker, so the column tests wait for them
 * while the event loop runs.
 */
#include "app/cfg.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "db/connection.h"
#include "editor/ui/form_code.h"
#include "editor/ui/sql_form.h"
#include "platform/folders.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

using namespace editor;

namespace
{

using Categories = QList<QPair<QString, QStringList>>;

QStringList texts(const QList<CompletionEntry> &list)
{
    QStringList out;
    for (const CompletionEntry &e : list)
        out << e.text;
    return out;
}

} // namespace

class FormCodeTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Opening while typing is on in a fresh profile; the tests that want it say so.
        app::cfg().SetBool(kSmartAutoComplete, false);
        center = std::make_unique<connections::TConnectCenter>();
        // Drops whatever the tree was built with, so the entries depend on the roots added by the
        // tests alone.
        center->tree()->clear();
        form = std::make_unique<TFormCode>();
        // EMP_WORD shares its beginning with two of the tables, and SELECT shares one with SELF,
        // so prefixes can match several entries.
        form->data().setWords({"SELECT", "SELF", "EMP_WORD"});
        host = std::make_unique<QWidget>();
        auto *lay = new QVBoxLayout(host.get());
        // The layout hands both widgets to host, which deletes them; ed and other are plain
        // pointers that end with host.
        ed = new QsciScintilla;
        ed->setUtf8(true);
        other = new QLineEdit;
        lay->addWidget(ed);
        lay->addWidget(other);
        // The name is asked for through the callback, so a test can switch connection by assigning
        // the field, without attaching again.
        form->attach(ed, [this] { return connection; });
        addRoot("Lite", {{"Functions (1)", {"F1"}}, {"Tables (3)", {"SCOTT.EMP", "EMPLOYEES", "DEPT"}}});
    }
    void TearDown() override
    {
        // The list goes first, while the editor it is attached to and the tree it reads still
        // exist.
        form.reset();
        host.reset();
        center.reset();
        // The source is set outside the form and would otherwise last into the next test.
        setTemplateNamesSource({});
        SettingsTest::TearDown();
    }

    // Builds the three levels the completion reads: connection, category with its count in the
    // label, object. Items made with a parent attach themselves to it and belong to it.
    void addRoot(const QString &name, const Categories &categories)
    {
        auto *root = new QTreeWidgetItem(QStringList{name});
        center->tree()->addTopLevelItem(root);
        for (const auto &[label, children] : categories) {
            auto *cat = new QTreeWidgetItem(root, QStringList{label});
            for (const QString &c : children)
                new QTreeWidgetItem(cat, QStringList{c});
        }
    }
    // Leaves the caret at the end of the text, where the next typed keys go.
    void setText(const QString &text)
    {
        ed->setText(text);
        ed->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    }
    // Plain characters, and {cs} Ctrl+Space, {ca} Ctrl+A, {enter}, {bs}, {esc}, {left}, {up}, {down}.
    static void type(QWidget *w, const QString &keys)
    {
        static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> named = {
            {"cs", {Qt::Key_Space, Qt::ControlModifier}},
            {"ca", {Qt::Key_A, Qt::ControlModifier}},
            {"enter", {Qt::Key_Return, {}}},
            {"tab", {Qt::Key_Tab, {}}},
            {"bs", {Qt::Key_Backspace, {}}},
            {"esc", {Qt::Key_Escape, {}}},
            {"left", {Qt::Key_Left, {}}},
            {"up", {Qt::Key_Up, {}}},
            {"down", {Qt::Key_Down, {}}},
        };
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (keys[i] == u'{') {
                const qsizetype end = keys.indexOf(u'}', i);
                // For "{cs}" at i = 0 the closing brace is at 3, so mid(1, 2) gives "cs". Setting
                // i to the brace lets the loop go on behind it. A brace can therefore not be typed
                // as a character.
                const auto key = named.value(keys.mid(i + 1, end - i - 1));
                QTest::keyClick(w, key.first, key.second);
                i = end;
            } else {
                QTest::keyClick(w, keys[i].toLatin1());
            }
        }
    }
    // Focus changes and window shortcuts need an active window. Tests that only send keys straight
    // to the editor do without it.
    void showHost()
    {
        host->show();
        host->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
        ed->setFocus();
    }
    // Saves the profile under the name that the tree root and the connection field also carry, so
    // a column lookup for "Lite" opens this file.
    void saveLite(const QString &file)
    {
        connections::SaveProfile("Lite", file, {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
    }

    std::unique_ptr<connections::TConnectCenter> center;
    std::unique_ptr<TFormCode> form;
    std::unique_ptr<QWidget> host;
    QsciScintilla *ed = nullptr;
    QLineEdit *other = nullptr;
    QString connection = "Lite";
};

TEST_F(FormCodeTest, TablesComeFromTheFirstTablesNodeAfterTheConnection)
{
    addRoot("Bare", {{"Functions (0)", {}}});
    addRoot("Next", {{"Views (1)", {"V"}}, {"Tables (1)", {"HR.NEXT_T"}}});
    addRoot("Last", {});
    // The roots now stand in the order Lite, Bare, Next, Last. Bare has no Tables node and gets
    // the one of Next; Last has none of its own and nothing after it, so its list is empty.
    const struct {
        const char *connection;
        QStringList tables;
    } cases[] = {
        {"Lite", {"EMP", "EMPLOYEES", "DEPT"}},
        {"Bare", {"NEXT_T"}}, // the walk goes on past the connection's own nodes
        {"Last", {}},
        {"Unknown", {}},
        {"", {}},
    };
    // Without words the entries are the tables alone, shown without their schema.
    form->data().setWords({});
    for (const auto &c : cases) {
        form->SetConnection(c.connection);
        form->LoadTemplate({});
        EXPECT_EQ(texts(form->entries()), c.tables) << c.connection;
    }
}

TEST_F(FormCodeTest, CtrlSpaceOpensTheListOnceAndKeepsTheMainWindowShortcutQuiet)
{
    int fired = 0;
    // A window command on the same keys. The count must stay at 0 while the editor with completion
    // has the focus, since that editor claims the keys before the command can.
    auto *command = new QAction(host.get());
    command->setShortcut(QKeySequence("Ctrl+Space"));
    host->addAction(command);
    QObject::connect(command, &QAction::triggered, [&] { ++fired; });
    auto *plain = new QsciScintilla;
    host->layout()->addWidget(plain);
    setText("select * from ");
    showHost();

    type(ed, "{cs}");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->CodeOpen);
    // The words come first and sorted, then the tables in the order of the tree, not sorted.
    EXPECT_EQ(texts(form->entries()),
              (QStringList{"EMP_WORD", "SELECT", "SELF", "EMP", "EMPLOYEES", "DEPT"}));
    EXPECT_EQ(ed->text(), "select * from "); // no blank typed
    EXPECT_EQ(fired, 0);

    // The same keys in an editor without completion reach the window's shortcut.
    plain->setFocus();
    type(plain, "{cs}");
    EXPECT_EQ(fired, 1);
}

TEST_F(FormCodeTest, KeysWhileTheListIsOpen)
{
    // Each case sets the text, types the keys at its end, and compares the text, CodeOpen and
    // EnteredCode. The prefix can differ from the text: "emp-" is typed as it is but looked up as
    // "EMP_", and "e.mp" is looked up as "emp". In the case with accents three steps left put the
    // caret behind the a, at character 4 but UTF-8 byte 6, so a mix-up of the two would give
    // another prefix.
    const struct {
        const char *name;
        // Whether the list opens by itself while letters are typed.
        bool smart;
        const char *text;
        const char *keys;
        const char *after;
        bool open;
        // The prefix kept afterwards. It is not a sign of an open list: Ctrl+A leaves "A" here
        // with the list closed.
        const char *code;
    } cases[] = {
        // Enter and Tab take the highlighted entry; with nothing offered they are the editor's.
        {"Enter takes the highlighted entry", false, "select * from ", "{cs}empl{enter}",
         "select * from EMPLOYEES", false, ""},
        {"Enter takes the first of several", false, "select * from ", "{cs}emp{enter}",
         "select * from EMP_WORD", false, ""},
        {"Tab takes the highlighted entry", false, "select * from ", "{cs}de{tab}", "select * from DEPT",
         false, ""},
        {"Enter on the one exact match takes it", false, "select * from ", "{cs}dept{enter}", "select * from DEPT",
         false, ""},
        // Characters that end a word close the list and are typed: none is ever lost.
        {"semicolon types", false, "select * from ", "{cs}de;", "select * from de;", false, ""},
        {"space types", false, "select * from ", "{cs}d ", "select * from d ", false, ""},
        {"comma types", false, "select ", "{cs}se,", "select se,", false, ""},
        {"closing parenthesis types", false, "count(", "{cs}se)", "count(se)", false, ""},
        {"no match inserts nothing", false, "select * from ", "{cs}q{enter}", "select * from q\n", false, ""},
        {"Tab with no match is a tab", false, "from ", "{cs}q{tab}", "from q\t", false, ""},
        {"Esc closes", false, "from ", "{cs}d{esc}", "from d", false, ""},
        {"Left closes", false, "from ", "{cs}d{left}", "from d", false, ""},
        {"Backspace shortens", false, "from ", "{cs}dx{bs}", "from d", true, "D"},
        {"Backspace on empty closes", false, "abc", "{cs}{bs}", "ab", false, ""},
        {"Up without entries closes", false, "from ", "{cs}q{up}", "from q", false, ""},
        {"minus adds an underscore", false, "", "{cs}emp-", "emp-", true, "EMP_"},
        {"smart opens on letters", true, "", "sel", "sel", true, "sel"},
        {"smart then space", true, "", "sel ", "sel ", false, ""},
        {"smart never rewrites a typed name", true, "select ", "dept;", "select dept;", false, ""},
        {"smart not on Ctrl letters", true, "x", "{ca}", "x", false, "A"},
        {"smart after a blank lists all", true, "emp ", "{cs}", "emp ", true, ""},
        {"smart prefix runs alias on", true, "x e.mp", "{cs}", "x e.mp", true, "emp"},
        {"smart counts characters", true, "éé a bc", "{left}{left}{left}{cs}", "éé a bc", true, "a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        app::cfg().SetBool(kSmartAutoComplete, c.smart);
        // All cases share one form, so a list left open by the previous case would take this one's
        // keys.
        form->CloseCode();
        setText(c.text);
        type(ed, c.keys);
        EXPECT_EQ(ed->text(), c.after);
        EXPECT_EQ(form->CodeOpen, c.open);
        EXPECT_EQ(form->EnteredCode, c.code);
    }
    app::cfg().SetBool(kSmartAutoComplete, true);
    form->CloseCode();
    setText("x e.mp");
    type(ed, "{cs}");
    // The prefix is "emp" with the full stop left out, so both the word and the tables beginning
    // with it are offered.
    EXPECT_EQ(texts(form->entries()), (QStringList{"EMP_WORD", "EMP", "EMPLOYEES"}));
}

// Letting go of Ctrl before the letter of a shortcut leaves a bare letter coming up: it never
// opens the list, whether the editor or a command of the window took the shortcut.
TEST_F(FormCodeTest, AShortcutNeverOpensTheListWhicheverKeyComesUpFirst)
{
    int newDocuments = 0;
    auto *command = new QAction(host.get());
    command->setShortcut(QKeySequence("Ctrl+N"));
    host->addAction(command);
    QObject::connect(command, &QAction::triggered, [&] { ++newDocuments; });
    app::cfg().SetBool(kSmartAutoComplete, true);
    // Known clipboard text for the paste case, which must still reach the editor.
    QApplication::clipboard()->setText("pasted");
    showHost();
    const struct {
        Qt::Key letter;
        const char *after;
    } cases[] = {
        {Qt::Key_A, "select x"},       // select all, in the editor
        {Qt::Key_V, "select xpasted"}, // paste, in the editor
        {Qt::Key_N, "select x"},       // a command of the window
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QKeySequence(c.letter).toString().toStdString());
        form->CloseCode();
        setText("select x");
        // Ctrl goes down, then the letter; Ctrl comes up first, so the letter's release carries no
        // modifier and looks like that of plain typing.
        QTest::keyPress(ed, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(ed, c.letter, Qt::ControlModifier);
        QTest::keyRelease(ed, Qt::Key_Control, Qt::NoModifier);
        QTest::keyRelease(ed, c.letter, Qt::NoModifier);
        EXPECT_FALSE(form->CodeOpen);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(ed->text(), c.after);
    }
    // Only the Ctrl+N case may reach the command, and just once.
    EXPECT_EQ(newDocuments, 1);
    // A letter typed after them opens it as usual.
    setText("select x");
    type(ed, "s");
    EXPECT_TRUE(form->CodeOpen);
    // The prefix is the whole word in front of the caret: the x that was there and the s just
    // typed.
    EXPECT_EQ(form->EnteredCode, "xs");
}

TEST_F(FormCodeTest, TemplatesInsertTheirText)
{
    setTemplateNamesSource([] { return QStringList{"top rows", "missing"}; });
    // The data folder may not exist yet in a fresh profile, and opening a file does not create it.
    QDir().mkpath(platform::dataFolder());
    QFile index(platform::dataFolder() + "Modules.lst");
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    // Each line ties a template name to the file holding its text. The second file is left out on
    // purpose, to test a name with nothing behind it.
    index.write("top rows:file0.sql\r\nmissing:nofile.sql\r\n");
    index.close();
    QFile text(platform::dataFolder() + "file0.sql");
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("select *\r\nfrom t\r\nwhere rownum < 10");
    text.close();
    app::cfg().SetBool(kSmartAutoComplete, true);
    showHost();

    const std::pair<const char *, const char *> cases[] = {
        {"go top", "go select *\r\nfrom t\r\nwhere rownum < 10"},
        {"go mis", "go "}, // no file: the word goes, nothing comes
    };
    for (const auto &[typed, after] : cases) {
        form->CloseCode();
        setText(typed);
        type(ed, "{cs}");
        // "top" fits only "top rows" and "mis" only "missing", so no word or table may slip in
        // beside the template.
        ASSERT_EQ(form->entries().size(), 1) << typed;
        EXPECT_EQ(form->entries()[0].kind, EntryKind::Template);
        EXPECT_EQ(form->entries()[0].detail, "Template");
        type(ed, "{down}");
        // The key below is sent to the list itself, so the focus must have moved there first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->textList()->hasFocus(); })) << typed;
        QTest::keyClick(form->textList(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ed->hasFocus(); }, 1000)) << "editor focus after " << typed;
        // The typed prefix is replaced, not added to: "top" gives way to the file's text with its
        // line ends kept.
        EXPECT_EQ(ed->text(), after) << typed;
    }
}

TEST_F(FormCodeTest, ChoosingInTheListAndLosingTheFocus)
{
    // The editor losing the focus hides the list but keeps what was typed.
    setText("from ");
    showHost();
    type(ed, "{cs}e");
    ASSERT_TRUE(form->isVisible());
    other->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }));
    // Visible and open are separate states: the list is hidden, but its prefix E is still held.
    EXPECT_TRUE(form->CodeOpen);
    EXPECT_EQ(form->EnteredCode, "E");

    // Down moves into the list; the list's own keys then choose.
    form->CloseCode();
    ed->setFocus();
    type(ed, "{cs}e{down}");
    EXPECT_TRUE(form->Opened);
    EXPECT_EQ(form->selectedRow(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->textList()->hasFocus(); }));
    // The entries for E are EMP_WORD, EMP and EMPLOYEES. Row 0 was chosen on entering the list, so
    // one step down reaches EMP.
    QTest::keyClick(form->textList(), Qt::Key_Down);
    QTest::keyClick(form->textList(), Qt::Key_Return);
    EXPECT_EQ(ed->text(), "from EMP");
    EXPECT_FALSE(form->CodeOpen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->hasFocus(); }));

    // Esc in the list closes without inserting.
    setText("from ");
    type(ed, "{cs}d{down}");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->textList()->hasFocus(); }));
    QTest::keyClick(form->textList(), Qt::Key_Escape);
    EXPECT_FALSE(form->CodeOpen);
    EXPECT_EQ(ed->text(), "from d");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ed->hasFocus(); }));
}

TEST_F(FormCodeTest, PropertiesOpensTheWordList)
{
    QStringList opened, errors;
    bool starts = true;
    // The return value tells whether the editor could be started; false leads to the error
    // message.
    form->openInEditor = [&](const QString &f) {
        opened << f;
        return starts;
    };
    form->showError = [&](const QString &m) { errors << m; };
    form->Properties();
    starts = false;
    form->findChild<QAction *>("Properties")->trigger();
    // Both calls, the direct one and the one through the menu action, ask for the same file. Only
    // the second fails, hence one error.
    EXPECT_EQ(opened, QStringList(2, platform::programFolder() + "Template.lst"));
    EXPECT_EQ(errors, QStringList{"SQL Script empty!"});
}

TEST_F(FormCodeTest, AliasColumnsFromARealDatabase)
{
    const QString file = dir.filePath("alias.sqlite");
    {
        // The inner block closes this connection before the completion opens the same file.
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(file) + ";");
        c.execute("create table emp(empno integer primary key, ename text, deptno int)");
        c.execute("create table dept(deptno int, dname text)");
    }
    saveLite(file);
    // The tail starts with a blank of its own, so position 7 lies between two blanks, right behind
    // "select ".
    const QString tail = " from emp e join dept d on e.deptno = d.deptno";
    // Fits the prefix "ename" as well, but must not appear: in column mode only columns are
    // offered.
    form->data().setWords({"ENAME_WORD"});

    // The full stop opens the columns; typing narrows them; Enter takes the one exact match.
    setText("select " + tail);
    ed->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 7);
    type(ed, "e.");
    // The columns come from a worker; the list opens when they arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->CodeOpen; }, 5000));
    EXPECT_TRUE(form->columnMode());
    EXPECT_EQ(texts(form->entries()), (QStringList{"empno", "ename", "deptno"}));
    EXPECT_EQ(form->entries()[0].kind, EntryKind::Column);
    EXPECT_EQ(form->entries()[0].detail, "emp");
    // The prefix fits one column exactly, and Enter replaces it while "e." stays in front.
    type(ed, "ename{enter}");
    EXPECT_EQ(ed->text(), "select e.ename" + tail);
    EXPECT_FALSE(form->CodeOpen);

    // Ctrl+Space after a partial name; a name no column has gives the list back its own keys.
    type(ed, ", d.dn{cs}");
    // The alias d is found although its FROM clause stands behind the caret. Waiting for the
    // entries, not only for an open list, allows for the time the columns of dept take to arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(form->entries()) == QStringList{"dname"}; }, 5000))
        << texts(form->entries()).join(',').toStdString();
    // No column begins with "dnx", so the list closes and the Enter that follows is an ordinary
    // line break.
    type(ed, "x");
    EXPECT_FALSE(form->CodeOpen);
    type(ed, "{enter}");
    EXPECT_TRUE(ed->text().startsWith("select e.ename, d.dnx\r\n") ||
                ed->text().startsWith("select e.ename, d.dnx\n"));

    // A table of the tree before any FROM; an unknown alias opens nothing.
    center->tree()->clear();
    // With no FROM in the text, "emp" can only be found as a table of this tree, listed there with
    // its schema.
    addRoot("Lite", {{"Tables (2)", {"main.emp", "dept"}}});
    setText("select emp");
    type(ed, ".");
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(form->entries()) == (QStringList{"empno", "ename", "deptno"}); }, 5000))
        << texts(form->entries()).join(',').toStdString();
    form->CloseCode();
    setText("select zz");
    type(ed, ".");
    EXPECT_FALSE(form->CodeOpen);
    // The cache is asked by connection and bare table name, though the tree says "main.emp".
    EXPECT_TRUE(form->columnCache().isCached("Lite", "emp"));
}

TEST_F(FormCodeTest, AliasColumnsOnPostgreSql)
{
    const testenv::PgServer pg = testenv::pgServer();
    if (!pg.available()) {
        // Under make test the server is expected, so its absence is a failure; in other runs the
        // test is skipped.
        if (testenv::underMakeTest())
            FAIL() << "the PostgreSQL test server is not running";
        GTEST_SKIP() << "no PostgreSQL test server (run through make test)";
    }
    connections::SaveProfile("Pg", pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database, {}, 0,
                             "PostgreSQL (PostgreSQL)", pg.password);
    db::Connection c;
    // Opens through the saved profile, so the test's connection and the completion reach the same
    // database.
    c.open(connections::ConnectionStringForProfile("Pg"));
    // A table left by a run that broke off would make the create fail.
    c.execute("drop table if exists comp_orders");
    c.execute("create table comp_orders(order_id int, order_date date, total numeric)");
    connection = "Pg";
    setText("select  from public.comp_orders o");
    ed->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 7);
    // "order_" fits two of the three columns; total drops out.
    type(ed, "o.order_");
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(form->entries()) == (QStringList{"order_id", "order_date"}); }, 5000))
        << texts(form->entries()).join(',').toStdString();
    type(ed, "{down}");
    QTest::keyClick(form->textList(), Qt::Key_Down);
    QTest::keyClick(form->textList(), Qt::Key_Return);
    EXPECT_EQ(ed->text(), "select o.order_date from public.comp_orders o");

    // A name that needs quotes is inserted quoted.
    c.execute("alter table comp_orders add column \"Order Date\" date");
    // The columns of this table are already cached, so without this the new one would not be
    // offered.
    form->columnCache().clear();
    setText("select  from public.comp_orders o");
    ed->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 7);
    type(ed, "o.Or");
    // "Or" fits in either case, so all three names come, in the order of the table.
    ASSERT_TRUE(QTest::qWaitFor([&] { return texts(form->entries()) == (QStringList{"order_id", "order_date", "Order Date"}); }, 5000))
        << texts(form->entries()).join(',').toStdString();
    type(ed, "{down}");
    QTest::keyClick(form->textList(), Qt::Key_Down);
    QTest::keyClick(form->textList(), Qt::Key_Down);
    QTest::keyClick(form->textList(), Qt::Key_Return);
    // The blank and the capitals need quotes in PostgreSQL; the list shows the bare name and the
    // quotes are added on insertion.
    EXPECT_EQ(ed->text(), "select o.\"Order Date\" from public.comp_orders o");
    c.execute("drop table comp_orders");
}

TEST_F(FormCodeTest, RunningAStatementClosesTheList)
{
    const QString file = dir.filePath("run.sqlite");
    {
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(file) + ";");
        c.execute("create table t(a int)");
    }
    saveLite(file);
    TSQLForm sql;
    sql.UpdateConnection("Lite");
    // Ties the window's own editor to the completion form that the fixture has already made, which
    // is the one checked below.
    attachCompletion(&sql);
    sql.setText("select a from t");
    type(sql.editor(), "{cs}");
    ASSERT_TRUE(form->CodeOpen);
    sql.findChild<QAction *>("SmartExec")->trigger();
    // The statement runs beside the test, so it must be over before the window is destroyed.
    sql.waitIdle();
    EXPECT_FALSE(form->CodeOpen);
}
