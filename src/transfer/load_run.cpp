#include "transfer/load_run.h"

#include "db/connection.h"

#include <QRegularExpression>
#include <vector>

namespace transfer {

namespace {

QString cut(QString value)
{
    if (value.size() > 200)
        value = value.left(200) + QStringLiteral("…");
    return value;
}

// The line of a COPY batch a PostgreSQL error names ("COPY t, line 12, column b: …").
int copyLine(const QString &message)
{
    static const QRegularExpression re(QStringLiteral(R"(COPY [^\n]*?, line (\d+))"));
    const auto m = re.match(message);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The first line of a server message, without the severity the report does not need.
QString firstLine(const QString &message)
{
    QString line = message.section(u'\n', 0, 0);
    if (line.startsWith(QLatin1String("ERROR:")))
        line = line.mid(6).trimmed();
    return line;
}

} // namespace

LoadOutcome runLoad(db::Connection &connection, RowSource &source, const LoadSettings &settings,
                    LoadProgress &progress)
{
    // Which source cell (or constant) feeds each target column.
    QStringList targets;
    std::vector<int> from;
    QStringList fixed;
    if (settings.columns.isEmpty()) {
        for (int i = 0; i < source.columns().size(); ++i) {
            targets << source.columns()[i].name;
            from.push_back(i);
            fixed << QString();
        }
    } else {
        for (const LoadColumn &c : settings.columns) {
            if (c.source >= source.columns().size())
                throw db::Error(QStringLiteral("The source has no field %1").arg(c.source + 1));
            targets << c.target;
            from.push_back(c.source);
            fixed << c.fixed;
        }
    }
    if (targets.isEmpty())
        throw db::Error(QStringLiteral("Check at least one column"));

    std::unique_ptr<RowSink> sink = openRowSink(connection, settings.table, targets, settings.rules);
    LoadOutcome out;
    out.statementForm = sink->statementForm();
    const int n = int(from.size());
    std::vector<QByteArray> fixedBytes;
    for (const QString &f : fixed)
        fixedBytes.push_back(f.toUtf8());

    const qint64 commitRows = settings.clearFirst ? 0 : settings.commitRows;
    qint64 sent = 0, committed = 0, lastCommittedRow = 0;
    std::vector<qint64> batchRows; // source row numbers since the last commit, to name a failed one
    auto report = [&](const QString &first, bool cancelled) -> LoadError {
        sink->rollback();
        QString tail = committed
            ? QString::fromLatin1(committedText).arg(committed).arg(lastCommittedRow)
            : QStringLiteral("No rows were committed; everything was rolled back.");
        if (settings.clearFirst && out.deleted)
            tail += QStringLiteral(" The table keeps its old rows.");
        return LoadError(first + u'\n' + tail, committed, cancelled);
    };
    auto serverFailure = [&](const db::Error &e) -> LoadError {
        const int line = copyLine(e.message());
        if (line > 0 && size_t(line) <= batchRows.size())
            return report(QStringLiteral("Row %1: %2").arg(batchRows[size_t(line - 1)]).arg(e.message()), false);
        if (batchRows.size() > 1)
            return report(QStringLiteral("Rows %1 to %2: %3")
                              .arg(batchRows.front())
                              .arg(batchRows.back())
                              .arg(e.message()),
                          false);
        const qint64 row = batchRows.empty() ? source.rowNumber() : batchRows.back();
        return report(QStringLiteral("Row %1: %2").arg(row).arg(e.message()), false);
    };
    auto doCommit = [&]() {
        try {
            sink->commit();
        } catch (const LoadError &) {
            throw;
        } catch (const db::Error &e) {
            throw serverFailure(e);
        }
        committed = sent;
        lastCommittedRow = batchRows.empty() ? lastCommittedRow : batchRows.back();
        batchRows.clear();
        progress.committed.store(committed, std::memory_order_relaxed);
        if (progress.log)
            progress.log(QStringLiteral("%1 rows committed").arg(committed));
    };

    if (settings.clearFirst)
        out.deleted = sink->executeInTransaction(QStringLiteral("DELETE FROM %1").arg(sink->table()));

    for (;;) {
        if (progress.cancelled.load(std::memory_order_relaxed))
            throw report(QString::fromLatin1(loadCancelledText), true);
        bool more;
        try {
            more = source.next();
        } catch (const db::Error &e) {
            throw report(e.message(), false);
        }
        if (!more)
            break;
        const qint64 row = source.rowNumber();
        for (int i = 0; i < n; ++i) {
            const int s = from[size_t(i)];
            try {
                if (s < 0) {
                    sink->setText(i, fixedBytes[size_t(i)]);
                    continue;
                }
                const Cell &c = source.cell(s);
                if (c.null)
                    sink->setNull(i);
                else if (c.binary)
                    sink->setBytes(i, c.view());
                else
                    sink->setText(i, c.view());
            } catch (const ValueError &e) {
                const Cell &c = s < 0 ? Cell() : source.cell(s);
                const QString value = s < 0 ? fixed[i] : QString::fromUtf8(c.view());
                throw report(QString::fromLatin1(rowFailedText)
                                 .arg(row)
                                 .arg(sink->columns()[i].name, cut(value), e.message()),
                             false);
            }
        }
        batchRows.push_back(row);
        try {
            sink->endRow();
        } catch (const db::Error &e) {
            if (sink->failsRowByRow())
                throw report(QStringLiteral("Row %1: %2").arg(row).arg(firstLine(e.message())), false);
            throw serverFailure(e);
        }
        ++sent;
        progress.rows.store(sent, std::memory_order_relaxed);
        if (commitRows > 0 && sent % commitRows == 0)
            doCommit();
    }
    if (progress.cancelled.load())
        throw report(QString::fromLatin1(loadCancelledText), true);
    doCommit();
    out.rows = sent;
    return out;
}

} // namespace transfer
