/*
 * Reads and writes unit tests as list documents, runs a case's statement and judges its outcome.
 * runCaseStatement reduces a result to a row count and a null flag, and evaluate compares these
 * with the condition text, so judging needs no connection. Faults in files and statements are
 * thrown, while a condition that cannot be judged gives a failed verdict with a reason.
 */
#include "forms/unit_test.h"

#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "editor/sql_parser.h"
#include "transfer/list_view_doc.h"

#include <QFile>
#include <QXmlStreamReader>

namespace forms {

// The first column is the item's caption in the file and the other five are its sub-items, in this
// order.
QStringList unitColumns()
{
    return {"Name", "SQL", "Condition", "Message", "Rows returned", "Result"};
}

QStringList unitAssertions()
{
    return {"isEqual", "isNull", "isNotEqual", "isNotNull"};
}

QList<UnitCase> loadUnitTest(const QString &path)
{
    // The shared loader keeps whatever it read before a fault; a unit test is all or nothing,
    // so the file is checked whole first.
    {
        // The inner block closes the file before the loader opens it again by path.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw db::Error(QString::fromLatin1(cannotOpenText).arg(path, f.errorString()));
        QXmlStreamReader r(&f);
        if (!r.readNextStartElement())
            throw db::Error(QString::fromLatin1(damagedFileText)
                                .arg(path, r.hasError() ? r.errorString() : QStringLiteral("no document"))
                                .arg(r.lineNumber()));
        if (r.name() != u"ListView")
            throw db::Error(QString::fromLatin1(damagedFileText)
                                .arg(path, QStringLiteral("not a list document"))
                                .arg(r.lineNumber()));
        // Reading to the end brings out a fault anywhere in the document, not only at its start.
        while (!r.atEnd())
            r.readNext();
        if (r.hasError())
            throw db::Error(QString::fromLatin1(damagedFileText).arg(path, r.errorString()).arg(r.lineNumber()));
    }
    transfer::ListViewDoc doc;
    transfer::loadListView(doc, path);
    QList<UnitCase> cases;
    for (const transfer::ListViewItem &item : doc.items) {
        UnitCase c;
        c.name = item.caption;
        const QStringList &s = item.subItems;
        c.sql = s.value(0);
        c.condition = s.value(1);
        c.message = s.value(2);
        // A file without these two sub-items gives the blanks of a case not yet run.
        c.rows = s.value(3, QStringLiteral(" "));
        c.result = s.value(4, QStringLiteral(" "));
        cases << c;
    }
    return cases;
}

void saveUnitTest(const QList<UnitCase> &cases, const QString &path)
{
    transfer::ListViewDoc doc;
    doc.columns = unitColumns();
    for (const UnitCase &c : cases)
        doc.items << transfer::ListViewItem{c.name, {c.sql, c.condition, c.message, c.rows, c.result}};
    transfer::saveListView(doc, path);
}

StatementOutcome runCaseStatement(db::Connection &c, const QString &sql)
{
    db::Query q(c);
    q.setParamCheck(false);
    q.setSql(editor::DeleteLastDelimiter(sql, QStringLiteral(";")));
    q.open();
    StatementOutcome out;
    if (!q.isSelect()) {
        // A negative count is taken as 0. firstIsNull stays true here, so "isNull" holds for a
        // statement without a result set.
        out.rows = std::max<qint64>(0, q.rowsAffected());
        return out;
    }
    // Must be read before the loop below, which clears the rows; the emptiness tests guard
    // first().
    out.firstIsNull = q.eof() || q.values().isEmpty() || q.values().first().isNull();
    qint64 n = 0;
    while (true) {
        const bool end = q.fetchMore(1000);
        // Added before the end is tested, so the last block counts too; clearing each block keeps
        // large results out of memory.
        n += q.rows().size();
        q.clearRows();
        if (end)
            break;
    }
    out.rows = n;
    return out;
}

Verdict evaluate(const QString &condition, const StatementOutcome &outcome)
{
    const qsizetype blank = condition.indexOf(u' ');
    const QString name = blank < 0 ? condition : condition.left(blank);
    const QString value = blank < 0 ? QString() : condition.mid(blank + 1);
    Verdict v;
    if (name == u"isNull") {
        v.passed = outcome.firstIsNull;
    } else if (name == u"isNotNull") {
        v.passed = !outcome.firstIsNull;
    } else if (name == u"isEqual" || name == u"isNotEqual") {
        bool ok = false;
        // Blanks around the number are accepted; an empty or non-numeric value fails with a
        // reason.
        const qint64 expected = value.trimmed().toLongLong(&ok);
        if (!ok) {
            v.reason = QString::fromLatin1(notNumberText).arg(value);
            return v;
        }
        // With 3 rows and 5 expected the left side is false, so "isEqual" fails and "isNotEqual"
        // passes.
        v.passed = (outcome.rows == expected) == (name == u"isEqual");
    } else {
        v.reason = QString::fromLatin1(unknownAssertText).arg(name);
        return v;
    }
    return v;
}

} // namespace forms
