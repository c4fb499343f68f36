#pragma once
// The search box at the right end of the menu bar: a text, a target menu on the left button and
// a search button on the right.

#include <QWidget>

class QLineEdit;
class QToolButton;
class QMenu;
class QActionGroup;

namespace app {

class IFindStrategy;

class TSearchBox : public QWidget
{
    Q_OBJECT
public:
    explicit TSearchBox(QWidget *parent = nullptr);

    void addTarget(const QString &caption, IFindStrategy *target, const QIcon &icon = {});
    void setTarget(IFindStrategy *target);
    IFindStrategy *target() const { return m_target; }
    QLineEdit *edit() const { return m_edit; }
    QMenu *targetMenu() const { return m_menu; }
    // Hands the text to the current target.
    void search();

private:
    QLineEdit *m_edit;
    QToolButton *m_left;
    QToolButton *m_right;
    QMenu *m_menu;
    QActionGroup *m_group;
    IFindStrategy *m_target = nullptr;
};

} // namespace app
