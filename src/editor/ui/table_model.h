#pragma once
// The rows of a table viewer: fetched in batches from the viewer's session as the view asks for
// them, editable one row at a time. Changes to a row wait in a buffer until the row is left; the
// viewer then saves them with one statement (see table_source.h) and commits or keeps them.

#include "editor/table_source.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QMap>

namespace editor {

class SqlSession;

class TableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kBatch = 1000;

    explicit TableModel(SqlSession *session, QObject *parent = nullptr);

    // A new result: its id on the session, whether its first column is the hidden rowid.
    void reset(int resultId, const QStringList &columns, const QList<int> &types, const QList<QVariantList> &rows,
               bool atEnd, bool hiddenRowid);
    void clear();
    void appendRows(const QList<QVariantList> &rows, bool atEnd);
    // Asks for the next batch unless one is on its way.
    void fetchNext(int rows = kBatch);

    int resultId() const { return m_id; }
    bool atEnd() const { return m_atEnd; }
    bool fetching() const { return m_pending; }
    qint64 fetched() const { return m_rows.size(); }
    // The visible columns (without the rowid).
    QStringList columns() const { return m_columns; }
    QList<int> types() const { return m_types; }
    int fieldType(int column) const { return m_types.value(column); }
    // A visible cell as read (buffered changes not included) and as shown.
    QVariant storedValue(int row, int column) const;
    QVariant value(int row, int column) const;
    QVariantList rowValues(int row) const;

    void setKey(const TableKey &key) { m_key = key; }
    const TableKey &key() const { return m_key; }
    void setEditable(bool on) { m_editable = on; }
    bool editable() const { return m_editable && m_key.editable(); }
    // The key values of a row: the rowid, or the key columns' values as read.
    QVariantList keyValues(int row) const;
    QList<int> keyColumnIndexes() const;

    // The row being edited (-1 none) and whether it waits to be saved.
    int editRow() const { return m_editRow; }
    bool dirty() const { return m_editRow >= 0 && (m_newRow || !m_changed.isEmpty()); }
    bool isNewRow() const { return m_newRow; }
    bool isChanged(int row, int column) const { return row == m_editRow && m_changed.contains(column); }
    // A new, empty row after `row` (at the start when -1); it is saved as an INSERT.
    int insertNewRow(int row);
    // The buffered change as a statement's input.
    RowPost pendingPost() const;
    RowPost deletePost(int row) const;
    // After a successful save: the buffer becomes the row (an insert takes the returned row).
    void commitPost(const QVariantList &returnedRow);
    void removeRowAfterDelete(int row);
    // Drops the buffer (a new row goes away).
    void cancelEdits();
    // While a save runs the grid takes no edits.
    void setPosting(bool on) { m_posting = on; }
    bool posting() const { return m_posting; }

    // Row colours: on, first (even records), second (odd records).
    void setColors(bool on, const QColor &first, const QColor &second);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void rowsArrived();
    // The user started changing a row other than the one in the buffer.
    void editStarted(int row);

private:
    int offset() const { return m_hiddenRowid ? 1 : 0; }

    SqlSession *m_session;
    int m_id = 0;
    QStringList m_columns;
    QList<int> m_types;
    QList<QVariantList> m_rows; // as read, the rowid first when hidden
    bool m_hiddenRowid = false;
    bool m_atEnd = true;
    bool m_pending = false;
    // Fetches asked for as soon as the last batch arrived (scrolling on, going to the end) grow,
    // so that a long read is not paid for in a round trip and a repaint per thousand rows.
    QElapsedTimer m_arrived;
    int m_growth = 1;
    TableKey m_key;
    bool m_editable = true;
    int m_editRow = -1;
    bool m_newRow = false;
    QMap<int, QVariant> m_changed;
    bool m_posting = false;
    bool m_colors = false;
    QColor m_first, m_second;
    QString m_nullText;
};

} // namespace editor
