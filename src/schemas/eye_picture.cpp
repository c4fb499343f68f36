/*
 * Reads the tables of a database with their columns, types and key flags, and works out where each
 * table's box goes in a picture of a given width. readEyeTables() collects the names, then
 * describes each table in the way that suits the driver, falling back to a bare column list.
 * layoutEye() turns such a list into rectangles, which firstVisibleBox() searches. Field,
 * FieldType and Keys of a DrawTable are parallel lists, so they must grow together.
 */
#include "schemas/eye_picture.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/field_types.h"
#include "db/query.h"
#include "db/sql_names.h"
#include "schemas/object_search.h"

#include <QHash>
#include <QSet>
#include <algorithm>

namespace schemas {

// Places the boxes from left to right in rows. `tallest` is not reset between rows: after a box
// 100 high, each later row moves down by at least 100 plus the gap, even if its own boxes are 40
// high.
EyeLayout layoutEye(const QList<DrawTable> &tables, int width)
{
    EyeLayout out;
    out.width = width;
    int x = kEyeMargin;
    int rowTop = kEyeMargin;
    int tallest = 0;
    bool rowOpen = false;
    for (const DrawTable &t : tables) {
        const int h = eyeBoxHeight(t);
        tallest = std::max(tallest, h);
        out.boxes << QRect(x, rowTop, kEyeBoxWidth, h);
        rowOpen = true;
        x += kEyeStep;
        // Tested after the box is placed, so each row holds at least one box and a very narrow
        // width gives a single column.
        if (width < x + kEyeWrap) {
            rowTop += tallest + kEyeRowGap;
            x = kEyeMargin;
            rowOpen = false;
        }
    }
    // A row that wrapped has already been added to rowTop; only a partly filled last row still
    // needs it.
    if (rowOpen)
        rowTop += tallest + kEyeRowGap;
    out.tallest = tallest;
    // The rows, below the top margin: the last box fits the picture whole.
    out.CalcHi = out.boxes.isEmpty() ? 0 : rowTop;
    return out;
}

// Finds where drawing can start. With a tallest box of 100 and `top` at 250, the first box
// starting at 150 or lower down is returned, and it may still end above 250 if it is short. The
// result equals the number of boxes when none qualifies.
int firstVisibleBox(const EyeLayout &layout, int top)
{
    // Tops never decrease; a box starting a full box height above `top` ends above it.
    const int from = top - layout.tallest;
    const auto it = std::lower_bound(layout.boxes.begin(), layout.boxes.end(), from,
                                     [](const QRect &r, int y) { return r.top() < y; });
    return int(it - layout.boxes.begin());
}

// Several numbers share one word, and a number not listed, such as the 0 that unknownTable()
// passes, reads "Unknown".
QString eyeTypeText(int type)
{
    switch (type) {
    case 1: case 23: return QStringLiteral("String");
    case 2: return QStringLiteral("Smallint");
    case 3: return QStringLiteral("Integer");
    case 4: return QStringLiteral("Word");
    case 5: return QStringLiteral("Boolean");
    case 6: return QStringLiteral("Float");
    case 7: return QStringLiteral("Currency");
    case 8: return QStringLiteral("BCD");
    case 9: return QStringLiteral("Date");
    case 10: return QStringLiteral("Time");
    case 11: return QStringLiteral("DateTime");
    case 12: return QStringLiteral("Bytes");
    case 13: return QStringLiteral("VarBytes");
    case 14: return QStringLiteral("AutoInc");
    case 15: case 19: case 20: case 21: case 30: return QStringLiteral("Blob");
    case 16: case 18: case 31: return QStringLiteral("Memo");
    case 17: return QStringLiteral("Graphic");
    case 24: return QStringLiteral("WideString");
    case 25: return QStringLiteral("Largeint");
    case 26: return QStringLiteral("ADT");
    case 27: return QStringLiteral("Array");
    case 28: return QStringLiteral("Reference");
    case 29: return QStringLiteral("DataSet");
    case 32: return QStringLiteral("Variant");
    case 33: return QStringLiteral("Interface");
    case 34: return QStringLiteral("IDispatch");
    case 35: return QStringLiteral("Guid");
    case 36: return QStringLiteral("SQLTimeStamp");
    case 37: return QStringLiteral("FMTBCD");
    default: return QStringLiteral("Unknown");
    }
}

// Puts the list of tables into the shape of a table: three tables give the caption "Count : 3" and
// three fields with blank types and no key.
DrawTable summaryBox(const QList<DrawTable> &tables)
{
    DrawTable box;
    box.TableName = QStringLiteral("Count : %1").arg(tables.size());
    for (const DrawTable &t : tables) {
        box.Field << t.TableName;
        box.FieldType << QString();
        box.Keys << QStringLiteral("N");
    }
    return box;
}

namespace {

void addColumn(DrawTable &t, const QString &name, int type, bool key)
{
    t.Field << name;
    t.FieldType << eyeTypeText(type);
    t.Keys << QString(key ? QStringLiteral("Y") : QStringLiteral("N"));
}

// The last resort when describing a table failed. If even its columns cannot be listed, the box
// keeps just the table's name.
DrawTable unknownTable(db::Connection &c, const QString &table)
{
    DrawTable t;
    t.TableName = table;
    QStringList names;
    try {
        names = c.columns(table);
    } catch (...) {
    }
    for (const QString &name : names)
        addColumn(t, name, 0, false);
    return t;
}

// SQLite: the declared types and key positions of pragma_table_info, one small query a table.
bool describeSqlite(db::Connection &c, const QString &table, DrawTable &t)
{
    db::Query q(c);
    q.setParamCheck(false);
    q.setSql(QStringLiteral("SELECT name, type, pk FROM pragma_table_info(%1) ORDER BY cid")
                 .arg(db::sqlLiteral(table, int(db::FieldType::WideChar), db::Dialect::SQLite)));
    q.open();
    for (; !q.eof(); q.next()) {
        const QVariantList &row = q.values();
        // pk is 0 for a column outside the primary key and otherwise its position in it, so the
        // test marks each column of a composite key.
        addColumn(t, row.value(0).toString(), int(db::sqliteDeclaredKind(row.value(1).toString()).type),
                  row.value(2).toInt() > 0);
    }
    return !t.Field.isEmpty();
}

// PostgreSQL: every column of every relation with its type and key flag in one query.
QHash<QString, DrawTable> describePostgres(db::Connection &c)
{
    db::Query q(c);
    q.setParamCheck(false);
    // Tables in public get their bare name and others get schema.name, the keys under which
    // readEyeTables() looks them up. A column of a domain type is read as the domain's base type.
    // Sorting by name and then attnum keeps each table's columns together and in order.
    q.setSql(QStringLiteral(
        "SELECT CASE WHEN n.nspname = 'public' THEN c.relname ELSE n.nspname || '.' || c.relname END, "
        "a.attname, CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE a.atttypid END, a.atttypmod, "
        "coalesce(a.attnum = ANY(i.indkey::int2[]), false) "
        "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
        "JOIN pg_type t ON t.oid = a.atttypid "
        "LEFT JOIN pg_index i ON i.indrelid = c.oid AND i.indisprimary "
        "WHERE c.relkind IN ('r','v','m','p','f') ORDER BY 1, a.attnum"));
    q.open();
    QHash<QString, DrawTable> out;
    DrawTable *current = nullptr;
    QString currentName;
    for (; !q.eof(); q.next()) {
        const QVariantList &row = q.values();
        const QString table = row.value(0).toString();
        // The rows come grouped by table, so the hash is searched once a table. An insert may move
        // the entries, but the pointer is replaced in that same step.
        if (!current || table != currentName) {
            currentName = table;
            current = &out[table];
            current->TableName = table;
        }
        const int mod = row.value(3).toInt();
        // The modifier holds the size plus 4: varchar(20) has 24, giving 20. For numeric(10,2) it
        // is 655366; less 4, its low 16 bits give the scale 2. Without a modifier both values are
        // -1.
        const db::FieldKind kind = db::postgresTypeKind(row.value(2).toInt(), mod > 4 ? mod - 4 : -1,
                                                        mod > 4 ? ((mod - 4) & 0xffff) : -1);
        addColumn(*current, row.value(1).toString(), int(kind.type), row.value(4).toBool());
    }
    return out;
}

// Anything else: the columns of an empty result, and the provider's key.
bool describeGeneric(db::Connection &c, const QString &table, db::Dialect dialect, DrawTable &t)
{
    QSet<QString> keys;
    // A provider that cannot tell the key leaves the set empty, and the columns are then marked as
    // not in a key.
    try {
        for (const QVariantMap &row : c.primaryKeys(table))
            keys << row.value(QStringLiteral("COLUMN_NAME")).toString();
    } catch (...) {
    }
    db::Query q(c);
    q.setParamCheck(false);
    // The condition is never true, so no rows come back, yet the result still carries its fields.
    q.setSql(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(db::quoteIdent(table, dialect)));
    q.open();
    for (int i = 0; i < q.fieldCount(); ++i) {
        const db::Field f = q.field(i);
        addColumn(t, f.name(), f.dataType(), keys.contains(f.name()));
    }
    return true;
}

// Needs both a query and a name to work with; without either the list stays empty.
QStringList fallbackTables(db::Connection &c, const EyeSource &source)
{
    if (source.fallbackSql.trimmed().isEmpty() || source.fallbackName.isEmpty())
        return {};
    return objectLabels(c, source.fallbackSql, source.fallbackName, source.fallbackOwner);
}

} // namespace

// nullopt means that `progress` returned false, and what was read so far is dropped; an empty list
// means that no tables were found.
std::optional<QList<DrawTable>> readEyeTables(db::Connection &c, const EyeSource &source,
                                              const EyeProgress &progress)
{
    if (!c.connected())
        throw db::Error(QString::fromLatin1(db::notConnectedText));
    QStringList names = c.tables(source.systemTables);
    if (names.isEmpty())
        names = fallbackTables(c, source);
    const QString driver = c.driverName();
    const db::Dialect dialect = db::dialectOfConnection(c);
    QHash<QString, DrawTable> described;
    if (driver == QLatin1String("QPSQL")) {
        try {
            described = describePostgres(c);
        } catch (const std::exception &) {
            // Each table is then described on its own.
        }
    }
    QList<DrawTable> out;
    out.reserve(names.size());
    for (int i = 0; i < names.size(); ++i) {
        // Called before each table with the number already done, then once more at the end: three
        // tables give 0, 1, 2 and 3 of 3.
        if (progress && !progress(i, int(names.size())))
            return std::nullopt;
        const QString &name = names[i];
        // A name the PostgreSQL query did not return is described on its own below.
        if (const auto it = described.constFind(name); it != described.constEnd()) {
            out << *it;
            continue;
        }
        DrawTable t;
        t.TableName = name;
        bool ok = false;
        try {
            ok = driver == QLatin1String("QSQLITE") ? describeSqlite(c, name, t)
                                                     : describeGeneric(c, name, dialect, t);
        } catch (const std::exception &) {
            ok = false;
        }
        // A table that failed halfway is not used with its partial columns; unknownTable() starts
        // afresh.
        out << (ok ? t : unknownTable(c, name));
    }
    if (progress && !progress(int(names.size()), int(names.size())))
        return std::nullopt;
    return out;
}

} // namespace schemas
