/*
 * Moves rows from one or more sources into a table through a single sink, and accounts for exactly
 * which rows are committed. The Loader's constructor opens the sink and runs the optional delete,
 * feed() is called once per source, and finish() commits what is left. All of them work on one
 * State, whose counters and list of uncommitted row numbers run on across sources. Failures pass
 * through its helpers, which roll back or commit first and then build the LoadError that feed()
 * throws.
 */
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
    // "ERROR:  duplicate key" followed by a detail line becomes "duplicate key".
    QString line = message.section(u'\n', 0, 0);
    if (line.startsWith(QLatin1String("ERROR:")))
        line = line.mid(6).trimmed();
    return line;
}

} // namespace

struct Loader::State {
    db::Connection &connection;
    LoadSettings settings;
    LoadProgress &progress;
    std::unique_ptr<RowSink> sink;
    LoadOutcome out;
    qint64 commitRows = 0;
    // `sent` and `committed` count rows, while `lastCommittedRow` is a row number in the source:
    // with a header in row 1 and three rows loaded they end as 3, 3 and 4.
    qint64 sent = 0, committed = 0, lastCommittedRow = 0;
    std::vector<qint64> batchRows; // source row numbers since the last commit, to name a failed one
    QString label;
    bool failed = false;

    State(db::Connection &c, const LoadSettings &s, LoadProgress &p) : connection(c), settings(s), progress(p) {}

    QString named(const QString &line) const { return label.isEmpty() ? line : label + QStringLiteral(": ") + line; }

    // The user's choice for a row that cannot go in; RollBack where none is asked for.
    RowErrorChoice choose(const QString &line)
    {
        if (!settings.onRowError)
            return RowErrorChoice::RollBack;
        return settings.onRowError(named(line));
    }
    // Commits the rows before the failing one and reports where the load stopped.
    LoadError stopHere(const QString &first, qint64 currentRow)
    {
        if (!batchRows.empty() && batchRows.back() == currentRow)
            batchRows.pop_back();
        // Example: rows 2 to 4 are sent and row 5 fails, so the report says 3 rows committed, up
        // to row 4. With clearFirst this commit makes the delete permanent as well. If the commit
        // itself fails, its own LoadError is thrown instead of this one.
        commit(currentRow);
        failed = true;
        QString tail = QString::fromLatin1(stoppedText).arg(committed).arg(lastCommittedRow);
        if (out.skipped)
            tail += u' ' + QString::fromLatin1(skippedText).arg(out.skipped);
        return LoadError(named(first) + u'\n' + tail, committed, false);
    }

    LoadError report(const QString &first, bool cancelled)
    {
        failed = true;
        // Rolled back before the text is built, since the text tells the user that the uncommitted
        // rows are gone. Batches committed earlier stay in the table and are counted in it.
        sink->rollback();
        QString tail = committed ? QString::fromLatin1(committedText).arg(committed).arg(lastCommittedRow)
                                 : QStringLiteral("No rows were committed; everything was rolled back.");
        if (settings.clearFirst && out.deleted)
            tail += QStringLiteral(" The table keeps its old rows.");
        return LoadError(named(first) + u'\n' + tail, committed, cancelled);
    }
    LoadError serverFailure(const db::Error &e, qint64 currentRow)
    {
        const int line = copyLine(e.message());
        if (line > 0 && size_t(line) <= batchRows.size())
            return report(QStringLiteral("Row %1: %2").arg(batchRows[size_t(line - 1)]).arg(e.message()), false);
        // Without a line number the error could belong to any row of the batch, so the whole range
        // is named.
        if (batchRows.size() > 1)
            return report(
                QStringLiteral("Rows %1 to %2: %3").arg(batchRows.front()).arg(batchRows.back()).arg(e.message()),
                false);
        const qint64 row = batchRows.empty() ? currentRow : batchRows.back();
        return report(QStringLiteral("Row %1: %2").arg(row).arg(e.message()), false);
    }
    void commit(qint64 currentRow)
    {
        try {
            sink->commit();
        } catch (const db::Error &e) {
            // A cancel can interrupt the commit and surface as a database error; the flag is
            // checked so that it is reported as a cancel.
            if (progress.cancelled.load())
                throw report(QString::fromLatin1(loadCancelledText), true);
            throw serverFailure(e, currentRow);
        }
        committed = sent;
        // The batch is empty when nothing was sent since the last commit, for example in finish()
        // right after a full batch; the earlier row number then still holds.
        lastCommittedRow = batchRows.empty() ? lastCommittedRow : batchRows.back();
        batchRows.clear();
        progress.committed.store(committed, std::memory_order_relaxed);
        if (progress.log)
            progress.log(QStringLiteral("%1 rows committed").arg(committed));
    }
};

Loader::Loader(db::Connection &connection, const LoadSettings &settings, const QStringList &targets,
               LoadProgress &progress)
    : d(std::make_unique<State>(connection, settings, progress))
{
    if (targets.isEmpty())
        throw db::Error(QStringLiteral("Check at least one column"));
    d->sink = openRowSink(connection, settings.table, targets, settings.rules);
    d->out.statementForm = d->sink->statementForm();
    if (progress.log)
        progress.log(d->out.statementForm);
    // An intermediate commit would make the delete permanent before all rows are in, so clearFirst
    // turns batching off.
    d->commitRows = settings.clearFirst ? 0 : settings.commitRows;
    if (settings.clearFirst)
        d->out.deleted = d->sink->executeInTransaction(QStringLiteral("DELETE FROM %1").arg(d->sink->table()));
}

Loader::~Loader() = default;

void Loader::feed(RowSource &source, const QList<LoadColumn> &columns, const QString &label)
{
    State &s = *d;
    s.label = label;
    const int n = int(columns.size());
    // The sink is already open and may hold the delete or rows of earlier sources, so even a wrong
    // mapping goes through report() and its rollback.
    if (n != s.sink->columns().size())
        throw s.report(QStringLiteral("The source maps %1 columns; the load has %2").arg(n).arg(s.sink->columns().size()),
                       false);
    // Both lists run parallel to `columns`; the fixed texts are converted to UTF-8 once here and
    // not again for every row.
    std::vector<int> from;
    std::vector<QByteArray> fixedBytes;
    for (const LoadColumn &c : columns) {
        if (c.source >= source.columns().size())
            throw s.report(QStringLiteral("The source has no field %1").arg(c.source + 1), false);
        from.push_back(c.source);
        fixedBytes.push_back(c.fixed.toUtf8());
    }
    RowSink &sink = *s.sink;
    bool skipRow = false;
    for (;;) {
        if (s.progress.cancelled.load(std::memory_order_relaxed))
            throw s.report(QString::fromLatin1(loadCancelledText), true);
        bool more;
        try {
            more = source.next();
        } catch (const BadRowError &e) {
            if (s.progress.cancelled.load())
                throw s.report(QString::fromLatin1(loadCancelledText), true);
            // the source read past this row: it can be left out like a value that does not fit
            switch (s.choose(e.message())) {
            // The bad record never reached the sink, so skipping needs no clean-up: the loop
            // simply asks the source for the next one.
            case RowErrorChoice::Skip:
                ++s.out.skipped;
                continue;
            case RowErrorChoice::Stop:
                throw s.stopHere(e.message(), source.rowNumber());
            case RowErrorChoice::RollBack:
                throw s.report(e.message(), false);
            }
            continue;
        } catch (const db::Error &e) {
            if (s.progress.cancelled.load())
                throw s.report(QString::fromLatin1(loadCancelledText), true);
            throw s.report(e.message(), false);
        }
        if (!more)
            break;
        const qint64 row = source.rowNumber();
        for (int i = 0; i < n; ++i) {
            const int f = from[size_t(i)];
            try {
                if (f < 0) {
                    sink.setText(i, fixedBytes[size_t(i)]);
                    continue;
                }
                // The order of the tests matters: an empty cell that the file wrote in quotes is
                // passed on as a real empty text, while an unquoted one goes through setText()
                // like other values.
                const Cell &c = source.cell(f);
                if (c.null)
                    sink.setNull(i);
                else if (c.binary)
                    sink.setBytes(i, c.view());
                else if (c.quoted && c.size == 0)
                    sink.setEmptyText(i);
                else
                    sink.setText(i, c.view());
            } catch (const ValueError &e) {
                const QString value = f < 0 ? columns[i].fixed : QString::fromUtf8(source.cell(f).view());
                const QString line =
                    QString::fromLatin1(rowFailedText).arg(row).arg(sink.columns()[i].name, cut(value), e.message());
                // nothing of this row was sent: it can be left out, or the rows before it kept
                switch (s.choose(line)) {
                case RowErrorChoice::Skip:
                    ++s.out.skipped;
                    skipRow = true;
                    break;
                case RowErrorChoice::Stop:
                    throw s.stopHere(line, row);
                case RowErrorChoice::RollBack:
                    throw s.report(line, false);
                }
                // Leaves the column loop, since the break in the switch ends only the switch;
                // skipRow then keeps endRow() from sending the half-filled row.
                break;
            }
        }
        if (skipRow) {
            skipRow = false;
            continue;
        }
        // Added before endRow(), because the error that call raises may concern this very row and
        // serverFailure() looks it up in the list.
        s.batchRows.push_back(row);
        try {
            sink.endRow();
        } catch (const db::Error &e) {
            if (s.progress.cancelled.load()) // the statement was interrupted on purpose
                throw s.report(QString::fromLatin1(loadCancelledText), true);
            // A sink that does not fail row by row may be reporting an earlier row of the batch,
            // so there is no single row to skip and the whole batch is rolled back.
            if (!sink.failsRowByRow())
                throw s.serverFailure(e, row);
            // the database refused this row alone; the rows before it stand
            const QString line = QStringLiteral("Row %1: %2").arg(row).arg(firstLine(e.message()));
            // The refused row is not in the table, so it must not count as the last committed one.
            s.batchRows.pop_back();
            switch (s.choose(line)) {
            case RowErrorChoice::Skip:
                ++s.out.skipped;
                continue;
            case RowErrorChoice::Stop:
                throw s.stopHere(line, row);
            case RowErrorChoice::RollBack:
                throw s.report(line, false);
            }
        }
        ++s.sent;
        s.progress.rows.store(s.sent, std::memory_order_relaxed);
        // Skipped rows do not count towards a batch. `sent` runs on across sources, so with a
        // batch of 10000, 6000 rows of one file and 4000 of the next are committed together.
        if (s.commitRows > 0 && s.sent % s.commitRows == 0)
            s.commit(row);
    }
    if (s.progress.cancelled.load())
        throw s.report(QString::fromLatin1(loadCancelledText), true);
}

LoadOutcome Loader::finish()
{
    // Runs even when no row is waiting, because a clearFirst delete on an empty source still has
    // to be committed.
    d->commit(d->batchRows.empty() ? 0 : d->batchRows.back());
    d->out.rows = d->sent;
    return d->out;
}

LoadOutcome runLoad(db::Connection &connection, RowSource &source, const LoadSettings &settings,
                    LoadProgress &progress)
{
    // Which source cell (or constant) feeds each target column.
    QList<LoadColumn> columns = settings.columns;
    // Without a mapping each source column feeds the target column of the same name.
    if (columns.isEmpty())
        for (int i = 0; i < source.columns().size(); ++i)
            columns.append({source.columns()[i].name, i, {}});
    // Checked before the Loader exists, so a wrong index ends the call before the sink is opened
    // or any row is deleted.
    for (const LoadColumn &c : columns)
        if (c.source >= source.columns().size())
            throw db::Error(QStringLiteral("The source has no field %1").arg(c.source + 1));
    QStringList targets;
    for (const LoadColumn &c : columns)
        targets << c.target;
    Loader loader(connection, settings, targets, progress);
    loader.feed(source, columns);
    return loader.finish();
}

} // namespace transfer
