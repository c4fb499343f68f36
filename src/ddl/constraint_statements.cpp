#include "ddl/constraint_statements.h"

namespace ddl
{

using db::Dialect;

namespace
{

const QString CRLF = QStringLiteral("\r\n");

// A name as a catalogue compares it: quotes taken off, plain names in lower case.
QString bare(const QString &name)
{
    const QString t = name.trimmed();
    if (t.size() >= 2 && (t.startsWith(u'"') || t.startsWith(u'`') || t.startsWith(u'[')))
        return t.mid(1, t.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return t.toLower();
}

void checkName(const QString &text, const QString &field)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw BadInput(QString::fromLatin1(kNameRequiredText), field);
    if (!db::isIdentifierText(t))
        throw BadInput(QString::fromLatin1(kNotANameText).arg(t), field);
}

// A column list: names separated by ",".
void checkColumns(const QString &text, const QString &field)
{
    if (text.trimmed().isEmpty())
        throw BadInput(QStringLiteral("Enter the field."), field);
    QStringList seen;
    for (const QString &c : text.split(u',')) {
        checkName(c, field);
        if (seen.contains(bare(c)))
            throw BadInput(QString::fromLatin1(kDuplicateColumnText).arg(c.trimmed()), field);
        seen << bare(c);
    }
}

// The text between the first "(" outside quotes and its match, and what comes before and after.
struct Body {
    QString head, inner, tail;
};

Body splitBody(const QString &sql)
{
    QChar quote;
    qsizetype open = -1;
    int depth = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'' || c == u'`')
            quote = c;
        else if (c == u'[')
            quote = u']';
        else if (c == u'(' && depth++ == 0 && open < 0)
            open = i;
        else if (c == u')' && --depth == 0 && open >= 0)
            return {sql.left(open), sql.mid(open + 1, i - open - 1), sql.mid(i + 1)};
    }
    throw db::Error(QStringLiteral("The table's definition cannot be read: %1").arg(sql));
}

// The elements of a column and constraint list, split at commas outside parentheses and quotes.
QStringList elements(const QString &inner)
{
    QStringList out;
    QString cur;
    QChar quote;
    int depth = 0;
    for (QChar c : inner) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            quote = c;
        } else if (c == u'[') {
            quote = u']';
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (c == u',' && depth == 0) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

// The constraint an element names, or empty: "CONSTRAINT name ...".
QString constraintNameOf(const QString &element)
{
    const QString t = element.trimmed();
    if (!t.startsWith(QLatin1String("constraint"), Qt::CaseInsensitive) || t.size() < 11 || !t[10].isSpace())
        return {};
    const QString rest = t.mid(11).trimmed();
    qsizetype i = 0;
    if (rest.startsWith(u'"') || rest.startsWith(u'`') || rest.startsWith(u'[')) {
        const QChar close = rest[0] == u'[' ? QChar(u']') : rest[0];
        i = rest.indexOf(close, 1);
        while (i > 0 && i + 1 < rest.size() && rest[i + 1] == close)
            i = rest.indexOf(close, i + 2);
        return i > 0 ? rest.left(i + 1) : QString();
    }
    while (i < rest.size() && !rest[i].isSpace() && rest[i] != u'(')
        ++i;
    return rest.left(i);
}

QString definition(const ConstraintInput &in)
{
    switch (in.kind) {
    case ConstraintKind::Primary:
        return " PRIMARY KEY (" + in.field + ")";
    case ConstraintKind::Unique:
        return " UNIQUE (" + in.field + ")";
    case ConstraintKind::Check:
        return " CHECK (" + in.check + ")";
    case ConstraintKind::Foreign:
        return " FOREIGN KEY (" + in.field + ")" + " REFERENCES " + in.refTable + " (" + in.refField + ")";
    }
    return {};
}

} // namespace

QString constraintPrefix(ConstraintKind kind)
{
    static const char *const prefixes[] = {"PK", "FK", "UNQ", "CHK"};
    return QString::fromLatin1(prefixes[int(kind)]);
}

QString proposedConstraintName(ConstraintKind kind, const QString &refTable, const QString &refField)
{
    return constraintPrefix(kind) + "_" + refTable + "_" +
           (kind == ConstraintKind::Foreign ? refField : QString());
}

void checkConstraint(const ConstraintInput &in)
{
    checkName(in.table, "MainTable");
    if (in.create) {
        if (in.kind == ConstraintKind::Check) {
            if (const QString p = expressionProblem(in.check); !p.isEmpty())
                throw BadInput(QString::fromLatin1(kBadCheckText).arg(in.table.trimmed(), p), "Check");
        } else {
            checkColumns(in.field, "Field");
        }
        if (in.kind == ConstraintKind::Foreign) {
            checkName(in.refTable, "RefTable");
            checkColumns(in.refField, "RefField");
            if (in.field.split(u',').size() != in.refField.split(u',').size())
                throw BadInput(QStringLiteral("The foreign key and the referenced key differ in their number "
                                              "of fields."),
                               "RefField");
            if (!in.knownTables.isEmpty()) {
                bool found = false;
                for (const QString &t : in.knownTables)
                    found = found || bare(t) == bare(in.refTable) || t == in.refTable.trimmed();
                if (!found)
                    throw BadInput(QString::fromLatin1(kMissingTableText).arg(in.refTable.trimmed()),
                                   "RefTable");
            }
        }
    }
    checkName(in.name, "Name");
}

QString constraintStatement(const ConstraintInput &in, Dialect dialect)
{
    checkConstraint(in);
    const QString op = in.create ? " add " : " drop ";
    if (in.kind == ConstraintKind::Foreign)
        return QStringLiteral("alter table %1 constraint %2 ")
            .arg(in.table + op, in.name + (in.create ? definition(in) : QString()));
    Q_UNUSED(dialect);
    return "alter table " + in.table + op + "constraint " + in.name +
           (in.create ? definition(in) : QString());
}

QString sqliteConstraintScript(const ConstraintInput &in, const SqliteTable &table)
{
    checkConstraint(in);
    const Dialect lite = Dialect::SQLite;
    if (in.kind == ConstraintKind::Unique) {
        if (in.create)
            return "CREATE UNIQUE INDEX " + in.name + " ON " + in.table + " (" + in.field + ")";
        for (const QString &ix : table.indexes)
            if (bare(ix) == bare(in.name) || ix == in.name)
                return "DROP INDEX " + in.name;
    }
    Body body = splitBody(table.sql);
    QStringList parts = elements(body.inner);
    if (in.create) {
        parts << " CONSTRAINT " + in.name + definition(in);
    } else {
        const qsizetype before = parts.size();
        parts.removeIf([&](const QString &e) {
            const QString n = constraintNameOf(e);
            return !n.isEmpty() && bare(n) == bare(in.name);
        });
        if (parts.size() == before)
            throw BadInput(
                QStringLiteral("The table %1 has no constraint %2.").arg(table.name, in.name.trimmed()),
                "Name");
    }
    const QString fresh = db::quoteIdent(table.name + "_new", lite);
    const QString old = db::quoteIdent(table.name, lite);
    QStringList cols;
    for (const QString &c : table.columns)
        cols << db::quoteIdent(c, lite);
    QString s = QString::fromLatin1(kSqliteRebuildNote) + CRLF + "BEGIN TRANSACTION;" + CRLF;
    s += "CREATE TABLE " + fresh + " (" + parts.join(u',') + ")" + body.tail + ";" + CRLF;
    s += "INSERT INTO " + fresh + " (" + cols.join(", ") + ") SELECT " + cols.join(", ") + " FROM " + old +
         ";" + CRLF;
    s += "DROP TABLE " + old + ";" + CRLF;
    s += "ALTER TABLE " + fresh + " RENAME TO " + old + ";" + CRLF;
    for (const QString &d : table.dependents)
        s += d + ";" + CRLF;
    s += "PRAGMA foreign_key_check(" + old + ");" + CRLF;
    s += "COMMIT;" + CRLF;
    return s;
}

} // namespace ddl
