/*
 * Drives a dialog that lists report definitions, edits one of them and turns it into HTML pages.
 * Definitions and pages are files in two folders, and the lists are read again from disk after a
 * change rather than patched. Generating checks the plan first, then runs the queries on a
 * detached worker, whose outcome comes back through finished(). m_run marks the run that still
 * counts: cancelling or closing drops it, and an outcome that arrives for a dropped run is
 * ignored.
 */
#include "reports/ui/repo_form.h"

#include "app/detached.h"
#include "db/connection.h"
#include "db/error.h"
#include "lexer/sql_lexer.h"
#include "platform/shell.h"
#include "reports/report_gen.h"
#include "schemas/own_connection_job.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace reports {

namespace {

using db::messageOf;

} // namespace

// One generation, shared by the dialog, the cancel handler and the worker, so it stays alive until
// the last of them lets go, even after the dialog is gone. The worker reads the plan while the
// dialog may set the cancelled flag.
struct TRepoForm::Run {
    schemas::OwnConnectionJob job;
    transfer::ExportProgress progress;
    ReportPlan plan;
    std::function<void(const QString &)> then;

    void cancel()
    {
        // The flag goes up before the job is interrupted, so whoever sees the interrupted job end
        // already finds it set. finished() tests the same flag.
        progress.cancelled = true;
        job.cancel();
    }
};

// Hands out a reference to a static function object, so assigning through it replaces the handler
// for every builder in the process. Save() reports through this one, passing the dialog as parent.
std::function<void(QWidget *, const QString &)> &TRepoForm::showMessage()
{
    static std::function<void(QWidget *, const QString &)> f = [](QWidget *parent, const QString &text) {
        QMessageBox::critical(parent, QStringLiteral("Error"), text);
    };
    return f;
}

// Replaceable in the same way as showMessage(), but without a parent. Loading, deleting and
// generating report their failures here.
std::function<void(const QString &)> &TRepoForm::showError()
{
    static std::function<void(const QString &)> f = [](const QString &text) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), text);
    };
    return f;
}

// Result pages and the two folders are opened through this one replaceable function.
std::function<void(const QString &)> &TRepoForm::openPath()
{
    static std::function<void(const QString &)> f = [](const QString &path) { platform::shellOpen(path); };
    return f;
}

// Builds the three panels from top to bottom, then the menus, then fills the lists. The refreshes
// come last because they write to widgets made earlier.
TRepoForm::TRepoForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("RepoForm");
    setWindowTitle(captionText);
    resize(720, 680);
    auto *top = new QVBoxLayout(this);
    m_splitter = new QSplitter(Qt::Vertical, this);
    // Panels fold through their caption buttons, so dragging a splitter handle must not squeeze
    // one to nothing.
    m_splitter->setChildrenCollapsible(false);
    top->addWidget(m_splitter);

    ReportView = new QTreeWidget;
    ReportView->setObjectName("ReportView");
    ReportView->setHeaderLabels({"File name", "Title", "Type", "Run count"});
    ReportView->setRootIsDecorated(false);
    // Qt builds the context menu from the actions that buildMenus() adds to this widget.
    ReportView->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_panels << panel(m_splitter, "Templates list", ReportView);

    auto *results = new QWidget;
    auto *rl = new QVBoxLayout(results);
    rl->setContentsMargins(0, 0, 0, 0);
    m_warning = new QLabel(QString::fromLatin1(styleWarningText));
    m_warning->setObjectName("StyleWarning");
    m_warning->setStyleSheet("background: #fff3c4; color: #6b4e00; padding: 3px;");
    m_warning->setWordWrap(true);
    RList = new QTreeWidget;
    RList->setObjectName("RList");
    RList->setHeaderLabels({"File name", "Size"});
    RList->setRootIsDecorated(false);
    RList->setContextMenuPolicy(Qt::ActionsContextMenu);
    rl->addWidget(m_warning);
    rl->addWidget(RList);
    m_panels << panel(m_splitter, "Reports list", results);

    auto *props = new QWidget;
    auto *pl = new QVBoxLayout(props);
    pl->setContentsMargins(0, 0, 0, 0);
    auto *form = new QFormLayout;
    ReportTitle = new QLineEdit;
    ReportTitle->setObjectName("ReportTitle");
    ReportFileName = new QLineEdit;
    ReportFileName->setObjectName("ReportFileName");
    form->addRow("Report title", ReportTitle);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(ReportFileName, 1);
    auto *save = new QPushButton("Save");
    save->setObjectName("Save");
    nameRow->addWidget(save);
    form->addRow("Report file name", nameRow);
    pl->addLayout(form);
    cbNested = new QCheckBox("Nested");
    cbNested->setObjectName("cbNested");
    pl->addWidget(cbNested);
    m_pages = new QTabWidget;
    ReportSQL = new QsciScintilla;
    ReportSQL->setObjectName("ReportSQL");
    ReportSQL->setUtf8(true);
    lexer::attachLexer(ReportSQL);
    ReportSQL->setWrapMode(QsciScintilla::WrapWord);
    Filelst = new QListWidget;
    Filelst->setObjectName("Filelst");
    // The order of the tabs matters: setNested() addresses the SQL page as 0 and the included
    // files as 1.
    m_pages->addTab(ReportSQL, "SQL script");
    m_pages->addTab(Filelst, "Included files");
    pl->addWidget(m_pages, 1);
    m_panels << panel(m_splitter, "Report properties", props);

    connect(save, &QPushButton::clicked, this, &TRepoForm::Save);
    // A user who ticks the box starts with no file checked. Edit() and newReport() block this
    // signal and set the page themselves.
    connect(cbNested, &QCheckBox::toggled, this, [this](bool on) {
        setNested(on);
        if (on)
            fillIncluded({});
    });
    connect(ReportView, &QTreeWidget::itemClicked, this, [this] { Edit(); });
    // The lambda drops the signal's item and column and lets Generate() use its empty default
    // callback.
    connect(ReportView, &QTreeWidget::itemDoubleClicked, this, [this] { Generate(); });
    connect(RList, &QTreeWidget::itemDoubleClicked, this, [this] { openResult(); });
    buildMenus();
    // The box starts unticked, so no toggled signal has chosen a tab yet.
    setNested(false);

    ensureFolders();
    RefreshReports();
    RefreshResults();
}

// Asks the worker to stop but does not wait for it. The worker holds its own reference to the Run,
// so that object outlives the dialog.
TRepoForm::~TRepoForm()
{
    if (m_run)
        m_run->cancel();
}

// Wraps a body under a button that folds it. The button must stay layout item 0 and the body item
// 1, because balancePanels() finds them by position.
QWidget *TRepoForm::panel(QSplitter *splitter, const QString &caption, QWidget *body)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    auto *head = new QToolButton;
    head->setObjectName(caption);
    head->setText(caption);
    head->setCheckable(true);
    head->setChecked(true);
    head->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    head->setArrowType(Qt::DownArrow);
    head->setAutoRaise(true);
    l->addWidget(head);
    l->addWidget(body, 1);
    // The body is shown or hidden before balancing, since balancePanels() reads that state to
    // count the open panels.
    connect(head, &QToolButton::toggled, this, [this, head, body](bool open) {
        head->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        body->setVisible(open);
        balancePanels();
    });
    splitter->addWidget(w);
    return w;
}

// The expanded panels share the height equally; a collapsed one keeps only its caption.
void TRepoForm::balancePanels()
{
    int open = 0, closedHeight = 0;
    QList<bool> expanded;
    for (QWidget *p : m_panels) {
        // isVisibleTo() tells whether the body would show if its panel did, so the answer also
        // holds while the dialog itself is hidden.
        const bool e = p->layout()->itemAt(1)->widget()->isVisibleTo(p);
        expanded << e;
        if (e)
            ++open;
        else
            closedHeight += p->layout()->itemAt(0)->widget()->sizeHint().height();
    }
    const int total = m_splitter->height();
    QList<int> sizes;
    for (int i = 0; i < m_panels.size(); ++i) {
        QWidget *head = m_panels[i]->layout()->itemAt(0)->widget();
        // The cap keeps the splitter from giving spare room to a collapsed panel; QWIDGETSIZE_MAX
        // lifts it again once the panel opens.
        m_panels[i]->setMaximumHeight(expanded[i] ? QWIDGETSIZE_MAX : head->sizeHint().height());
        // With a height of 680, one caption of 20 and two open panels, each open one gets (680 -
        // 20) / 2 = 330. The outer max keeps the size at 1 or more when the captions need more
        // than the height.
        sizes << (expanded[i] ? std::max(1, (total - closedHeight) / std::max(1, open))
                              : head->sizeHint().height());
    }
    m_splitter->setSizes(sizes);
}

void TRepoForm::buildMenus()
{
    auto add = [this](QWidget *on, const char *name, const QString &caption, auto fn) {
        auto *a = new QAction(caption, on);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, fn);
        on->addAction(a);
    };
    // A report moves through its run count, as the list puts the highest count first. Up adds one,
    // so a report with 5 runs needs three steps to reach a neighbour with 8.
    add(ReportView, "Up", "Up", [this] { changeRunCount(1); });
    add(ReportView, "Down", "Down", [this] { changeRunCount(-1); });
    add(ReportView, "Generate", "Generate", [this] { Generate(); });
    add(ReportView, "GenerateAndRun", "Generate and Run", [this] { GenerateAndRun(); });
    add(ReportView, "DeleteReport", "Delete", [this] { deleteReport(); });
    add(ReportView, "Edit", "Edit", [this] { Edit(); });
    add(ReportView, "OpenReportsFolder", "Open report's folder", [] { openPath()(reportsFolder()); });
    add(ReportView, "UpdateReports", "Update reports", [this] { RefreshReports(); });
    add(RList, "OpenReport", "Open report", [this] { openResult(); });
    add(RList, "DeleteResult", "Delete", [this] { deleteResult(); });
    add(RList, "OpenResultsFolder", "Open result's folder", [] { openPath()(resultsFolder()); });
    add(RList, "UpdateResults", "Update results", [this] { RefreshResults(); });
}

// Switches the pages only; the check box and the contents of both pages are left for the caller to
// set.
void TRepoForm::setNested(bool nested)
{
    m_pages->setTabVisible(0, !nested);
    m_pages->setTabVisible(1, nested);
    m_pages->setCurrentIndex(nested ? 1 : 0);
}

// Rebuilds the list from the definition files on disk. A name in `checked` whose file is gone gets
// no item, so the next Save() leaves it out of the includes.
void TRepoForm::fillIncluded(const QStringList &checked)
{
    Filelst->clear();
    for (const QString &name : definitionFiles(reportsFolder())) {
        auto *item = new QListWidgetItem(name, Filelst);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
}

void TRepoForm::newReport(const QString &sql)
{
    ReportTitle->setText("Unknown report");
    ReportFileName->clear();
    ReportSQL->setText(sql);
    // The toggled handler stays silent here, so the page is chosen by the direct call below.
    const QSignalBlocker block(cbNested);
    cbNested->setChecked(false);
    setNested(false);
}

// Rebuilds m_list and the tree in the same order, so row n of one is row n of the other. Item
// pointers taken before the call are dead afterwards.
void TRepoForm::RefreshReports()
{
    // Read before clear() drops the current item. The selection is carried over by file name and
    // is lost when that file has gone.
    const QString keep = selectedReport();
    m_list = listReports(reportsFolder());
    ReportView->clear();
    for (const ReportEntry &e : m_list) {
        auto *item = new QTreeWidgetItem(ReportView, {e.fileName, e.title, e.nested ? nestedText : simpleText,
                                                      QString::number(e.runs)});
        if (e.fileName == keep)
            ReportView->setCurrentItem(item);
    }
    emit reportsChanged();
}

void TRepoForm::RefreshResults()
{
    RList->clear();
    // Constructing the item with RList as parent adds it to the tree, which then owns it.
    for (const ResultEntry &r : listResults(resultsFolder()))
        new QTreeWidgetItem(RList, {r.fileName, QString::number(r.size)});
    m_warning->setVisible(!styleSheetPresent());
}

// topLevelItem() gives null for an index outside the list, so a stale or too large index returns
// false and leaves the selection alone.
bool TRepoForm::selectReport(int index)
{
    QTreeWidgetItem *item = ReportView->topLevelItem(index);
    if (!item)
        return false;
    ReportView->setCurrentItem(item);
    return true;
}

// An empty string means that nothing is selected; the callers test for it before touching a file.
QString TRepoForm::selectedReport() const
{
    const QTreeWidgetItem *item = ReportView->currentItem();
    return item ? item->text(0) : QString();
}

// Stores only the half that fits the type: the checked files for a nested report, the SQL for a
// simple one. The other half stays empty in the definition.
void TRepoForm::Save()
{
    ReportDef d;
    d.title = ReportTitle->text();
    d.nested = cbNested->isChecked();
    if (d.nested) {
        for (int i = 0; i < Filelst->count(); ++i)
            if (Filelst->item(i)->checkState() == Qt::Checked)
                d.includes << Filelst->item(i)->text();
    } else {
        d.sql = ReportSQL->text();
    }
    try {
        const QString path = saveDefinition(reportsFolder(), ReportFileName->text(), d);
        // Shows the name the file was really written under, taken from the returned path.
        ReportFileName->setText(QFileInfo(path).fileName());
    } catch (const db::Error &e) {
        showMessage()(this, e.message());
        return;
    }
    RefreshReports();
}

void TRepoForm::Edit()
{
    const QString name = selectedReport();
    if (name.isEmpty())
        return;
    // Loaded into a local first, so a definition that cannot be read leaves the fields as they
    // were.
    ReportDef d;
    try {
        d = loadDefinition(reportsFolder(), name);
    } catch (const db::Error &e) {
        showError()(e.message());
        return;
    }
    ReportTitle->setText(d.title);
    ReportFileName->setText(name);
    // Without the block the toggled handler could fill the list once with nothing checked before
    // it is filled again below. setNested() is called directly because toggled would not fire
    // anyway when the box already has this state.
    const QSignalBlocker block(cbNested);
    cbNested->setChecked(d.nested);
    setNested(d.nested);
    if (d.nested)
        fillIncluded(d.includes);
    else
        ReportSQL->setText(d.sql);
}

void TRepoForm::changeRunCount(int by)
{
    const QString name = selectedReport();
    if (name.isEmpty())
        return;
    setRunCount(name, runCount(name) + by);
    RefreshReports();
}

void TRepoForm::deleteReport()
{
    const QString name = selectedReport();
    if (name.isEmpty())
        return;
    // The name is appended without a separator, so reportsFolder() must end with one.
    QFile f(reportsFolder() + name);
    if (!f.remove())
        showError()(QStringLiteral("Cannot delete %1: %2").arg(f.fileName(), f.errorString()));
    // Refreshed after a failure too, so a file that was already removed elsewhere leaves the list.
    RefreshReports();
}

void TRepoForm::deleteResult()
{
    const QTreeWidgetItem *item = RList->currentItem();
    if (!item)
        return;
    QFile f(resultsFolder() + item->text(0));
    if (!f.remove())
        showError()(QStringLiteral("Cannot delete %1: %2").arg(f.fileName(), f.errorString()));
    RefreshResults();
}

void TRepoForm::openResult()
{
    if (const QTreeWidgetItem *item = RList->currentItem())
        openPath()(resultsFolder() + item->text(0));
}

void TRepoForm::GenerateAndRun()
{
    Generate([](const QString &page) { openPath()(page); });
}

// Starts making the selected report and returns while the worker runs. `then` is called from
// finished(), and only after success.
void TRepoForm::Generate(std::function<void(const QString &)> then)
{
    const QString name = selectedReport();
    if (name.isEmpty())
        return;
    // One run at a time: a second request is refused, not queued.
    if (m_run) {
        showError()(QString::fromLatin1(busyText));
        return;
    }
    auto run = std::make_shared<Run>();
    // Planned before any worker or progress dialog exists, so a missing report or a nested one
    // among the includes is reported at once and m_run stays empty.
    try {
        run->plan = planReport(reportsFolder(), name);
    } catch (const db::Error &e) {
        showError()(e.message());
        return;
    }
    run->then = std::move(then);
    // Set before the worker starts, because finished() accepts an outcome only from the run stored
    // here.
    m_run = run;
    // A range of 0 to 0 makes the bar a busy indicator, as the amount of work is not known.
    m_progress = new QProgressDialog(QStringLiteral("Generating %1 ...").arg(name), "Cancel", 0, 0, this);
    m_progress->setObjectName("ReportProgress");
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->setMinimumDuration(300);
    // Forgets the run at once, so a new one can start while the old worker winds down. The
    // comparison keeps a late cancel of an old run from dropping a newer one. The dialog is
    // deleted later because this runs inside its own signal.
    connect(m_progress, &QProgressDialog::canceled, this, [this, run] {
        run->cancel();
        if (m_run == run)
            m_run.reset();
        if (m_progress) {
            m_progress->deleteLater();
            m_progress = nullptr;
        }
    });
    // Copied before the worker starts, so it need not read dialog members that may change
    // meanwhile. Inside the worker `this` is only passed on to the closure that calls finished().
    const QString cs = m_connectionString;
    const QString results = resultsFolder();
    app::runDetached(this, [this, run, cs, results]() -> std::function<void()> {
        QString error, page;
        // An exception must not leave the worker, so it becomes text for finished() to show.
        try {
            run->job.run(cs, [&](db::Connection &c) {
                page = generateReport(c, run->plan, results, run->progress);
            });
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error, page] { finished(run, error, page); };
    });
}

// Settles the outcome of a run. m_run is cleared before any message or callback, so running() is
// false by then and a new Generate() is accepted.
void TRepoForm::finished(const std::shared_ptr<Run> &run, const QString &error, const QString &page)
{
    if (run != m_run || run->progress.cancelled)
        return; // cancelled or forgotten: what it wrote was never put in place
    m_run.reset();
    if (m_progress) {
        // Cuts the link to the cancel handler, so a late canceled() from the dying dialog has no
        // effect.
        m_progress->disconnect(this);
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // No error and no page either means the run ended without a result, which is shown with the
    // cancelled text.
    if (!error.isEmpty() || page.isEmpty()) {
        showError()(error.isEmpty() ? QString::fromLatin1(transfer::cancelledText) : error);
        return;
    }
    // Only a page that was made counts, so a failed run leaves the count at 4 and a good one makes
    // it 5. The refresh after it puts the report in its new place.
    setRunCount(run->plan.fileName, runCount(run->plan.fileName) + 1);
    RefreshReports();
    RefreshResults();
    // Last, so the callback finds the counts and both lists up to date.
    if (run->then)
        run->then(page);
}

// Escape and the window's close button both arrive here, as QDialog routes closing through
// reject(). The dialog is hidden, not destroyed, and can be shown again.
void TRepoForm::reject()
{
    // Closing never waits for a page being made: the run is cancelled and forgotten.
    if (m_run) {
        m_run->cancel();
        m_run.reset();
    }
    if (m_progress) {
        m_progress->disconnect(this);
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    QDialog::reject();
}

} // namespace reports
