/*
 * Gives a test its own connection pane over real databases. SetUp copies the shipped .scm files
 * into the data folder before it builds the pane. A test then saves a profile, refreshes the
 * roots, and walks or selects nodes by their text. The pane's callbacks add reported errors and
 * opened SQL to two lists that the test checks. PostgreSQL may be absent, so the parts that need
 * it report that or end the test.
 */
#pragma once
// A connection pane on real databases with the shipped tree schemas in the data folder.

#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "schemas/ui/object_tree.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTreeWidget>

class TreeTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        for (const QString &f : QDir(SEED_DIR).entryList({"*.scm"}))
            QFile::copy(QString(SEED_DIR) + "/" + f, dataFolder() + f);
        center = std::make_unique<connections::TConnectCenter>();
        center->reportError = [this](const QString &m, const QString &) { errors << m; };
        tree = new schemas::TObjectTree(center.get(), nullptr);
        tree->sqlUpdate = [this](const QString &text, const QString &) { opened << text; };
    }
    void TearDown() override
    {
        // The pane goes first, while what the base fixture set up is still there: the reverse of
        // SetUp.
        center.reset();
        SettingsTest::TearDown();
    }
    void saveSqlite(const QString &name, const QString &file, const QString &schema = "SQLITE.scm")
    {
        connections::SaveProfile(name, file, {}, {}, {}, false, {}, schema, 2, "SQLite embedded database (SQLite)", {});
        center->RefreshRoots();
    }
    bool savePostgres(const QString &name, const QString &schema = "POSTGRESQL.scm")
    {
        const auto pg = testenv::pgServer();
        if (!pg.available())
            return false;
        connections::SaveProfile(name, pg.host + ":" + pg.port, pg.user, {}, {}, false, pg.database, schema, 0,
                                 "PostgreSQL (PostgreSQL)", pg.password);
        center->RefreshRoots();
        return true;
    }
    // A null node gives an empty list, so a lookup that failed shows as a failed comparison and
    // not as a crash.
    QStringList children(QTreeWidgetItem *node) const
    {
        QStringList out;
        for (int i = 0; node && i < node->childCount(); ++i)
            out << node->child(i)->text(0);
        return out;
    }
    // A prefix is enough because group labels carry a count, as in "Tables (3)". The first match
    // wins, and a null node gives null, so calls can be nested.
    QTreeWidgetItem *child(QTreeWidgetItem *node, const QString &prefix) const
    {
        for (int i = 0; node && i < node->childCount(); ++i)
            if (node->child(i)->text(0).startsWith(prefix))
                return node->child(i);
        return nullptr;
    }
    QTreeWidgetItem *root(const QString &name) const { return center->FindConnectionNode(name); }
    void select(QTreeWidgetItem *node) { center->tree()->setCurrentItem(node); }

    std::unique_ptr<connections::TConnectCenter> center;
    schemas::TObjectTree *tree = nullptr;
    QStringList errors, opened;
};

// FAIL and GTEST_SKIP return from the function they stand in, so this belongs in the test body
// itself; in a helper the test would run on.
#define REQUIRE_PG()                                                                                       \
    do {                                                                                                   \
        if (!testenv::pgServer().available()) {                                                            \
            if (testenv::underMakeTest())                                                                  \
                FAIL() << "the PostgreSQL test server is not running";                                     \
            GTEST_SKIP() << "no PostgreSQL test server (run through make test)";                           \
        }                                                                                                  \
    } while (0)
