/*
 * Drives the generator window the way a user does, with key presses and mouse clicks on widgets
 * found by object name, against an SQLite file built anew from the fixture schema. Connecting and
 * generating finish later than the click that starts them, so a test clicks, polls until the
 * buttons are enabled again, and only then reads lists, labels and messages. The last test makes
 * two windows in turn, with the settings file as the only link between them.
 */
#include "app/ui/data_keeper.h"
#include "corvil/corvil_session.h"
#include "corvil/ui/corvil_window.h"
#include "corvil_fixture.h"
#include "platform/registry.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

using namespace corvil;

namespace {

// A missing widget is reported by name but null is still returned, because a gtest ASSERT cannot
// be used in a function with a return value. Callers use the pointer at once, so the line printed
// here explains the crash that follows a renamed widget.
template<typename W> W *child(QWidget *w, const char *name)
{
    W *c = w->findChild<W *>(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// The condition is tested before the clock, so one that already holds returns without waiting.
// Between polls qWait runs the event loop; a plain sleep would hold back the queued signals that
// make the condition come true.
bool waitFor(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

class CorvilWindowTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        // The base goes first because dir, used in the next statement, is inherited from it.
        SettingsTest::SetUp();
        db = testenv::sqliteFile(dir.filePath("w.sqlite"));
        // This connection lives only as long as SetUp; the tests reach the file through the
        // window's own session.
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + db + ";");
        for (const QString &sql : corvil::testing::sqliteSchema())
            c.execute(sql);
    }

    // The log path is set before the window is shown, so that log lines land in the test's folder.
    // Waiting for exposure lets later focus and key events reach a window that is really on
    // screen.
    std::unique_ptr<TAForm> makeWindow()
    {
        auto w = std::make_unique<TAForm>();
        w->setLogFile(dir.filePath("corvil.log"));
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        return w;
    }

    // Replaces a text control's content by typing.
    void typeInto(QWidget *edit, const QString &text)
    {
        // Select all and delete come first, since typed keys would otherwise be added to the text
        // already there.
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Waits for the attempt to end, not for it to succeed, so the failing case uses it too. The
    // ASSERT leaves only this function and not the calling test, which is why callers check the
    // table count themselves.
    void connectTo(TAForm &w, const QString &cs)
    {
        typeInto(child<QPlainTextEdit>(&w, "CString"), cs);
        QTest::mouseClick(child<QPushButton>(&w, "ConnectButton"), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !w.session()->busy() && child<QPushButton>(&w, "ConnectButton")->isEnabled(); }));
        QTest::qWait(20); // the answer's signals
    }

    QString messages(TAForm &w) { return child<QPlainTextEdit>(&w, "EventList")->toPlainText(); }

    QString db;
};

} // namespace

TEST_F(CorvilWindowTest, ConnectsListsTablesAndGenerates)
{
    auto w = makeWindow();
    auto *generate = child<QPushButton>(w.get(), "Generate");
    auto *tables = child<QListWidget>(w.get(), "Tables");
    EXPECT_FALSE(generate->isEnabled());
    EXPECT_EQ(child<QLabel>(w.get(), "StatusLabel")->text(), " Status : Not connected");
    EXPECT_TRUE(w->windowTitle().startsWith("Class generator  ( Version : "));

    connectTo(*w, "Provider=SQLite;Data Source=" + db + ";");
    // The schema creates five tables; its other two statements only insert rows.
    ASSERT_EQ(tables->count(), 5);
    EXPECT_TRUE(generate->isEnabled());
    EXPECT_EQ(child<QLabel>(w.get(), "StatusLabel")->text(), " Status : Connected");
    EXPECT_TRUE(messages(*w).contains("Connected to database"));
    EXPECT_TRUE(messages(*w).contains("Tables count : 5"));

    // Finding every item unchecked after one inversion shows that connecting had checked them all.
    QTest::mouseClick(child<QPushButton>(w.get(), "InvertButton"), Qt::LeftButton);
    for (int i = 0; i < tables->count(); ++i)
        EXPECT_EQ(tables->item(i)->checkState(), Qt::Unchecked);
    // Everything is checked again first, because after the inversion "None" would have nothing to
    // clear. The last click on "All" leaves the tables checked for the run below.
    QTest::mouseClick(child<QPushButton>(w.get(), "AllButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(w.get(), "NoneButton"), Qt::LeftButton);
    EXPECT_EQ(tables->item(0)->checkState(), Qt::Unchecked);
    QTest::mouseClick(child<QPushButton>(w.get(), "AllButton"), Qt::LeftButton);

    // The generator type is chosen by keyboard; its page follows.
    auto *type = child<QComboBox>(w.get(), "TypeOfCide");
    EXPECT_EQ(type->currentText(), "Custom");
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Home);
    EXPECT_EQ(type->currentText(), "NHibernate class");
    EXPECT_EQ(child<QStackedWidget>(w.get(), "Pages")->currentIndex(), 0);
    auto *dbType = child<QComboBox>(w.get(), "DBType");
    dbType->setFocus();
    QTest::keyClick(dbType, Qt::Key_End);
    EXPECT_EQ(dbType->currentText(), "SQLLite");

    const QString out = dir.filePath("generated");
    typeInto(child<QLineEdit>(w.get(), "resdir"), out);
    QTest::mouseClick(generate, Qt::LeftButton);
    // Read straight after the click, before the event loop runs again: the button must already be
    // off, so that a second run cannot be started, and its return marks the end of the run.
    EXPECT_FALSE(generate->isEnabled());
    ASSERT_TRUE(waitFor([&] { return generate->isEnabled(); }));
    EXPECT_TRUE(messages(*w).contains("Generate class file from table : order items"));
    EXPECT_TRUE(messages(*w).endsWith("Create configuration file..."));
    // The folder was typed without a closing slash, yet the files must lie inside it and not
    // beside it under a joined name.
    EXPECT_TRUE(QFile::exists(out + "/order_items.cs"));
    EXPECT_TRUE(QFile::exists(out + "/SQLite.cfg.xml"));
    QFile log(w->logFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Create class : order items"));

    // "Custom" writes nothing and tells nothing.
    const QString before = messages(*w);
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down);
    QTest::keyClick(type, Qt::Key_Down);
    QTest::keyClick(type, Qt::Key_Down);
    EXPECT_EQ(type->currentText(), "Custom");
    QTest::mouseClick(generate, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return generate->isEnabled(); }));
    EXPECT_EQ(messages(*w), before);

    // "Show the template" puts back the sample, which holds no password.
    QTest::mouseClick(child<QWidget>(w.get(), "ShowTemplate"), Qt::LeftButton);
    EXPECT_EQ(child<QPlainTextEdit>(w.get(), "CString")->toPlainText(), sampleConnectionString);
    EXPECT_FALSE(QString(sampleConnectionString).contains("Password", Qt::CaseInsensitive));
}

TEST_F(CorvilWindowTest, FailedConnectionIsToldAndKeepsTheList)
{
    auto w = makeWindow();
    connectTo(*w, "Provider=SQLite;Data Source=" + db + ";");
    auto *tables = child<QListWidget>(w.get(), "Tables");
    ASSERT_EQ(tables->count(), 5);

    // The folder "missing" does not exist, so opening fails even where SQLite would create an
    // absent file.
    connectTo(*w, "Provider=SQLite;Data Source=" + dir.filePath("missing/none.sqlite") + ";");
    EXPECT_EQ(tables->count(), 5);
    EXPECT_FALSE(child<QPushButton>(w.get(), "Generate")->isEnabled());
    EXPECT_EQ(child<QLabel>(w.get(), "StatusLabel")->text(), " Status : Not connected");
    EXPECT_TRUE(messages(*w).contains("Error connected to database : ")) << messages(*w).toStdString();
    // The box must not run an event loop of its own: connectTo could then not return while it is
    // open. It is found as a child of the window and closed by hand at the end.
    auto *box = w->findChild<QMessageBox *>("ErrorBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_TRUE(box->text().startsWith("Error in connection string! \r\n"));
    box->close();
}

TEST_F(CorvilWindowTest, SettingsComeBackWithoutAClearPassword)
{
    // No server is needed, as this string is only typed and never connected.
    const QString cs = "Provider=PostgreSQL;Data Source=localhost:5432;User ID=u;Password=s3cret;database=d;";
    {
        // The block destroys the first window before the settings are read, so whatever the second
        // one shows must have come from the file.
        auto w = makeWindow();
        typeInto(child<QPlainTextEdit>(w.get(), "CString"), cs);
        auto *type = child<QComboBox>(w.get(), "TypeOfCide");
        type->setFocus();
        QTest::keyClick(type, Qt::Key_End);
        typeInto(child<QLineEdit>(w.get(), "Namespace"), "Shop");
        w->close();
    }
    app::TINISave ini;
    ini.Setfilename(configPath);
    const QString text = ini.Readstring("CString", "Text", {});
    EXPECT_TRUE(text.contains("User ID=u")) << text.toStdString();
    EXPECT_FALSE(text.contains("s3cret"));
    EXPECT_FALSE(ini.Readstring("CString", "Protected", {}).contains("s3cret"));

    // The password comes back in its own masked field, never in the string's text.
    auto w = makeWindow();
    EXPECT_EQ(child<QPlainTextEdit>(w.get(), "CString")->toPlainText(),
              "Provider=PostgreSQL;Data Source=localhost:5432;User ID=u;database=d;");
    auto *password = child<QLineEdit>(w.get(), "CPassword");
    EXPECT_EQ(password->text(), "s3cret");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(child<QComboBox>(w.get(), "TypeOfCide")->currentText(), "Excel");
    // Restoring the type must also switch the page: the page index is checked apart from the combo
    // box text.
    EXPECT_EQ(child<QStackedWidget>(w.get(), "Pages")->currentIndex(), 4);
    EXPECT_EQ(child<QLineEdit>(w.get(), "Namespace")->text(), "Shop");
    EXPECT_TRUE(w->windowTitle().startsWith("Class generator  ( Version : "));
}
