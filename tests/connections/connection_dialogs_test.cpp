// The properties window "Connection", the connection wizard and "Connect as ..", driven headless.

#include "connections/profile_store.h"
#include "connections/ui/connect_as.h"
#include "connections/ui/connection_dialogs_common.h"
#include "connections/ui/connection_form.h"
#include "connections/ui/connection_wizard.h"
#include "db/connection.h"
#include "platform/registry.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

using namespace connections;

namespace
{

// Entries have the form "name (ProgID)". The whole text appears in the provider box and is stored
// by the properties window, while the connection string takes only the part in brackets: this
// entry becomes "Provider=SQLite;".
constexpr const char *kSqliteEntry = "SQLite embedded database (SQLite)";
constexpr const char *kPostgresEntry = "PostgreSQL (PostgreSQL)";

// Title and text are copied out while the message box is still open, so a test can check them
// after the box is gone.
struct Box {
    QString title, text;
};

// Runs `work` and answers every message box it opens, recording them.
QList<Box> answerBoxes(const std::function<void()> &work)
{
    QList<Box> boxes;
    QTimer timer;
    // A modal box blocks `work` in its own event loop. The timer is delivered by that loop, which
    // is why a box can be answered while `work` has not returned yet.
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Other modal windows, such as the dialog under test, are left alone. Only the topmost
        // modal widget is looked at, so a box above a modal dialog is found as well.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            boxes << Box{box->windowTitle(), box->text()};
            // Closes the box without pressing one of its buttons, so a question that needs "Yes"
            // to act is declined. The save test relies on this to keep the database file from
            // being made.
            box->done(QMessageBox::Ok);
        }
    });
    // Has to start before `work`, because `work` may not return until a box has been closed.
    timer.start();
    work();
    timer.stop();
    return boxes;
}

// Starts a dialog's connection test and waits for its answer, answering the box it shows.
template<typename Dialog>
QList<Box> runTest(Dialog &d, const std::function<void()> &start)
{
    // Connected before `start` runs, so an answer that comes at once is not missed.
    bool finished = false;
    const auto c = QObject::connect(&d, &Dialog::testFinished, [&] { finished = true; });
    // Both the start and the wait run inside answerBoxes, since the result box can open at either
    // moment and would block the test if nothing closed it.
    const QList<Box> boxes = answerBoxes([&] {
        start();
        // Gives up after 30 seconds instead of hanging. QTest::qWait keeps processing events
        // meanwhile, so the dialog can deliver its signal.
        QDeadlineTimer deadline(30000);
        while (!finished && !deadline.hasExpired())
            QTest::qWait(10);
    });
    // The lambda refers to the local `finished`, and the dialog outlives this call. The PostgreSQL
    // test even calls runTest twice on one dialog.
    QObject::disconnect(c);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return the boxes.
    EXPECT_TRUE(finished) << "the test gave no answer";
    return boxes;
}

// Creates the folders on the way and replaces an existing file. A failed ASSERT leaves only this
// helper and marks the test as failed; the caller still goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Sets an environment variable for the length of a scope and puts the former state back at its
// end, so that tests do not influence each other through the environment.
class EnvGuard
{
public:
    // The old state is read in the initializer list, before the body overwrites the variable.
    EnvGuard(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard()
    {
        // A variable that was not set is removed again. Writing back the empty m_old would leave
        // it set but empty, which is a different state.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard. The callers pass string
    // literals.
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Puts known schema files into the data folder before each test and offers helpers that work the
// form the way a user would, with the signals that go with it.
class ConnectionDialogTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        QDir().mkpath(dataFolder());
        // These four files are why the schema lists count 4. They also limit which proposals can
        // be selected: MYSQL.scm may be proposed, for example, but is not here to be chosen.
        for (const char *s : {"ORACUSTOM.scm", "SQLITE.scm", "POSTGRESQL.scm", "MINE.scm"})
            writeFile(dataFolder() + s, "schema");
    }
    void TearDown() override
    {
        // The hooks are static and tests point them at their own local variables. Clearing them
        // keeps a later test from calling into variables that no longer exist.
        TConnectionForm::hooks() = {};
        SettingsTest::TearDown();
    }

    // Picks an entry as a user does. QComboBox emits `activated` only for user interaction, so
    // setCurrentIndex alone would not trigger the form's reaction; the signal is therefore emitted
    // by hand.
    static void chooseProvider(TConnectionForm &f, const QString &entry)
    {
        const int i = f.providerBox()->findText(entry);
        ASSERT_GE(i, 0) << entry.toStdString();
        f.providerBox()->setCurrentIndex(i);
        emit f.providerBox()->activated(i);
    }
    // Real key events make the line edit emit textEdited, which setText does not. The old text,
    // such as the initial "dbname", is cleared first so that the typed text replaces it.
    static void typeDataSource(TConnectionForm &f, const QString &text)
    {
        f.dataSourceBox()->lineEdit()->clear();
        QTest::keyClicks(f.dataSourceBox()->lineEdit(), text);
    }
    // Makes a database that really opens and holds a table `t`, by which a test can recognize it.
    // "if not exists" allows a second call with the same name, as the Connect test does.
    QString sqliteFile(const QString &name = "test.sqlite")
    {
        const QString path = dir.filePath(name);
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(path) + ";");
        c.execute("create table if not exists t(id integer primary key)");
        return path;
    }
};

TEST_F(ConnectionDialogTest, NewNameShowsTheInitialControlsAndClosingLeavesOnlyStamps)
{
    TConnectionForm f;
    f.setConnectName("NEW");
    f.prepareShow();

    EXPECT_EQ(f.windowTitle(), "Connection's name : NEW");
    // No provider is preselected although the list has entries, so the user has to choose one.
    EXPECT_EQ(f.providerBox()->currentIndex(), -1);
    EXPECT_GT(f.providerBox()->count(), 0);
    // "dbname" is only the text of the edit field; the first entry of the drop-down list is "XE".
    EXPECT_EQ(f.dataSourceBox()->currentText(), "dbname");
    EXPECT_EQ(f.dataSourceBox()->itemText(0), "XE");
    EXPECT_TRUE(f.modeButton(TConnectionForm::LoginAndPassword)->isChecked());
    EXPECT_TRUE(f.userEdit()->isEnabled());
    EXPECT_TRUE(f.passwordEdit()->isEnabled());
    EXPECT_EQ(f.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.catalogEdit()->placeholderText(), "Specify a name of database  (if necessary)");
    EXPECT_FALSE(f.customBox()->isChecked());
    // isHidden is asked instead of isVisible because the window is never shown here: isVisible
    // would be false for every control, hidden on purpose or not.
    EXPECT_TRUE(f.connectionStringBox()->isHidden());
    EXPECT_FALSE(f.hideShowButton()->isHidden());
    EXPECT_EQ(f.descriptionEdit()->text(), "Simple connection");
    EXPECT_EQ(f.schemaBox()->currentIndex(), -1);
    EXPECT_EQ(f.schemaBox()->count(), 4);

    // Navigation: the header names the page shown.
    ASSERT_EQ(f.navigation()->topLevelItemCount(), 3);
    EXPECT_EQ(f.pageHeader()->text(), "General");
    // The third top-level entry is selected from code, and the header has to follow the selection.
    f.navigation()->setCurrentItem(f.navigation()->topLevelItem(2));
    EXPECT_EQ(f.pageHeader()->text(), "Tools");
    EXPECT_EQ(f.modulesGroup()->title(), " Modules ");

    // "Hide/Show connection string" toggles the box while the custom box is off.
    f.hideShowButton()->click();
    EXPECT_FALSE(f.connectionStringBox()->isHidden());

    // Closing without saving still leaves the name with its "created" and "accessed" stamps. The
    // stamp of a save and the connection string stay empty.
    f.reject();
    EXPECT_FALSE(f.saved());
    EXPECT_TRUE(ProfileNames().contains("NEW"));
    EXPECT_FALSE(ProfileStamp("NEW", "created").isEmpty());
    EXPECT_FALSE(ProfileStamp("NEW", "accessed").isEmpty());
    EXPECT_TRUE(ProfileStamp("NEW", "modifed").isEmpty());
    EXPECT_TRUE(ReadProfileByName("NEW").udl.isEmpty());
}

TEST_F(ConnectionDialogTest, PropertiesOfAMissingProfileShowTheReadDefaults)
{
    TConnectionForm f;
    // Put in beforehand to show that loading a missing profile clears the field instead of leaving
    // the former text.
    f.userEdit()->setText("left over");
    f.loadProfile("Fresh");
    EXPECT_EQ(f.connectName(), "Fresh");
    EXPECT_EQ(f.windowTitle(), "Connection's name : Fresh");
    // The default description is built from the profile name, unlike the "Simple connection" that
    // a new window shows.
    EXPECT_EQ(f.descriptionEdit()->text(), "Fresh connection");
    EXPECT_TRUE(f.userEdit()->text().isEmpty());
    EXPECT_TRUE(f.dataSourceBox()->currentText().isEmpty());
    for (QLineEdit *stamp : {f.createdEdit(), f.modifiedEdit(), f.accessedEdit()})
        EXPECT_FALSE(stamp->text().isEmpty());
}

TEST_F(ConnectionDialogTest, SavedProfileReadsBackThroughTheStoreAndTheWindow)
{
    // Holds characters of two and three bytes in UTF-8, so a loss of encoding on the way through
    // protection, store or connection string would show up.
    const QString password = QString::fromUtf8("pä55wörd€");
    {
        // The first form is gone before anything is read back, so the values below can come only
        // from the store.
        TConnectionForm f;
        f.setConnectName("HR db");
        chooseProvider(f, kSqliteEntry);
        typeDataSource(f, "/data/hr.sqlite");
        QTest::keyClicks(f.userEdit(), "hr");
        f.passwordEdit()->setText(password);
        f.catalogEdit()->setText("HR");
        f.descriptionEdit()->setText("Human resources");
        // The typed path does not exist, so saving asks whether to create it. Declining does not
        // stop the save: the form reports saved() and the profile is complete.
        const auto asked = answerBoxes([&] { f.Save(); }); // "No": the file is not made
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].text, "The database file /data/hr.sqlite does not exist.\nCreate a new database file?");
        EXPECT_TRUE(f.saved());
        EXPECT_FALSE(f.modifiedEdit()->text().isEmpty());
    }

    const TConnectInfo i = ReadProfileByName("HR db");
    // The full entry is stored here, while the composed string further down carries only "SQLite".
    EXPECT_EQ(i.provider, kSqliteEntry);
    EXPECT_EQ(i.DB, "/data/hr.sqlite");
    EXPECT_EQ(i.username, "hr");
    EXPECT_EQ(i.password, password);
    EXPECT_EQ(i.initcatalog, "HR");
    EXPECT_EQ(i.wa, 0);
    EXPECT_FALSE(i.bcustom);
    EXPECT_EQ(i.schema, "SQLITE.scm"); // proposed when the provider was chosen
    EXPECT_EQ(i.Description, "Human resources");
    // Fixes the order of the parts: provider, data source, security flag, user, password and
    // finally the catalog as "database".
    EXPECT_EQ(i.udl, "Provider=SQLite;Data Source=/data/hr.sqlite;Persist Security Info=true;User ID=hr;"
                     "Password=" +
                         password + ";database=HR;");
    // Protected values are not in the store as typed.
    const auto stored = platform::Registry::instance().value(profileKey("HR db") + "\\db", "password");
    ASSERT_TRUE(stored.has_value());
    // Both checks are needed for the meaning of "protected": the password must neither be the
    // stored value nor appear somewhere inside it.
    EXPECT_FALSE(stored->asText(false).contains(password));
    EXPECT_NE(stored->asText(false), password);

    TConnectionForm g;
    // Another provider is selected first, so the match below proves that loadProfile moved the
    // selection. Without the `activated` signal, the form does not take this as a user's choice.
    g.providerBox()->setCurrentIndex(g.providerBox()->findText(kPostgresEntry));
    g.loadProfile("HR db");
    EXPECT_EQ(g.providerBox()->currentText(), kSqliteEntry);
    EXPECT_EQ(g.dataSourceBox()->currentText(), "/data/hr.sqlite");
    EXPECT_EQ(g.userEdit()->text(), "hr");
    EXPECT_EQ(g.passwordEdit()->text(), password);
    EXPECT_EQ(g.catalogEdit()->text(), "HR");
    EXPECT_EQ(g.mode(), TConnectionForm::LoginAndPassword);
    EXPECT_EQ(g.schemaBox()->currentText(), "SQLITE.scm");
    EXPECT_EQ(g.descriptionEdit()->text(), "Human resources");
    // The window shows the same string that was saved, so loading and composing again agree.
    EXPECT_EQ(g.connectionStringBox()->toPlainText(), i.udl);
    EXPECT_EQ(g.modifiedEdit()->text(), ProfileStamp("HR db", "modifed"));
    EXPECT_FALSE(g.customBox()->isChecked());
}

TEST_F(ConnectionDialogTest, CustomStringIsTypedSavedAndUndoneByAProviderChange)
{
    TConnectionForm f;
    f.setConnectName("Custom");
    f.hideShowButton()->click();
    // Key events are used because the custom box reacts to typing; text filled in by the program
    // must not check it, as the second form shows.
    QTest::keyClicks(f.connectionStringBox(), "Provider=SQLite;Data Source=x.db;");
    EXPECT_TRUE(f.customBox()->isChecked()); // typing checks it
    EXPECT_FALSE(f.connectionStringBox()->isHidden());
    // While the string is custom its box has to stay visible, so the button that could hide it is
    // taken away.
    EXPECT_TRUE(f.hideShowButton()->isHidden());
    // Wrapped because saving may ask a question, which would otherwise block the test. How many
    // boxes appear does not matter here.
    answerBoxes([&] { f.Save(); });
    EXPECT_EQ(f.connectionString(), "Provider=SQLite;Data Source=x.db;");

    TConnectInfo i = ReadProfileByName("Custom");
    EXPECT_TRUE(i.bcustom);
    EXPECT_EQ(i.udl, "Provider=SQLite;Data Source=x.db;");
    EXPECT_EQ(ProfileIcon(i.provider, "1"), kIconCustom);

    TConnectionForm g;
    g.loadProfile("Custom");
    EXPECT_TRUE(g.customBox()->isChecked()); // filling the box is no typing
    EXPECT_EQ(g.connectionStringBox()->toPlainText(), i.udl);
    // Choosing a provider gives up the custom string: the box is unchecked and the string hidden
    // again, as the string is now composed from the controls.
    chooseProvider(g, kSqliteEntry);
    EXPECT_FALSE(g.customBox()->isChecked());
    EXPECT_TRUE(g.connectionStringBox()->isHidden());
}

TEST_F(ConnectionDialogTest, PreviewFollowsTheControls)
{
    // Each row holds the control values and the exact string they must give. An empty field drops
    // its part: "scott" without password and catalog ends after "User ID=scott;".
    struct Case {
        TConnectionForm::Mode mode;
        const char *user, *password, *catalog, *expected;
    } cases[] = {
        {TConnectionForm::LoginAndPassword, "scott", "", "",
         "Provider=SQLite;Data Source=f.db;Persist Security Info=true;User ID=scott;"},
        {TConnectionForm::LoginAndPassword, "scott", "pw", "HR",
         "Provider=SQLite;Data Source=f.db;Persist Security Info=true;User "
         "ID=scott;Password=pw;database=HR;"},
        {TConnectionForm::SystemAuthentication, "scott", "pw", "HR",
         "Provider=SQLite;Data Source=f.db;Persist Security Info=false; Integrated "
         "Security=SSPI;database=HR;"},
        {TConnectionForm::NoAuthentication, "scott", "pw", "",
         "Provider=SQLite;Data Source=f.db;Persist Security Info=false;"},
    };
    // A new form for each row, so no value or mode is carried over from the row before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        TConnectionForm f;
        chooseProvider(f, kSqliteEntry);
        typeDataSource(f, "f.db");
        // Set in every mode, even where no login is used. The SystemAuthentication row shows the
        // effect: "pw" is left out of the string, while the catalog "HR" stays in.
        f.passwordEdit()->setText(c.password);
        f.catalogEdit()->setText(c.catalog);
        f.modeButton(c.mode)->click(); // reacts as a provider change
        // Comes after the mode click because the mode decides whether the field is enabled. In the
        // two modes without login it is disabled and ignores the keys, so "scott" does not get
        // into the string.
        QTest::keyClicks(f.userEdit(), c.user);
        EXPECT_EQ(f.connectionString(), c.expected);
        EXPECT_EQ(f.connectionStringBox()->toPlainText(), c.expected);
        EXPECT_EQ(f.userEdit()->isEnabled(), c.mode == TConnectionForm::LoginAndPassword);
        EXPECT_EQ(f.passwordEdit()->isEnabled(), c.mode == TConnectionForm::LoginAndPassword);
    }
}

TEST_F(ConnectionDialogTest, EmptyDataSourceEmptiesTheStringButNotTheBox)
{
    TConnectionForm f;
    typeDataSource(f, "f.db");
    EXPECT_TRUE(f.connectionString().isEmpty()); // no provider: nothing is composed

    chooseProvider(f, kSqliteEntry);
    // Remembered to compare later, when the string itself is empty but the box must still show
    // this text.
    const QString shown = f.connectionStringBox()->toPlainText();
    EXPECT_TRUE(shown.startsWith("Provider=SQLite;Data Source=f.db;"));

    // Selecting everything and pressing Delete empties the field as a user would, with textEdited
    // emitted.
    f.dataSourceBox()->lineEdit()->selectAll();
    QTest::keyClick(f.dataSourceBox()->lineEdit(), Qt::Key_Delete);
    EXPECT_TRUE(f.connectionString().isEmpty());
    // Box and string differ from here on: the box keeps the last composed text, while
    // connectionString() is already empty.
    EXPECT_EQ(f.connectionStringBox()->toPlainText(), shown);

    // So Test uses the empty string and fails.
    const auto boxes = runTest(f, [&] { f.TestClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Error");
}

TEST_F(ConnectionDialogTest, TestReportsSuccessOnARealSqliteFile)
{
    // Declared before the form so that it outlives it, as the hook keeps only the address.
    db::Connection paneTest;
    TConnectionForm::hooks().testConnection = &paneTest;
    TConnectionForm f;
    chooseProvider(f, kSqliteEntry);
    typeDataSource(f, sqliteFile());

    // Opened on purpose, so that finding it closed afterwards is an effect of the test run and not
    // its initial state.
    paneTest.open("Provider=SQLite;Data Source=:memory:;");
    const auto boxes = runTest(f, [&] { f.TestClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Success!");
    EXPECT_FALSE(paneTest.connected()); // the pane's test connection is closed; the test uses its own
    // Only the start of the version is compared, so the test does not depend on the exact SQLite
    // library in use.
    EXPECT_TRUE(f.testStatus()->text().startsWith("SQLite 3.")) << f.testStatus()->text().toStdString();
    EXPECT_TRUE(f.testButton()->isEnabled());
}

TEST_F(ConnectionDialogTest, TestShowsTheConnectionErrorWithoutThePassword)
{
    TConnectionForm f;
    chooseProvider(f, kSqliteEntry);
    // The parent folders are missing too, so SQLite cannot simply create the file and the
    // connection has to fail.
    typeDataSource(f, dir.filePath("no/such/folder/x.sqlite"));
    f.passwordEdit()->setText("Secret-Word-1");
    // Composed right away so that the next check can look at the string before the test is
    // started.
    f.composeConnectionString();
    // The precondition of the whole test: if the password were not in the string, its absence from
    // the error message would prove nothing.
    ASSERT_TRUE(f.connectionString().contains("Secret-Word-1"));

    const auto boxes = runTest(f, [&] { f.TestClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_TRUE(boxes[0].text.startsWith("Database connection error.\r\n")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("does not exist")) << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains("Secret-Word-1"));
    // A failed test must leave nothing behind on disk, neither the file nor its folders.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("no/such/folder/x.sqlite")));
}

TEST_F(ConnectionDialogTest, TestAgainstThePostgresServer)
{
    const testenv::PgServer pg = testenv::pgServer();
    // A missing server is an error under `make test`, which is expected to start one. In any other
    // run the test is skipped, so it also works on machines without PostgreSQL.
    if (!pg.available()) {
        if (testenv::underMakeTest())
            FAIL() << "make test started no PostgreSQL server";
        GTEST_SKIP()
            << "No PostgreSQL test server: run `make test`, or eval \"$(scripts/pg-test-server start)\"";
    }
    TConnectionForm f;
    chooseProvider(f, kPostgresEntry);
    EXPECT_EQ(f.schemaBox()->currentText(), "POSTGRESQL.scm");
    // Host and port go together into the data source as "host:port"; the database name belongs in
    // the catalog field.
    typeDataSource(f, pg.host + ":" + pg.port);
    f.userEdit()->setText(pg.user);
    f.catalogEdit()->setText(pg.database);

    f.passwordEdit()->setText(pg.password);
    auto boxes = runTest(f, [&] { f.TestClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Success!");

    // Built around the real password so that it differs from it and is long enough to be searched
    // for in the error text without chance matches.
    const QString wrong = "Wrong-" + pg.password + "-Pass";
    f.passwordEdit()->setText(wrong);
    // The same form is tested a second time, which also shows that a finished test leaves it ready
    // for another one.
    boxes = runTest(f, [&] { f.TestClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_TRUE(boxes[0].text.startsWith("Database connection error.\r\n")) << boxes[0].text.toStdString();
    EXPECT_FALSE(boxes[0].text.contains(wrong));
}

TEST_F(ConnectionDialogTest, ConnectNeedsAProviderThenSavesConnectsAndCloses)
{
    QStringList connected;
    // Records the profile name instead of opening a connection, so the test sees what the form
    // would hand over to the program.
    TConnectionForm::hooks().connect = [&](const QString &name) { connected << name; };
    TConnectionForm f;
    f.setConnectName("Live");

    const auto boxes = answerBoxes([&] { f.ConnectClick(); });
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, "Provider not selected!");
    EXPECT_TRUE(connected.isEmpty());
    // The refusal comes before saving, so the profile has no stamp of a save.
    EXPECT_TRUE(ProfileStamp("Live", "modifed").isEmpty());

    chooseProvider(f, kSqliteEntry);
    // The file has to exist: Connect is called without answerBoxes below, and the question about a
    // missing file would block the test for good.
    typeDataSource(f, sqliteFile());
    f.Connect();
    EXPECT_EQ(connected, QStringList{"Live"});
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(ReadProfileByName("Live").provider, kSqliteEntry);
    EXPECT_FALSE(ProfileStamp("Live", "accessed").isEmpty());

    // A custom string needs no provider.
    TConnectionForm g;
    g.setConnectName("LiveCustom");
    // Typing checks the custom box, which is why Connect passes without a provider being selected.
    QTest::keyClicks(g.connectionStringBox(), "Provider=SQLite;Data Source=" + sqliteFile() + ";");
    EXPECT_NO_THROW(g.Connect());
    EXPECT_EQ(connected.last(), "LiveCustom");
}

TEST_F(ConnectionDialogTest, SchemaProposalByProvider)
{
    // An empty schema means that there is no proposal for the provider.
    struct Case {
        const char *entry, *schema;
    } cases[] = {
        {"Oracle Provider for OLE DB (OraOLEDB.Oracle)", "ORACUSTOM.scm"},
        {"Microsoft Office 12.0 Access Database Engine OLE DB Provider (Microsoft.ACE.OLEDB.12.0)",
         "MSACCESS2003.scm"},
        {"SQL Native Client (SQLNCLI)", "MSSQL.scm"},
        {"Oracle bridge for Office files (X.Y)", "MSACCESS2003.scm"}, // a later rule wins
        {kSqliteEntry, "SQLITE.scm"},
        {kPostgresEntry, "POSTGRESQL.scm"},
        {"MySQL and MariaDB (MySQL)", "MYSQL.scm"},
        {"ODBC data sources (MSDASQL)", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(proposedSchema(c.entry), c.schema) << c.entry;

    // In the window: only while no schema is selected, and only a schema the data folder holds.
    TConnectionForm f;
    chooseProvider(f, kSqliteEntry);
    EXPECT_EQ(f.schemaBox()->currentText(), "SQLITE.scm");
    // "SQLITE.scm" is already selected, so the proposal for PostgreSQL must not replace it.
    chooseProvider(f, kPostgresEntry);
    EXPECT_EQ(f.schemaBox()->currentText(), "SQLITE.scm");
    // Clears the selection so that a proposal could take effect, then removes the proposed file.
    // The list has to be refreshed, or it would still offer the removed entry.
    f.schemaBox()->setCurrentIndex(-1);
    QFile::remove(dataFolder() + "POSTGRESQL.scm");
    f.refreshSchemaList();
    chooseProvider(f, kPostgresEntry);
    EXPECT_EQ(f.schemaBox()->currentIndex(), -1);

    // An Oracle profile without schema gets ORACUSTOM.scm when its provider is chosen again,
    // even where no Oracle client lists that provider.
    SaveProfile("Ora", "XE", "scott", "", "", false, "", "", 0,
                "Oracle Provider for OLE DB (OraOLEDB.Oracle)", "");
    TConnectionForm g;
    g.loadProfile("Ora");
    // The stored provider text is shown even if it is not among the listed providers, so the
    // profile does not lose its provider in the window.
    EXPECT_EQ(g.providerBox()->currentText(), "Oracle Provider for OLE DB (OraOLEDB.Oracle)");
    EXPECT_EQ(g.schemaBox()->currentIndex(), -1);
    // Same index, signal emitted by hand: this is how choosing the current entry again arrives at
    // the form. Loading alone proposes no schema, as the line above shows.
    emit g.providerBox()->activated(g.providerBox()->currentIndex());
    EXPECT_EQ(g.schemaBox()->currentText(), "ORACUSTOM.scm");
}

TEST_F(ConnectionDialogTest, StoredProviderFindsItsEntry)
{
    const QStringList entries{"A (X.1)", "PostgreSQL (PostgreSQL)", "SQLite embedded database (SQLite)"};
    EXPECT_EQ(storedProviderIndex(entries, "PostgreSQL (PostgreSQL)"), 1);
    // The properties window stores the full entry and the wizard only the short form, so both have
    // to lead to the same index.
    EXPECT_EQ(storedProviderIndex(entries, "SQLite"), 2); // the wizard's bare ProgID
    EXPECT_EQ(storedProviderIndex(entries, "PostgreSQL"), 1);
    EXPECT_EQ(storedProviderIndex(entries, "Nothing"), -1);
    // An empty name has to be treated as not found; a plain text search would find it in every
    // entry.
    EXPECT_EQ(storedProviderIndex(entries, ""), -1);

    // Written straight to the store, because the properties window would save the full entry and
    // not this short form.
    SaveProfile("Bare", "db", "", "", "", false, "", "", 0, "PostgreSQL", "");
    SaveProfile("NoProvider", "db", "", "", "", false, "", "", 0, "", "");
    TConnectionForm f;
    f.loadProfile("Bare");
    EXPECT_EQ(f.providerBox()->currentText(), kPostgresEntry);
    f.loadProfile("NoProvider"); // an empty provider leaves the choice
    EXPECT_EQ(f.providerBox()->currentText(), kPostgresEntry);
}

TEST_F(ConnectionDialogTest, DataSourceListAddDeleteAndOracleAliases)
{
    TConnectionForm f;
    QComboBox *ds = f.dataSourceBox();
    // Gives addDataSource an empty item to clean up. The count goes from "XE" plus the empty item
    // to "XE" plus "ORCL", so it is 2 before and after.
    ds->addItem(QString());
    ds->setEditText("ORCL");
    f.addDataSource();
    f.addDataSource();
    EXPECT_EQ(ds->count(), 2); // XE, ORCL: added once, empty item removed
    EXPECT_EQ(ds->itemText(1), "ORCL");
    // Removes the entry whose text is in the edit field, and empties the field too, so "ORCL" does
    // not remain as typed text.
    f.deleteDataSource();
    EXPECT_EQ(ds->count(), 1);
    EXPECT_TRUE(ds->currentText().isEmpty());

    // "xe" matches the listed "XE" regardless of case and is not added again; "SALES" is new. The
    // nested words DESCRIPTION, ADDRESS and HOST are no aliases and must not appear.
    writeFile(dir.filePath("tns/tnsnames.ora"), "xe =\n  (DESCRIPTION = (ADDRESS = (HOST = h)))\n"
                                                "SALES =\n  (DESCRIPTION =\n    (ADDRESS = (HOST = s)))\n");
    EnvGuard tns("TNS_ADMIN", dir.filePath("tns").toLocal8Bit());
    // Emptied so that an Oracle installation on the machine running the test cannot add aliases of
    // its own.
    EnvGuard home("ORACLE_HOME", QByteArray());
    // Text that is in no list, to show that merging changes the entries but not what the user has
    // typed.
    ds->setEditText("keep");
    f.mergeOracleDataSources();
    QStringList items;
    for (int i = 0; i < ds->count(); ++i)
        items << ds->itemText(i);
    EXPECT_EQ(items, (QStringList{"XE", "SALES"}));
    EXPECT_EQ(ds->currentText(), "keep");
}

TEST_F(ConnectionDialogTest, QuickFillMenu)
{
    // Three lines with Windows line ends and an empty one in the middle. The empty line gives no
    // entry, so "More" holds two, and the second is "report_reader" without a trailing "\r".
    writeFile(dataFolder() + "menu.txt", "APPUSER\r\n\r\nreport_reader\r\n");
    TConnectionForm f;
    QMenu *menu = f.quickFillMenu(f.userEdit());
    const QList<QAction *> actions = menu->actions();
    ASSERT_GE(actions.size(), 7);
    QStringList fixed;
    // The "&" that marks a shortcut key is taken out here for the comparison only; the menu must
    // also do so when it fills the field.
    for (int i = 0; i < 6; ++i)
        fixed << actions[i]->text().remove('&');
    EXPECT_EQ(fixed, (QStringList{"SYSTEM", "SYS", "SCOTT", "HR", "OE", "SH"}));
    QMenu *more = actions[6]->menu();
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(actions[6]->text(), "More");
    ASSERT_EQ(more->actions().size(), 2);
    EXPECT_EQ(more->actions()[1]->text(), "report_reader");
    // Finds a top-level entry by its exact text, including the "&".
    auto act = [&](const QString &text) {
        for (QAction *a : menu->actions())
            if (a->text() == text)
                return a;
        ADD_FAILURE() << "no menu entry " << text.toStdString();
        // The cast gives this return the same type as the one in the loop, which the deduced
        // return type of the lambda requires.
        return static_cast<QAction *>(nullptr);
    };

    actions[2]->trigger();
    EXPECT_EQ(f.userEdit()->text(), "SCOTT"); // "&" removed
    act("&Lower case")->trigger();
    EXPECT_EQ(f.userEdit()->text(), "scott");
    // Takes back one step, the change to lower case, and not the "SCOTT" filled in before it.
    act("U&ndo")->trigger();
    EXPECT_EQ(f.userEdit()->text(), "SCOTT");

    // Points the menu at another field. `menu` and `more` from the first call are used on, so the
    // second call must keep the same menu and entries alive.
    f.quickFillMenu(f.passwordEdit());
    more->actions()[1]->trigger();
    EXPECT_EQ(f.passwordEdit()->text(), "report_reader");
    act("&Upper case")->trigger();
    EXPECT_EQ(f.passwordEdit()->text(), "REPORT_READER");
    // The user name stays as it was, so the entries now act on the password field alone.
    EXPECT_EQ(f.userEdit()->text(), "SCOTT");
    act("Empty password")->trigger();
    EXPECT_TRUE(f.passwordEdit()->text().isEmpty());
}

TEST_F(ConnectionDialogTest, EditMenuItemsOpensMenuFileInTheUserEditor)
{
    TConnectionForm f;
    {
        // An editor that cannot be started must surface as an exception. The inner scope restores
        // VISUAL before the second guard records its old value.
        EnvGuard visual("VISUAL", "/no/such/editor");
        try {
            f.editMenuItems();
            FAIL() << "no error";
        } catch (const std::exception &e) {
            EXPECT_STREQ(e.what(), "SQL Script empty!");
        }
    }
    const QString out = dir.filePath("editor-args.txt");
    // The fake editor writes its first argument to a temporary file and then renames it. The
    // output file therefore appears only when it is complete, and the waiting loop cannot read
    // half of it.
    writeFile(dir.filePath("editor.sh"),
              "#!/bin/sh\nprintf '%s' \"$1\" > \"$0-args.tmp\" && mv \"$0-args.tmp\" " + out.toLocal8Bit() +
                  "\n");
    // A written file is not executable by default, so the script could not be started without
    // this.
    QFile::setPermissions(dir.filePath("editor.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EnvGuard visual("VISUAL", dir.filePath("editor.sh").toLocal8Bit());
    EXPECT_NO_THROW(f.editMenuItems());
    // The editor runs as its own process, so its output can arrive after editMenuItems has
    // returned. The wait ends after 5 seconds.
    QDeadlineTimer deadline(5000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QTest::qWait(20);
    ASSERT_TRUE(QFile::exists(out)) << "the editor was not started";
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLocal8Bit(args.readAll()), dataFolder() + "menu.txt");
}

TEST_F(ConnectionDialogTest, EditProfileShowsTheKeptWindowModally)
{
    // "MINE.scm" is not what would be proposed for SQLite, so seeing it in the window shows that
    // the stored schema was loaded.
    SaveProfile("Kept", "k.db", "ann", "", "", false, "", "MINE.scm", 0, kSqliteEntry, "");
    QString caption, user, schema;
    // editProfile blocks until the window closes. The zero timer has to be queued beforehand and
    // fires inside the window's event loop, where the window is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto *f = qobject_cast<TConnectionForm *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        caption = f->windowTitle();
        user = f->userEdit()->text();
        schema = f->schemaBox()->currentText();
        f->descriptionEdit()->setText("edited");
        // "k.db" may be missing, so saving can ask a question on top of the modal form;
        // answerBoxes closes that box and not the form.
        answerBoxes([&] { f->SaveClick(); });
        f->reject();
    });
    // True because the profile was saved, even though the window was then closed with reject().
    EXPECT_TRUE(TConnectionForm::editProfile(nullptr, "Kept"));
    EXPECT_EQ(caption, "Connection's name : Kept");
    EXPECT_EQ(user, "ann");
    EXPECT_EQ(schema, "MINE.scm");
    EXPECT_EQ(ReadProfileByName("Kept").Description, "edited");

    // "Create connection": only the name changes, the controls keep what they showed.
    QTimer::singleShot(0, [&] {
        auto *f = qobject_cast<TConnectionForm *>(QApplication::activeModalWidget());
        ASSERT_NE(f, nullptr);
        caption = f->windowTitle();
        user = f->userEdit()->text();
        f->reject();
    });
    // False because nothing was saved this time, yet the name is already in the store, as the last
    // check shows.
    EXPECT_FALSE(TConnectionForm::createProfile(nullptr, "Other"));
    EXPECT_EQ(caption, "Connection's name : Other");
    EXPECT_EQ(user, "ann");
    EXPECT_TRUE(ProfileExists(profileKey("Other")));
}

// Takes over the schema files and helpers unchanged; the separate class only gives the wizard
// tests a suite name of their own.
class ConnectionWizardTest : public ConnectionDialogTest
{
};

TEST_F(ConnectionWizardTest, InstalledProviderWalksEveryStepAndSavesAProfileThatOpens)
{
    const QString file = sqliteFile("wizard.sqlite");
    TConnectionWizard w;
    w.prepareShow();
    EXPECT_EQ(w.windowTitle(), "Connection Wizard");
    EXPECT_EQ(w.step(), TConnectionWizard::TypeStep);
    EXPECT_EQ(w.header()->text(), " Type of connection");
    EXPECT_TRUE(w.backButton()->isHidden());
    EXPECT_EQ(w.type(), TConnectionWizard::InstalledProviders);
    EXPECT_EQ(w.userEdit()->text(), "sysdba");
    EXPECT_TRUE(w.passwordEdit()->text().isEmpty());
    EXPECT_EQ(w.passwordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(w.dataSourceEdit()->text(), "dbname");
    EXPECT_EQ(w.nameEdit()->text(), "Connection1");
    EXPECT_TRUE(w.databaseAuthentication()->isChecked());
    EXPECT_EQ(w.schemaList()->count(), 4);

    // Narrows the provider table of the next step to one row, so the test does not depend on which
    // other providers the machine has.
    w.filterBox()->setEditText("SQLite");
    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::ProviderStep);
    EXPECT_EQ(w.header()->text(), " Data provider or connection string");
    EXPECT_FALSE(w.backButton()->isHidden());
    ASSERT_EQ(w.table()->rowCount(), 1);
    EXPECT_EQ(w.table()->horizontalHeaderItem(0)->text(), "NAME");
    EXPECT_EQ(w.table()->horizontalHeaderItem(1)->text(), "DESCRIPTION");
    EXPECT_EQ(w.table()->item(0, 0)->text(), "SQLite");
    // The first row is already selected, so the user can go on without clicking in the table.
    EXPECT_EQ(w.table()->currentRow(), 0);

    emit w.table()->cellDoubleClicked(0, 0); // goes on like "Next >"
    EXPECT_EQ(w.step(), TConnectionWizard::DataSourceStep);
    w.dataSourceEdit()->setText(file);
    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::AuthenticationStep);
    w.userEdit()->setText("me");
    w.passwordEdit()->setText("pw");
    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::NameStep);
    w.nameEdit()->setText("From wizard");
    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::SchemaStep);
    EXPECT_EQ(w.nextButton()->text(), "Finish");
    w.schemaList()->setCurrentItem(w.schemaList()->findItems("SQLITE.scm", Qt::MatchExactly).first());
    // On the last step, next() saves the profile and closes the wizard as accepted.
    w.next();

    EXPECT_TRUE(w.created());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    const TConnectInfo i = ReadProfileByName("From wizard");
    // The wizard stores the bare ProgID, where the properties window stores the full entry.
    EXPECT_EQ(i.provider, "SQLite");
    EXPECT_EQ(i.DB, file);
    EXPECT_EQ(i.username, "me");
    EXPECT_EQ(i.password, "pw");
    EXPECT_EQ(i.wa, 0);
    EXPECT_EQ(i.schema, "SQLITE.scm");
    EXPECT_FALSE(i.bcustom);
    // For an installed provider no connection string is stored; ConnectionStringForProfile builds
    // it from the other fields when it is needed.
    EXPECT_TRUE(i.udl.isEmpty());
    EXPECT_TRUE(i.Description.isEmpty());
    EXPECT_TRUE(i.initcatalog.isEmpty());

    db::Connection c;
    ASSERT_NO_THROW(c.open(ConnectionStringForProfile("From wizard")));
    // The table made by sqliteFile shows that the profile leads to that very file and not to a
    // new, empty database.
    EXPECT_TRUE(c.tables().contains("t"));

    // The properties window finds the entry of the bare ProgID.
    TConnectionForm f;
    f.loadProfile("From wizard");
    EXPECT_EQ(f.providerBox()->currentText(), kSqliteEntry);
}

TEST_F(ConnectionWizardTest, WindowsAuthenticationStoresModeOne)
{
    TConnectionWizard w;
    w.prepareShow();
    // Three steps forward: provider, data source, authentication. The defaults are accepted on the
    // way.
    for (int s = 0; s < 3; ++s)
        w.next();
    ASSERT_EQ(w.step(), TConnectionWizard::AuthenticationStep);
    w.windowsAuthentication()->setChecked(true);
    w.next();
    w.nameEdit()->setText("Integrated");
    // The first call leaves the name step, the second finishes on the schema step without a schema
    // being chosen.
    w.next();
    w.next();
    // 0 stands for a login with user and password, as in the test before, and 1 for Windows
    // authentication.
    EXPECT_EQ(ReadProfileByName("Integrated").wa, 1);
    EXPECT_FALSE(ReadProfileByName("Integrated").provider.isEmpty()); // the first row was chosen
}

TEST_F(ConnectionWizardTest, CustomStringSkipsDataSourceAndLoginBothWays)
{
    const QString udl = dir.filePath("string.txt");
    writeFile(udl, "Provider=SQLite;Data Source=c.db;");
    TConnectionWizard w;
    w.prepareShow();
    w.setType(TConnectionWizard::CustomString);
    w.next();
    ASSERT_EQ(w.step(), TConnectionWizard::ProviderStep);
    // isVisibleTo asks whether the control would be seen if the wizard were shown. The wizard is
    // not on screen here, so isVisible would be false for both controls.
    EXPECT_TRUE(w.connectionStringEdit()->isVisibleTo(&w));
    EXPECT_FALSE(w.table()->isVisibleTo(&w));
    w.loadConnectionStringFile(udl);
    EXPECT_EQ(w.connectionStringEdit()->toPlainText(), "Provider=SQLite;Data Source=c.db;");
    // The path of the loaded file appears in the data source field, but the saved profile has an
    // empty DB all the same, as checked below.
    EXPECT_EQ(w.dataSourceEdit()->text(), udl);

    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::NameStep);
    // Going back has to skip the same two steps as going forward, otherwise the user would land on
    // pages that mean nothing for a custom string.
    w.back();
    EXPECT_EQ(w.step(), TConnectionWizard::ProviderStep);
    w.next();
    EXPECT_EQ(w.step(), TConnectionWizard::NameStep);
    w.nameEdit()->setText("Custom wizard");
    w.next();
    w.schemaList()->setCurrentRow(
        w.schemaList()->row(w.schemaList()->findItems("MINE.scm", Qt::MatchExactly)[0]));
    // Finishing may open a message box, which would block the test if it were not answered.
    answerBoxes([&] { w.next(); });

    EXPECT_TRUE(w.created());
    const TConnectInfo i = ReadProfileByName("Custom wizard");
    EXPECT_TRUE(i.bcustom);
    EXPECT_EQ(i.udl, "Provider=SQLite;Data Source=c.db;");
    EXPECT_EQ(i.schema, "MINE.scm");
    EXPECT_TRUE(i.DB.isEmpty());
    EXPECT_TRUE(i.provider.isEmpty());

    // Shown again: back on the first step, answers kept.
    w.prepareShow();
    EXPECT_EQ(w.step(), TConnectionWizard::TypeStep);
    EXPECT_FALSE(w.created());
    EXPECT_EQ(w.nameEdit()->text(), "Custom wizard");
    EXPECT_EQ(w.type(), TConnectionWizard::CustomString);
}

TEST_F(ConnectionWizardTest, RunReportsWhetherAProfileWasMade)
{
    // Queued before run(), which blocks: the lambda runs once the wizard is the active modal
    // window.
    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<TConnectionWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->reject();
    });
    EXPECT_FALSE(TConnectionWizard::run(nullptr));

    QTimer::singleShot(0, [] {
        auto *w = qobject_cast<TConnectionWizard *>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        w->setType(TConnectionWizard::CustomString);
        // The fields of later steps are filled in while the wizard is still on its first one; the
        // answers are kept until the steps are reached.
        w->connectionStringEdit()->setPlainText("Provider=SQLite;Data Source=r.db;");
        w->nameEdit()->setText("Run");
        // Presses the button until the wizard closes itself, so the loop does not depend on the
        // number of steps.
        while (w->isVisible())
            answerBoxes([&] { w->NextClick(); });
    });
    EXPECT_TRUE(TConnectionWizard::run(nullptr));
    EXPECT_TRUE(ReadProfileByName("Run").bcustom);
}

// Uses no settings fixture, as this dialog is only asked for a user and a password and no profile
// is involved.
TEST(ConnectAsTest, PrefilledAndAnswered)
{
    TConnectAs d;
    EXPECT_EQ(d.windowTitle(), "Connect as ..");
    d.prefill("scott", QString());
    EXPECT_EQ(d.userEdit()->text(), "scott");
    EXPECT_TRUE(d.passwordEdit()->text().isEmpty());
    EXPECT_EQ(d.passwordEdit()->echoMode(), QLineEdit::Password);

    // Both variables go in and out: their values fill the dialog, and on acceptance they receive
    // what was entered.
    QString user = "scott", password;
    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TConnectAs *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->userEdit()->text(), "scott");
        dlg->userEdit()->setText("hr");
        dlg->passwordEdit()->setText("hr-pass");
        dlg->accept();
    });
    EXPECT_TRUE(TConnectAs::ask(nullptr, user, password));
    EXPECT_EQ(user, "hr");
    EXPECT_EQ(password, "hr-pass");
    // The shared dialog lives on after the call, so a password left in it would show up the next
    // time it is opened.
    EXPECT_TRUE(TConnectAs::shared().passwordEdit()->text().isEmpty()); // not kept

    QTimer::singleShot(0, [] {
        auto *dlg = qobject_cast<TConnectAs *>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->userEdit()->setText("other");
        dlg->reject();
    });
    // After a cancel both variables keep their former values, although "other" had been typed into
    // the dialog.
    EXPECT_FALSE(TConnectAs::ask(nullptr, user, password));
    EXPECT_EQ(user, "hr");
    EXPECT_EQ(password, "hr-pass");
}
