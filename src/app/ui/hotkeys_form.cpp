/*
 * Lists the items of a menu bar with their shortcuts in a flat table and marks those whose caption
 * holds a searched text. UpdateList() walks the menus through UpdateNode() and then calls
 * repaintRows(), which the Find button also uses. The rows are a copy: changes to the menus show
 * only after another UpdateList().
 */
#include "app/ui/hotkeys_form.h"

#include "app/web_search.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace app {

TShotForm::TShotForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("ShotForm");
    setWindowTitle(tr("Menu hotkeys"));
    resize(720, 520);
    auto *lay = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    m_find = new QLineEdit(this);
    m_find->setObjectName("FindText");
    auto *find = new QPushButton(tr("Find"), this);
    find->setDefault(true);
    top->addWidget(m_find, 1);
    top->addWidget(find);
    lay->addLayout(top);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("TreeMenu");
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({tr("Menu Item"), tr("Hot key"), tr("Hint"), tr("Group")});
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformRowHeights(true);
    lay->addWidget(m_list, 1);
    m_hint = new QLineEdit(this);
    m_hint->setObjectName("EHint");
    m_hint->setReadOnly(true);
    m_keys = new QLineEdit(this);
    m_keys->setObjectName("Htext");
    m_keys->setReadOnly(true);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_hint, 3);
    bottom->addWidget(m_keys, 1);
    auto *close = new QPushButton(tr("Close"), this);
    bottom->addWidget(close);
    lay->addLayout(bottom);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(find, &QPushButton::clicked, this, [this] {
        FilterText = m_find->text();
        repaintRows();
    });
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The item is null when the list has no current row, as after a clear, and both fields are
        // then emptied.
        m_hint->setText(item ? item->text(2) : QString());
        m_keys->setText(item ? item->text(1) : QString());
    });
}

void TShotForm::UpdateList(QMenuBar *bar)
{
    // Cleared first, so that repaintRows() below marks no hits from an earlier search.
    FilterText.clear();
    m_find->clear();
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    for (QAction *top : bar->actions())
        if (top->menu() && top->isVisible())
            UpdateNode(top->menu(), QString(top->text()).remove('&'));
    repaintRows();
    for (int col : {0, 1, 3})
        m_list->resizeColumnToContents(col);
    m_list->setUpdatesEnabled(true);
}

void TShotForm::UpdateNode(QMenu *menu, const QString &group)
{
    for (QAction *a : menu->actions()) {
        // Skipping a hidden item also skips its whole submenu.
        if (!a->isVisible() || a->isSeparator() || QString(a->text()).remove('&') == "-")
            continue;
        const QString caption = QString(a->text()).remove('&');
        auto *row = new QTreeWidgetItem(m_list, {caption, a->shortcut().toString(QKeySequence::PortableText),
                                                 a->statusTip(), group});
        Q_UNUSED(row);
        // The submenu's rows follow their own item at the same level, and their group is the
        // caption of the nearest menu, not the whole path: for File > Export > CSV, the CSV row
        // has the group Export.
        if (a->menu())
            UpdateNode(a->menu(), caption);
    }
}

void TShotForm::repaintRows()
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_list->topLevelItem(i);
        // Only the caption is searched, and case counts. The check for an empty filter is needed
        // because contains() is true for an empty string, which would turn every row red.
        const bool hit = !FilterText.isEmpty() && row->text(0).contains(FilterText, Qt::CaseSensitive);
        const QColor c = hit ? QColor(Qt::red) : (i % 2 ? QColor(0xFF, 0xFB, 0xF0) : QColor(Qt::white));
        for (int col = 0; col < 4; ++col)
            row->setBackground(col, c);
    }
}

QStringList TShotForm::rows() const
{
    QStringList out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *r = m_list->topLevelItem(i);
        out << r->text(0) + '\t' + r->text(1) + '\t' + r->text(2) + '\t' + r->text(3);
    }
    return out;
}

// Works apart from the Find button and the list: the text goes straight to WebSearch().
void TShotForm::Find(const QString &text) { WebSearch(text); }

} // namespace app
