#include "db/sqlite_rows.h"

#include "db/error.h"

#include <QByteArray>
#include <cstring>
#include <sqlite3.h>

namespace db::lite {

namespace {

// Only blanks and comments after the first statement: nothing more to run.
bool onlyCommentsLeft(const char *tail)
{
    const char *p = tail;
    while (p && *p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == ';') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n')
                ++p;
        } else if (p[0] == '/' && p[1] == '*') {
            const char *end = std::strstr(p + 2, "*/");
            if (!end)
                return true;
            p = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

StatementStream::StatementStream(sqlite3 *db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &m_stmt, &tail) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw Error(message);
    }
    if (!onlyCommentsLeft(tail)) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw Error(QStringLiteral("Unable to execute multiple statements at a time"));
    }
    if (!m_stmt) { // only comments
        m_done = true;
        return;
    }
    const int n = sqlite3_column_count(m_stmt);
    step();
    for (int i = 0; i < n; ++i) {
        // As Qt's driver names them.
        QString name = QString::fromUtf8(sqlite3_column_name(m_stmt, i)).remove(u'"');
        const char *declared = sqlite3_column_decltype(m_stmt, i);
        FieldKind kind;
        if (declared && *declared)
            kind = sqliteDeclaredKind(QString::fromUtf8(declared));
        else
            kind = sqliteValueKind(m_haveRow ? sqlite3_column_type(m_stmt, i) : SQLITE_NULL);
        m_columns.append({name, kind});
    }
}

StatementStream::~StatementStream() { sqlite3_finalize(m_stmt); }

void StatementStream::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        m_haveRow = true;
        return;
    }
    m_haveRow = false;
    m_done = true;
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(m_stmt);
        throw Error(message);
    }
}

void StatementStream::readRow(QVariantList &row) const
{
    const int n = int(m_columns.size());
    row.resize(n);
    for (int i = 0; i < n; ++i) {
        switch (sqlite3_column_type(m_stmt, i)) {
        case SQLITE_INTEGER:
            row[i] = qint64(sqlite3_column_int64(m_stmt, i));
            break;
        case SQLITE_FLOAT:
            row[i] = sqlite3_column_double(m_stmt, i);
            break;
        case SQLITE_TEXT: {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, i));
            row[i] = QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, i));
            break;
        }
        case SQLITE_BLOB: {
            const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, i));
            row[i] = QByteArray(p ? p : "", sqlite3_column_bytes(m_stmt, i));
            break;
        }
        default:
            row[i] = QVariant();
            break;
        }
    }
}

bool StatementStream::next(QVariantList &row)
{
    if (!m_haveRow) {
        if (m_done)
            return false;
        step();
        if (!m_haveRow)
            return false;
    }
    readRow(row);
    m_haveRow = false; // the next call steps
    return true;
}

} // namespace db::lite
