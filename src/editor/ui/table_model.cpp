/*
 * Holds the rows of one query result for a table view, together with a buffer of unsaved edits to
 * a single row. reset() takes the first rows, then the view's requests for more pass through
 * fetchNext() to the session, whose rowsFetched signal brings them back to appendRows(). Edits
 * stay out of the stored rows: setData() collects them, pendingPost() describes them, and
 * commitPost() merges them or cancelEdits() drops them. Display, keys and posts all depend on this
 * split between stored and changed values.
 */
#include "editor/ui/table_model.h"

#include "app/cfg.h"
#include "db/query.h"
#include "editor/sql_session.h"
#include "editor/ui/result_model.h"

#include <QBrush>
#include <QFont>

namespace editor {

TableModel::TableModel(SqlSession *session, QObject *parent)
    : QAbstractTableModel(parent), m_session(session),
      m_nullText(app::cfg().GetString(ResultModel::kNullTextSetting, ResultModel::kNullTextDefault))
{
    if (m_session)
        connect(m_session, &SqlSession::rowsFetched, this, [this](int id, const QList<QVariantList> &rows, bool end) {
            // Rows of a result that reset() has since replaced can still arrive; the id keeps them
            // out of the new one. Id 0 means no result is open.
            if (id == m_id && m_id != 0)
                appendRows(rows, end);
        });
}

void TableModel::reset(int resultId, const QStringList &columns, const QList<int> &types,
                       const QList<QVariantList> &rows, bool atEnd, bool hiddenRowid)
{
    beginResetModel();
    m_id = resultId;
    m_hiddenRowid = hiddenRowid;
    // Only the names and types lose the leading rowid. The rows keep it as value 0, so visible
    // column c is read at c + offset(), and keyValues() can still find the rowid.
    m_columns = hiddenRowid ? columns.mid(1) : columns;
    m_types = hiddenRowid ? types.mid(1) : types;
    m_rows = rows;
    m_atEnd = atEnd;
    m_pending = false;
    m_editRow = -1;
    m_newRow = false;
    m_changed.clear();
    m_posting = false;
    endResetModel();
    emit rowsArrived();
}

void TableModel::clear()
{
    reset(0, {}, {}, {}, true, false);
}

void TableModel::appendRows(const QList<QVariantList> &rows, bool atEnd)
{
    m_pending = false;
    m_arrived.start();
    // An empty batch may still carry the end flag, and beginInsertRows() must not be given a last
    // row before the first.
    if (!rows.isEmpty()) {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
        m_rows += rows;
        endInsertRows();
    }
    m_atEnd = atEnd;
    emit rowsArrived();
}

void TableModel::fetchNext(int rows)
{
    if (m_atEnd || m_pending || !m_session || m_id == 0)
        return;
    m_pending = true;
    // Steady scrolling asks for ever larger batches: a request within 250 ms of the last arrival
    // doubles the factor, up to 64, and a slower one returns it to 1. With rows = 100 the requests
    // go 100, 200, 400 and so on to 6400.
    m_growth = m_arrived.isValid() && m_arrived.elapsed() < 250 ? qMin(m_growth * 2, 64) : 1;
    m_session->fetch(m_id, rows * m_growth);
}

QVariant TableModel::storedValue(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows[row].value(column + offset());
}

QVariant TableModel::value(int row, int column) const
{
    if (row == m_editRow)
        if (auto it = m_changed.constFind(column); it != m_changed.constEnd())
            return *it;
    return storedValue(row, column);
}

QVariantList TableModel::rowValues(int row) const
{
    QVariantList out;
    for (int c = 0; c < m_columns.size(); ++c)
        out << value(row, c);
    return out;
}

// One index per key column, in key order. An exact name wins over one differing in case, and a
// column absent from the result gives -1 so the positions still line up.
QList<int> TableModel::keyColumnIndexes() const
{
    QList<int> out;
    for (const QString &k : m_key.columns) {
        // Catalogue names match the result's labels; a case difference still finds it.
        int i = int(m_columns.indexOf(k));
        if (i < 0)
            for (int c = 0; c < m_columns.size() && i < 0; ++c)
                if (m_columns[c].compare(k, Qt::CaseInsensitive) == 0)
                    i = c;
        out << i;
    }
    return out;
}

// Reads stored values, not buffered ones: when the user edits a key column, the row must still be
// found by its old key.
QVariantList TableModel::keyValues(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    if (m_key.hiddenColumn())
        return {m_rows[row].value(0)};
    QVariantList out;
    for (int i : keyColumnIndexes())
        out << storedValue(row, i);
    return out;
}

// Inserts below the given row: with 5 rows, -1 gives position 0, and 4 or more gives 5. The edit
// buffer is emptied, so edits to another row must be posted or cancelled first.
int TableModel::insertNewRow(int row)
{
    const int at = std::clamp(row + 1, 0, int(m_rows.size()));
    beginInsertRows({}, at, at);
    m_rows.insert(at, QVariantList(m_columns.size() + offset()));
    endInsertRows();
    m_editRow = at;
    m_newRow = true;
    m_changed.clear();
    return at;
}

// Leaves the buffer as it is, so after a failed post the edits remain for another try or for
// cancelEdits().
RowPost TableModel::pendingPost() const
{
    RowPost p;
    p.kind = m_newRow ? RowPost::Kind::Insert : RowPost::Kind::Update;
    p.columns = m_columns;
    p.types = m_types;
    p.keyValues = keyValues(m_editRow);
    p.changed = m_changed;
    return p;
}

RowPost TableModel::deletePost(int row) const
{
    RowPost p;
    p.kind = RowPost::Kind::Delete;
    p.columns = m_columns;
    p.types = m_types;
    p.keyValues = keyValues(row);
    return p;
}

void TableModel::commitPost(const QVariantList &returnedRow)
{
    const int row = m_editRow;
    if (row < 0 || row >= m_rows.size())
        return;
    // The returned row replaces the stored one only if it has the hidden value too: a rowid and 3
    // visible columns need 4 values. Otherwise the typed texts are merged in.
    if (!returnedRow.isEmpty() && returnedRow.size() == m_rows[row].size()) {
        m_rows[row] = returnedRow;
    } else {
        for (auto it = m_changed.constBegin(); it != m_changed.constEnd(); ++it)
            m_rows[row][it.key() + offset()] = it.value();
    }
    m_changed.clear();
    m_newRow = false;
    m_editRow = -1;
    if (!m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void TableModel::removeRowAfterDelete(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows({}, row, row);
    m_rows.removeAt(row);
    endRemoveRows();
    if (m_editRow == row) {
        m_editRow = -1;
        m_changed.clear();
        m_newRow = false;
    } else if (m_editRow > row) {
        --m_editRow;
    }
}

void TableModel::cancelEdits()
{
    const int row = m_editRow;
    if (row < 0)
        return;
    const bool wasNew = m_newRow;
    m_changed.clear();
    m_newRow = false;
    m_editRow = -1;
    // A new row exists only in this model, so cancelling removes it; an existing row just shows
    // its stored values again.
    if (wasNew && row < m_rows.size()) {
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    } else if (!m_columns.isEmpty()) {
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
    }
}

void TableModel::setColors(bool on, const QColor &first, const QColor &second)
{
    m_colors = on;
    m_first = first;
    m_second = second;
    if (!m_rows.isEmpty() && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
}

int TableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int TableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant TableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariant v = value(index.row(), index.column());
    const int type = m_types.value(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        // Tested before the binary type, so a null blob shows the null text and not "(BLOB)".
        if (v.isNull())
            return m_nullText;
        if (ResultModel::isBinaryType(type))
            return QStringLiteral("(BLOB)");
        const QString text = db::Query::plainText(v);
        return text.size() > ResultModel::kShownChars ? text.left(ResultModel::kShownChars) + QChar(0x2026) : text;
    }
    case Qt::EditRole:
        return v.isNull() ? QVariant(QString()) : QVariant(db::Query::plainText(v));
    case Qt::ForegroundRole:
        return v.isNull() ? QVariant(QBrush(Qt::gray)) : QVariant();
    case Qt::FontRole:
        if (isChanged(index.row(), index.column())) {
            QFont f;
            f.setBold(true);
            return f;
        }
        return {};
    case Qt::TextAlignmentRole:
        return db::isNumericType(type) ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::BackgroundRole:
        if (isChanged(index.row(), index.column()) || (index.row() == m_editRow && m_newRow))
            return QBrush(QColor(0xFF, 0xF4, 0xC0));
        // Rows count from 1 here, so the top row gets m_second and the next m_first.
        if (m_colors)
            return QBrush((index.row() + 1) % 2 == 0 ? m_first : m_second);
        return {};
    default:
        return {};
    }
}

bool TableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const int row = index.row();
    if (m_editRow != row) {
        if (dirty())
            return false; // the buffered row is saved first (the viewer does it on leaving)
        m_editRow = row;
        m_newRow = false;
        m_changed.clear();
        emit editStarted(row);
    }
    const QVariant before = storedValue(row, index.column());
    const QString typed = value.toString();
    // Typing the stored text back withdraws the change, and an empty text over a null leaves it
    // null. In a new row each typed value is kept, even an empty one.
    if (!m_newRow && typed == (before.isNull() ? QString() : db::Query::plainText(before)))
        m_changed.remove(index.column());
    else
        m_changed.insert(index.column(), typed);
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags TableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && editable() && !m_posting && !ResultModel::isBinaryType(m_types.value(index.column())))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TableModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return m_columns.value(section);
    if (section == m_editRow && dirty())
        return QStringLiteral("*");
    return section + 1;
}

bool TableModel::canFetchMore(const QModelIndex &parent) const
{
    // The same conditions as in fetchNext(); the pending test keeps a view that asks repeatedly to
    // one request at a time.
    return !parent.isValid() && !m_atEnd && !m_pending && m_session && m_id != 0;
}

void TableModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        fetchNext(kBatch);
}

} // namespace editor
