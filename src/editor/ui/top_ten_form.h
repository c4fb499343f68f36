#pragma once
// "Most used sql scripts": the history's statements by use; a double click opens one in a new editor.

#include <QWidget>

class QTreeWidget;

namespace editor {

class HistoryStore;

class TTopTenForm : public QWidget
{
    Q_OBJECT
public:
    explicit TTopTenForm(HistoryStore *history, QWidget *parent = nullptr);
    void UpdateExecute();
    QTreeWidget *list() const { return m_list; }

private:
    HistoryStore *m_history;
    QTreeWidget *m_list;
};

} // namespace editor
