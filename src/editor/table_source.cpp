/*
 * Works out how a table's rows can be told apart and builds the statements that count, read and
 * change them. findTableKey comes first: its TableKey decides the hidden first column in
 * selectStatement, the condition of an update or delete and the RETURNING list of a post. postRow
 * lets postStatement build the text and its values, with typed cell text converted by fitValue,
 * then binds the values by position and runs the statement. Table names go into the SQL as given
 * while column names are quoted, so `table` must already be valid identifier text.
 */
#include "editor/table_source.h"

#include "db/connection.h"
#include "db/field_types.h"
#include "db/query.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace editor {

using db::FieldType;

// Dots split only outside quotes, and a doubled closing quote stands for one: "a.b"."c""d" gives
// a.b and c"d. An empty text still gives one empty part, so callers can take first() and last()
// without a check.
QStringList identifierParts(const QString &text)
{
    QStringList parts;
    QString cur;
    const QString t = text.trimmed();
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c == u'"' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            // This loop moves the outer index and stops on the closing quote, which the outer ++i
            // then steps over. An unclosed quote runs to the end of the text.
            for (++i; i < t.size(); ++i) {
                if (t[i] == close) {
                    if (i + 1 < t.size() && t[i + 1] == close) {
                        cur += close;
                        ++i;
                        continue;
                    }
                    break;
                }
                cur += t[i];
            }
        } else if (c == u'.') {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    parts << cur;
    return parts;
}

namespace {

QStringList readColumn(db::Connection &c, const QString &sql, const QVariantList &values)
{
    db::Query q(c);
    q.setSql(sql);
    // Placeholders are numbered from 1: values[0] is bound as "?1", the first "?" in the text.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(QString("?%1").arg(i + 1), values[i]);
    q.open();
    QStringList out;
    for (; !q.eof(); q.next())
        out << q.field(0).asString();
    q.close();
    return out;
}

} // namespace

TableKey findTableKey(db::Connection &c, const QString &table, db::Dialect dialect)
{
    TableKey key;
    const QStringList parts = identifierParts(table);
    // pk is a column's position in the key, counted from 1, and 0 outside it, so ordering by it
    // gives key order, not table order. A name without a schema is looked up in main.
    if (dialect == db::Dialect::SQLite) {
        const QString schema = parts.size() > 1 ? parts.first() : QStringLiteral("main");
        key.columns = readColumn(c, "SELECT name FROM pragma_table_info(?, ?) WHERE pk > 0 ORDER BY pk",
                                 {parts.last(), schema});
        if (key.columns.isEmpty()) {
            // Views (whose rowid reads as NULL) and WITHOUT ROWID tables have none: read-only.
            const QStringList kind =
                readColumn(c, "SELECT type || wr FROM pragma_table_list WHERE name = ? COLLATE NOCASE AND schema = ?",
                           {parts.last(), schema});
            // The object type and the WITHOUT ROWID flag are joined: an ordinary table reads as
            // "table0", a view as "view0". No row at all reads as an empty string, which leaves
            // the table read-only.
            key.rowid = kind.value(0) == u"table0";
        }
        return key;
    }
    // array_position sorts by the place in the index, so a key declared (b, a) comes back as b, a
    // whatever the table's column order. A name that does not resolve makes to_regclass NULL, and
    // both queries then find nothing.
    if (dialect == db::Dialect::PostgreSQL) {
        // to_regclass reads the text as SQL reads the name: quotes, case folding, search path.
        key.columns = readColumn(c,
                                 "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                 "AND a.attnum = ANY(i.indkey) WHERE i.indisprimary AND i.indrelid = "
                                 "to_regclass(CAST(? AS text)) ORDER BY array_position(i.indkey::int2[], a.attnum)",
                                 {table});
        if (key.columns.isEmpty()) {
            // A plain table without children: its ctid names one row version. Views, partitioned
            // and inherited tables stay read-only (a ctid there may name rows of several tables).
            const QStringList kind =
                readColumn(c, "SELECT relkind::text || CASE WHEN relhassubclass THEN '+' ELSE '' END FROM pg_class "
                              "WHERE oid = to_regclass(CAST(? AS text))",
                           {table});
            // A table with children reads as "r+" and a view as "v", so neither passes.
            key.ctid = kind.value(0) == u"r";
        }
        return key;
    }
    // A catalogue error here leaves the key empty: the table is shown read-only instead of failing
    // to open.
    try {
        for (const QVariantMap &row : c.primaryKeys(parts.last()))
            key.columns << row.value("COLUMN_NAME").toString();
    } catch (const db::Error &) {
    }
    return key;
}

QString countStatement(const QString &table) { return "select count(*) as val from " + table; }

qint64 countRows(db::Connection &c, const QString &table)
{
    db::Query q(c);
    // The name stands in the text itself and nothing is bound, so a "?" or ":" inside a quoted
    // name must not be taken for a parameter.
    q.setParamCheck(false);
    q.setSql(countStatement(table));
    q.open();
    // A result without the column counts as 0.
    const int i = q.fieldIndex("val");
    const qint64 n = i >= 0 && !q.eof() ? q.field(i).asVariant().toLongLong() : 0;
    q.close();
    return n;
}

QString selectStatement(const QString &table, const TableKey &key, const QString &orderColumn, bool ascending,
                        db::Dialect dialect)
{
    // The identity has to come first, because hiddenColumn() promises it there and returningClause
    // uses the same order. A rowid table gives "select _rowid_, * from t".
    const QString hidden = key.rowid ? QStringLiteral("_rowid_, ") : key.ctid ? QStringLiteral("ctid, ") : QString();
    QString sql = QString("select %1* from %2").arg(hidden, table);
    if (!orderColumn.isEmpty())
        sql += " order by " + db::quoteIdent(orderColumn, dialect) + (ascending ? " asc" : " desc");
    return sql;
}

namespace {

bool isIntegerType(int t)
{
    switch (FieldType(t)) {
    case FieldType::Smallint:
    case FieldType::Integer:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::LargeInt:
        return true;
    default:
        return false;
    }
}

bool isDecimalType(int t)
{
    switch (FieldType(t)) {
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::BCD:
    case FieldType::FmtBCD:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant fitValue(const QVariant &value, int fieldType, const QString &column)
{
    // Only typed text is converted; NULL and values that already have a type pass through
    // unchanged.
    if (value.isNull() || value.typeId() != QMetaType::QString)
        return value;
    const QString text = value.toString().trimmed();
    // Throws, so no caller goes on after it. The message shows the text as typed, before trimming.
    const auto refuse = [&] {
        throw db::Error(QString(valueNotFitText).arg(value.toString(), column, db::fieldTypeName(fieldType)));
    };
    const bool typed = isIntegerType(fieldType) || isDecimalType(fieldType) || fieldType == int(FieldType::Boolean)
                       || fieldType == int(FieldType::Date) || fieldType == int(FieldType::Time)
                       || fieldType == int(FieldType::DateTime) || fieldType == int(FieldType::TimeStamp);
    // Text columns get the original value, with its outer spaces and with an empty string kept
    // distinct from NULL.
    if (!typed)
        return value;
    if (text.isEmpty())
        return QVariant(); // nothing typed into a typed column is NULL
    bool ok = false;
    if (isIntegerType(fieldType)) {
        // The whole text must be an integer within 64 bits: "12" passes, while "12.0" and
        // "9223372036854775808" are refused.
        const qlonglong n = text.toLongLong(&ok);
        if (!ok)
            refuse();
        return n;
    }
    if (isDecimalType(fieldType)) {
        // Exact types keep the digits as typed; the database converts.
        static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
        // "5.", ".5" and "-1e3" pass; "." and "1,5" do not. Only Float becomes a double; for the
        // other types "0.10" stays "0.10", where a double would lose the last zero.
        if (!number.match(text).hasMatch())
            refuse();
        if (fieldType == int(FieldType::Float))
            return text.toDouble();
        return text;
    }
    if (fieldType == int(FieldType::Boolean)) {
        const QString t = text.toLower();
        if (t == "true" || t == "t" || t == "1" || t == "yes" || t == "y")
            return true;
        if (t == "false" || t == "f" || t == "0" || t == "no" || t == "n")
            return false;
        refuse();
    }
    if (fieldType == int(FieldType::Date)) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            refuse();
        return d;
    }
    if (fieldType == int(FieldType::Time)) {
        QTime t = QTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid())
            refuse();
        return t;
    }
    // The ISO format wants a "T" between date and time, so "2024-05-01 10:30:00" is read as
    // "2024-05-01T10:30:00". Text that does not read this way is tried as a date alone and gets
    // midnight.
    QDateTime dt = QDateTime::fromString(QString(text).replace(u' ', u'T'), Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(text, Qt::ISODate);
        if (!d.isValid())
            refuse();
        dt = QDateTime(d, QTime(0, 0));
    }
    return dt;
}

namespace {

// Gives one "?" for a rowid or ctid, else one per key column in key order; RowPost::keyValues must
// have the same count and order. The ctid is cast because its value may be bound as text.
QString keyCondition(const TableKey &key, db::Dialect dialect)
{
    if (key.rowid)
        return QStringLiteral("_rowid_ = ?");
    if (key.ctid)
        return QStringLiteral("ctid = CAST(? AS tid)");
    QStringList terms;
    for (const QString &k : key.columns)
        terms << db::quoteIdent(k, dialect) + " = ?";
    return terms.join(" AND ");
}

bool hasReturning(db::Dialect d) { return d == db::Dialect::PostgreSQL || d == db::Dialect::SQLite; }

QString returningClause(const TableKey &key)
{
    return key.rowid ? QStringLiteral(" RETURNING _rowid_, *")
                     : key.ctid ? QStringLiteral(" RETURNING ctid, *") : QStringLiteral(" RETURNING *");
}

} // namespace

BoundStatement postStatement(const QString &table, const TableKey &key, const RowPost &post, db::Dialect dialect)
{
    BoundStatement b;
    // Without a key, keyCondition would come out empty and the statement would pick no particular
    // row. Inserts are refused here as well.
    if (!key.editable())
        throw db::Error(readOnlyNoKeyText);
    QVariantList values;
    QStringList names;
    // names and values grow together in ascending column index, which keeps each "?" matched to
    // its value.
    for (auto it = post.changed.begin(); it != post.changed.end(); ++it) {
        const QString column = post.columns.value(it.key());
        names << db::quoteIdent(column, dialect);
        values << fitValue(it.value(), post.types.value(it.key()), column);
    }
    switch (post.kind) {
    case RowPost::Kind::Update: {
        QStringList sets;
        for (const QString &n : names)
            sets << n + " = ?";
        b.sql = QString("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(", "), keyCondition(key, dialect));
        if (key.ctid)
            b.sql += returningClause(key);
        // The SET marks stand before the WHERE marks, so the new values come first: setting qty to
        // 5 where id is 7 binds 5, then 7. The key values are those read earlier, so a change to a
        // key column still finds the old row.
        b.values = values + post.keyValues;
        break;
    }
    case RowPost::Kind::Insert: {
        // With no cell filled in there is no column list to write, and each column takes its
        // default.
        if (names.isEmpty()) {
            b.sql = QString("INSERT INTO %1 DEFAULT VALUES").arg(table);
        } else {
            QStringList marks;
            for (qsizetype i = 0; i < names.size(); ++i)
                marks << QStringLiteral("?");
            b.sql = QString("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(", "), marks.join(", "));
        }
        if (hasReturning(dialect))
            b.sql += returningClause(key);
        b.values = values;
        break;
    }
    case RowPost::Kind::Delete:
        b.sql = QString("DELETE FROM %1 WHERE %2").arg(table, keyCondition(key, dialect));
        b.values = post.keyValues;
        break;
    }
    return b;
}

QVariantList postRow(db::Connection &c, const QString &table, const TableKey &key, const RowPost &post,
                     db::Dialect dialect)
{
    const BoundStatement b = postStatement(table, key, post, dialect);
    db::Query q(c);
    q.setSql(b.sql);
    for (int i = 0; i < b.values.size(); ++i)
        q.bindValue(QString("?%1").arg(i + 1), b.values[i]);
    // Must hold in exactly the cases where postStatement adds a RETURNING clause: those statements
    // are opened to read their row, the others are executed for their row count.
    const bool returns = (post.kind == RowPost::Kind::Insert && hasReturning(dialect))
                         || (post.kind == RowPost::Kind::Update && key.ctid);
    if (returns) {
        q.open();
        // An insert that gives no row back ends as an empty list, not as an error.
        QVariantList row = q.eof() ? QVariantList() : q.values();
        q.close();
        // A ctid names one row version: no row back means it changed or went since it was read.
        if (row.isEmpty() && post.kind == RowPost::Kind::Update)
            throw db::Error(rowGoneText);
        return row;
    }
    if (b.values.isEmpty()) {
        // Nothing bound: the text is sent as it is.
        q.setParamCheck(false);
    }
    // For an update or delete, a count of 0 means the key no longer matches a row. An insert's
    // count is not looked at.
    const qint64 n = q.execute();
    if (post.kind != RowPost::Kind::Insert && n == 0)
        throw db::Error(rowGoneText);
    return {};
}

} // namespace editor
