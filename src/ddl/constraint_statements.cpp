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

// One piece of a column or constraint definition: a word, a quoted name or text, a parenthesised
// group, or a single sign.
struct Token {
    qsizetype start = 0, end = 0;
    QString word; // upper case for bare words; empty otherwise
};

QList<Token> tokens(const QString &text)
{
    QList<Token> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token t;
        t.start = i;
        if (c == u'"' || c == u'\'' || c == u'`' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            ++i;
            while (i < n) {
                if (text[i] == close) {
                    if (close != u']' && i + 1 < n && text[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        } else if (c == u'(') {
            int depth = 0;
            QChar quote;
            for (; i < n; ++i) {
                const QChar d = text[i];
                if (!quote.isNull()) {
                    if (d == quote)
                        quote = QChar();
                } else if (d == u'"' || d == u'\'' || d == u'`') {
                    quote = d;
                } else if (d == u'[') {
                    quote = u']';
                } else if (d == u'(') {
                    ++depth;
                } else if (d == u')' && --depth == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c.isLetterOrNumber() || c == u'_') {
            while (i < n && (text[i].isLetterOrNumber() || text[i] == u'_' || text[i] == u'$' || text[i] == u'.'))
                ++i;
            t.word = text.mid(t.start, i - t.start).toUpper();
        } else {
            ++i;
        }
        t.end = i;
        out << t;
    }
    return out;
}

bool isWord(const QList<Token> &t, qsizetype i, const char *word)
{
    return i >= 0 && i < t.size() && t[i].word == QLatin1String(word);
}

// Where the column constraint that starts at token `i` ends (the index of its first token after).
qsizetype constraintEnd(const QList<Token> &t, qsizetype i)
{
    static const QStringList starts = {"CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
                                       "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
    if (isWord(t, i, "CONSTRAINT"))
        i += 2;
    if (isWord(t, i, "DEFAULT") || isWord(t, i, "COLLATE")) {
        ++i;
        if (i < t.size() && t[i].word.isEmpty() && t[i].end - t[i].start == 1)
            ++i; // the sign of a number
        return i + 1;
    }
    const bool references = isWord(t, i, "REFERENCES");
    for (++i; i < t.size(); ++i) {
        const QString &w = t[i].word;
        if (!starts.contains(w))
            continue;
        // ON DELETE SET NULL, NOT NULL, NOT DEFERRABLE, SET DEFAULT belong to the clause before.
        if (w == QLatin1String("NULL") && (isWord(t, i - 1, "SET") || isWord(t, i - 1, "NOT")))
            continue;
        if (w == QLatin1String("DEFAULT") && isWord(t, i - 1, "SET"))
            continue;
        if (w == QLatin1String("NOT") && references && isWord(t, i + 1, "DEFERRABLE"))
            continue;
        break;
    }
    return i;
}

// The element with its tokens [from, to) taken out; cut at its end, it loses its trailing blanks
// but keeps the blank it started with (the elements are joined by "," alone).
QString withoutTokens(const QString &element, const QList<Token> &t, qsizetype from, qsizetype to)
{
    if (to < t.size())
        return element.left(t[from].start) + element.mid(t[to].start);
    const QString kept = element.left(t[from].start).trimmed();
    return element.startsWith(u' ') ? u' ' + kept : kept;
}

// A table-level element that is a primary key: "[CONSTRAINT name] PRIMARY KEY (...)".
bool isTablePrimaryKey(const QList<Token> &t)
{
    const qsizetype k = isWord(t, 0, "CONSTRAINT") ? 2 : 0;
    return isWord(t, k, "PRIMARY") && isWord(t, k + 1, "KEY");
}

bool isTableConstraint(const QList<Token> &t)
{
    static const QStringList kinds = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN"};
    return !t.isEmpty() && kinds.contains(t[0].word);
}

// Takes the table's primary key out of its elements, at table or column level; false when it
// has none.
bool removePrimaryKey(QStringList &parts)
{
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QList<Token> t = tokens(parts[p]);
        if (isTablePrimaryKey(t)) {
            parts.removeAt(p);
            return true;
        }
        if (isTableConstraint(t))
            continue;
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            if (!isWord(t, i, "PRIMARY") || !isWord(t, i + 1, "KEY"))
                continue;
            qsizetype from = isWord(t, i - 2, "CONSTRAINT") ? i - 2 : i;
            qsizetype to = i + 2;
            if (isWord(t, to, "ASC") || isWord(t, to, "DESC"))
                ++to;
            if (isWord(t, to, "ON") && isWord(t, to + 1, "CONFLICT"))
                to += 3;
            if (isWord(t, to, "AUTOINCREMENT"))
                ++to;
            parts[p] = withoutTokens(parts[p], t, from, to);
            return true;
        }
    }
    return false;
}

// Takes the constraint called `name` out, a table element or a named column constraint; false
// when there is none.
bool removeNamedConstraint(QStringList &parts, const QString &name)
{
    for (qsizetype p = 0; p < parts.size(); ++p) {
        const QList<Token> t = tokens(parts[p]);
        if (isWord(t, 0, "CONSTRAINT")) {
            const QString n = constraintNameOf(parts[p]);
            if (!n.isEmpty() && bare(n) == bare(name)) {
                parts.removeAt(p);
                return true;
            }
            continue;
        }
        if (isTableConstraint(t))
            continue;
        for (qsizetype i = 1; i + 1 < t.size(); ++i) {
            if (!isWord(t, i, "CONSTRAINT"))
                continue;
            const QString e = parts[p];
            const QString n = e.mid(t[i + 1].start, t[i + 1].end - t[i + 1].start);
            if (bare(n) != bare(name))
                continue;
            parts[p] = withoutTokens(e, t, i, constraintEnd(t, i));
            return true;
        }
    }
    return false;
}

// SQLite's string literal: no escapes but the doubled quote.
QString textLiteral(QString text)
{
    return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\'';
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
        // One primary key per table, and one constraint per name: the new one replaces the old.
        if (in.kind == ConstraintKind::Primary)
            removePrimaryKey(parts);
        removeNamedConstraint(parts, in.name);
        parts << " CONSTRAINT " + in.name + definition(in);
    } else if (!removeNamedConstraint(parts, in.name)
               && !(in.kind == ConstraintKind::Primary && removePrimaryKey(parts))) {
        throw BadInput(QStringLiteral("The table %1 has no constraint %2.").arg(table.name, in.name.trimmed()),
                       "Name");
    }
    const QString fresh = db::quoteIdent(table.name + "_new", lite);
    const QString old = db::quoteIdent(table.name, lite);
    const QString oldText = textLiteral(table.name);
    QStringList cols;
    for (const QString &c : table.columns)
        cols << db::quoteIdent(c, lite);
    // A guard: a statement that rolls the whole transaction back when `broken` holds.
    const QString check = QStringLiteral("\"rebuild_check\"");
    auto guard = [&](const QString &broken, const QString &message) {
        return "CREATE TEMP TABLE " + check + " (n);" + CRLF + "CREATE TEMP TRIGGER \"rebuild_guard\" BEFORE INSERT ON " +
               check + " WHEN " + broken + " BEGIN SELECT RAISE(ROLLBACK, " + textLiteral(message) +
               "); END;" + CRLF + "INSERT INTO " + check + " VALUES (1);" + CRLF + "DROP TABLE temp." + check +
               ";" + CRLF;
    };
    // Foreign keys stay off while the old table goes: on, its drop would delete or refuse the rows
    // that refer to it. The pragma has no effect inside a transaction, so it comes first.
    QString s = QString::fromLatin1(kSqliteRebuildNote) + CRLF + ".bail on" + CRLF;
    s += "PRAGMA foreign_keys = OFF;" + CRLF + "BEGIN TRANSACTION;" + CRLF;
    s += "CREATE TABLE " + fresh + " (" + parts.join(u',') + ")" + body.tail + ";" + CRLF;
    s += "INSERT INTO " + fresh + " (" + cols.join(", ") + ") SELECT " + cols.join(", ") + " FROM " + old +
         ";" + CRLF;
    // A conflict clause (OR IGNORE, ON CONFLICT REPLACE) may have left rows out without an error.
    s += guard("(SELECT count(*) FROM main." + fresh + ") <> (SELECT count(*) FROM main." + old + ")",
               QString::fromLatin1(kRebuildRowsLostText).arg(table.name));
    s += "DROP TABLE " + old + ";" + CRLF;
    // Views and triggers that name the table would make a checked rename fail while it is gone.
    s += "PRAGMA legacy_alter_table = ON;" + CRLF;
    s += "ALTER TABLE " + fresh + " RENAME TO " + old + ";" + CRLF;
    s += "PRAGMA legacy_alter_table = OFF;" + CRLF;
    for (const QString &d : table.dependents)
        s += d + ";" + CRLF;
    if (table.foreignKeysOn || (in.create && in.kind == ConstraintKind::Foreign))
        s += guard("EXISTS (SELECT 1 FROM pragma_foreign_key_check WHERE \"table\" = " + oldText +
                       " COLLATE NOCASE OR \"parent\" = " + oldText + " COLLATE NOCASE)",
                   QString::fromLatin1(kRebuildForeignKeyText).arg(table.name));
    s += "COMMIT;" + CRLF;
    if (table.foreignKeysOn)
        s += "PRAGMA foreign_keys = ON;" + CRLF;
    s += ".bail off" + CRLF;
    return s;
}

} // namespace ddl
