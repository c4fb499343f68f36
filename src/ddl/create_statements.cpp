/*
 * Builds the text of DDL statements from the values a form collects, in the syntax of PostgreSQL,
 * SQLite or the Oracle-like dialects; nothing is executed here. A builder throws db::NotAvailable
 * where a dialect has no such statement and BadInput, with the field's name, for a value it
 * refuses, and otherwise joins the pieces into one string. Names the user types pass through
 * typedName and stay as typed, while descriptions and similar free text go through literal.
 * Fragments of SQL such as check conditions are pasted in, so expressionProblem first looks for
 * characters that would break out of their place. The builders share no mutable state and can be
 * called in any order.
 */
#include "ddl/create_statements.h"

#include "db/field_types.h"

#include <QRegularExpression>

namespace ddl
{

using db::Dialect;

namespace
{

const QString CRLF = QStringLiteral("\r\n");

// Defined by exclusion, so a dialect added to the enum counts as Oracle-like until it is listed
// here. The builders that test only for PostgreSQL and SQLite fall through in the same way.
bool oracleLike(Dialect d)
{
    return d != Dialect::PostgreSQL && d != Dialect::SQLite;
}

// Fixes the field type to Memo, so descriptions, passwords and file locations all take the same
// literal form whatever they look like.
QString literal(const QString &text, Dialect d)
{
    return db::sqlLiteral(text, int(db::FieldType::Memo), d);
}

// A typed name: the user's own SQL, kept as typed, but it must be one (qualified) identifier.
QString typedName(const QString &text, const QString &field)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw BadInput(QString::fromLatin1(kNameRequiredText), field);
    if (!db::isIdentifierText(t))
        throw BadInput(QString::fromLatin1(kNotANameText).arg(t), field);
    return t;
}

// The parts of a typed qualified name, each as typed.
QStringList typedParts(const QString &name)
{
    // Splits at dots outside quotes only: "a.b".c gives the two parts "a.b" and c, quotes
    // included. The last part is appended after the loop, so the list has at least one entry, even
    // for an empty name.
    QStringList parts;
    QString part;
    QChar close;
    for (QChar c : name) {
        // A non-null close means the scan is inside a quoted part and holds the character that
        // ends it; a dot met here belongs to the name.
        if (!close.isNull()) {
            part += c;
            if (c == close)
                close = QChar(); // a doubled quote reopens at once
            continue;
        }
        if (c == u'"' || c == u'`' || c == u'[') {
            close = c == u'[' ? QChar(u']') : c;
            part += c;
        } else if (c == u'.') {
            parts << part;
            part.clear();
        } else {
            part += c;
        }
    }
    parts << part;
    return parts;
}

// A typed name with every plain part quoted and quoted parts kept (the forms that quote names).
QString quotedParts(const QString &name, Dialect d)
{
    QStringList out;
    for (const QString &p : typedParts(name)) {
        // A part that is already quoted must not be quoted again, or its quote characters would
        // become part of the name.
        const bool quoted = p.startsWith(u'"') || p.startsWith(u'`') || p.startsWith(u'[');
        out << (quoted ? p : db::quoteIdent(p, d));
    }
    return out.join(u'.');
}

// A name with a suffix added inside its closing quote: trg -> trg_fn, "T" -> "T_fn".
QString suffixed(const QString &name, const QString &suffix)
{
    // Only the end of the text is examined, so a qualified name gets the suffix on its last part:
    // app."T" becomes app."T_fn".
    if (name.endsWith(u'"') || name.endsWith(u'`') || name.endsWith(u']'))
        return name.left(name.size() - 1) + suffix + name.right(1);
    return name + suffix;
}

// The schema part of a typed qualified name, with its ".", or empty.
QString schemaPrefix(const QString &name)
{
    // For app.orders this gives "app." and for a.b.c it gives "a.b."; a plain name gives an empty
    // text, so callers can put the result in front of another name without a test.
    const QStringList parts = typedParts(name);
    return parts.size() > 1 ? QStringList(parts.mid(0, parts.size() - 1)).join(u'.') + u'.' : QString();
}

// Unlike typedName this accepts any text that is not blank, for boxes that hold more than an
// identifier, such as a file location or a privilege.
QString required(const QString &text, const QString &field, const char *message = kNameRequiredText)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw BadInput(QString::fromLatin1(message), field);
    return t;
}

// Each line followed by CR LF; an empty text gives nothing.
QString linesOf(const QString &text)
{
    // Splitting an empty text yields one empty piece, which would come out as a blank line.
    if (text.isEmpty())
        return {};
    QString out;
    // "\r\n" must come first in the pattern, or a Windows line end would count as two breaks. A
    // text that already ends in a break gains one blank line, as the split leaves an empty last
    // piece.
    for (const QString &line : text.split(QRegularExpression("\r\n|\n|\r")))
        out += line + CRLF;
    return out;
}

// A statement body that ends its last statement with ";".
QString terminated(const QString &body)
{
    // A blank body stays empty instead of becoming a lone ";", which lets the SQLite trigger
    // branch recognise a missing body.
    QString b = body.trimmed();
    if (!b.isEmpty() && !b.endsWith(u';'))
        b += u';';
    return b;
}

// Trims again after each ";" removed, so "select 1; ;" becomes "select 1". A body of nothing but
// semicolons ends up empty, and the view branch then reports it as missing.
QString withoutSemicolon(const QString &body)
{
    QString b = body.trimmed();
    while (b.endsWith(u';'))
        b = b.left(b.size() - 1).trimmed();
    return b;
}

// A dollar quote that the body does not contain.
QString dollarTag(const QString &body)
{
    // A body that contains the tag would end the quoted text early. If it holds $$, the loop tries
    // $fn1$, then $fn2$ and so on; it ends because a finite body can hold only so many tags.
    QString tag = QStringLiteral("$$");
    for (int i = 1; body.contains(tag); ++i)
        tag = QStringLiteral("$fn%1$").arg(i);
    return tag;
}

// Whole numbers with an optional sign: -5 matches, 1.5 and 1e3 do not.
bool isInteger(const QString &text)
{
    static const QRegularExpression re("^[+-]?\\d+$");
    return re.match(text.trimmed()).hasMatch();
}

// Already a quoted literal: ' at both ends and every inner ' doubled.
bool isQuotedLiteral(const QString &t)
{
    // The size test is needed because a single ' both starts and ends with a quote.
    if (t.size() < 2 || !t.startsWith(u'\'') || !t.endsWith(u'\''))
        return false;
    // Removing the doubled quotes leaves a ' only where one stands alone. 'it''s' has the inner
    // text it''s, which becomes its, and is accepted; 'a' || 'b' keeps lone quotes inside and is
    // refused.
    const QString inner = t.mid(1, t.size() - 2);
    return !QString(inner).remove(QStringLiteral("''")).contains(u'\'');
}

// Integers and finished literals pass through as typed. Everything else becomes a text literal
// made from the untrimmed value, so leading and trailing spaces of a default are kept.
QString defaultLiteral(const QString &value, Dialect d)
{
    const QString t = value.trimmed();
    if (isInteger(t) || isQuotedLiteral(t))
        return t;
    return literal(value, d);
}

// A comment as one line of text.
QString oneLine(const QString &text)
{
    QString t = text;
    // The result follows "--" in a script, where a line break would end the comment and leave the
    // rest to be read as SQL. A run of breaks becomes one space.
    t.replace(QRegularExpression("[\r\n]+"), " ");
    return t;
}

} // namespace

// Returns a phrase that callers insert into their own message, or an empty text when nothing was
// found. It is a character scan and not a parser: it looks at quotes, parentheses, ";" and "--",
// and leaves the grammar to the database.
QString expressionProblem(const QString &expression)
{
    const QString e = expression.trimmed();
    if (e.isEmpty())
        return QStringLiteral("it is empty");
    // The order of the parentheses counts as well as their number: in "a) or (b" they balance in
    // total, but depth falls to -1 at the first ")" and the text is refused there.
    int depth = 0;
    QChar quote;
    for (qsizetype i = 0; i < e.size(); ++i) {
        const QChar c = e[i];
        // Inside quotes only the same quote character matters, so ';' or '--' within a string is
        // accepted. A doubled quote closes and reopens at once, which leaves the state right for
        // 'it''s'.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (c == u'(')
            ++depth;
        else if (c == u')' && --depth < 0)
            return QStringLiteral("a \")\" has no \"(\"");
        else if (c == u';')
            return QStringLiteral("it holds a \";\"");
        else if (c == u'-' && i + 1 < e.size() && e[i + 1] == u'-')
            return QStringLiteral("it holds a comment");
    }
    // Tested before depth because an open quote hides every parenthesis after it, so the count
    // would then give a misleading reason.
    if (!quote.isNull())
        return QStringLiteral("a quote is not closed");
    if (depth > 0)
        return QStringLiteral("a \"(\" is not closed");
    return {};
}

// Name, type and length are trimmed but the other boxes are not: a row whose only content is a
// space in the default counts as filled, and createTableStatement then refuses it for its missing
// name.
bool ColumnRow::isEmpty() const
{
    return name.trimmed().isEmpty() && type.trimmed().isEmpty() && length.trimmed().isEmpty() &&
           defaultValue.isEmpty() && notNull.isEmpty() && unique.isEmpty() && check.isEmpty() &&
           comment.isEmpty() && !primaryKey;
}

QString createTableStatement(const TableInput &in, Dialect d)
{
    const QString table = typedName(in.name, "Name");
    // The first pass validates and collects the rows that are not empty, and the second writes
    // them. Blank rows must be gone by then, as the commas are placed by position in this list.
    QList<ColumnRow> rows;
    QStringList seen;
    for (const ColumnRow &r : in.rows) {
        if (r.isEmpty())
            continue;
        const QString col = typedName(r.name, "Columns");
        // A name that does not start with a double quote is compared in lower case, so ID and id
        // clash; a double-quoted one is compared exactly as typed.
        const QString key = col.startsWith(u'"') ? col : col.toLower();
        if (seen.contains(key))
            throw BadInput(QString::fromLatin1(kDuplicateColumnText).arg(col), "Columns");
        seen << key;
        // SQLite accepts a column without a type; the other dialects need one.
        if (r.type.trimmed().isEmpty() && d != Dialect::SQLite)
            throw BadInput(QString::fromLatin1(kNoTypeText).arg(col), "Columns");
        // The condition is pasted between parentheses, so an unbalanced one would close the CHECK
        // or the whole column list early.
        if (!r.check.trimmed().isEmpty())
            if (const QString p = expressionProblem(r.check); !p.isEmpty())
                throw BadInput(QString::fromLatin1(kBadCheckText).arg(col, p), "Columns");
        rows << r;
    }
    if (rows.isEmpty())
        throw BadInput(QString::fromLatin1(kNoColumnsText), "Columns");

    const bool lite = d == Dialect::SQLite;
    QString s;
    if (lite && !in.description.isEmpty())
        s += "-- " + oneLine(in.description) + CRLF;
    s += "CREATE TABLE " + table + " (";
    QString constraints; // SQLite takes table constraints only after every column
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const ColumnRow &r = rows[i];
        const QString col = r.name.trimmed();
        QString t = " " + CRLF + col + " " + r.type.trimmed();
        if (!r.length.trimmed().isEmpty())
            t += "(" + r.length.trimmed() + ")";
        if (!r.notNull.isEmpty())
            t += " NOT NULL ";
        if (!r.defaultValue.isEmpty())
            t += " DEFAULT " + defaultLiteral(r.defaultValue, d);
        t += " ";
        // Every piece starts with its own comma, so pieces can be appended without knowing what
        // follows. For SQLite with columns a and b and the key on a, the columns end without a
        // comma after b and ", PRIMARY KEY (a)" comes next.
        QString c;
        if (!r.unique.isEmpty())
            c += ",UNIQUE (" + r.unique + ")";
        if (r.primaryKey)
            c += ", PRIMARY KEY (" + col + ")";
        if (!r.check.isEmpty())
            c += ", CHECK (" + r.check + ")";
        if (lite)
            constraints += c;
        else
            t += c;
        // The comma has to precede the SQLite comment, because "--" would swallow it. After a
        // column that is not the last, the next column's leading CR LF ends the comment; the last
        // one adds its own so that the constraints and ");" are not commented out.
        if (i + 1 < rows.size())
            t += ",";
        // SQLite has no COMMENT ON: the comment follows its column and stays in the stored SQL.
        if (lite && !r.comment.isEmpty())
            t += " -- " + oneLine(r.comment) + (i + 1 < rows.size() ? QString() : CRLF);
        s += t;
    }
    s += constraints;
    s += ");" + CRLF;
    if (lite)
        return s;
    // Separate statements, placed after the CREATE TABLE because the table must exist before it
    // can be commented on.
    for (const ColumnRow &r : rows)
        if (!r.comment.isEmpty())
            s += "COMMENT ON COLUMN " + table + "." + r.name.trimmed() + " IS " + literal(r.comment, d) +
                 ";" + CRLF;
    if (!in.description.isEmpty())
        s += CRLF + "COMMENT ON TABLE " + table + " IS " + literal(in.description, d) + ";";
    return s;
}

QString createSequenceStatement(const SequenceInput &in, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateSequenceCaption), d);
    const QString name = typedName(in.name, "Name");
    // Must hold before the next test: with the limits reversed, no start value could lie between
    // them.
    if (in.minimum >= in.maximum)
        throw BadInput(QStringLiteral("The minimum must be less than the maximum."), "Minimum");
    if (in.start < in.minimum || in.start > in.maximum)
        throw BadInput(QStringLiteral("The first value must lie between the minimum and the maximum."),
                       "Begin");
    // The sign comes from decrement alone and is written in front of the number, so increment is
    // expected to be a positive step.
    QString s = "CREATE SEQUENCE " + name + " INCREMENT BY " + (in.decrement ? "-" : "") +
                QString::number(in.increment) + " START WITH " + QString::number(in.start) + " MAXVALUE " +
                QString::number(in.maximum) + " MINVALUE " + QString::number(in.minimum);
    // PostgreSQL spells NO CYCLE as two words and has no NOCACHE; a cache of 1 means the same
    // there. It has no ORDER option either, so in.order is not used in this branch.
    if (d == Dialect::PostgreSQL)
        return s + (in.cycle ? " CYCLE" : " NO CYCLE") + " CACHE " +
               QString::number(in.noCache ? 1 : in.cache) + ";";
    s += in.cycle ? " CYCLE " : " NOCYCLE ";
    s += in.noCache ? QStringLiteral(" NOCACHE ") : " CACHE " + QString::number(in.cache) + " ";
    s += in.order ? " ORDER " : " NOORDER ";
    return s + ";";
}

QStringList oracleRoles()
{
    return {"PUBLIC",
            "CONNECT",
            "RESOURCE",
            "DBA",
            "SELECT_CATALOG_ROLE",
            "EXECUTE_CATALOG_ROLE",
            "DELETE_CATALOG_ROLE",
            "EXP_FULL_DATABASE",
            "IMP_FULL_DATABASE",
            "LOGSTDBY_ADMINISTRATOR",
            "DBFS_ROLE",
            "AQ_ADMINISTRATOR_ROLE",
            "AQ_USER_ROLE",
            "DATAPUMP_EXP_FULL_DATABASE",
            "DATAPUMP_IMP_FULL_DATABASE",
            "ADM_PARALLEL_EXECUTE_TASK",
            "GATHER_SYSTEM_STATISTICS",
            "JAVA_DEPLOY",
            "RECOVERY_CATALOG_OWNER",
            "SCHEDULER_ADMIN",
            "HS_ADMIN_SELECT_ROLE",
            "HS_ADMIN_EXECUTE_ROLE",
            "HS_ADMIN_ROLE",
            "GLOBAL_AQ_USER_ROLE",
            "OEM_ADVISOR",
            "OEM_MONITOR",
            "WM_ADMIN_ROLE",
            "JAVAUSERPRIV",
            "JAVAIDPRIV",
            "JAVASYSPRIV",
            "JAVADEBUGPRIV",
            "EJBCLIENT",
            "JMXSERVER",
            "JAVA_ADMIN",
            "XDBADMIN",
            "XDB_SET_INVOKER",
            "AUTHENTICATEDUSER",
            "XDB_WEBSERVICES",
            "XDB_WEBSERVICES_WITH_PUBLIC",
            "XDB_WEBSERVICES_OVER_HTTP",
            "ORDADMIN",
            "APEX_ADMINISTRATOR_ROLE",
            "_NEXT_USER"};
}

namespace
{
// An empty password, a mismatch and a space all raise the one message the caller passes in.
void checkPassword(const QString &password, const QString &confirmation, const char *message)
{
    if (password.isEmpty() || password != confirmation || password.contains(u' '))
        throw BadInput(QString::fromLatin1(message), "Password");
}
} // namespace

QString createUserStatement(const UserInput &in, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateUserCaption), d);
    const QString user = typedName(in.user, "User");
    checkPassword(in.password, in.confirmation, kPasswordMismatchText);
    if (d == Dialect::PostgreSQL) {
        // PostgreSQL takes the password as a string literal, whereas the Oracle form below takes
        // it as an identifier, hence quoteIdent there.
        QString s = "CREATE USER " + user + " PASSWORD " + literal(in.password, d) + ";";
        // Governs the role grants as well as CONNECT; an empty database name skips only the
        // CONNECT grant.
        if (in.grantConnect) {
            if (!in.database.isEmpty())
                s += CRLF + "GRANT CONNECT ON DATABASE " + db::quoteIdent(in.database, d) + " TO " + user +
                     ";";
            for (const QString &role : in.roles)
                s += CRLF + "GRANT " + db::quoteIdent(role, d) + " TO " + user + ";";
        }
        return s;
    }
    QString s = "CREATE USER " + user + " IDENTIFIED BY " + db::quoteIdent(in.password, d) + " ;";
    if (in.grantConnect)
        for (const QString &role : in.roles)
            s += CRLF + "GRANT " + role + " to " + user + ";";
    return s;
}

QString changePasswordStatement(const QString &user, const QString &password, const QString &confirmation,
                                Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kChangePasswordCaption), d);
    checkPassword(password, confirmation, kCantTakePasswordText);
    // The user goes through quoteIdent and not typedName, so it must be the stored name in its
    // exact case, without quotes of its own.
    if (d == Dialect::PostgreSQL)
        return "ALTER USER " + db::quoteIdent(user, d) + " PASSWORD " + literal(password, d) + ";";
    return "ALTER USER " + db::quoteIdent(user, d) + " IDENTIFIED BY " + db::quoteIdent(password, d) + ";";
}

QString createTablespaceStatement(const QString &name, const QString &location, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateTablespaceCaption), d);
    const QString n = typedName(name, "Name");
    const QString where = required(location, "Datafile", "Enter the data file.");
    // PostgreSQL's LOCATION names a directory, while DATAFILE names a file, which is created with
    // a fixed initial size of 10M.
    if (d == Dialect::PostgreSQL)
        return "CREATE TABLESPACE " + n + " LOCATION " + literal(where, d) + ";";
    return "CREATE TABLESPACE " + n + " DATAFILE " + literal(where, d) + " SIZE 10M ONLINE;";
}

// The result has no closing ";", and the same goes for the synonym and grant statements.
QString createSchemaStatement(const QString &name, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateSchemaCaption), d);
    return "CREATE SCHEMA " + typedName(name, "Name");
}

QString createTypeStatement(const QString &name, const QString &as, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateTypeCaption), d);
    const QString n = typedName(name, "Name");
    // The definition is inserted as typed, so a ";" or an unmatched parenthesis outside quotes is
    // refused before it can change the shape of the statement.
    if (const QString p = expressionProblem(as); !p.isEmpty())
        throw BadInput(QStringLiteral("The type does not parse: %1").arg(p), "As");
    // PostgreSQL's CREATE TYPE takes no base type: a domain is its named type over another.
    return QString(d == Dialect::PostgreSQL ? "CREATE DOMAIN %1 AS %2;" : "CREATE TYPE %1 AS %2;")
        .arg(n, as.trimmed());
}

bool indexOptionsAvailable(Dialect d)
{
    return oracleLike(d);
}

QString createIndexStatement(const IndexInput &in, Dialect d)
{
    const QString name = typedName(in.name, "Name");
    const QString tf = in.tableAndFields.trimmed();
    // For emp(lower(name), id) the first "(" is at 3: "emp" must be an identifier, "(lower(name),
    // id)" must balance and the text inside must not be blank. A position of -1 means no field
    // list and 0 means no table, and both are refused.
    const qsizetype open = tf.indexOf(u'(');
    const char *shape = "Enter the table and its fields, as TABLE(FIELD).";
    if (open <= 0 || !tf.endsWith(u')') || !db::isIdentifierText(tf.left(open).trimmed()) ||
        !expressionProblem(tf.mid(open)).isEmpty() ||
        tf.mid(open + 1, tf.size() - open - 2).trimmed().isEmpty())
        throw BadInput(QString::fromLatin1(shape), "Table");
    // Where these options are not available they are ignored, not refused, so a set bitmap or
    // reverseScans flag has no effect on PostgreSQL and SQLite.
    const bool options = indexOptionsAvailable(d);
    return "CREATE " + QString(options && in.bitmap ? "BITMAP" : "UNIQUE") + " INDEX " + name + CRLF + "ON " +
           tf + CRLF + (options && in.reverseScans ? "ALLOW REVERSE SCANS;" : ";");
}

QString createTriggerStatement(const TriggerInput &in, Dialect d)
{
    if (in.onUpdate && in.updateColumns.trimmed().isEmpty())
        throw BadInput(QStringLiteral("Enter the columns of the update."), "Columns");
    const QString name = typedName(in.name, "Name");
    // A dotted trigger name is refused in every dialect, but a dot inside quotes is fine, as
    // typedParts keeps "a.b" as one part.
    if (db::isIdentifierText(name) && typedParts(name).size() > 1)
        throw BadInput(QString::fromLatin1(kNotANameText).arg(name), "Name");
    const QString table = typedName(in.table, "Table");
    if (!in.onInsert && !in.onDelete && !in.onUpdate)
        throw BadInput(QStringLiteral("Choose Insert, Delete or Update."), "Events");
    const QString fire = in.before ? "BEFORE" : "AFTER";
    const QString cols = in.updateColumns.trimmed();

    if (d == Dialect::SQLite) {
        // SQLite fires a trigger on one event only: one trigger per event.
        const QString body = terminated(in.body);
        if (body.isEmpty())
            throw BadInput(QStringLiteral("Enter the trigger body."), "Body");
        struct Event {
            bool on;
            const char *suffix;
            QString what;
        };
        const Event events[] = {{in.onInsert, "_ins", "INSERT"},
                                {in.onDelete, "_del", "DELETE"},
                                {in.onUpdate, "_upd", "UPDATE OF " + cols}};
        // The suffix is added only when several triggers are made: trg for insert and delete
        // becomes trg_ins and trg_del, while insert alone keeps trg.
        const int count = int(in.onInsert) + int(in.onDelete) + int(in.onUpdate);
        // Each CREATE is preceded by DROP TRIGGER IF EXISTS because SQLite has no CREATE OR
        // REPLACE TRIGGER.
        QStringList out;
        for (const Event &e : events) {
            if (!e.on)
                continue;
            const QString n = count > 1 ? suffixed(name, QString::fromLatin1(e.suffix)) : name;
            out << "DROP TRIGGER IF EXISTS " + n + ";" + CRLF + "CREATE TRIGGER " + n + " " + fire + " " +
                       e.what + " ON " + table + " FOR EACH ROW BEGIN" + CRLF + body + CRLF + "END;";
        }
        return out.join(CRLF);
    }
    if (d == Dialect::PostgreSQL) {
        QStringList events;
        if (in.onInsert)
            events << "INSERT";
        if (in.onDelete)
            events << "DELETE";
        if (in.onUpdate)
            events << "UPDATE OF " + cols;
        // The function is put in the table's schema: trigger trg on app.orders gets app.trg_fn. An
        // unqualified table leaves the function unqualified too.
        const QString fn = schemaPrefix(table) + suffixed(name, "_fn");
        const QString body = terminated(in.body);
        const QString tag = dollarTag(body);
        // NEW is null for a delete, and a BEFORE trigger returning null skips the row.
        return "CREATE OR REPLACE FUNCTION " + fn + "() RETURNS trigger LANGUAGE plpgsql AS " + tag + CRLF +
               "BEGIN" + CRLF + linesOf(body) + "RETURN COALESCE(NEW, OLD);" + CRLF + "END" + CRLF + tag +
               ";" + CRLF + "CREATE OR REPLACE TRIGGER " + name + " " + fire + " " + events.join(" OR ") +
               " ON " + table + " FOR EACH ROW EXECUTE FUNCTION " + fn + "();";
    }
    // The event list is built from fragments that carry their own blanks, and the " " in the empty
    // cases keeps the words apart. Insert with update gives " INSERT ", " ", "OR", " UPDATE OF
    // ..."; an OR is written only when an event stands before it.
    QString s = "CREATE OR REPLACE TRIGGER " + quotedParts(name, d) + " " + fire;
    s += in.onInsert ? " INSERT " : " ";
    if (in.onInsert && in.onDelete)
        s += "OR";
    s += in.onDelete ? " DELETE " : " ";
    if (in.onUpdate && (in.onInsert || in.onDelete))
        s += "OR";
    if (in.onUpdate)
        s += " UPDATE OF " + cols;
    return s + " ON " + quotedParts(table, d) + " " + "BEGIN " + in.body + " END;";
}

// Indexed by the enum's value, so the order must match RoutineType. The text is more than a label:
// createRoutineStatement writes it as the keyword after CREATE in the Oracle form.
QString routineTypeText(RoutineType type)
{
    static const char *const texts[] = {"Procedure",         "Function", "View",
                                        "Materialized View", "Package",  "Package body"};
    return QString::fromLatin1(texts[int(type)]);
}

// Uses the same indexing as routineTypeText; a new RoutineType needs an entry at the same position
// in both arrays.
const char *routineCaption(RoutineType type)
{
    static const char *const captions[] = {"Create procedure", "Create function",
                                           "Create view",      "Create materialized view",
                                           "Create package",   "Create package body"};
    return captions[int(type)];
}

// createRoutineStatement relies on this answer: SQLite gets past it with views only, so the code
// after its view block handles PostgreSQL alone.
bool routineAvailable(RoutineType type, Dialect d)
{
    if (d == Dialect::SQLite)
        return type == RoutineType::View;
    if (d == Dialect::PostgreSQL)
        return type != RoutineType::Package && type != RoutineType::PackageBody;
    return true;
}

QString createRoutineStatement(const RoutineInput &in, Dialect d)
{
    if (!routineAvailable(in.type, d))
        throw db::NotAvailable(QString::fromLatin1(routineCaption(in.type)), d);
    const QString name = typedName(in.name, "Name");
    const bool view = in.type == RoutineType::View || in.type == RoutineType::MaterializedView;
    if (d == Dialect::PostgreSQL || d == Dialect::SQLite) {
        const QString replace = in.replace ? "OR REPLACE " : "";
        if (view) {
            // The builder adds the final ";" itself, so any typed one is removed first.
            const QString query = withoutSemicolon(in.body);
            if (query.isEmpty())
                throw BadInput(QStringLiteral("Enter the query of the view."), "Body");
            // SQLite has no CREATE OR REPLACE VIEW, so replacing is written as a drop followed by
            // a create.
            if (d == Dialect::SQLite)
                return (in.replace ? "DROP VIEW IF EXISTS " + name + ";" + CRLF : QString()) +
                       "CREATE VIEW " + name + " AS" + CRLF + query + ";";
            // PostgreSQL has no OR REPLACE for materialized views, so in.replace does not affect
            // this statement.
            if (in.type == RoutineType::MaterializedView)
                return "CREATE MATERIALIZED VIEW " + name + " AS" + CRLF + query + ";";
            return "CREATE " + replace + "VIEW " + name + " AS" + CRLF + query + ";";
        }
        QString params = in.useParams ? in.params.trimmed() : QString();
        // The parentheses are written by the statement, so "(a int)" and "a int" must come out the
        // same.
        if (params.startsWith(u'(') && params.endsWith(u')'))
            params = params.mid(1, params.size() - 2).trimmed();
        const QString body = terminated(in.body);
        const QString tag = dollarTag(body);
        const bool function = in.type == RoutineType::Function;
        return "CREATE " + replace + (function ? "FUNCTION " : "PROCEDURE ") + name + "(" + params + ")" +
               (function ? " RETURNS void" : "") + " LANGUAGE plpgsql AS " + tag + CRLF + "BEGIN" + CRLF +
               linesOf(body) + "END" + CRLF + tag + ";";
    }
    QString s = "CREATE " + QString(in.replace ? "OR REPLACE " : "") + routineTypeText(in.type) + " " + name +
                " " + CRLF;
    if (in.useParams)
        s += linesOf(in.params);
    // BeginEnd opens with BEGIN and every other format with AS. The closing END is left out for As
    // only, so the two tests on format have to be read together.
    s += in.format == RoutineFormat::BeginEnd ? " BEGIN " : " AS ";
    s += CRLF + linesOf(in.body) + ";" + CRLF;
    if (in.format != RoutineFormat::As)
        s += " END;";
    return s;
}

QString createSynonymStatement(const QString &name, const QString &object, bool isPublic, Dialect d)
{
    if (!oracleLike(d))
        throw db::NotAvailable(QString::fromLatin1(kCreateSynonymCaption), d);
    const QString n = typedName(name, "Name");
    const QString o = typedName(object, "Object");
    return QStringLiteral("CREATE %1 SYNONYM %2 FOR %3").arg(isPublic ? "PUBLIC " : "", n, o);
}

bool roleUsingAvailable(Dialect d)
{
    return oracleLike(d);
}

QString createRoleStatement(const QString &name, RoleIdentification how, const QString &text, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(kCreateRoleCaption), d);
    const QString n = typedName(name, "Name");
    if (d == Dialect::PostgreSQL) {
        if (how == RoleIdentification::Using)
            throw db::NotAvailable(QStringLiteral("IDENTIFIED USING"), d);
        // With no text there is no password to set, so an identified role falls back to the plain
        // form instead of being refused.
        if (how == RoleIdentification::NotIdentified || text.isEmpty())
            return "CREATE ROLE " + n + ";";
        return "CREATE ROLE " + n + " PASSWORD " + literal(text, d) + ";";
    }
    switch (how) {
    case RoleIdentification::NotIdentified:
        return "CREATE ROLE " + n + " NOT IDENTIFIED";
    case RoleIdentification::Using:
        return "CREATE ROLE " + n + " IDENTIFIED USING " + text;
    default:
        return "CREATE ROLE " + n + " IDENTIFIED BY " + text;
    }
}

QString grantStatement(bool grant, const QString &privilege, const QString &target, Dialect d)
{
    if (d == Dialect::SQLite)
        throw db::NotAvailable(QString::fromLatin1(grant ? kGrantCaption : kRevokeCaption), d);
    // Neither value is checked as an identifier, because a privilege can be several words, such as
    // SELECT ON emp. Both are written as typed apart from the outer blanks.
    const QString p = required(privilege, "Privilege", "Enter the role or privilege.");
    const QString t = required(target, "Target", "Enter the object or user.");
    return grant ? "GRANT " + p + " TO " + t : "REVOKE " + p + " FROM " + t;
}

} // namespace ddl
