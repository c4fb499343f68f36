/*
 * Connects the main window's commands for forms, automation data and unit tests to the windows
 * that do the work. The two form commands share one helper that opens a tab, sets its connection
 * and generates the form if a table is named. The other two run a modal dialog on a profile. It
 * also makes sure the automation templates exist when the commands are installed.
 */
#include "forms/ui/forms_commands.h"

#include "app/ui/main_window.h"
#include "connections/ui/connect_center.h"
#include "forms/automation.h"
#include "forms/ui/auto_form.h"
#include "forms/ui/form_gen.h"
#include "forms/ui/unit_form.h"
#include "app/ui/form_factory.h"
#include "schemas/ui/object_tree.h"

#include <QTreeWidget>

#include <QPointer>

namespace forms {

void installFormsCommands(app::TAForm &window, connections::TConnectCenter *center)
{
    app::TAForm *w = &window;
    // The handlers outlive this call, and the center may be destroyed before them; the guarded
    // pointer then turns null and they test it.
    QPointer<connections::TConnectCenter> c(center);
    // Gives the last used connection only while it is really open, otherwise an empty name.
    auto currentOpen = [c]() -> QString {
        if (!c)
            return {};
        const QString name = c->GetLastConnection();
        return c->isConnected(name) ? name : QString();
    };
    // A new form tab: the connection given, else the center's last one; generated when a table is named.
    auto createNewForm = [w, c](const QString &table, const QString &connection, const QString &note) {
        auto *form = static_cast<TformGen *>(w->forms().CreateForm(note));
        const QString profile = !connection.isEmpty() ? connection : c ? c->GetLastConnection() : QString();
        // The connection must be set before Generate, which reads it from the form's box.
        form->setConnectionName(profile);
        if (!table.isEmpty())
            form->Generate(table);
        return form;
    };
    window.setHandler("NewForm", [createNewForm] { createNewForm({}, {}, {}); });
    window.setHandler("Form", [c, createNewForm] {
        if (!c)
            return;
        QTreeWidgetItem *node = c->tree()->currentItem();
        auto *tree = c->findChild<schemas::TObjectTree *>();
        // Only nodes with at least two levels above them can name a table; for the upper levels
        // the command does nothing.
        if (!node || !node->parent() || !node->parent()->parent())
            return;
        // The tree knows how its label reads as SQL (owner- or schema-qualified, quoted).
        const QString table = tree ? tree->sqlName(node) : node->text(0);
        createNewForm(table, c->GetLastConnection(), {});
    });
    // The automation templates are there from the first start on.
    if (!ensureTemplates())
        w->SetStatus(QObject::tr("The templates folder %1 could not be made.").arg(templatesFolder()));
    window.setHandler("AutomationData", [w] {
        TAutoForm form(w);
        form.setProfile(w->forms().GetConnectionName());
        form.exec();
    });
    window.setHandler("UnitTesting", [w, currentOpen] {
        // Unlike the automation data, the tests need an open connection, so a profile that is
        // merely chosen is turned down with a hint.
        const QString profile = currentOpen();
        if (profile.isEmpty()) {
            w->SetStatus(QObject::tr("SQL unit tests run on the current connection: connect it first."));
            return;
        }
        TUnitForm form(w);
        form.setProfile(profile);
        form.exec();
    });
}

} // namespace forms
