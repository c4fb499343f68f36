/*
 * Builds a fresh main window for each test, joins a connection pane, an object tree and the object
 * commands to it, and collects the messages they report in a list that tests can check. A test
 * saves a profile, opens or selects its node in the pane, then runs a command by name or through
 * the node's pop-up. The resulting statement is read back from the active SQL editor. The pane
 * works beside the window and is deleted before it. Tests that need PostgreSQL must first make
 * sure that the server is there.
 */
#pragma once
// The main window with the connection pane, the object tree and the object commands, on real
// databases with the shipped tree schemas; statements open in real SQL editors.

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "db/connection.h"
#include "db/query.h"
#include "ddl/ui/object_commands.h"
#include "editor/ui/sql_form.h"
#include "schemas/ui/object_tree.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>

class DdlTest : public SettingsTest
{
protected:
    // A derived fixture calls this first, since its own profiles need the pane and the copied
    // schemas.
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Profiles name their tree schema by bare file name, such as SQLITE.scm, so the files are
        // copied into the test's own data folder. That folder is ready only after the base SetUp.
        for (const QString &f : QDir(SEED_DIR).entryList({"*.scm"}))
            QFile::copy(QString(SEED_DIR) + "/" + f, dataFolder() + f);
        app::FormFactory::setCreator(app::DocKind::SQL, [] { return new editor::TSQLForm; });
        main = std::make_unique<app::TAForm>();
        main->logger().setLibraryFolder(dir.path());
        main->logger().showBox = [this](const QString &m) { shown << m; };
        center = new connections::TConnectCenter;
        center->reportError = [this](const QString &m, const QString &) { shown << m; };
        tree = new schemas::TObjectTree(center, main.get());
        // Comes last because it takes the window, the pane and the tree.
        commands = ddl::installObjectCommands(*main, center, tree);
    }
    void TearDown() override
    {
        // Needs the window, so it runs before anything is deleted. Qt keeps the modifier state for
        // the whole application, and a Shift still held would carry over into the next test.
        releaseShift();
        delete center;
        main.reset();
        SettingsTest::TearDown();
    }
    void saveSqlite(const QString &name, const QString &file)
    {
        // The database file goes where a server profile has its host. The pane shows the new
        // profile once its roots are refreshed.
        connections::SaveProfile(name, file, {}, {}, {}, false, {}, "SQLITE.scm", 2,
                                 "SQLite embedded database (SQLite)", {});
        center->RefreshRoots();
    }
    // Gives false and saves nothing when there is no server. Host and port are joined, so db and
    // 5432 become "db:5432".
    bool savePostgres(const QString &name)
    {
        const auto pg = testenv::pgServer();
        if (!pg.available())
            return false;
        connections::SaveProfile(name, pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database,
                                 "POSTGRESQL.scm", 0, "PostgreSQL (PostgreSQL)", pg.password);
        center->RefreshRoots();
        return true;
    }
    static QString pgConnectionString()
    {
        const auto pg = testenv::pgServer();
        return "Provider=PostgreSQL;Data Source=" + pg.host + ":" + pg.port + ";User ID=" + pg.user +
               ";Password=" + pg.password + ";database=" + pg.database + ";";
    }
    QTreeWidgetItem *open(const QString &profile)
    {
        center->OpenConnection(profile);
        return center->FindConnectionNode(profile);
    }
    // A label ending in " (" matches as a prefix: "Tables (" finds "Tables (12)". Other labels
    // must match in full, so "EMP" does not find "EMP_V". A null node gives null, which lets
    // lookups be chained.
    static QTreeWidgetItem *child(QTreeWidgetItem *node, const QString &label)
    {
        for (int i = 0; node && i < node->childCount(); ++i) {
            const QString text = node->child(i)->text(0);
            if (text == label || (label.endsWith(" (") && text.startsWith(label)))
                return node->child(i);
        }
        return nullptr;
    }
    // An object node: category (its label up to " (") and the object's label.
    static QTreeWidgetItem *object(QTreeWidgetItem *connection, const QString &category, const QString &label)
    {
        // A missing category gives null, and the outer lookup passes it on.
        return child(child(connection, category + " ("), label);
    }
    void select(QTreeWidgetItem *node) { center->tree()->setCurrentItem(node); }

    // The editors open now, and the text of the active one.
    int editors() const { return int(main->findChildren<editor::TSQLForm *>().size()); }
    QString activeText() const
    {
        app::TDocumentForm *doc = main->forms().GetSQLForm();
        return doc ? doc->text() : QString();
    }
    QString activeConnection() const
    {
        app::TDocumentForm *doc = main->forms().GetSQLForm();
        return doc ? doc->GetDBName() : QString();
    }
    // Runs a command from the main window and gives the statement it opened (empty: none).
    QString runCommand(const QString &name)
    {
        // The count tells a new editor from an old one. Without it, a command that opened nothing
        // would return the text of the editor already active.
        const int before = editors();
        main->runCommand(name);
        return editors() > before ? activeText() : QString();
    }

    // Shows the pane and opens the pop-up of a node as a right click does.
    QMenu *popUp(QTreeWidgetItem *node)
    {
        QTreeWidget *t = center->tree();
        // The pane must be on screen before the item's position is asked for, as the tree is laid
        // out only then.
        if (!center->isVisible()) {
            center->resize(400, 600);
            center->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(center));
        }
        // Scrolling comes before measuring: the rectangle is relative to the viewport, and that of
        // an item out of view would lie outside it.
        t->scrollToItem(node);
        const QPoint at = t->visualItemRect(node).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, t->viewport()->mapToGlobal(at));
        // The event goes to the viewport because the point is in its coordinates. sendEvent
        // returns after the handler has run, so the menu is looked for straight away; the window
        // may own several, and the visible one is taken.
        QApplication::sendEvent(t->viewport(), &event);
        for (QMenu *m : main->findChildren<QMenu *>())
            if (m->isVisible())
                return m;
        return nullptr;
    }
    // Shift let go, as the next key event tells the application.
    void releaseShift() { QTest::keyRelease(main.get(), Qt::Key_Shift, Qt::NoModifier); }
    // Finds an entry by object name, not by its displayed text. The menu must not be null, so
    // check the result of popUp first.
    QAction *entry(QMenu *menu, const QString &name)
    {
        for (QAction *a : menu->actions())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }

    std::unique_ptr<app::TAForm> main;
    connections::TConnectCenter *center = nullptr;
    schemas::TObjectTree *tree = nullptr;
    ddl::ObjectCommands *commands = nullptr;
    // Messages from the logger and from the pane's error reports, in order of arrival; empty means
    // that neither reported anything.
    QStringList shown;
};

// Belongs in the test body itself, since both FAIL and GTEST_SKIP leave only the function that
// contains them.
#define REQUIRE_PG()                                                                                       \
    do {                                                                                                   \
        if (!testenv::pgServer().available()) {                                                            \
            if (testenv::underMakeTest())                                                                  \
                FAIL() << "the PostgreSQL test server is not running";                                     \
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";                           \
        }                                                                                                  \
    } while (0)
