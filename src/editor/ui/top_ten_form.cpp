/*
 * Shows the history's most used statements as rows and rebuilds them from the store whenever
 * Update is triggered. Each row carries its complete statement in a data role beside the shortened
 * text on screen, so a double click passes the whole script to the main window.
 */
#include "editor/ui/top_ten_form.h"

#include "app/ui/main_window.h"
#include "editor/history_store.h"
#include "editor/top_ten.h"

#include <QAction>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace editor {

TTopTenForm::TTopTenForm(HistoryStore *history, QWidget *parent) : QWidget(parent), m_history(history)
{
    setObjectName("TopTenForm");
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("TopTenList");
    m_list->setRootIsDecorated(false);
    m_list->setAlternatingRowColors(true);
    m_list->setHeaderLabels({tr("Last used date"), tr("Count"), tr("SQL script"), tr("Connection")});
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_list->setUniformRowHeights(true);
    auto *update = new QAction(tr("Update"), m_list);
    update->setObjectName("Update");
    m_list->addAction(update);
    connect(update, &QAction::triggered, this, &TTopTenForm::UpdateExecute);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [](QTreeWidgetItem *item) {
        if (auto *w = app::TAForm::instance())
            w->SQLUpdate(item->data(2, Qt::UserRole).toString(), QString());
    });
    lay->addWidget(m_list);
    // The first fill reads the history without a null check, so the store must be valid at
    // construction.
    UpdateExecute();
}

void TTopTenForm::UpdateExecute()
{
    m_list->setUpdatesEnabled(false);
    m_list->clear();
    QList<QTreeWidgetItem *> items;
    for (const TopTenRow &r : mostUsed(m_history->rows())) {
        // simplified() turns line breaks and runs of blanks into single spaces, which keeps a row
        // one line high as setUniformRowHeights() expects.
        QString oneLine = r.sql.simplified();
        if (oneLine.size() > 300)
            oneLine = oneLine.left(300) + "…";
        auto *item = new QTreeWidgetItem({r.lastUsed, QString::number(r.count), oneLine, r.connection});
        // The double-click handler reads this same column and role.
        item->setData(2, Qt::UserRole, r.sql);
        item->setToolTip(2, r.sql.left(2000));
        items << item;
    }
    m_list->addTopLevelItems(items);
    m_list->setUpdatesEnabled(true);
}

} // namespace editor
