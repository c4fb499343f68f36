#pragma once
// The rows of one result, arriving in batches from the editor's session as the view asks for them.

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>

namespace editor {

class SqlSession;

class ResultModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kBatch = 1000;
    // Characters of a value the grid shows; the rest is there for copying.
    static constexpr int kShownChars = 2000;
    // What a NULL cell shows (greyed), so that it differs from an empty text.
    static constexpr const char *kNullTextSetting = "NullText";
    static constexpr const char *kNullTextDefault = "(null)";

    ResultModel(SqlSession *session, int resultId, QObject *parent = nullptr);

    void reset(const QStringList &columns, const QList<int> &types, const QList<QVariantList> &rows, bool atEnd);
    void appendRows(const QList<QVariantList> &rows, bool atEnd);
    // Asks for every remaining row, batch after batch, until stopFetchAll().
    void fetchAll();
    void stopFetchAll();
    bool fetchingAll() const { return m_fetchAll && !m_atEnd; }

    int resultId() const { return m_id; }
    bool atEnd() const { return m_atEnd; }
    // Why reading stopped before the result's end; empty when it did not.
    QString fetchError() const { return m_fetchError; }
    // Reading stopped at a failing row: no more rows come and no count is claimed.
    void setFetchError(const QString &message);
    bool fetching() const { return m_pending; }
    int fieldType(int column) const { return m_types.value(column); }
    QStringList columns() const { return m_columns; }
    QVariant value(int row, int column) const;
    static bool isBinaryType(int type);

    // Row colours: on, first (even rows), second (odd rows), selected.
    void setColors(bool on, const QColor &first, const QColor &second);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void rowsArrived();

private:
    SqlSession *m_session;
    int m_id;
    QStringList m_columns;
    QList<int> m_types;
    QList<QVariantList> m_rows;
    bool m_atEnd = true;
    QString m_fetchError;
    bool m_pending = false;
    bool m_fetchAll = false;
    bool m_colors = false;
    QColor m_first, m_second;
    QString m_nullText;
};

} // namespace editor
