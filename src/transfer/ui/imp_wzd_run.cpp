// The wizard's runs: the script or the load of CSV and Excel files, and the files-list import, each
// on a worker with its own connection; the window polls the counts and may cancel.

#include "transfer/ui/imp_wzd.h"
#include "platform/save_file.h"
#include "transfer/ui/row_error_question.h"

#include "app/detached.h"
#include "db/connection.h"
#include "db/error.h"
#include "db/query.h"
#include "schemas/own_connection_job.h"
#include "transfer/files_import.h"
#include "transfer/import_job.h"
#include "transfer/import_script.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTimer>
#include <QTreeWidget>

namespace transfer {

namespace {

using db::messageOf;

} // namespace

// State of one run, shared by the window and the worker through a shared_ptr, so it lives until
// the last of them lets go. The window fills the settings before the worker starts. While it
// works, poll() reads only the kind and the counters, and the results are taken in finished().
struct TImpWzd::Run {
    enum Kind { Count, Script, Load, Files, FilesScript } kind = Script;
    schemas::OwnConnectionJob job;
    LoadProgress progress;
    // The script writer counts here through a pointer, while the loads count in progress.rows;
    // poll() picks the one that fits the kind.
    std::atomic<qint64> scriptRows{0};
    ImportRequest request;
    ScriptSettings script;
    FilesSettings files;
    QList<ListedFile> listed;
    bool sheet = false;
    // results
    std::vector<std::unique_ptr<QTemporaryFile>> scripts;
    ImportResult result;
    FilesOutcome filesOut;
    QString filesScriptText;
    qint64 tableRows = 0;  // -1: the table is missing
    bool createTable = false;
    bool created = false;
    QStringList createdColumns; // the type each column of a created table got
    // Set by finished() alone, so a run stays "running" until the window has taken its end, even
    // if the worker is already through.
    bool ended = false;

    // Two ways to stop, because the work has two halves: the flag is what the code reading files
    // and writing scripts is given, the job is what holds the connection. A script made without a
    // connection has only the flag.
    void cancel()
    {
        progress.cancelled = true;
        job.cancel();
    }
};

namespace {

// Asks for the table's columns and takes a db::Error as "missing", whatever its cause. Other
// exceptions pass through to the caller.
bool tableExists(db::Connection &c, const QString &table)
{
    try {
        targetColumns(c, table);
        return true;
    } catch (const db::Error &) {
        return false;
    }
}

} // namespace

// An ended run can still sit in m_run while its message or question is on screen, so the pointer
// alone is not enough.
bool TImpWzd::running() const { return m_run && !m_run->ended; }

// Lets go of the run without waiting for the worker, which keeps its own share. When that worker
// ends, finished() sees that its run is no longer m_run and ignores it.
void TImpWzd::dropRun()
{
    m_timer->stop();
    if (m_run && !m_run->ended)
        m_run->cancel();
    m_run.reset();
}

// Unlike dropRun() this keeps m_run, so finished() still accepts the run's end. A run must be
// present.
void TImpWzd::cancelRun()
{
    m_run->cancel(); // its end reports what stayed committed
}

// Copies what the window holds into a new Run, so that the worker need not touch a widget, then
// hands over to startWork(). m_run is set only after the checks have passed; a failed one shows
// its reason and goes back to the page concerned.
void TImpWzd::startImport()
{
    const bool sheet = excel();
    auto back = [this](const QString &title, const QString &text) {
        showMessage()(this, title, text);
        setPage(3);
    };
    // A fault of the mapping list is shown where the list is, so that the reason is in sight.
    auto toMapping = [this](const QString &text) {
        showMessage()(this, "Error", text);
        setPage(2);
    };
    if (m_links->topLevelItemCount() == 0)
        return back("Error", sheet ? "Fields is empty !" : "Fields information empty !");
    auto run = std::make_shared<Run>();
    run->sheet = sheet;
    ImportRequest &r = run->request;
    r.source.csv = csvOptions();
    // toInt() gives 0 for text that is no number, so blank fields mean header row 0 and first data
    // row 1.
    r.source.headerRow = std::max(0, m_headerRow->text().toInt());
    r.source.firstDataRow = std::max(1, m_firstRow->text().toInt());
    if (sheet) {
        bool ok = false;
        const int end = m_cellEnd->text().toInt(&ok);
        r.source.endColumn = ok && end > 0 ? end : 1;
    }
    // Each missing file is reported and left out, and the others go on. Only when none remains
    // does the run not start.
    for (const QString &f : importFiles()) {
        if (QFileInfo::exists(f))
            r.files << f;
        else
            showMessage()(this, "Error", QString::fromLatin1(fileMissingText));
    }
    if (r.files.isEmpty())
        return setPage(3);
    QStringList header;
    // The names are read from the first file only, so its column order holds for all files of the
    // run. With the box off the header stays empty, each lookup by name below misses, and the cell
    // numbers decide.
    if (sheet && m_calc->isChecked()) {
        try {
            header = openImportSource(r.files.first(), r.source)->header();
        } catch (const std::exception &e) {
            return back("Error", messageOf(e));
        }
    }
    for (int i = 0; i < m_links->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *it = m_links->topLevelItem(i);
        if (it->checkState(0) != Qt::Checked)
            continue;
        LoadColumn c;
        c.target = it->text(0);
        // A fixed value wins over the source column: the cell number of such a row is neither read
        // nor checked.
        if (!it->text(3).isEmpty()) {
            c.fixed = it->text(3);
        } else {
            bool ok = false;
            int n = it->text(2).trimmed().toInt(&ok);
            // For sheets a name found in the header gives the index; otherwise the cell number
            // counts from 1, so "3" becomes index 2, and blank or bad text falls to the first
            // column. For CSV the number is already the index, so "3" stays 3, and a bad or
            // negative one sends the user back to the list.
            if (sheet) {
                const qsizetype byName = header.indexOf(it->text(1));
                n = byName >= 0 ? int(byName) : (ok && n > 0 ? n - 1 : 0);
            } else if (!ok || n < 0) {
                return toMapping("Cell Number must be a whole number");
            }
            c.source = n;
            // Grows to cover the furthest mapped index: columns 0 and 4 need at least 5 cells in a
            // row.
            r.source.minColumns = std::max(r.source.minColumns, n + 1);
        }
        r.load.columns << c;
    }
    if (r.load.columns.isEmpty())
        return toMapping("Check at least one column");
    // The name is later put into SQL text as it stands, in the count query and the delete line, so
    // it has to pass this check before any run gets it.
    try {
        r.load.table = db::requireIdentifierText(m_table->text());
    } catch (const db::Error &e) {
        return back("Error", e.message());
    }
    r.load.rules.emptyIsNull = m_nulls->isChecked();
    r.load.rules.decimalComma = m_decimalComma->isChecked();
    r.load.rules.dayFirstDates = m_dateConvert->isChecked();
    r.load.clearFirst = m_clear->isChecked();
    r.load.onRowError = rowErrorAsker(this);
    // Both the request and the script settings are filled whatever the mode. A script run needs
    // the request too: its files and source are read from there, and deliverScripts() can turn it
    // into a load.
    ScriptSettings &s = run->script;
    s.table = r.load.table;
    s.columns = r.load.columns;
    s.rules = r.load.rules;
    s.filter = m_filterSep->isChecked();
    s.clearFirst = m_clear->isChecked();
    s.ignoreFields = m_ignoreFields->isChecked();
    s.sheetForm = sheet;
    m_run = run;
    run->createTable = m_runNow->isChecked() && m_create->isChecked();
    if (m_runNow->isChecked()) {
        // A load that clears the table starts as a count; finished() then asks with that number
        // and starts the real load only on a yes.
        run->kind = r.load.clearFirst ? Run::Count : Run::Load;
    } else {
        run->kind = Run::Script;
    }
    startWork();
}

// Collects pages 5 and 6 into a Run, as startImport() does for CSV and Excel. An empty list closes
// the wizard through reject() after the message.
void TImpWzd::startFilesImport()
{
    QStringList entries;
    for (int i = 0; i < m_dirs->count(); ++i)
        entries << m_dirs->item(i)->text();
    if (entries.isEmpty()) {
        showMessage()(this, "Error", QString::fromLatin1(listEmptyText));
        reject();
        return;
    }
    auto run = std::make_shared<Run>();
    FilesSettings &f = run->files;
    f.table = m_tableEdit->text().trimmed();
    f.useId = m_chkId->isChecked();
    f.idColumn = m_idEdit->text();
    bool ok = false;
    f.startId = m_idStart->text().toLongLong(&ok);
    // A start that is no number begins the ids at 1.
    if (!ok)
        f.startId = 1;
    f.useBlob = m_chkBlob->isChecked();
    f.blobColumn = m_blobEdit->text();
    f.useName = m_chkFileName->isChecked();
    f.nameColumn = m_filenameEdit->text();
    f.fullName = m_chkFullname->isChecked();
    f.useSize = m_chkFilesize->isChecked();
    f.sizeColumn = m_fileSizeEdit->text();
    if (m_chkMisc->isChecked())
        for (int i = 0; i < m_misc->topLevelItemCount(); ++i)
            f.misc << qMakePair(m_misc->topLevelItem(i)->text(0), m_misc->topLevelItem(i)->text(1));
    // The entries are expanded here, before the worker starts, so the run works on a fixed list.
    run->listed = expandEntries(entries);
    run->kind = m_sqlGen->isChecked() ? Run::FilesScript : Run::Files;
    m_run = run;
    setPage(4);
    startWork();
}

// Starts the worker for the run in m_run, which must be set. The run and the connection string are
// copied first, since m_run may be dropped or replaced meanwhile. An exception in the worker
// becomes the error text, and the end comes back as a call of finished().
void TImpWzd::startWork()
{
    std::shared_ptr<Run> run = m_run;
    m_status->setText(run->kind == Run::Count ? QStringLiteral("Counting the rows of %1").arg(run->request.load.table)
                                              : QStringLiteral("Importing …"));
    // A range of 0 to 0 makes Qt show a busy bar, as the total is not known; finished() sets a
    // real range and fills it.
    m_progress->setRange(0, 0);
    m_next->setEnabled(false);
    m_timer->start();
    const QString cs = m_connectionString;
    app::runDetached(this, [this, run, cs]() -> std::function<void()> {
        QString error;
        try {
            // The connection is null when a script is made without a database, so the script
            // branches test it; the loads are stopped before they get here without one.
            auto work = [&](db::Connection *c) {
                switch (run->kind) {
                case Run::Count: break; // counted below, on the connection
                case Run::Load:
                    // Looked up here even after a count, because the count only looks and creates
                    // nothing. The table has to exist before runImport() on the same connection.
                    // If it is already there, created stays false and the final message lists no
                    // columns.
                    if (run->createTable && !tableExists(*c, run->request.load.table)) {
                        const ImportRequest &q = run->request;
                        const NewTable made = newTableFor(q.files, q.source, q.load.table,
                                                          db::dialectOfConnection(*c), q.load.rules,
                                                          &run->progress.cancelled);
                        c->execute(made.sql);
                        run->created = true;
                        run->createdColumns = made.report();
                    }
                    run->result = runImport(*c, run->request, run->progress);
                    break;
                case Run::Files: run->filesOut = runFilesImport(*c, run->listed, run->files, run->progress); break;
                case Run::FilesScript:
                    run->filesScriptText = filesScript(run->listed, run->files,
                                                       c ? db::dialectOfConnection(*c) : db::Dialect::Generic,
                                                       run->filesOut);
                    break;
                case Run::Script: {
                    ScriptSettings &s = run->script;
                    // With a connection the literals can follow the types of the target columns.
                    // Without one the settings keep the dialect they started with and no types are
                    // resolved.
                    if (c) {
                        s.dialect = db::dialectOfConnection(*c);
                        resolveTargetTypes(s, targetColumns(*c, s.table));
                    }
                    // Rows written by the earlier files: after files of 10 and 5 rows, the third
                    // starts with a base of 15.
                    qint64 numBase = 0;
                    int number = 0;
                    std::unique_ptr<QTemporaryFile> out;
                    for (const QString &file : run->request.files) {
                        ++number;
                        // Sheets share one script, while each CSV file gets its own: three
                        // workbooks give one, three CSV files give three.
                        if (!out || !run->sheet) {
                            out = std::make_unique<QTemporaryFile>();
                            if (!out->open())
                                throw db::Error("Cannot write the script: " + out->errorString());
                            // The delete goes out once per run, at the head of the shared script
                            // or of the first CSV script. In a later script it would remove the
                            // rows the earlier ones had inserted.
                            if (run->sheet)
                                out->write(s.clearFirst ? ("DELETE FROM " + s.table + " ;\r\n").toUtf8() : "\r\n");
                            else if (s.clearFirst && number == 1)
                                out->write(("delete from " + s.table + ";\r\n").toUtf8());
                        }
                        if (run->sheet)
                            out->write(("-- " + file + "\r\n").toUtf8());
                        auto source = openImportSource(file, run->request.source);
                        ScriptRun sr;
                        sr.numBase = numBase;
                        sr.fileNumber = number;
                        sr.cancelled = &run->progress.cancelled;
                        sr.progress = &run->scriptRows;
                        writeInsertScript(*source, s, *out, sr);
                        if (run->sheet)
                            out->write(QStringLiteral("-- Count : %1\r\n").arg(sr.rows).toUtf8());
                        numBase += sr.rows;
                        run->result.rows += sr.rows;
                        run->result.errorCells += source->errorCells();
                        // The move leaves out null, so the next CSV file opens a new script. The
                        // shared script of the sheets is handed over after the loop.
                        if (!run->sheet)
                            run->scripts.push_back(std::move(out));
                    }
                    if (run->sheet && out)
                        run->scripts.push_back(std::move(out));
                    break;
                }
                }
            };
            // Only the two script kinds can do without a database, though they use one when the
            // document has it.
            const bool needsDb = run->kind != Run::Script && run->kind != Run::FilesScript;
            if (cs.isEmpty() && needsDb)
                throw db::Error(QStringLiteral("Open a connection first: the import runs on the current document's "
                                               "database."));
            if (cs.isEmpty()) {
                work(nullptr);
            } else {
                run->job.run(cs, [&](db::Connection &c) {
                    if (run->kind == Run::Count) {
                        // A select on a missing table would fail, so -1 is noted instead when the
                        // table may be created. Otherwise the query runs, and its error ends the
                        // run.
                        if (run->createTable && !tableExists(c, run->request.load.table)) {
                            run->tableRows = -1; // nothing to clear: it is made on the load
                            return;
                        }
                        db::Query q(c);
                        q.setSql("select count(*) from " + run->request.load.table);
                        q.open();
                        run->tableRows = q.eof() ? 0 : q.values().value(0).toLongLong();
                        return;
                    }
                    work(&c);
                });
            }
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error] { finished(run, error); };
    });
}

void TImpWzd::poll()
{
    if (!m_run)
        return;
    const qint64 rows = m_run->kind == Run::Script ? m_run->scriptRows.load() : m_run->progress.rows.load();
    m_status->setText(QStringLiteral("%1 rows").arg(rows));
}

// Takes the end of a run in the window. A run that was dropped or replaced is no longer m_run, and
// its result is ignored without a message.
void TImpWzd::finished(std::shared_ptr<Run> run, const QString &error)
{
    if (run != m_run)
        return;
    run->ended = true;
    m_timer->stop();
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    const bool sheet = run->sheet;
    if (!error.isEmpty()) {
        m_status->setText(error);
        if (run->kind == Run::Files || run->kind == Run::FilesScript)
            showMessage()(this, "Error", error);
        else
            showMessage()(this, sheet ? "Error" : "Error.", sheet ? error : "Error!\n" + error);
        m_run.reset();
        setPage(run->kind == Run::Files || run->kind == Run::FilesScript ? 6 : 3);
        return;
    }
    switch (run->kind) {
    case Run::Count: {
        const QString q = QString::fromLatin1(clearTableQuestion).arg(run->tableRows).arg(run->request.load.table);
        // With -1 there is nothing to clear, so the question is skipped.
        if (run->tableRows >= 0 && !askYesNo()(this, q)) {
            m_run.reset();
            setPage(3);
            return;
        }
        // A new Run is used because the counters, the cancel flag and ended belong to one pass.
        // Returning after startWork() leaves the wizard open for the load.
        auto load = std::make_shared<Run>();
        load->kind = Run::Load;
        load->sheet = run->sheet;
        load->request = run->request;
        load->createTable = run->createTable;
        if (run->tableRows < 0)
            load->request.load.clearFirst = false;
        m_run = load;
        startWork();
        return;
    }
    case Run::Load: {
        QString text = QStringLiteral("%1 rows imported into %2").arg(run->result.rows).arg(run->request.load.table);
        // The parts appear only when their count is not zero, as in "120 rows imported into T; 3
        // rows skipped".
        if (run->result.deleted)
            text += QStringLiteral("; %1 old rows deleted").arg(run->result.deleted);
        if (run->result.skipped)
            text += QStringLiteral("; %1 rows skipped").arg(run->result.skipped);
        if (run->created)
            text += QStringLiteral("; the table was created");
        if (run->result.errorCells)
            text += QStringLiteral("; %1 error cells read as empty").arg(run->result.errorCells);
        if (run->created)
            text += u'\n' + run->createdColumns.join(u'\n');
        showMessage()(this, "Complete.", text);
        break;
    }
    case Run::Script:
        if (!deliverScripts(*run))
            return; // a load took its place, or the user keeps the wizard open
        break;
    case Run::Files:
    case Run::FilesScript: {
        if (run->kind == Run::FilesScript && m_sqlUpdate)
            m_sqlUpdate(run->filesScriptText);
        QString text = "Sucess. File count : " + QString::number(run->filesOut.files)
                     + " Data size : " + QLocale().toString(run->filesOut.bytes);
        if (run->filesOut.nullBlobs)
            text += QStringLiteral("\n%1 files over 2,000 bytes were left NULL in the script").arg(run->filesOut.nullBlobs);
        showMessage()(this, "Complite", text);
        break;
    }
    }
    m_run.reset();
    accept();
}

// Hands finished scripts to the editor, a file or a load. True lets finished() drop the run and
// close the wizard; false leaves both alone.
bool TImpWzd::deliverScripts(Run &run)
{
    qint64 bytes = 0;
    for (const auto &f : run.scripts)
        bytes += f->size();
    // The limit holds for all scripts together: two of 3 MB are over it and bring up the question,
    // while a total of exactly the limit still goes to the editor.
    if (bytes > editorLimit) {
        const int choice = chooseBigScript()(this, bytes);
        if (choice == 0) {
            const QString path = fileDialog()(this, "Save script as…", "SQL files (*.sql);;All files (*)", true);
            if (path.isEmpty())
                return false;
            platform::SaveFile out(path);
            bool ok = out.open(QIODevice::WriteOnly);
            for (const auto &f : run.scripts) {
                f->seek(0);
                // Copied in pieces of 1 MiB to keep a big script out of memory. After the first
                // failed write the rest is skipped, and commit() is not called.
                while (ok && !f->atEnd())
                    ok = out.write(f->read(1 << 20)) >= 0;
            }
            if (!ok || !out.commit())
                showMessage()(this, "Error", "Cannot write " + path + ": " + out.errorString());
            return true;
        } else if (choice == 1) {
            // The load reads the source files again and does not execute the script. Replacing
            // m_run here does not destroy the old run, since finished() still holds it by value.
            auto load = std::make_shared<Run>();
            load->kind = run.request.load.clearFirst ? Run::Count : Run::Load;
            load->sheet = run.sheet;
            load->request = run.request;
            m_run = load;
            startWork();
            return false; // the load's own end closes the wizard
        }
        return false;
    }
    for (const auto &f : run.scripts) {
        // Writing left the position at the end, so it goes back to the start before reading. Each
        // script is a separate call.
        f->seek(0);
        if (m_sqlUpdate)
            m_sqlUpdate(QString::fromUtf8(f->readAll()));
    }
    QString text = run.sheet ? "Sql script is generated. Count :" + QString::number(run.result.rows)
                             : "Generate sql script :" + QString::number(run.result.rows);
    if (run.result.errorCells)
        text += QStringLiteral("\n%1 error cells read as empty").arg(run.result.errorCells);
    showMessage()(this, "Complete.", text);
    return true;
}

} // namespace transfer
