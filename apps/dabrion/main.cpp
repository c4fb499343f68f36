#include "app/cfg.h"
#include "app/data_folder.h"
#include "app/ui/application.h"
#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/demo_profile.h"
#include "connections/ui/connect_center.h"
#include "connections/ui/connection_form.h"
#include "editor/history_store.h"
#include "editor/ui/form_code.h"
#include "editor/ui/history_form.h"
#include "editor/ui/sql_form.h"
#include "forms/ui/form_gen.h"
#include "platform/shell.h"
#include "schemas/ui/builder.h"
#include "schemas/ui/desc_form.h"
#include "schemas/ui/object_tree.h"
#include "schemas/ui/tbl_form.h"

#include <Qsci/qsciscintilla.h>
#include <QTimer>

namespace {
// The search box's "Find in editor": the active SQL editor searches after its selection.
struct EditorSearch : app::IFindStrategy {
    void Find(const QString &text) override
    {
        if (auto *f = app::TAForm::instance())
            if (auto *doc = qobject_cast<editor::TSQLForm *>(f->forms().GetSQLForm()))
                doc->FindInSQLByText(text, 0, false);
    }
};
} // namespace

int main(int argc, char **argv)
{
    app::DabrionApplication application(argc, argv);

    // A second copy under "onecopy" ends before showing anything.
    std::unique_ptr<platform::SingleInstance> single;
    if (app::cfg().GetBool("onecopy", false)) {
        single = std::make_unique<platform::SingleInstance>("FENNIC_MUTEX_303");
        if (!single->tryAcquire())
            return 0;
    }

    app::seedDataFolder();
    connections::ensureDemoProfile();

    using app::DocKind;
    using app::FormFactory;
    FormFactory::setCreator(DocKind::SQL, [] { return new editor::TSQLForm; });
    FormFactory::setCreator(DocKind::Table, [] { return new schemas::TTblForm; });
    FormFactory::setCreator(DocKind::Description, [] { return new schemas::TIForm; });
    FormFactory::setCreator(DocKind::Form, [] { return new forms::TformGen; });

    // Every statement run is recorded the moment it ends.
    editor::HistoryStore history;
    history.LoadHistory();
    editor::setHistorySink(&history);

    QStringList args = application.arguments().mid(1);
    args.removeAll("-nologo");

    EditorSearch editorSearch;
    app::TAForm window;
    auto *center = new connections::TConnectCenter;
    center->install(&window);
    new schemas::TObjectTree(center, &window);
    auto *historyPane = new editor::THistoryForm(&history);
    window.setPaneContent("HistoryForm", historyPane);
    window.registerFindTarget("Find in editor", &editorSearch);
    window.setHandler("ShowTemplate", [] { editor::ShowCodeCompletion(); });
    window.registerFindTarget("Find in history", historyPane);
    // The Builder keeps its contents between showings: one for the program's life.
    schemas::TBuilder *builder = nullptr;
    auto theBuilder = [&window, &builder] {
        if (!builder)
            builder = new schemas::TBuilder(&window);
        return builder;
    };
    window.setHandler("TreeFilter", [center, theBuilder] { theBuilder()->OpenSchema(center->GetSchemaName()); });
    connections::TConnectionForm::hooks().openSchema = [theBuilder](const QString &s) { theBuilder()->OpenSchema(s); };
    window.showMaximized();
    QTimer::singleShot(0, &window, [&window, args] {
        window.firstShow(args);
        // Lets scripts/screenshot drive the window: command names, "connect:<profile>", "sql:<text>", "exec",
        // "select:<node>", joined by "|".
        for (const QString &step : qEnvironmentVariable("DABRION_OPEN_WINDOW").split('|', Qt::SkipEmptyParts)) {
            if (step.startsWith("connect:"))
                window.guarded([&] { connections::TConnectCenter::instance()->OpenConnection(step.mid(8)); });
            else if (step.startsWith("sql:"))
                window.SQLUpdate(step.mid(4).replace("\\n", "\n"), QString());
            else if (step == "exec") {
                if (auto *doc = window.forms().GetSQLForm())
                    if (auto *a = doc->findChild<QAction *>("SmartExec"))
                        a->trigger();
            } else if (step == "end") {
                if (auto *doc = qobject_cast<editor::TSQLForm *>(window.forms().GetSQLForm())) {
                    doc->editor()->SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
                    doc->editor()->setFocus();
                }
            } else if (step.startsWith("select:"))
                connections::TConnectCenter::instance()->SelectConnectionByName(step.mid(7));
            else
                window.runCommand(step);
        }
    });
    const int rc = application.exec();
    editor::setHistorySink(nullptr);
    return rc;
}
