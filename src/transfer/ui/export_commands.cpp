#include "transfer/ui/export_commands.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "transfer/ui/imp_wzd.h"
#include "transfer/ui/wzd_ext.h"

#include <QPointer>

namespace transfer {

void installExportCommands(app::TAForm &window, connections::TConnectCenter *center)
{
    app::TAForm *w = &window;
    // One wizard for the program's life: the format, options and folder stay between showings.
    auto wizard = std::make_shared<QPointer<TWzdExt>>();
    window.setHandler("Extract", [w, center, wizard] {
        app::FormFactory &forms = w->forms();
        QString query;
        if (forms.GetFormType() == 3) {
            if (const app::TDocumentForm *t = forms.GetTableForm())
                query = "select * from " + t->tableName();
        } else {
            query = forms.GetSQL();
        }
        QString profile = forms.GetConnectionName();
        if (profile.isEmpty() && center)
            profile = center->GetLastConnection();
        if (!*wizard)
            *wizard = new TWzdExt(w);
        TWzdExt *x = *wizard;
        x->setup(query, connections::ConnectionStringForProfile(profile));
        x->open();
    });
    // The import wizard keeps its pages' state between showings too; it loads into the current
    // document's database, or writes scripts for it.
    auto importer = std::make_shared<QPointer<TImpWzd>>();
    window.setHandler("ImpWiz2", [w, center, importer] {
        QString profile = w->forms().GetConnectionName();
        if (profile.isEmpty() && center)
            profile = center->GetLastConnection();
        if (!*importer)
            *importer = new TImpWzd(w);
        TImpWzd *x = *importer;
        const QString cs = profile.isEmpty() ? QString() : connections::ConnectionStringForProfile(profile);
        x->setup(cs, [w, profile](const QString &script) { w->SQLUpdate(script, profile); });
        x->open();
    });
}

} // namespace transfer
