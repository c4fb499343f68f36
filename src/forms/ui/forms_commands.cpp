#include "forms/ui/forms_commands.h"

#include "app/ui/main_window.h"
#include "connections/ui/connect_center.h"
#include "forms/ui/unit_form.h"

#include <QPointer>

namespace forms {

void installFormsCommands(app::TAForm &window, connections::TConnectCenter *center)
{
    app::TAForm *w = &window;
    QPointer<connections::TConnectCenter> c(center);
    auto currentOpen = [c]() -> QString {
        if (!c)
            return {};
        const QString name = c->GetLastConnection();
        return c->isConnected(name) ? name : QString();
    };
    window.setHandler("UnitTesting", [w, currentOpen] {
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
