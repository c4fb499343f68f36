/*
 * Ties the main window's report entries to a single builder dialog. The handlers set the
 * connection string just before showing or generating, so a report uses the database that is
 * current at that moment. The numbered commands mirror the first rows of the builder's list: each
 * reload rewrites their captions and visibility, and triggering one generates the report in the
 * row of the same index.
 */
#include "reports/ui/report_commands.h"

#include "app/ui/form_factory.h"
#include "app/ui/main_window.h"
#include "connections/profile_store.h"
#include "connections/ui/connect_center.h"
#include "platform/shell.h"
#include "reports/report_gen.h"
#include "reports/ui/repo_form.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace reports {

namespace {

constexpr int kReportCommands = 10;

// Turns a zero-based row into a command name: 0 gives "report1" and 9 gives "report10".
QString commandName(int n) { return QStringLiteral("report%1").arg(n + 1); }

// The database of the current document, as the export wizard chooses it.
QString currentConnectionString(app::TAForm &w, connections::TConnectCenter *center)
{
    QString profile = w.forms().GetConnectionName();
    if (profile.isEmpty() && center)
        profile = center->GetLastConnection();
    return connections::ConnectionStringForProfile(profile);
}

// For form type 3 the SQL is made from the table's name, so a table named orders gives "Select *
// from orders"; without a table form the result is empty.
QString workingSql(app::TAForm &w)
{
    app::FormFactory &forms = w.forms();
    if (forms.GetFormType() == 3) {
        if (const app::TDocumentForm *t = forms.GetTableForm())
            return "Select * from " + t->tableName();
        return {};
    }
    return forms.GetSQL();
}

} // namespace

void updateReportCommands(app::TAForm &window, const TRepoForm &builder)
{
    const QList<ReportEntry> &list = builder.reportList();
    for (int n = 0; n < kReportCommands; ++n) {
        QAction *a = window.action(commandName(n));
        if (!a)
            continue;
        const bool shown = n < list.size();
        // "&" in a title is text, not a menu accelerator.
        a->setText(shown ? QString(list[n].title).replace(u'&', QLatin1String("&&")) : QString());
        a->setVisible(shown);
    }
}

void installReportCommands(app::TAForm &window, connections::TConnectCenter *center)
{
    app::TAForm *w = &window;
    // One builder for the program's life, made at start: it makes the folders and fills the lists,
    // and the report commands follow its list.
    auto *builder = new TRepoForm(w);
    builder->setWindowModality(Qt::ApplicationModal);
    QPointer<TRepoForm> b = builder;
    QObject::connect(builder, &TRepoForm::reportsChanged, w, [w, b] {
        if (b)
            updateReportCommands(*w, *b);
    });
    // The builder's constructor filled its list before the connection above existed, so the first
    // update is made by hand.
    updateReportCommands(window, *builder);

    window.setHandler("ReportConfigurator", [w, center, b] {
        b->setConnectionString(currentConnectionString(*w, center));
        b->show();
        b->raise();
    });
    window.setHandler("CreateReport", [w, center, b] {
        b->setConnectionString(currentConnectionString(*w, center));
        b->newReport(workingSql(*w));
        b->show();
        b->raise();
    });
    window.setHandler("OpenReportsFolder", [] { TRepoForm::openPath()(reportsFolder()); });
    for (int n = 0; n < kReportCommands; ++n) {
        window.setHandler(commandName(n), [w, center, b, n] {
            // Reloads first, so row n is looked up among the files as they are now; a row that no
            // longer exists does nothing.
            b->RefreshReports();
            if (!b->selectReport(n))
                return;
            b->setConnectionString(currentConnectionString(*w, center));
            b->Generate([](const QString &page) { TRepoForm::openPath()(page); });
        });
    }
}

} // namespace reports
