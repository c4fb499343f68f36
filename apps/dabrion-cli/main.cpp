// dabrion-cli: runs an SQL script through the editor's runner and prints one line per statement.
//   dabrion-cli --connection NAME | --connection-string CS [--delimiter D] [--rows] [-v NAME=VALUE]...
//               [--on-error-stop] [--statement-timeout MS] [FILE | -]
//   dabrion-cli --connection NAME | --connection-string CS --export csv|tsv|html|xml|sql|xlsx
//               --output FILE (--table NAME | --query SQL) [--separator S] [--end-symbol S] [--bom]
//   dabrion-cli --connection NAME | --connection-string CS --import FILE --table NAME [--create]
//               [--separator C] [--no-header] [--encoding NAME]
// Without FILE, or with "-", the script comes from standard input. Exit: 0 when every statement
// ran, 1 when one failed, 2 for a bad call or an unreadable file, 3 when the connection failed.
// An export exits 0 when the file is complete, 1 (the file untouched) when it failed. An import
// exits 0 when every row is in the table, 1 with the file, row and column of the first failure.

#include "platform/time_zone.h"
#include "connections/connection_strings.h"
#include "connections/profile_store.h"
#include "db/sql_names.h"
#include "db/field_types.h"
#include "db/query.h"
#include "editor/script_file.h"
#include "editor/script_language.h"
#include "editor/script_runner.h"
#include "editor/script_stream.h"
#include "platform/folders.h"
#include "schemas/tree_schema.h"
#include "transfer/export_job.h"
#include "app/cfg.h"
#include "transfer/import_job.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

// Rows are printed as they come, a few at a time: the memory they take stays small.
constexpr int kStreamBatch = 64;
// How long a cancelled statement may go on before the connection is cut.
constexpr int kCancelGraceMs = 5000;
// A threshold, not a limit: the size is tested after a row or batch was appended, so the buffer
// can grow past it by that much before it is written.
constexpr qsizetype kOutBuffer = 16 * 1024;

// A value as printed: its plain text, with tabs and line ends made blanks so a row stays a line.
void appendCell(QByteArray &out, const QVariant &v)
{
    // The two integer types are turned into digits directly and return early, as digits can hold
    // neither tab nor line end and need no scan.
    switch (v.metaType().id()) {
    case QMetaType::LongLong:
        out += QByteArray::number(v.toLongLong());
        return;
    case QMetaType::Int:
        out += QByteArray::number(v.toInt());
        return;
    default:
        break;
    }
    // Only the bytes this call adds are scanned. The buffer already holds the tabs between the
    // row's earlier cells and the line ends of earlier rows, which must stay.
    const qsizetype from = out.size();
    if (v.metaType().id() == QMetaType::QString)
        out += static_cast<const QString *>(v.constData())->toUtf8();
    else
        out += db::Query::plainText(v).toUtf8();
    // Replacing single bytes after the conversion is sound because in UTF-8 the bytes of a tab or
    // line feed never occur inside a longer character.
    for (qsizetype i = from; i < out.size(); ++i)
        if (out[i] == '\t' || out[i] == '\n')
            out[i] = ' ';
}

// Streams rows as they are fetched, so a result of any size runs in little memory.
class Printer : public editor::RunObserver
{
public:
    explicit Printer(bool rows, QString file) : m_rows(rows), m_file(std::move(file)) {}
    // Runs on the thread that runs the script, at the start of a statement. It stays empty unless
    // a statement timeout is set, hence the test before the call.
    std::function<void()> onStart;
    // The script's psql printing settings: once it chose any, rows come out in psql's layouts.
    const editor::PsqlPrint *pset = nullptr;
    void statementStarted(const editor::Statement &) override
    {
        if (onStart)
            onStart();
    }
    void message(const QString &text) override { std::printf("%s\n", qPrintable(text)); }
    void errorAt(const editor::ScriptError &e) override
    {
        // An error without a file of its own is placed in the script this program was given, so
        // the message always has a file before the line and column.
        const QString file = e.file.isEmpty() ? m_file : e.file;
        std::fflush(stdout); // the lines before it stay before it where both streams meet
        std::fprintf(stderr, "dabrion-cli:%s:%d:%d: %s\n", qPrintable(file), e.line, e.column, qPrintable(e.message));
    }
    void queryOpened(const std::shared_ptr<editor::ResultSet> &r) override
    {
        // The test is made anew for each query, so a script that changes its print settings
        // halfway gets the new layout from its next query on.
        if (m_rows && pset && pset->chosen)
            return psqlRows(r);
        if (m_rows && !r->title.isEmpty())
            std::printf("%s\n", qPrintable(r->title));
        if (m_rows)
            std::printf("%s\n", qPrintable(r->columns.join('\t')));
        // Leaving -1 for 0 marks that this statement opened a result, so statementFinished reports
        // the rows counted here, even when that is 0. Counting goes on without --rows as well: the
        // rows are then fetched and dropped.
        m_count = 0;
        // The result arrives with its first rows already in it, so they are handled before any
        // fetch, and the end is tested only after a batch was used. With batches of 64, a result
        // of 150 rows is counted as 64 + 64 + 22.
        for (;;) {
            m_count += r->rows.size();
            if (m_rows) {
                for (const QVariantList &row : std::as_const(r->rows)) {
                    for (qsizetype i = 0; i < row.size(); ++i) {
                        if (i)
                            m_out += '\t';
                        appendCell(m_out, row[i]);
                    }
                    m_out += '\n';
                    if (m_out.size() >= kOutBuffer)
                        flushRows();
                }
            }
            // Dropping the rows before the next fetch keeps one batch in memory and keeps a row
            // from being printed or counted twice.
            r->rows.clear();
            if (r->atEnd)
                break;
            r->fetch(kStreamBatch);
        }
        // Must come before the footers: they go straight to stdout through printf, while the last
        // rows may still wait in m_out and would otherwise be printed after them.
        flushRows();
        if (m_rows && r->footers)
            for (const QString &line : *r->footers)
                std::printf("%s\n", qPrintable(line));
        // The rows before a failing one are printed, as the clients do; the statement fails.
        if (!r->error.isEmpty())
            throw db::Error(r->error);
    }
    void statementFinished(const editor::HistoryEntry &e) override
    {
        ++m_number;
        // A count of -1 means that no query was opened, so the entry's own figure is taken. The
        // reset below keeps a following statement without a result from showing this one's count.
        const qint64 rows = m_count >= 0 ? m_count : e.rows;
        m_count = -1;
        // Kinds and results repeat from statement to statement: each is made printable once.
        if (e.kind != m_kind) {
            m_kind = e.kind;
            m_kindText = e.kind.toLocal8Bit();
        }
        if (e.result != m_result) {
            m_result = e.result;
            // Only the first line of the result is kept, and simplified() turns tabs inside it
            // into blanks, so the record stays one line of four tab-separated fields: number,
            // kind, rows, result.
            m_resultText = e.result.section(u'\n', 0, 0).simplified().toLocal8Bit();
        }
        std::printf("%d\t%s\t%lld\t%s\n", m_number, m_kindText.constData(), static_cast<long long>(rows),
                    m_resultText.constData());
        // A watcher at a terminal sees each statement end; a pipe or file takes full buffers.
        if (m_interactive)
            std::fflush(stdout);
        // Once set, the flag is not cleared by later successes; main reads it through failed() for
        // the exit code.
        if (e.failed)
            m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    // psql's aligned, unaligned or CSV layout, as \pset chose it.
    void psqlRows(const std::shared_ptr<editor::ResultSet> &r)
    {
        // The writer gets the column names, alignment, title and footers before any row. A column
        // is aligned to the right when its database type is numeric, and the result's own title
        // goes before one chosen in the print settings.
        editor::PlainRows head;
        head.columns = r->columns;
        for (int type : std::as_const(r->types))
            head.rightAligned << db::isNumericType(type);
        head.title = r->title.isEmpty() ? pset->title.value_or(QString()) : r->title;
        head.footers = r->footers;
        editor::PsqlTableWriter writer(*pset, head);
        m_count = 0;
        for (;;) {
            // Counts as queryOpened does, so the line printed by statementFinished shows the same
            // number of rows whichever layout is in use.
            m_count += r->rows.size();
            m_out += writer.add(r->rows);
            if (m_out.size() >= kOutBuffer)
                flushRows();
            r->rows.clear();
            if (r->atEnd)
                break;
            r->fetch(kStreamBatch);
        }
        // The writer's closing text is added and flushed even when the fetch ended in an error.
        // Only then is the error thrown, so the rows that did arrive are on the output before the
        // statement fails.
        m_out += writer.finish();
        flushRows();
        if (!r->error.isEmpty())
            throw db::Error(r->error);
    }

    void flushRows()
    {
        // Written by length and not as a C string, so a zero byte inside a value does not cut the
        // output short.
        std::fwrite(m_out.constData(), 1, size_t(m_out.size()), stdout);
        m_out.resize(0); // the room stays for the next rows
    }

    bool m_rows;
    QByteArray m_out;
    QString m_file;
    // Asked once, when the printer is made, as standard output does not change its kind during a
    // run.
    bool m_interactive = isatty(fileno(stdout)) != 0;
    int m_number = 0;
    qint64 m_count = -1;
    bool m_failed = false;
    // The last kind and result seen, with their printable forms below. All four start empty and so
    // agree with each other, which makes an empty kind on the first statement print as an empty
    // field without a conversion.
    QString m_kind, m_result;
    QByteArray m_kindText, m_resultText;
};

// --table: a name as the object tree shows it ("order items"), quoted here; a text that is already
// SQL's (EMP, "Orders", sales.orders) stays as it is. "schema.table" is split at its first dot
// outside quotes.
QString tableArgument(const QString &text, db::Dialect dialect)
{
    // Needs the dialect, because the quote characters depend on it; the callers therefore open the
    // connection first. A blank text throws, while a text that is already an identifier leaves
    // here unchanged.
    const QString t = text.trimmed();
    if (t.isEmpty())
        throw db::Error(QStringLiteral("Not a table name: %1").arg(text));
    if (db::isIdentifierText(t))
        return t;
    // Holds the quote character that is open at this point, or null outside quotes, so a dot
    // within a quoted name does not split it. For "a.b".c d the split falls after the second
    // quote. A doubled quote closes and reopens at once, which leaves the state right.
    QChar quote;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u'.') {
            // Each side is judged by itself: in sales.order items the left part is a plain
            // identifier and stays bare, while the right part has a blank and is quoted. Quoting
            // both could change the meaning where a database treats quoted names as
            // case-sensitive.
            auto part = [dialect](const QString &p) {
                return db::isIdentifierText(p) ? p : db::quoteIdent(p, dialect);
            };
            return part(t.left(i)) + u'.' + part(t.mid(i + 1));
        }
    }
    return db::quoteIdent(t, dialect);
}

// The export the wizard runs, for scripts and cron.
int exportRows(const QCommandLineParser &p, const QString &cs)
{
    // The steps follow the exit codes: whatever can be checked without a database ends with 2, a
    // failed connection with 3, and a failure after that with 1. A new check belongs in the stage
    // whose code it should give.
    transfer::ExportRequest r;
    // Blob is a format the library knows but this option does not offer, so it is refused along
    // with unknown words.
    if (!transfer::formatFromWord(p.value("export"), r.format) || r.format == transfer::Format::Blob) {
        std::fprintf(stderr, "dabrion-cli: --export wants csv, tsv, html, xml, sql or xlsx\n");
        return 2;
    }
    // Two equal answers mean that both or neither of --table and --query were given; exactly one
    // is wanted.
    if (!p.isSet("output") || p.isSet("table") == p.isSet("query")) {
        std::fprintf(stderr, "dabrion-cli: an export wants --output FILE and either --table NAME or --query SQL\n");
        return 2;
    }
    r.path = p.value("output");
    // Plain RFC 4180 lines unless an end symbol is asked for.
    r.options.endSymbol = p.isSet("end-symbol");
    r.options.endText = p.value("end-symbol");
    r.options.bom = p.isSet("bom");
    // A shell usually passes \t as two characters, a backslash and a t, so that spelling is turned
    // into a real tab. Other text is taken as typed.
    if (p.isSet("separator"))
        r.options.separator = p.value("separator") == u"\\t" ? QStringLiteral("\t") : p.value("separator");
    try {
        if (p.isSet("table")) {
            if (p.value("table").trimmed().isEmpty())
                throw db::Error(QStringLiteral("Not a table name: %1").arg(p.value("table")));
        } else {
            r.sql = p.value("query");
        }
        // The target is checked before connecting, so a path that is refused ends as a bad call
        // and costs no connection.
        transfer::checkTarget(r.path);
        transfer::requireQuery(r.sql);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
        return 2;
    }
    db::Connection connection;
    try {
        connection.open(cs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    try {
        // The dialect is known only once the connection is open. It is needed to quote the table's
        // name, so the SELECT for --table is built here and not with the other options.
        r.options.dialect = db::dialectOfConnection(connection);
        if (p.isSet("table")) {
            const QString table = tableArgument(p.value("table"), r.options.dialect);
            r.sql = "select * from " + table;
            r.options.table = table;
        }
        transfer::ExportProgress progress;
        // The rows first go to a pending file, and commit() is reached only when runExport
        // returned normally. An exception on the way skips it, which is how a failed export leaves
        // the target as it was.
        transfer::ExportOutcome out = transfer::runExport(connection, r, progress);
        out.pending->commit();
        if (!out.note.isEmpty())
            std::fprintf(stderr, "dabrion-cli: %s\n", qPrintable(out.note));
        std::printf("%lld rows written to %s\n", static_cast<long long>(out.rows), qPrintable(out.pending->target()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
        return 1;
    }
    return 0;
}

// The load "Run import now" does: the file's fields in order onto the table's columns in order.
int importRows(const QCommandLineParser &p, const QString &cs)
{
    // Works in the same stages as exportRows: options, connection, then the load. The request is
    // filled step by step, and its table name is still empty until the dialect is known.
    const QString file = p.value("import");
    if (!p.isSet("table")) {
        std::fprintf(stderr, "dabrion-cli: an import wants --table NAME\n");
        return 2;
    }
    transfer::ImportRequest r;
    r.files << file;
    if (p.isSet("separator"))
        r.source.csv.separator = p.value("separator") == u"\\t" ? QStringLiteral("\t") : p.value("separator");
    if (p.isSet("encoding")) {
        r.source.csv.encoding = p.value("encoding").toLatin1();
        if (!transfer::knownEncoding(r.source.csv.encoding)) {
            std::fprintf(stderr, "dabrion-cli: unknown encoding \"%s\"\n", qPrintable(p.value("encoding")));
            return 2;
        }
    }
    // Rows are numbered from 1, and 0 stands for no header. With a header, names come from row 1
    // and data from row 2; with --no-header, data starts at row 1.
    r.source.headerRow = p.isSet("no-header") ? 0 : 1;
    r.source.firstDataRow = p.isSet("no-header") ? 1 : 2;
    r.source.strictFields = true;
    if (p.isSet("commit-rows")) {
        bool ok = false;
        r.load.commitRows = p.value("commit-rows").toLongLong(&ok);
        // The flag matters because toLongLong gives 0 for text that is not a number, and 0 is a
        // valid choice here: without it, "abc" would quietly mean one transaction.
        if (!ok || r.load.commitRows < 0) {
            std::fprintf(stderr, "dabrion-cli: --commit-rows wants a whole number (0: one transaction)\n");
            return 2;
        }
    } else {
        r.load.commitRows = app::cfg().GetInt("ImportCommitRows", 10000);
    }
    if (p.isSet("on-error")) {
        const QString how = p.value("on-error");
        // Checking the three words first lets the choice below treat whatever is neither skip nor
        // stop as rollback.
        if (how != u"skip" && how != u"stop" && how != u"rollback") {
            std::fprintf(stderr, "dabrion-cli: --on-error wants skip, stop or rollback\n");
            return 2;
        }
        const transfer::RowErrorChoice choice = how == u"skip" ? transfer::RowErrorChoice::Skip
            : how == u"stop"                                    ? transfer::RowErrorChoice::Stop
                                                                : transfer::RowErrorChoice::RollBack;
        // The callback holds its own copies of the choice and the file name. Only a skipped row is
        // told here, as the load goes on after it and no exception will report it.
        r.load.onRowError = [choice, file](const QString &line) {
            if (choice == transfer::RowErrorChoice::Skip)
                std::fprintf(stderr, "dabrion-cli: %s: skipped %s\n", qPrintable(file), qPrintable(line));
            return choice;
        };
    }
    db::Connection connection;
    try {
        if (p.value("table").trimmed().isEmpty())
            throw db::Error(QStringLiteral("Not a table name: %1").arg(p.value("table")));
        // Called only for its exception: a file of no usable kind is refused with code 2 before a
        // connection is made.
        transfer::fileKindOf(file);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dabrion-cli: %s: %s\n", qPrintable(file), e.what());
        return 2;
    }
    try {
        connection.open(cs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    try {
        // Has a try block of its own so that a name that cannot be used counts as a bad call, code
        // 2, though the connection is already open.
        r.load.table = tableArgument(p.value("table"), db::dialectOfConnection(connection));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
        return 2;
    }
    try {
        // The table has to exist before the column lookup and the load below, which both use it by
        // name. The notes go to standard error, leaving standard output to the row counts.
        if (p.isSet("create")) {
            const transfer::NewTable made =
                transfer::newTableFor({file}, r.source, r.load.table, db::dialectOfConnection(connection));
            connection.execute(made.sql);
            // The types were guessed: say which, so a text column is no surprise.
            std::fprintf(stderr, "dabrion-cli: created table %s\n", qPrintable(r.load.table));
            for (const QString &line : made.report())
                std::fprintf(stderr, "dabrion-cli: %s\n", qPrintable(line));
        }
        if (p.isSet("no-header")) {
            // Without a header there are no names to match, so field and column are paired by
            // position. A file of 3 fields and a table of 5 columns gives pairs for the first
            // three columns and names no others; a file with more fields than the table has
            // columns is refused, as the surplus would have no place.
            const int fields = int(transfer::openImportSource(file, r.source)->columns().size());
            const QList<transfer::TargetColumn> table = transfer::targetColumns(connection, r.load.table);
            if (fields > table.size())
                throw db::Error(QStringLiteral("the file has %1 fields; table %2 has %3 columns")
                                    .arg(fields)
                                    .arg(r.load.table)
                                    .arg(table.size()));
            for (int i = 0; i < fields && i < table.size(); ++i)
                r.load.columns << transfer::LoadColumn{table[i].name, i, {}};
        }
        transfer::LoadProgress progress;
        const transfer::ImportResult out = transfer::runImport(connection, r, progress);
        // Told on standard error because the load still counts as a success: those cells went in
        // as empty.
        if (out.errorCells)
            std::fprintf(stderr, "dabrion-cli: %lld cells held an error and were read as empty\n",
                         static_cast<long long>(out.errorCells));
        std::printf("%lld rows loaded into %s\n", static_cast<long long>(out.rows), qPrintable(r.load.table));
        if (out.skipped)
            std::printf("%lld rows skipped\n", static_cast<long long>(out.skipped));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "dabrion-cli: %s: %s\n", qPrintable(file), e.what());
        return 1;
    }
    return 0;
}

} // namespace

// Goes from cheap to costly: options that only print come first, then export and import, which
// leave through their own functions, then opening the script, the dry run, and last the connection
// and the run. Most early returns rely on this order, since a bad call must end before a database
// is touched.
int main(int argc, char **argv)
{
    platform::settleLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Dabrion");
    QCommandLineParser p;
    p.setApplicationDescription("Runs an SQL script as the Dabrion SQL editor does.");
    p.addHelpOption();
    // Not addVersionOption: its -v is psql's -v here.
    p.addOption({"version", "Displays the version and ends."});
    p.addOption({"list-connections", "Prints the names of the connection profiles, one per line, and ends."});
    p.addOption({"connection", "A connection profile of Dabrion.", "name"});
    p.addOption({"connection-string", "A connection string (Provider=…;Data Source=…;).", "cs"});
    p.addOption({"delimiter", "The statement delimiter (default: the profile's tree schema's, else \";\").", "d"});
    p.addOption({"rows", "Print the rows of every query as tab-separated text."});
    // Both spellings are one option, so asking the parser for "v" also gives the values passed
    // with --set.
    p.addOption({{"v", "set"}, "Sets a script variable (psql :name, SQL*Plus &name).", "name=value"});
    p.addOption({"on-error-stop", "Stops at the first statement that fails."});
    p.addOption({"statement-timeout", "Cancels a statement that runs longer than this.", "ms"});
    p.addOption({"export", "Writes the rows of --table or --query to --output in a format.", "format"});
    p.addOption({"output", "The file an export writes.", "file"});
    p.addOption({"table", "The table an export reads.", "name"});
    p.addOption({"query", "The query an export runs.", "sql"});
    p.addOption({"separator", "CSV field separator (default \",\"; \\t for a tab).", "s"});
    p.addOption({"end-symbol", "CSV: text written at the end of each line.", "s"});
    p.addOption({"bom", "CSV and text: start with a UTF-8 byte-order mark."});
    p.addOption({"import", "Loads a CSV, .xlsx or .xls file (told by its content) into --table.", "file"});
    p.addOption({"create", "Import: creates the table from the header; a column is typed only where every value "
                           "reads back unchanged, else text. The types are told on standard error."});
    p.addOption({"no-header", "Import: the first record is data; columns map in order."});
    p.addOption({"encoding", "The encoding of the script, or of a CSV file to import (default UTF-8; for an import "
                             "a byte-order mark decides). A file that is not in it is refused.", "name"});
    p.addOption({"on-error", "Import: what a row that cannot go in does: skip (go on), stop (keep the rows before "
                             "it) or rollback (the rows not yet committed; the default).", "how"});
    p.addOption({"commit-rows", "Import: commit every N rows (0: one transaction; default the ImportCommitRows "
                                "setting, 10000).", "n"});
    p.addOption({"split", "Runs nothing: prints each statement that would be sent, its first line number, a tab and "
                          "its first line. Needs no connection."});
    p.addOption({"dialect", "The script's dialect: oracle, postgresql, sqlite, mysql, mssql or generic (default: the "
                            "connection's, else the client language the file is written in).", "name"});
    p.addPositionalArgument("file", "The script to run; \"-\" or none reads standard input.");
    // Deals with --help and unknown options by itself and ends the program there; the code below
    // sees only options it declared.
    p.process(app);
    // This and the list of profiles stand before the check for a connection, so neither asks for
    // one.
    if (p.isSet("version")) {
        std::printf("dabrion-cli %s\n", DABRION_VERSION);
        return 0;
    }
    if (p.isSet("list-connections")) {
        for (const connections::ProfileEntry &e : connections::ProfileEntries())
            std::printf("%s\n", qPrintable(e.name));
        return 0;
    }
    const QStringList files = p.positionalArguments();
    editor::Dialect chosenDialect = editor::Dialect::Generic;
    // The word is turned into chosenDialect as part of the test. Without the option the value
    // stays Generic, so later code has to ask isSet before it uses it.
    if (p.isSet("dialect") && !editor::dialectFromWord(p.value("dialect"), chosenDialect)) {
        std::fprintf(stderr, "dabrion-cli: --dialect wants oracle, postgresql, sqlite, mysql, mssql or generic\n");
        return 2;
    }
    const bool dryRun = p.isSet("split");
    // As with the export's sources, equal answers mean both or neither. The dry run is let off
    // because it never connects.
    if (files.size() > 1 || (!dryRun && p.isSet("connection") == p.isSet("connection-string"))) {
        std::fprintf(stderr, "usage: dabrion-cli --connection NAME | --connection-string CS [--delimiter D] "
                             "[--rows] [-v NAME=VALUE] [--on-error-stop] [--statement-timeout MS] [FILE | -]\n");
        return 2;
    }
    if ((p.isSet("export") || p.isSet("import")) && files.isEmpty()) {
        QString cs = p.value("connection-string");
        if (p.isSet("connection")) {
            const QString profile = p.value("connection");
            // Asking first makes a misspelt profile a bad call with code 2, not a failed
            // connection with code 3. The lookup wants the key made from the name, while reading
            // the profile takes the name itself.
            if (!connections::ProfileExists(connections::profileKey(profile))) {
                std::fprintf(stderr, "dabrion-cli: no connection named \"%s\"\n", qPrintable(profile));
                return 2;
            }
            cs = connections::ConnectionStringOf(connections::ReadProfileByName(profile));
        }
        // When both options are given, the import is the one that runs.
        return p.isSet("import") ? importRows(p, cs) : exportRows(p, cs);
    }
    // A missing argument becomes "-", so the code below has one spelling of standard input to test
    // for.
    const QString file = files.value(0, QStringLiteral("-"));
    QString script;
    // A run reads its script as a stream: a dump of any size in the same small memory.
    std::unique_ptr<editor::ScriptStream> stream;
    if (!dryRun) {
        try {
            QString note;
            // Standard input has no path to open, and a named encoding has to be handed over with
            // the device, so these two cases share the branch. Only the other branch, which opens
            // by path, can fill the note.
            if (file == u"-" || p.isSet("encoding")) {
                // On the heap because the stream takes the file over and reads from it during the
                // run, long after this block has ended.
                auto in = std::make_unique<QFile>();
                // The comma expression sets the name and then yields the result of open, so both
                // ways of opening end in one flag.
                const bool opened = file == u"-" ? in->open(stdin, QIODevice::ReadOnly)
                                                 : (in->setFileName(file), in->open(QIODevice::ReadOnly));
                if (!opened) {
                    std::fprintf(stderr, "dabrion-cli: cannot read %s: %s\n", qPrintable(file),
                                 qPrintable(in->errorString()));
                    return 2;
                }
                stream = editor::openScriptStream(std::move(in), file == u"-" ? QStringLiteral("<stdin>") : file,
                                                  p.value("encoding"));
            } else {
                stream = editor::openScriptStream(file, &note);
            }
            if (!note.isEmpty())
                std::fprintf(stderr, "dabrion-cli: %s\n", qPrintable(note));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
            return 2;
        }
    } else if (p.isSet("encoding")) {
        // The user's word decides, as psql's client_encoding does: no guessing from the bytes.
        QStringDecoder decoder(p.value("encoding").toLatin1().constData(), QStringConverter::Flag::Stateless);
        if (!decoder.isValid()) {
            std::fprintf(stderr, "dabrion-cli: unknown encoding \"%s\"\n", qPrintable(p.value("encoding")));
            return 2;
        }
        QFile in;
        const bool opened = file == u"-" ? in.open(stdin, QIODevice::ReadOnly)
                                         : (in.setFileName(file), in.open(QIODevice::ReadOnly));
        if (!opened) {
            std::fprintf(stderr, "dabrion-cli: cannot read %s: %s\n", qPrintable(file), qPrintable(in.errorString()));
            return 2;
        }
        script = decoder.decode(in.readAll());
        // Bytes that do not fit the encoding stop the program; otherwise replacement characters
        // would stand in the printed statements unnoticed.
        if (decoder.hasError()) {
            std::fprintf(stderr, "dabrion-cli: %s is not %s\n", qPrintable(file), qPrintable(p.value("encoding")));
            return 2;
        }
        // The mark would otherwise count as the first character of the script and could end up in
        // the first statement.
        if (script.startsWith(QChar(0xFEFF)))
            script.remove(0, 1);
    } else if (file == u"-") {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            std::fprintf(stderr, "dabrion-cli: cannot read standard input\n");
            return 2;
        }
        const editor::ScriptFile f = editor::decodeScript(in.readAll(), QStringLiteral("<stdin>"));
        if (!f.note.isEmpty())
            std::fprintf(stderr, "dabrion-cli: %s\n", qPrintable(f.note));
        script = f.text;
    } else {
        try {
            const editor::ScriptFile f = editor::readScriptFile(file);
            if (!f.note.isEmpty())
                std::fprintf(stderr, "dabrion-cli: %s\n", qPrintable(f.note));
            script = f.text;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
            return 2;
        }
    }
    if (dryRun) {
        // The statements as a run would cut them; client commands are the client's, not printed.
        const editor::Dialect dialect = p.isSet("dialect") ? chosenDialect : editor::clientLanguageOf(script);
        editor::ScriptSplitter splitter(script, p.isSet("delimiter") ? p.value("delimiter") : QStringLiteral(";"), dialect);
        editor::Statement st;
        QByteArray out;
        // The offset up to which line ends have been counted. Only the stretch from there to the
        // next statement is searched, so the script is passed over once however many statements it
        // has. This relies on statements coming in ascending order of start.
        qsizetype counted = 0;
        int line = 1;
        while (splitter.next(st)) {
            line += int(QStringView(script).sliced(counted, st.start - counted).count(u'\n'));
            counted = st.start;
            if (st.client)
                continue;
            QString first = st.text.section(u'\n', 0, 0);
            // The text is cut at the line feed, so a script with Windows line ends leaves a
            // carriage return behind, which would disturb the printed line.
            if (first.endsWith(u'\r'))
                first.chop(1);
            out += QByteArray::number(line) + '\t' + first.toUtf8() + '\n';
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return 0;
    }
    QHash<QString, QString> variables;
    for (const QString &v : p.values("v")) {
        const qsizetype eq = v.indexOf(u'=');
        // Covers two mistakes at once: -1 when there is no equals sign, and 0 when the name before
        // it is empty. The split is at the first sign, so a=b=c sets a to b=c, and NAME= sets an
        // empty value. A name given twice keeps its last value.
        if (eq <= 0) {
            std::fprintf(stderr, "dabrion-cli: -v wants NAME=VALUE, not \"%s\"\n", qPrintable(v));
            return 2;
        }
        variables.insert(v.left(eq), v.mid(eq + 1));
    }
    // Starts true because toInt is called only when the option was given. The time is then 0
    // without the option, and 0 means that no watchdog is started.
    bool timeoutOk = true;
    const int timeoutMs = p.isSet("statement-timeout") ? p.value("statement-timeout").toInt(&timeoutOk) : 0;
    if (!timeoutOk || timeoutMs < 0) {
        std::fprintf(stderr, "dabrion-cli: --statement-timeout wants milliseconds\n");
        return 2;
    }

    QString cs = p.value("connection-string");
    // The weakest of three choices: the delimiter of the profile's tree schema replaces it when
    // there is one, and --delimiter replaces either. The schema's text is trimmed, the option's is
    // taken as typed.
    QString delimiter = ";";
    QString profile;
    if (p.isSet("connection")) {
        profile = p.value("connection");
        if (!connections::ProfileExists(connections::profileKey(profile))) {
            std::fprintf(stderr, "dabrion-cli: no connection named \"%s\"\n", qPrintable(profile));
            return 2;
        }
        const connections::TConnectInfo info = connections::ReadProfileByName(profile);
        cs = connections::ConnectionStringOf(info);
        schemas::TreeSchema schema;
        if (schemas::readSchema(info.schema, schema) && !schema.delimiter.trimmed().isEmpty())
            delimiter = schema.delimiter.trimmed();
    }
    if (p.isSet("delimiter"))
        delimiter = p.value("delimiter");

    // As sqlite3 new.db does: a script given a connection string makes the database it names.
    if (!p.isSet("connection")) {
        const QString missing = connections::missingSqliteFile(cs);
        if (!missing.isEmpty()) {
            try {
                db::Connection::createSqliteFile(missing);
                std::fprintf(stderr, "dabrion-cli: created new database %s\n", qPrintable(missing));
            } catch (const std::exception &e) {
                std::fprintf(stderr, "dabrion-cli: %s\n", e.what());
                return 3;
            }
        }
    }
    db::Connection connection;
    try {
        connection.open(cs);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
    editor::ScriptRunner runner(connection);
    runner.profile = profile;
    runner.delimiter = delimiter;
    runner.dialect = editor::ScriptRunner::dialectOf(connection);
    runner.stopOnError = p.isSet("on-error-stop");
    // The same batch size as in the printer's fetches, so the first rows of a result take no more
    // memory than later ones.
    runner.firstBatch = kStreamBatch;
    runner.fileName = file == u"-" ? QString() : QFileInfo(file).absoluteFilePath();
    // SQL*Plus does not tell upper from lower case in variable names, so -v dept=10 is stored as
    // DEPT. In psql case counts, and for the other dialects the names stay as typed.
    if (runner.dialect == editor::Dialect::Oracle)
        for (auto it = variables.cbegin(); it != variables.cend(); ++it)
            runner.variables.insert(it.key().toUpper(), it.value());
    else
        runner.variables = variables;
    // psql's pstdin and pstdout: this program's own; standard input is taken when it holds the script.
    QFile processIn, processOut;
    if (file != u"-" && processIn.open(stdin, QIODevice::ReadOnly))
        runner.standardInput = &processIn;
    if (processOut.open(stdout, QIODevice::WriteOnly))
        runner.standardOutput = &processOut;
    Printer printer(p.isSet("rows"), file == u"-" ? QStringLiteral("<stdin>") : file);
    // Points at the runner's own settings and is no copy, which is how a change the script makes
    // reaches the printer.
    printer.pset = &runner.pset;
    runner.printsTitles = true;
    if (!stream) {
        // Nothing but blanks and comments: no statements. Only the first is looked for.
        editor::ScriptSplitter first(script, delimiter, runner.dialect);
        editor::Statement st;
        if (!first.next(st))
            return 0;
    }

    // The timeout watches each statement from its start and cancels it when it runs too long.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    bool cancelSent = false;
    std::atomic<bool> cutOff{false};
    std::thread watchdog;
    if (timeoutMs > 0) {
        // Gives the new statement its full time and forgets a cancel sent to the one before. The
        // watchdog is not woken: with 1000 ms and statements starting at 0 and 600, it wakes at
        // 1000, finds the deadline moved to 1600 and waits again.
        printer.onStart = [&] {
            std::lock_guard lock(m);
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            cancelSent = false;
        };
        // Called once by hand so the watchdog starts with a real deadline; until the first
        // statement starts, the time runs from here.
        printer.onStart();
        watchdog = std::thread([&] {
            std::unique_lock lock(m);
            while (!done) {
                // Goes back to waiting unless the time is truly up: the wait may have ended
                // through a notice or for no reason, the run may be over, or a new statement may
                // have moved the deadline.
                if (cv.wait_until(lock, deadline) != std::cv_status::timeout || done
                    || std::chrono::steady_clock::now() < deadline)
                    continue;
                const auto now = std::chrono::steady_clock::now();
                // Two steps with one deadline. With a timeout of 2000 ms, the cancel goes out at
                // 2000 and the connection is cut at 7000 if the same statement is still running. A
                // statement that starts in between clears cancelSent, so it is first cancelled in
                // its turn and not cut at once.
                if (!cancelSent) {
                    // A server that answers ends the statement at once; one that does not is cut off.
                    connection.cancel();
                    cancelSent = true;
                    deadline = now + std::chrono::milliseconds(kCancelGraceMs);
                } else {
                    std::fprintf(stderr,
                                 "dabrion-cli: the server did not answer the cancel within %d s: the connection "
                                 "was closed\n",
                                 kCancelGraceMs / 1000);
                    // Remembered apart from the printer's flag, so the program ends with 1 after a
                    // cut even if no failed statement is reported.
                    cutOff = true;
                    runner.cancel();
                    connection.cutOff();
                    // Nothing is left to do after the cut, so the deadline moves out of reach;
                    // otherwise the loop would come back here and cut again.
                    deadline = std::chrono::steady_clock::time_point::max();
                }
            }
        });
    }
    if (stream)
        runner.runStream(*stream, printer);
    else
        runner.RunSQL(script, printer);
    if (watchdog.joinable()) {
        {
            // Set under the lock so the change cannot fall between the watchdog's test of done and
            // its wait. The notice would then be lost, and join would block until the deadline.
            std::lock_guard lock(m);
            done = true;
        }
        cv.notify_all();
        // The thread uses local variables of main by reference, so it has to end before they go;
        // destroying a std::thread that is still joinable would also terminate the program.
        watchdog.join();
    }
    // Any one of the three gives 1: a statement reported as failed, a failure the runner itself
    // noted, or a connection cut by the watchdog.
    return printer.failed() || runner.failed() || cutOff ? 1 : 0;
}
