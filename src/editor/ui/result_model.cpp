/*
 * Holds the rows of one query result for a table view and asks the session for more in batches. A
 * request sets m_pending; the rows come back through the session's rowsFetched signal into
 * appendRows, which clears it, and meanwhile fetchMore and fetchAll send no second request.
 * Scrolling asks through fetchMore, while fetchAll makes appendRows ask again until the end, a
 * failure or stopFetchAll. Listeners learn of new rows and of a failure through rowsArrived. Cells
 * keep their whole value; shortening happens only in what data shows.
 */
#include "editor/ui/result_model.h"

#include "app/cfg.h"
#include "db/field_types.h"
#include "db/query.h"
#include "editor/sql_session.h"

#include <QBrush>

namespace editor {

ResultModel::ResultModel(SqlSession *session, int resultId, QObject *parent)
    : QAbstractTableModel(parent), m_session(session), m_id(resultId),
      m_nullText(app::cfg().GetString(kNullTextSetting, kNullTextDefault))
{
    if (m_session)
        connect(m_session, &SqlSession::rowsFetched, this, [this](int id, const QList<QVariantList> &rows, bool end) {
            // The session's signals carry the id of the result they belong to; batches for other
            // results are passed over here.
            if (id == m_id)
                appendRows(rows, end);
        });
    if (m_session)
        connect(m_session, &SqlSession::fetchFailed, this, [this](int id, const QString &message) {
            if (id == m_id)
                setFetchError(message);
        });
}

void ResultModel::setFetchError(const QString &message)
{
    // The flags are settled before rowsArrived goes out, so listeners see a finished model. From
    // here canFetchMore is false until a reset.
    m_fetchError = message;
    m_atEnd = true;
    m_pending = false;
    m_fetchAll = false;
    emit rowsArrived();
}

void ResultModel::reset(const QStringList &columns, const QList<int> &types, const QList<QVariantList> &rows,
                        bool atEnd)
{
    beginResetModel();
    m_columns = columns;
    m_types = types;
    m_rows = rows;
    m_atEnd = atEnd;
    m_fetchError.clear();
    m_pending = false;
    endResetModel();
    emit rowsArrived();
}

void ResultModel::appendRows(const QList<QVariantList> &rows, bool atEnd)
{
    m_pending = false;
    // An empty batch can still report the end, but beginInsertRows must not get a last row before
    // the first. With 1000 rows held and 3 arriving, the range is 1000 to 1002.
    if (!rows.isEmpty()) {
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
        m_rows += rows;
        endInsertRows();
    }
    m_atEnd = atEnd;
    emit rowsArrived();
    // Asked after the signal, so a listener that calls stopFetchAll ends the chain here. One such
    // request is for 50 * 1000 = 50000 rows.
    if (m_fetchAll && !m_atEnd) {
        m_pending = true;
        m_session->fetch(m_id, 50 * kBatch);
    }
}

void ResultModel::stopFetchAll() { m_fetchAll = false; }

void ResultModel::fetchAll()
{
    if (m_atEnd)
        return;
    m_fetchAll = true;
    // With a batch already on its way the flag is enough: appendRows goes on from there when it
    // comes.
    if (!m_pending) {
        m_pending = true;
        m_session->fetch(m_id, 50 * kBatch);
    }
}

QVariant ResultModel::value(int row, int column) const
{
    // A row outside the result, or a column past the row's end, gives an invalid QVariant.
    return row >= 0 && row < m_rows.size() ? m_rows[row].value(column) : QVariant();
}

bool ResultModel::isBinaryType(int type)
{
    using db::FieldType;
    return type == int(FieldType::Blob) || type == int(FieldType::VarBytes) || type == int(FieldType::Bytes) ||
           type == int(FieldType::Graphic) || type == int(FieldType::OraBlob);
}

void ResultModel::setColors(bool on, const QColor &first, const QColor &second)
{
    m_colors = on;
    m_first = first;
    m_second = second;
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, int(m_columns.size()) - 1));
}

int ResultModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int ResultModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()); }

QVariant ResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // value() returns a copy, which the const reference keeps alive; a row shorter than the column
    // list gives a null here.
    const QVariant &v = m_rows[index.row()].value(index.column());
    switch (role) {
    case Qt::DisplayRole: {
        // Tested before the type, so a NULL in a binary column shows the null text and not the
        // blob mark.
        if (v.isNull())
            return m_nullText;
        if (isBinaryType(m_types.value(index.column())))
            return QStringLiteral("(BLOB)");
        const QString text = db::Query::plainText(v);
        // A long value is shown shortened, and says so; copying gives the whole value.
        return text.size() > kShownChars ? text.left(kShownChars) + QChar(0x2026) : text;
    }
    case Qt::ToolTipRole: {
        if (v.isNull())
            return QStringLiteral("NULL");
        if (isBinaryType(m_types.value(index.column())))
            return QVariant();
        // A text of exactly 2000 characters is shown whole and gets no tip; one of 2001 is cut and
        // gets one.
        const qsizetype size = db::Query::plainText(v).size();
        if (size > kShownChars)
            return tr("Shown shortened: %1 characters. Copy gives the whole value.").arg(size);
        return QVariant();
    }
    case Qt::ForegroundRole:
        return v.isNull() ? QVariant(QBrush(Qt::gray)) : QVariant();
    case Qt::TextAlignmentRole:
        return db::isNumericType(m_types.value(index.column())) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                                 : QVariant();
    case Qt::BackgroundRole:
        // Record numbers count from 1: even records take the first colour.
        if (m_colors)
            return QBrush((index.row() + 1) % 2 == 0 ? m_first : m_second);
        return {};
    case Qt::EditRole:
        return v;
    default:
        return {};
    }
}

QVariant ResultModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return m_columns.value(section);
    return section + 1;
}

bool ResultModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_atEnd && !m_pending && m_session;
}

void ResultModel::fetchMore(const QModelIndex &parent)
{
    // Covers direct calls as well as the view's, and also a null session, which the request below
    // could not take.
    if (!canFetchMore(parent))
        return;
    m_pending = true;
    m_session->fetch(m_id, kBatch);
}

} // namespace editor
