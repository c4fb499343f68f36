/*
 * Shows the plug-ins of the plug-in folder as rows and runs the chosen one. refresh() starts a
 * listing that comes back later through showListing, which rebuilds the rows and the problem
 * label; a click or Enter goes through runRow to the runner. Each row carries its file path, so
 * running needs no second look at the listing, and a failed run is passed to `tell`.
 */
#include "plugins/ui/plug_form.h"

#include "app/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace plugins {

namespace {
constexpr int kPathRole = Qt::UserRole + 1;
}

TPlugForm::TPlugForm(QWidget *parent) : QWidget(parent)
{
    setObjectName("PlugFormContent");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_bar = new QToolBar(this);
    m_bar->setObjectName("PlugTools");
    lay->addWidget(m_bar);
    PlugGroup = new QListWidget(this);
    PlugGroup->setObjectName("PlugGroup");
    // The list, not the pane, receives the keys while it has the focus, so Enter is caught there.
    PlugGroup->installEventFilter(this);
    lay->addWidget(PlugGroup, 1);
    m_problems = new QLabel(this);
    m_problems->setObjectName("PlugProblems");
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet("color: #b02020");
    m_problems->hide();
    lay->addWidget(m_problems);
    m_lister = new PluginLister(this);
    m_runner = new PluginRunner(this);
    connect(m_lister, &PluginLister::listed, this, &TPlugForm::showListing);
    connect(PlugGroup, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { runRow(PlugGroup->row(item)); });
    connect(m_runner, &PluginRunner::finished, this, [this](const PluginInfo &, const QString &problem) {
        if (!problem.isEmpty() && tell)
            tell(problem);
    });
}

void TPlugForm::refresh() { m_lister->list(pluginFolder()); }

void TPlugForm::showListing(const PluginListing &l)
{
    PlugGroup->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const PluginInfo &p : l.plugins) {
        auto *item = new QListWidgetItem(icon, p.name, PlugGroup);
        item->setData(kPathRole, p.path);
        item->setToolTip(p.path);
    }
    // Enter needs a current row, as the event filter passes the key on when currentRow() is -1.
    if (PlugGroup->count() > 0)
        PlugGroup->setCurrentRow(0);
    m_problems->setText(l.problems.join('\n'));
    m_problems->setVisible(!l.problems.isEmpty());
    emit listed();
}

void TPlugForm::runRow(int row)
{
    // item() gives null for a row outside the list, so such a call does nothing.
    QListWidgetItem *item = PlugGroup->item(row);
    if (!item)
        return;
    m_runner->run({item->data(kPathRole).toString(), item->text()});
}

bool TPlugForm::eventFilter(QObject *watched, QEvent *e)
{
    // Enter runs the chosen row, as a click does.
    if (watched == PlugGroup && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(e)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && PlugGroup->currentRow() >= 0) {
            runRow(PlugGroup->currentRow());
            // True stops the event here, so the list doesn't handle the same Enter again.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

TPlugForm *installPluginPane(app::TAForm &w)
{
    auto *form = new TPlugForm;
    if (QAction *open = w.action("OpenPluginFolder"))
        form->toolBar()->addAction(open);
    app::TAForm *pw = &w;
    // The function keeps a plain pointer, so the main window must still exist whenever a run
    // fails.
    form->tell = [pw](const QString &text) { pw->ShowErrorMsg(text, "EPlugin"); };
    w.setPaneContent("PlugForm", form);
    form->refresh();
    return form;
}

} // namespace plugins
