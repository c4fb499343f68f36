/*
 * Binds two command names of the main window to dialogs that are built on first use and opened
 * again later. The table filler also gets a callback that puts its script into an SQL form, either
 * a new one or the last one.
 */
#include "transfer/ui/pump_commands.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "transfer/ui/gen_data_form.h"
#include "transfer/ui/pump_form.h"

#include <QPointer>

namespace transfer {

void installPumpCommands(app::TAForm &window)
{
    // The handlers run long after this call, so they copy a pointer instead of capturing the
    // reference.
    app::TAForm *w = &window;
    // One window each for the program's life: the query, checks and table stay between showings.
    auto pump = std::make_shared<QPointer<TPumpForm>>();
    window.setHandler("DataPump", [w, pump] {
        if (!*pump)
            *pump = new TPumpForm(w);
        (*pump)->open();
    });
    auto fill = std::make_shared<QPointer<TGenDataForm>>();
    TGenDataForm::scriptOut() = [w](const QString &script, const QString &profile, bool append) {
        app::FormFactory &forms = w->forms();
        if (append && forms.CanGetSQLForm())
            forms.AddToLastSQLForm(script);
        else
            forms.CreateNewSQLForm(script, profile);
    };
    window.setHandler("FillTable", [w, fill] {
        // With no table form there is nothing to fill, and the dialog is not even built.
        const app::TDocumentForm *t = w->forms().GetTableForm();
        if (!t)
            return;
        if (!*fill)
            *fill = new TGenDataForm(w);
        (*fill)->setup(t->tableName(), t->GetDBName());
        (*fill)->open();
    });
}

} // namespace transfer
