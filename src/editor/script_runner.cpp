#include "editor/script_runner.h"

#include "db/error.h"
#include "db/pg_direct.h"
#include "editor/param_binding.h"
#include "editor/script_source.h"
#include "editor/script_stream.h"

#include <QFileDevice>
#include <QRegularExpression>
#include <QSet>
#include <QStringEncoder>
#include <optional>
#include <utility>

namespace editor {

bool ResultSet::fetch(int n)
{
    if (atEnd || !query)
        return true;
    try {
        atEnd = query->fetchMore(n);
    } catch (const std::exception &e) {
        // Not the end of the result: the rows before the failing one stay, and the error is told.
        error = QString::fromUtf8(e.what());
        atEnd = true;
    }
    fetched += query->rows().size();
    rows += query->rows();
    query->clearRows();
    if (atEnd)
        query->close();
    return atEnd;
}

QString rowCountText(qint64 fetched, bool atEnd)
{
    return QString::number(fetched) + (atEnd ? QString() : QStringLiteral("+"));
}

ScriptRunner::ScriptRunner(db::Connection &connection) : m_connection(connection) {}

Dialect ScriptRunner::dialectOf(const db::Connection &c)
{
    return db::dialectOfConnection(c);
}

void ScriptRunner::cancel()
{
    m_cancelled = true;
    m_connection.cancel();
}

void ScriptRunner::resetCancel()
{
    m_cancelled = false;
    m_failed = false;
    m_stopped = false;
}

void ScriptRunner::RunSQL(const QString &cmd, RunObserver &observer)
{
    const bool wasInTransaction = m_connection.connected() && m_connection.inTransaction();
    Source src(cmd, fileName, 0);
    if (isMultiScript(cmd, delimiter, dialect)) {
        runText(src, observer);
    } else {
        // A single statement: its one piece, so a trailing delimiter or "/" line goes.
        const QList<Statement> pieces = SplitScript(cmd, delimiter, dialect);
        if (pieces.isEmpty())
            runSql(DeleteLastDelimiter(cmd, ";"), nullptr, nullptr, observer);
        else
            runPiece(pieces.first(), src, observer);
    }
    endPsqlRun(src, observer);
    rollBackAfterStop(wasInTransaction, observer);
}

void ScriptRunner::RunMulti(const QString &cmd, RunObserver &observer)
{
    const bool wasInTransaction = m_connection.connected() && m_connection.inTransaction();
    Source src(cmd, fileName, 0);
    runText(src, observer);
    endPsqlRun(src, observer);
    rollBackAfterStop(wasInTransaction, observer);
}

void ScriptRunner::runStream(ScriptStream &stream, RunObserver &observer)
{
    const bool wasInTransaction = m_connection.connected() && m_connection.inTransaction();
    Source src(stream.text(), fileName, 0);
    src.stream = &stream;
    runStreamed(src, observer);
    endPsqlRun(src, observer);
    rollBackAfterStop(wasInTransaction, observer);
}

void ScriptRunner::rollBackAfterStop(bool wasInTransaction, RunObserver &observer)
{
    // The clients end the session when a script stops at an error, and with it the transaction the
    // script began: half of a script's changes never stay behind.
    if (!m_failed || !m_stopped || wasInTransaction || !m_connection.connected() || !m_connection.inTransaction())
        return;
    try {
        m_connection.detachQueries();
        m_connection.execute(QStringLiteral("ROLLBACK"));
        observer.message(QString::fromLatin1(kStoppedRollbackText));
    } catch (const std::exception &e) {
        observer.message(QStringLiteral("The script stopped at an error; rolling back the transaction it "
                                        "began failed: %1")
                             .arg(QString::fromUtf8(e.what())));
    }
}

HistoryEntry ScriptRunner::runStatement(const QString &statement, RunObserver &observer)
{
    return runSql(statement, nullptr, nullptr, observer);
}

void ScriptRunner::runText(Source &src, RunObserver &observer)
{
    ScriptSplitter splitter(src.text, delimiter, dialect);
    Statement st;
    while (!m_cancelled && !m_stopped && splitter.next(st)) {
        if (src.depth == 0 && !st.client)
            observer.statementStarted(st);
        m_resumeAt = -1;
        runPiece(st, src, observer);
        if (m_resumeAt >= 0)
            splitter.resumeAt(std::exchange(m_resumeAt, -1));
    }
}

void ScriptRunner::runStreamed(Source &src, RunObserver &observer)
{
    ScriptStream &stream = *src.stream;
    QString &text = stream.text();
    // A statement is taken only when this much text follows it (or the file ends): its terminator
    // ("/" or GO lines, a block's end) is decided by what comes after it.
    constexpr qsizetype kAfter = 64 * 1024;
    qsizetype pos = 0; // where the next cut starts: never inside a statement
    std::optional<ScriptSplitter::Carry> carry;
    qsizetype want = 2 * ScriptStream::kPiece; // characters to have from pos on before cutting
    qint64 dropped = 0;                        // characters gone before text[0]
    // Client commands met inside a statement not ended yet, by their place in the file: a statement
    // cut again after more text was read meets them again, and they ran already.
    QSet<qint64> ranInside;
    while (!m_cancelled && !m_stopped) {
        if (pos > 0 && text.size() - pos < want) {
            src.dropFront(pos);
            stream.dropFront(pos);
            dropped += pos;
            pos = 0;
        }
        while (!stream.atEnd() && text.size() - pos < want)
            stream.readMore();
        ScriptSplitter splitter(text, delimiter, dialect);
        if (carry)
            splitter.setCarry(*carry);
        splitter.leaveCopyDataToCaller();
        splitter.resumeAt(pos);
        Statement st;
        bool restart = false;
        while (!restart && !m_cancelled && !m_stopped) {
            if (!splitter.next(st)) {
                if (stream.atEnd()) {
                    if (!stream.error().isEmpty()) {
                        Statement at;
                        at.start = text.size();
                        report(stream.error(), at, src, observer);
                        m_stopped = true;
                    }
                    return;
                }
                // Only comments or blanks are left of what was read (a comment may go on past it).
                want = std::max<qsizetype>(2 * ScriptStream::kPiece, 2 * (text.size() - pos));
                restart = true;
                continue;
            }
            const bool inside = st.client && splitter.inStatement();
            if (!stream.atEnd() && st.terminatorEnd + kAfter > text.size()) {
                // Perhaps cut short: read on (doubling, so a huge statement is cut once, not again
                // and again) and cut it anew, from before the statement a command stands in.
                if (!inside)
                    pos = st.start;
                want = std::max(want, 2 * (text.size() - pos));
                restart = true;
                continue;
            }
            want = 2 * ScriptStream::kPiece;
            if (inside && ranInside.contains(dropped + st.start))
                continue;
            if (!inside)
                carry = splitter.carry();
            if (src.depth == 0 && !st.client)
                observer.statementStarted(st);
            m_resumeAt = -1;
            src.copyEnd = -1;
            runPiece(st, src, observer);
            if (inside) {
                ranInside.insert(dropped + st.start);
                continue; // the statement around it goes on; the next cut still starts before it
            }
            ranInside.clear();
            pos = st.terminatorEnd;
            if (st.dataFollows) {
                // Past the data a COPY took, else (refused, or in a branch not taken) its lines
                // are read as statements, as psql reads them.
                pos = src.copyEnd >= 0 ? src.copyEnd : st.dataStart;
                m_resumeAt = -1;
                restart = true;
            } else if (m_resumeAt >= 0) {
                pos = std::exchange(m_resumeAt, -1);
                splitter.resumeAt(pos);
            }
        }
    }
}

void ScriptRunner::runPiece(const Statement &st, Source &src, RunObserver &observer)
{
    if (psqlPiece(st, src, observer))
        return;
    if (st.client)
        runClientCommand(st, src, observer);
    else if (st.dataStart >= 0)
        runCopyIn(st, src, observer);
    else if (!st.command.isEmpty())
        sendBuffer(m_lastSql = substitute(st.text), st.command, substitute(st.argument), st, src, observer);
    else
        runSql(m_lastSql = substitute(st.text), &st, &src, observer);
}

void ScriptRunner::prepareQuery(db::Query &query, const QString &sql, const QString &kind,
                                ParamBinding *binding) const
{
    query.setParamCheck(false);
    query.setSql(sql);
    query.setNativeParams({});
    if (!kindBindsParams(kind))
        return;
    const db::PlaceholderStyle style = db::placeholderStyle(m_connection.driverName());
    ParamBinding b = bindParams(sql, params, dialect, style);
    if (style == db::PlaceholderStyle::Numbered && !b.unlisted.isEmpty())
        throw db::Error(QString::fromLatin1(paramNoValueText).arg(b.unlisted.first()));
    if (b.bound()) {
        query.setSql(b.sql);
        query.setNativeParams(b.values, b.names);
    }
    if (binding)
        *binding = std::move(b);
}

std::shared_ptr<ResultSet> ScriptRunner::newResult(const QString &sql)
{
    auto result = std::make_shared<ResultSet>();
    result->id = m_nextResult++;
    result->sql = sql;
    return result;
}

namespace {

bool startsWithCopy(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("^\\s*COPY\\b"), QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

// The column names a COPY statement lists, if any: COPY t (a, b) TO STDOUT.
QStringList copyColumns(const QString &sql)
{
    static const QRegularExpression re(QStringLiteral("^\\s*COPY\\s+[^\\s(]+\\s*\\(([^)]*)\\)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    QStringList out;
    if (m.hasMatch())
        for (QString c : m.captured(1).split(u','))
            out << c.trimmed().remove(u'"');
    return out;
}

} // namespace

HistoryEntry ScriptRunner::runSql(const QString &statement, const Statement *st, Source *src, RunObserver &observer)
{
    HistoryEntry e;
    e.sql = statement;
    e.start = QDateTime::currentDateTimeUtc();
    e.profile = profile;
    e.result = kSuccess;
    e.kind = getSQLCommandType(statement);
    const bool command = e.kind == kind::Ddl || e.kind == kind::Exec || e.kind == kind::Tcl || e.kind == kind::Dcl;
    const bool sameText = st && st->text == statement;
    ParamBinding binding;
    try {
        if (m_cancelled)
            throw db::Error(QStringLiteral("Cancelled."));
        const bool postgres = m_connection.pgConnection() != nullptr;
        const bool copy = postgres && startsWithCopy(statement);
        auto query = std::make_unique<db::Query>(m_connection);
        if (!copy)
            prepareQuery(*query, statement, e.kind, &binding);
        if (copy) {
            // COPY talks its own protocol, which Qt's driver waits on forever.
            static const QRegularExpression toStdout(QStringLiteral("\\bSTDOUT\\b(.*)$"),
                                                     QRegularExpression::CaseInsensitiveOption
                                                         | QRegularExpression::DotMatchesEverythingOption);
            const QRegularExpressionMatch out = toStdout.match(statement);
            if (out.hasMatch() && standardOutput) {
                // A program's standard output gets the server's bytes unchanged, as psql prints them.
                e.rows = db::pg::copyOut(
                    m_connection, statement, [&](const QByteArray &data) { standardOutput->write(data); }, true);
                if (auto *f = qobject_cast<QFileDevice *>(standardOutput))
                    f->flush();
            } else if (out.hasMatch()) {
                static const QRegularExpression otherFormat(QStringLiteral("\\b(CSV|BINARY)\\b"),
                                                            QRegularExpression::CaseInsensitiveOption);
                // Only the text format is split into fields here; CSV and binary lines are shown whole.
                const bool text = !otherFormat.match(out.captured(1)).hasMatch();
                auto result = newResult(statement);
                e.rows = db::pg::copyOut(m_connection, statement, [&](const QByteArray &line) {
                    result->rows << (text ? db::pg::copyFields(line) : QVariantList{QString::fromUtf8(line)});
                });
                result->columns = text ? copyColumns(statement) : QStringList{QStringLiteral("COPY")};
                const qsizetype width = result->rows.isEmpty() ? result->columns.size() : result->rows[0].size();
                for (qsizetype i = result->columns.size(); i < width; ++i)
                    result->columns << QStringLiteral("column%1").arg(i + 1);
                result->types = QList<int>(result->columns.size(), 24);
                result->atEnd = true;
                result->fetched = result->rows.size();
                observer.queryOpened(result);
            } else {
                e.rows = db::pg::copyIn(m_connection, statement, QByteArray());
            }
            observer.message(QStringLiteral("COPY %1").arg(qMax<qint64>(e.rows, 0)));
        } else if (postgres && e.kind != kind::Select && e.kind != kind::Unknown && !binding.bound()) {
            // Statements that change things go through libpq: their errors keep every field and
            // the position they point at.
            db::pg::Outcome out = db::pg::execute(m_connection, statement);
            if (out.hasRows) {
                auto result = newResult(statement);
                result->columns = out.columns;
                result->types = QList<int>(out.columns.size(), 24);
                result->rows = std::move(out.rows);
                result->fetched = result->rows.size();
                result->atEnd = true;
                e.rows = result->fetched;
                observer.queryOpened(result);
            } else {
                e.rows = command ? -1 : out.rowsAffected;
            }
        } else {
            // What the database returns decides the path: rows open a result, else rows affected count.
            query->open();
            const QString driver = m_connection.driverName();
            if (e.kind == kind::Exec && (driver == u"QMYSQL" || driver == u"QMARIADB")) {
                // A procedure's CALL returns a result per SELECT in it: each is shown, read whole
                // before the next can be.
                e.rows = 0;
                do {
                    if (!query->isSelect())
                        continue;
                    auto result = newResult(statement);
                    for (int i = 0; i < query->fieldCount(); ++i) {
                        result->columns << query->field(i).displayLabel();
                        result->types << query->field(i).dataType();
                    }
                    for (bool end = false; !end;) {
                        end = query->fetchMore(10000);
                        result->rows += query->rows();
                        query->clearRows();
                    }
                    result->fetched = result->rows.size();
                    result->atEnd = true;
                    e.rows += result->fetched;
                    observer.queryOpened(result);
                } while (query->nextResult());
                query->close();
            } else if (query->isSelect()) {
                auto result = newResult(statement);
                for (int i = 0; i < query->fieldCount(); ++i) {
                    const db::Field f = query->field(i);
                    result->columns << f.displayLabel();
                    result->types << f.dataType();
                }
                result->query = std::move(query);
                result->fetch(firstBatch);
                e.rows = result->rows.size();
                e.moreRows = !result->atEnd;
                observer.queryOpened(result);
                if (!result->error.isEmpty())
                    throw db::Error(result->error);
            } else {
                e.rows = command ? -1 : query->rowsAffected();
                query->close();
            }
        }
    } catch (const db::pg::ServerError &ex) {
        const qsizetype offset =
            st && sameText && ex.position() > 0 ? st->start + binding.originalOffset(ex.position() - 1) : -1;
        fail(e, ex.message(), st, src, offset, observer);
    } catch (const std::exception &ex) {
        fail(e, QString::fromUtf8(ex.what()), st, src, -1, observer);
    }
    finish(e, observer);
    return e;
}

void ScriptRunner::fail(HistoryEntry &e, const QString &message, const Statement *st, Source *src, qsizetype offset,
                        RunObserver &observer)
{
    e.result = message;
    e.failed = true;
    e.kind = QStringLiteral("ERROR");
    m_failed = true;
    if (stopOnError)
        m_stopped = true;
    if (!st || !src)
        return;
    ScriptError where;
    where.message = message;
    where.file = src->file;
    const qsizetype at = offset >= 0 ? offset : st->start;
    const auto [line, column] = src->lineColumn(at);
    where.line = line;
    where.column = column;
    where.offset = src->depth == 0 ? at : -1;
    e.result += src->file.isEmpty() ? QStringLiteral("\nLine %1, column %2").arg(line).arg(column)
                                    : QStringLiteral("\nLine %1, column %2 of %3").arg(line).arg(column).arg(src->file);
    observer.errorAt(where);
}

void ScriptRunner::report(const QString &message, const Statement &st, Source &src, RunObserver &observer)
{
    m_failed = true;
    if (stopOnError)
        m_stopped = true;
    ScriptError where;
    where.message = message;
    where.file = src.file;
    const auto [line, column] = src.lineColumn(st.start);
    where.line = line;
    where.column = column;
    where.offset = src.depth == 0 ? st.start : -1;
    observer.message(src.file.isEmpty() ? QStringLiteral("Line %1: %2").arg(line).arg(message)
                                        : QStringLiteral("%1, line %2: %3").arg(src.file).arg(line).arg(message));
    observer.errorAt(where);
}

void ScriptRunner::finish(HistoryEntry &e, RunObserver &observer)
{
    e.end = QDateTime::currentDateTimeUtc();
    for (const QString &notice : m_connection.takeNotices())
        observer.message(notice);
    if (IHistorySink *sink = historySink())
        sink->AddToHistory(e);
    observer.statementFinished(e);
}

void ScriptRunner::runCopyIn(const Statement &st, Source &src, RunObserver &observer)
{
    HistoryEntry e;
    e.sql = st.text;
    e.start = QDateTime::currentDateTimeUtc();
    e.profile = profile;
    e.result = kSuccess;
    e.kind = getSQLCommandType(st.text);
    try {
        if (m_cancelled)
            throw db::Error(QStringLiteral("Cancelled."));
        if (!m_connection.pgConnection())
            throw db::Error(QStringLiteral("COPY ... FROM STDIN needs a PostgreSQL connection"));
        if (st.dataFollows && src.stream) {
            copyStreamed(st, src, substitute(st.text), e);
        } else {
            const QStringView data = QStringView(src.text).sliced(st.dataStart, st.dataEnd - st.dataStart);
            e.rows = db::pg::copyIn(m_connection, substitute(st.text), data);
        }
        observer.message(QStringLiteral("COPY %1").arg(qMax<qint64>(e.rows, 0)));
    } catch (const db::pg::ServerError &ex) {
        if (src.lineOverride > 0) {
            // Streamed: the statement and its data may be gone from the text; the server's data
            // line counts from the line after the statement's. Refused, it is still in the text.
            static const QRegularExpression lineRe(QStringLiteral("COPY [^,\\n]+, line (\\d+)"));
            const auto m = lineRe.match(ex.message());
            if (ex.refusedCopy())
                src.lineOverride = 0;
            else if (m.hasMatch())
                src.lineOverride += m.captured(1).toInt();
            fail(e, ex.message(), &st, &src, -1, observer);
            src.lineOverride = 0;
            finish(e, observer);
            return;
        }
        // Refused before any data went: psql never entered its copy mode, and reads the lines
        // after the statement as statements again.
        if (ex.refusedCopy())
            m_resumeAt = st.dataStart;
        // "COPY t, line 3 ...": that data line of the script.
        static const QRegularExpression lineRe(QStringLiteral("COPY [^,\\n]+, line (\\d+)"));
        const auto m = lineRe.match(ex.message());
        qsizetype offset = -1;
        if (m.hasMatch()) {
            qsizetype pos = st.dataStart;
            for (int k = m.captured(1).toInt(); k > 1 && pos < st.dataEnd; --k) {
                const qsizetype nl = src.text.indexOf(u'\n', pos);
                pos = nl < 0 ? st.dataEnd : nl + 1;
            }
            offset = pos;
        }
        fail(e, ex.message(), &st, &src, offset, observer);
    } catch (const std::exception &ex) {
        fail(e, QString::fromUtf8(ex.what()), &st, &src, -1, observer);
    }
    src.lineOverride = 0;
    finish(e, observer);
}

// The data of a COPY ... FROM STDIN in a streamed script, sent as it is read: lines up to the one
// holding only "\." go to the server in pieces, and are dropped from the text once sent.
void ScriptRunner::copyStreamed(const Statement &st, Source &src, const QString &sql, HistoryEntry &e)
{
    ScriptStream &stream = *src.stream;
    QString &text = stream.text();
    constexpr qsizetype kSend = 1 << 19;
    qsizetype at = st.dataStart;
    bool ended = false;
    QStringEncoder utf8(QStringEncoder::Utf8);
    QByteArray bytes;
    src.lineOverride = src.lineColumn(st.dataStart).first - 1;
    // The data lines from `at` that can be sent now; ended once the "\." line (or the file's end)
    // is reached, with src.copyEnd past it.
    // The next CR from a place on, looked for once until passed (none at all in most files): lines
    // end at LF, CR LF or a lone CR, as COPY reads them.
    qsizetype crAt = -2; // -2: not looked for since the text changed
    const auto nextCr = [&](qsizetype from) {
        if (crAt == -2 || (crAt >= 0 && crAt < from))
            crAt = text.indexOf(u'\r', from);
        return crAt;
    };
    const auto take = [&](qsizetype &from, qsizetype &to) {
        for (;;) {
            from = to = at;
            while (!ended && to - at < kSend) {
                const qsizetype nl = text.indexOf(u'\n', to);
                const qsizetype cr = nextCr(to);
                qsizetype lineEnd = nl, after = nl + 1;
                if (cr >= 0 && (nl < 0 || cr < nl)) {
                    if (cr + 1 == text.size() && !stream.atEnd())
                        break; // an LF may follow in the next piece
                    lineEnd = cr;
                    after = cr + 1 < text.size() && text[cr + 1] == u'\n' ? cr + 2 : cr + 1;
                } else if (nl < 0) {
                    break;
                }
                if (QStringView(text).sliced(to, lineEnd - to) == u"\\.") {
                    ended = true;
                    src.copyEnd = after;
                    break;
                }
                to = after;
            }
            if (to > from || ended)
                return;
            if (stream.atEnd()) {
                // The last line has no line end, or the file ends without "\.".
                QStringView rest = QStringView(text).sliced(at);
                if (rest.endsWith(u'\r'))
                    rest.chop(1);
                to = rest == u"\\." ? at : text.size();
                ended = true;
                src.copyEnd = text.size();
                return;
            }
            // No whole line left: what was sent goes, and the next piece is read.
            src.dropFront(at);
            stream.dropFront(at);
            at = 0;
            stream.readMore();
            crAt = -2;
        }
    };
    const auto next = [&](QByteArrayView &piece) {
        if (ended && at >= (src.copyEnd >= 0 ? src.copyEnd : text.size()))
            return false;
        qsizetype from = 0, to = 0;
        take(from, to);
        at = ended ? src.copyEnd : to;
        if (to <= from)
            return false;
        const QStringView part = QStringView(text).sliced(from, to - from);
        bytes.resize(utf8.requiredSpace(part.size()));
        piece = QByteArrayView(bytes.constData(), utf8.appendToBuffer(bytes.data(), part) - bytes.constData());
        return true;
    };
    try {
        e.rows = db::pg::copyIn(m_connection, sql, next);
    } catch (const db::pg::ServerError &ex) {
        if (ex.refusedCopy()) {
            src.copyEnd = -1; // nothing was taken: the lines are statements again
            throw;
        }
        // The server gave up before the end: the rest of the data is still the COPY's, not SQL.
        QByteArrayView ignored;
        while (next(ignored)) {
        }
        throw;
    }
}

} // namespace editor
