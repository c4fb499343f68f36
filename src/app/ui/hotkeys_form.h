#pragma once
// "Menu hotkeys": every visible main-menu entry with its keys, hint and group, walked from the menu
// bar itself so the list is always what the menus hold.

#include "app/find_strategy.h"

#include <QDialog>

class QMenuBar;
class QMenu;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace app {

class TShotForm : public QDialog, public IFindStrategy
{
    Q_OBJECT
public:
    explicit TShotForm(QWidget *parent = nullptr);
    void UpdateList(QMenuBar *bar);
    // The search box's web target.
    void Find(const QString &text) override;
    QString FilterText;
    QTreeWidget *list() const { return m_list; }
    // Rows as "item\tkeys\thint\tgroup".
    QStringList rows() const;

private:
    void UpdateNode(QMenu *menu, const QString &group);
    void repaintRows();

    QTreeWidget *m_list = nullptr;
    QLineEdit *m_find = nullptr;
    QLineEdit *m_hint = nullptr;
    QLineEdit *m_keys = nullptr;
};

} // namespace app
