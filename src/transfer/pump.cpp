/*
 * Copies the rows of a query on one connection into a table on another. runPump first checks the
 * request: the text must be a query, and columns must be chosen and exist in the target. Only then
 * does it open the row source and look up each chosen title there, to learn which position to
 * read. runLoad does the copying and gives the outcome. checkNotSameTable is a separate step that
 * runPump does not call.
 */
#include "transfer/pump.h"

#include "db/connection.h"
#include "db/sql_names.h"
#include "transfer/export_job.h"

#include <QRegularExpression>

namespace transfer {

bool sameDatabase(const QString &a, const QString &b)
{
    return a.trimmed() == b.trimmed();
}

void checkNotSameTable(const PumpRequest &r, bool same)
{
    if (!same)
        return;
    const QString table = db::requireIdentifierText(r.table);
    // The target's last name part, quoted or not, after FROM or JOIN.
    QString last = table.section(u'.', -1);
    if (last.size() > 1 && (last.front() == u'"' || last.front() == u'`' || last.front() == u'['))
        last = last.mid(1, last.size() - 2);
    const QRegularExpression re(QStringLiteral(R"((?:from|join)\s+(?:[\w$#"`\[\]]+\.)?["`\[]?%1["`\]]?(?![\w$#]))")
                                    .arg(QRegularExpression::escape(last)),
                                QRegularExpression::CaseInsensitiveOption);
    if (re.match(r.sql).hasMatch())
        throw db::Error(QString::fromLatin1(sameTableText));
}

LoadOutcome runPump(db::Connection &source, db::Connection &target, const PumpRequest &r, LoadProgress &progress)
{
    try {
        requireQuery(r.sql);
    } catch (const db::Error &) {
        throw db::Error(QString::fromLatin1(sourceNoRowsText));
    }
    if (r.columns.isEmpty())
        throw db::Error(QStringLiteral("Check at least one column"));
    // Read before the source query opens, so a wrong column name costs no query on the source.
    const QList<TargetColumn> have = targetColumns(target, r.table);
    // Gathers all unknown names, so that one message lists them together.
    QStringList missing;
    for (const QString &c : r.columns) {
        const bool found = std::any_of(have.begin(), have.end(), [&](const TargetColumn &t) {
            return t.name.compare(c.trimmed(), Qt::CaseInsensitive) == 0;
        });
        if (!found)
            missing << c;
    }
    if (!missing.isEmpty())
        throw db::Error(QString::fromLatin1(columnsMissingText).arg(r.table, missing.join(QStringLiteral(", "))));

    std::unique_ptr<RowSource> rows;
    try {
        rows = openRowSource(source, r.sql);
    } catch (const db::Error &e) {
        // Errors are told apart by their text: the no-rows refusal is reworded to name the source,
        // the others pass on as they are.
        if (e.message() == QLatin1String(noRowsText))
            throw db::Error(QString::fromLatin1(sourceNoRowsText));
        throw;
    }
    LoadSettings s;
    s.table = r.table;
    s.commitRows = r.commitRows;
    s.onRowError = r.onRowError;
    for (const QString &c : r.columns) {
        // Position of the title among the source's columns, ignoring case; the first match wins.
        int index = -1;
        for (int i = 0; i < rows->columns().size(); ++i)
            if (rows->columns()[i].name.compare(c, Qt::CaseInsensitive) == 0) {
                index = i;
                break;
            }
        if (index < 0)
            throw db::Error(QStringLiteral("The source has no column %1").arg(c));
        s.columns.append({c, index, {}});
    }
    return runLoad(target, *rows, s, progress);
}

} // namespace transfer
