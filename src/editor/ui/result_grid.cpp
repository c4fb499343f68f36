/*
 * Shows a query result as a table and puts what is selected on the clipboard as tab-separated
 * text, with or without titles, or as INSERT statements. Keys and the pop-up menu lead to the same
 * few methods: the selection becomes a ResultBlock, a formatter turns the block into text, and
 * copyText hands it over. The owner may fill in callbacks for the source statement, the dialect
 * and the jump to the last row; an unset one is replaced by a default or left out. Colours come
 * from the main window when there is one.
 */
#include "editor/ui/result_grid.h"

#include "app/ui/color_selector.h"
#include "app/ui/main_window.h"

#include "editor/result_text.h"
#include "editor/ui/result_model.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace editor {

namespace {

// The chosen cells: every selected row, the columns of any selected cell, in view order.
ResultBlock blockOf(const QTableView *view, const ResultModel *model)
{
    // The block is a full rectangle of the touched rows and columns: with cells (0,1) and (2,3)
    // selected it holds rows 0 and 2 by columns 1 and 3, four values, two of which were not
    // selected.
    ResultBlock b;
    const QModelIndexList sel = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList();
    QList<int> rows, cols;
    for (const QModelIndex &i : sel) {
        rows << i.row();
        cols << i.column();
    }
    // With nothing selected the current cell stands in, so Copy still has one value to give.
    if (sel.isEmpty() && view->currentIndex().isValid()) {
        rows << view->currentIndex().row();
        cols << view->currentIndex().column();
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
    for (int c : cols) {
        b.columns << model->columns().value(c);
        b.types << model->fieldType(c);
    }
    for (int r : rows) {
        QVariantList row;
        for (int c : cols)
            row << model->value(r, c);
        b.rows << row;
    }
    return b;
}

} // namespace

ResultGrid::ResultGrid(QWidget *parent) : QTableView(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { contextMenu()->popup(viewport()->mapToGlobal(p)); });
}

ResultModel *ResultGrid::resultModel() const { return qobject_cast<ResultModel *>(model()); }

QString ResultGrid::selectedText(bool withTitles) const
{
    const ResultModel *m = resultModel();
    return m ? tabSeparated(blockOf(this, m), withTitles) : QString();
}

QString ResultGrid::selectedInserts() const
{
    const ResultModel *m = resultModel();
    if (!m)
        return {};
    // Calling an unset std::function throws, hence the tests here and for the statement below.
    const db::Dialect d = dialect ? dialect() : db::Dialect::Generic;
    return insertStatements(blockOf(this, m), singleSourceTable(statement ? statement() : QString(), d), d);
}

void ResultGrid::copyText(const QString &text)
{
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void ResultGrid::copy() { copyText(selectedText(false)); }

// Builds a new menu on each call, which deletes itself on closing; which entries exist and are
// enabled is settled at the moment of building.
QMenu *ResultGrid::contextMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName("ResultGridMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool any = model() && model()->rowCount() > 0;
    QAction *a = menu->addAction(tr("Copy"), this, [this] { copy(); });
    a->setShortcut(QKeySequence::Copy);
    a->setEnabled(any);
    menu->addAction(tr("Copy with headers"), this, [this] { copyText(selectedText(true)); })->setEnabled(any);
    menu->addAction(tr("Copy as INSERT statements"), this, [this] { copyText(selectedInserts()); })->setEnabled(any);
    menu->addSeparator();
    menu->addAction(tr("Select all"), this, [this] { selectAll(); })->setEnabled(any);
    if (goLast)
        menu->addAction(tr("Last"), this, [this] { goLast(); });
    if (exportAction && exportAction->isEnabled()) {
        menu->addSeparator();
        menu->addAction(exportAction->text(), exportAction, &QAction::trigger);
    }
    return menu;
}

bool ResultGrid::event(QEvent *e)
{
    // The grid's own keys win over the window's: Copy copies the selection, Ctrl+End goes last.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt send the key on to keyPressEvent instead of firing a
        // shortcut of the window. Select All is claimed here too, but carried out by QTableView.
        auto *k = static_cast<QKeyEvent *>(e);
        if (k->matches(QKeySequence::Copy) || k->matches(QKeySequence::MoveToEndOfDocument) ||
            k->matches(QKeySequence::SelectAll)) {
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void ResultGrid::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    // Without goLast the key falls through to the table's own handling, which knows only the rows
    // already loaded.
    if (e->matches(QKeySequence::MoveToEndOfDocument) && goLast) {
        goLast();
        return;
    }
    QTableView::keyPressEvent(e);
}

RowColors applyGridColors(QTableView *grid)
{
    bool on = true;
    // These defaults stand when there is no main window to ask; `last` is returned as the second
    // row colour.
    int first = 0xFFFFFF, selected = 0xF0CAA6, last = 0xF0FBFF;
    if (app::TAForm *f = app::TAForm::instance())
        f->GetColors(on, first, selected, last);
    QPalette p = grid->palette();
    p.setColor(QPalette::Highlight, app::TColorSelector::toQColor(selected));
    p.setColor(QPalette::HighlightedText, Qt::black);
    grid->setPalette(p);
    return {on, app::TColorSelector::toQColor(first), app::TColorSelector::toQColor(last)};
}

} // namespace editor
