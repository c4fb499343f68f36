#include "editor/ui/recovered.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "app/ui/page_bin.h"
#include "editor/recovery.h"
#include "editor/ui/sql_form.h"

#include <QSet>

namespace editor {

QStringList restoreRecovered(app::TAForm &window, QStringList *setAside, bool claimed)
{
    QSet<QString> open;
    app::PageBin *bin = window.pageBin();
    for (int i = 0; i < bin->count(); ++i)
        if (app::TDocumentForm *doc = bin->document(i); doc && doc->kind() == app::DocKind::SQL)
            open.insert(doc->text());
    QStringList opened;
    for (const Recovery::Entry &e : Recovery::entries(setAside)) {
        if (e.ownedByRunningCopy || (!claimed && !e.ownWrite))
            continue;
        // The open-tabs record brought it back already.
        if (open.contains(e.text)) {
            Recovery::remove(e.id);
            continue;
        }
        auto *doc = qobject_cast<TSQLForm *>(window.forms().CreateNewSQLForm(e.text, e.profile));
        if (!doc)
            continue;
        if (!e.fileName.isEmpty())
            doc->setFileName(e.fileName);
        doc->markUnsaved();
        open.insert(e.text);
        opened << doc->scriptTitle();
        Recovery::remove(e.id);
    }
    // Gone before the claim is given up: a copy starting next must not find them again.
    Recovery::flush();
    return opened;
}

} // namespace editor
