#pragma once
// A shown SQL editor on the profile "Lite": an SQLite file whose table t(a int, b text) the test fills.

#include "connections/profile_store.h"
#include "db/connection.h"
#include "editor/ui/ex_form.h"
#include "editor/ui/sql_form.h"
#include "settings_fixture.h"
#include "test_env.h"

#include <QTabWidget>
#include <memory>

class SqliteEditorTest : public SettingsTest
{
protected:
    // `fill` is an INSERT … SELECT into t.
    void openEditor(const QString &fileName, const QString &fill)
    {
        db::Connection c;
        c.open("Provider=SQLite;Data Source=" + testenv::sqliteFile(dir.filePath(fileName)) + ";");
        c.execute("create table t(a int, b text)");
        c.execute(fill);
        connections::SaveProfile("Lite", dir.filePath(fileName), {}, {}, {}, false, {}, {}, 2,
                                 "SQLite embedded database (SQLite)", {});
        form = std::make_unique<editor::TSQLForm>();
        form->UpdateConnection("Lite");
        form->resize(900, 700);
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        SettingsTest::TearDown();
    }
    // Runs the text and waits; the last result window, or none.
    editor::TExForm *run(const QString &sql)
    {
        form->setText(sql);
        form->SmartExec();
        form->waitIdle();
        return form->results()->count() ? form->result(form->results()->count() - 1) : nullptr;
    }
    std::unique_ptr<editor::TSQLForm> form;
};
