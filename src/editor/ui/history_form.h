#pragma once
// "History": every statement run, newest last, searchable, reopened with a double click.

#include "app/find_strategy.h"
#include "editor/history_store.h"

#include <QAbstractTableModel>
#include <QWidget>
#include <functional>

class QTreeView;

namespace editor {

class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit HistoryModel(HistoryStore *store, QObject *parent = nullptr);
    HistoryRow row(int i) const { return m_store->row(i); }
    // Rows outside first … last (default: all) take the new search when they are next painted.
    void setSearch(const QString &text, int first = 0, int last = -1);
    QString search() const { return m_search; }
    void setColors(const QColor &first, const QColor &second, const QColor &found);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    static QIcon typeIcon(const QString &type);

private:
    HistoryStore *m_store;
    int m_count = 0; // the rows the views were told of
    QString m_search;
    QColor m_first = Qt::white, m_second = QColor(0xFF, 0xFB, 0xF0), m_found = QColor(0xA6, 0xCA, 0xF0);
};

class THistoryForm : public QWidget, public app::IFindStrategy
{
    Q_OBJECT
public:
    explicit THistoryForm(HistoryStore *store, QWidget *parent = nullptr);

    void Find(const QString &text) override;
    HistoryModel *model() const { return m_model; }
    QTreeView *list() const { return m_list; }
    QList<int> selectedRows() const;

    // Commands.
    QString openAsSql() const; // the text "Open as SQL" opens
    void HistorySQL();
    void HistoryClear();
    void HistoryDelete();
    void HistoryDeleteAll();
    void HistorySave(const QString &file);
    void HistoryCopySQL();
    void HistoryCopyResult();
    void statusFrom(int row);

    std::function<bool(const QString &question)> confirm;
    std::function<void(const QString &text, const QString &connection)> sqlUpdate;

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    HistoryStore *m_store;
    HistoryModel *m_model;
    QTreeView *m_list;
};

} // namespace editor
