/*
 * Exports a query's result to a file through a wizard of stacked pages: format, query, file and
 * options, result, end. Arriving at the result page starts a Run on a detached worker; poll
 * follows it by timer and finished takes its answer. The worker leaves a pending file that counts
 * only once it is committed. HTML and XML are committed as soon as the worker is done, the other
 * file formats wait for "Next >", and the BLOB export has no such step. Dropping the run before
 * the commit discards the file.
 */
#include "transfer/ui/wzd_ext.h"
#include "app/cfg.h"
#include "transfer/xlsx_fill.h"

#include "app/detached.h"
#include "db/connection.h"
#include "db/error.h"
#include "schemas/own_connection_job.h"
#include "transfer/export_job.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace transfer {

namespace {

using db::messageOf;

// Indexed by page number, so the order must follow the one in which buildPages adds the pages.
const char *const pageCaptions[] = {"Select export format", "Enter sql script", "Select file to save", "View Result",
                                    "Finish"};
// The index becomes the radio button's id, and format() casts that id to Format, so the order must
// match the values of the enum.
const char *const formatItems[] = {"Export as Text", "Export as CSV", "Export as HTML", "Export as Excel",
                                   "Export as XML", "Export BLOB Field", "Generate insert SQL Script"};

} // namespace

// Shared by the wizard and the worker, so it outlives a wizard that is closed during an export.
// The request is filled before the worker starts and is not changed after that.
struct TWzdExt::Run {
    schemas::OwnConnectionJob job;
    ExportProgress progress;
    ExportOutcome outcome;
    ExportRequest request;
    bool ended = false;
    bool ok = false;

    // The flag is also read by finished, which ignores the answer of a cancelled run.
    void cancel()
    {
        progress.cancelled = true;
        job.cancel();
    }
};

std::function<void(QWidget *, const QString &)> &TWzdExt::showMessage()
{
    static std::function<void(QWidget *, const QString &)> f = [](QWidget *parent, const QString &text) {
        QMessageBox::information(parent, QStringLiteral("Export"), text);
    };
    return f;
}

// Only xdg-open's end tells whether any program could take the file, so it is waited for on the
// side, and a failure is told in its own words.
void TWzdExt::openWithDesktop(const QString &path)
{
    // Owned by the application, because the wizard closes while xdg-open may still be running. The
    // handlers below delete it.
    auto *p = new QProcess(qApp);
    auto said = std::make_shared<QByteArray>();
    const auto fail = [path](const QString &why) {
        showMessage()(QApplication::activeWindow(), QString::fromLatin1(openFailedText).arg(path, why));
    };
    // The program it starts may inherit the pipes: nothing is kept but the last words.
    p->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::readyReadStandardError, p, [p, said] {
        said->append(p->readAllStandardError());
        // Keeps the end of the error output: 4000 bytes held and 200 new ones make 4200, and the
        // first 104 are dropped.
        if (said->size() > 4096)
            *said = said->right(4096);
    });
    // After a failed start Qt sends no finished signal, so this case reports and cleans up here. A
    // crash sends both signals and is left to the handler below.
    QObject::connect(p, &QProcess::errorOccurred, p, [p, fail](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart)
            return;
        fail(QStringLiteral("xdg-open: ") + p->errorString());
        p->deleteLater();
    });
    QObject::connect(p, &QProcess::finished, p, [p, said, fail](int code, QProcess::ExitStatus status) {
        p->deleteLater();
        if (status == QProcess::NormalExit && code == 0)
            return;
        said->append(p->readAllStandardError());
        const QString words = QString::fromLocal8Bit(*said).trimmed();
        // The program's own words come first; without them the message tells a crash from an exit
        // code.
        fail(!words.isEmpty() ? words
             : status == QProcess::CrashExit ? QStringLiteral("xdg-open crashed")
                                             : QStringLiteral("xdg-open ended with code %1").arg(code));
    });
    p->start(QStringLiteral("xdg-open"), {path});
}

std::function<void(const QString &)> &TWzdExt::openFile()
{
    static std::function<void(const QString &)> f = &TWzdExt::openWithDesktop;
    return f;
}

TWzdExt::TWzdExt(QWidget *parent) : QDialog(parent)
{
    setObjectName("WzdExt");
    setWindowTitle("Export");
    resize(560, 440);
    auto *layout = new QVBoxLayout(this);
    m_caption = new QLabel(this);
    m_caption->setObjectName("Caption");
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    layout->addWidget(m_caption);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages, 1);
    // Must come before setPage below, which reads the format buttons and shows or hides the option
    // widgets.
    buildPages();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_back = new QPushButton("< Back", this);
    m_next = new QPushButton("Next >", this);
    m_close = new QPushButton("Close", this);
    m_next->setDefault(true);
    for (QPushButton *b : {m_back, m_next, m_close})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(m_back, &QPushButton::clicked, this, &TWzdExt::goBack);
    connect(m_next, &QPushButton::clicked, this, &TWzdExt::goNext);
    connect(m_close, &QPushButton::clicked, this, &TWzdExt::reject);
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &TWzdExt::poll);
    m_lastFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    setPage(0, false);
}

TWzdExt::~TWzdExt() { dropRun(); }

void TWzdExt::buildPages()
{
    // 0: the format
    auto *p0 = new QWidget;
    auto *group = new QGroupBox(p0);
    group->setObjectName("FormatGroup");
    auto *gl = new QVBoxLayout(group);
    m_formats = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i) {
        auto *r = new QRadioButton(formatItems[i], group);
        m_formats->addButton(r, i);
        gl->addWidget(r);
    }
    // One button of the exclusive group is checked from the start, so checkedId() does not return
    // -1 and format() has a valid value.
    m_formats->button(0)->setChecked(true);
    (new QVBoxLayout(p0))->addWidget(group);
    m_pages->addWidget(p0);

    // 1: the query
    m_sql = new QPlainTextEdit;
    m_sql->setObjectName("SQL");
    m_pages->addWidget(m_sql);

    // 2: the file and the options
    auto *p2 = new QWidget;
    auto *v = new QVBoxLayout(p2);
    v->addWidget(new QLabel("Select file to save", p2));
    auto *row = new QHBoxLayout;
    m_file = new QLineEdit(p2);
    m_file->setObjectName("SQLFILE");
    m_select = new QPushButton("Select", p2);
    row->addWidget(m_file, 1);
    row->addWidget(m_select);
    v->addLayout(row);
    m_hide = new QCheckBox("Hide field names", p2);
    m_hide->setObjectName("HideFL");
    v->addWidget(m_hide);
    m_csv = new QGroupBox(" CVS Options ", p2);
    auto *cf = new QFormLayout(m_csv);
    m_separator = new QComboBox(m_csv);
    m_separator->setObjectName("RSym");
    m_separator->setEditable(true);
    m_separator->addItems({",", ";", "Tab", "|"});
    cf->addRow("Separator", m_separator);
    m_endSym = new QCheckBox("End symbol", m_csv);
    m_endSym->setObjectName("EndSym");
    m_endSym->setChecked(true);
    m_lastSym = new QLineEdit(";", m_csv);
    m_lastSym->setObjectName("LastSym");
    cf->addRow(m_endSym, m_lastSym);
    v->addWidget(m_csv);
    m_excel = new QGroupBox(" Excel options ", p2);
    m_excel->setObjectName("ExcelGroup");
    auto *el = new QVBoxLayout(m_excel);
    m_excelGroup = new QButtonGroup(this);
    auto *fresh = new QRadioButton("Create a new excel file", m_excel);
    auto *existing = new QRadioButton("Use an existed excel file", m_excel);
    existing->setToolTip("Fill the first sheet of the workbook named above; the filled copy is saved beside it "
                         "as \"<name> (filled).xlsx\"");
    m_excelGroup->addButton(fresh, 0);
    // Id 1 is what checkFilePage and startRun test for to fill a workbook instead of creating one.
    m_excelGroup->addButton(existing, 1);
    fresh->setChecked(true);
    el->addWidget(fresh);
    el->addWidget(existing);
    v->addWidget(m_excel);
    auto *tableRow = new QHBoxLayout;
    m_tableLabel = new QLabel("Target table", p2);
    m_table = new QLineEdit(p2);
    m_table->setObjectName("TargetTable");
    tableRow->addWidget(m_tableLabel);
    tableRow->addWidget(m_table, 1);
    v->addLayout(tableRow);
    m_openAfter = new QCheckBox("Open after export", p2);
    m_openAfter->setObjectName("OpenAfter");
    v->addWidget(m_openAfter);
    m_rewrite = new QLabel(rewriteText, p2);
    v->addWidget(m_rewrite);
    v->addStretch();
    m_pages->addWidget(p2);
    connect(m_select, &QPushButton::clicked, this, [this] {
        // Cancelling the file dialog returns an empty name, and the typed one stays.
        const QString name = QFileDialog::getSaveFileName(this, "Select file to save", m_file->text(), filter());
        if (!name.isEmpty())
            m_file->setText(name);
    });

    // 3: the result
    auto *p3 = new QWidget;
    auto *v3 = new QVBoxLayout(p3);
    m_view = new QPlainTextEdit(p3);
    m_view->setObjectName("RView");
    m_view->setReadOnly(true);
    m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    v3->addWidget(m_view, 1);
    auto *pr = new QHBoxLayout;
    m_progress = new QProgressBar(p3);
    m_progress->setRange(0, 0);
    m_rows = new QLabel(p3);
    m_rows->setObjectName("Rows");
    pr->addWidget(m_progress, 1);
    pr->addWidget(m_rows);
    v3->addLayout(pr);
    m_pages->addWidget(p3);

    // 4: the end
    m_pages->addWidget(new QWidget);
}

// Readies the wizard for a new query. An earlier run is dropped first, as its result belongs to
// the old one; the chosen format and most options stay as they were.
void TWzdExt::setup(const QString &query, const QString &connectionString)
{
    dropRun();
    m_sql->setPlainText(query);
    m_connectionString = connectionString;
    setPage(0, false);
}

int TWzdExt::page() const { return m_pages->currentIndex(); }
Format TWzdExt::format() const { return Format(m_formats->checkedId()); }
bool TWzdExt::running() const { return m_run && !m_run->ended; }

// Sets the caption, the buttons and the visible options from the page and the format. The format
// can change on page 0 only, so doing this on each page change is enough. `blank` puts a space
// before the caption.
void TWzdExt::setPage(int page, bool blank)
{
    m_pages->setCurrentIndex(page);
    m_caption->setText((blank ? " " : "") + QString::fromLatin1(pageCaptions[page]));
    m_back->setVisible(page > 0);
    // On the result page "Next >" stays off until finished has a file to commit.
    m_next->setEnabled(page != 3);
    const Format f = format();
    m_csv->setVisible(f == Format::Csv);
    m_excel->setVisible(f == Format::Excel);
    m_hide->setVisible(f != Format::Excel);
    m_rewrite->setVisible(f != Format::Excel);
    m_tableLabel->setVisible(f == Format::Sql);
    m_table->setVisible(f == Format::Sql);
}

QString TWzdExt::filter() const
{
    switch (format()) {
    case Format::Text: return "Text files (*.txt);;All files (*)";
    case Format::Csv: return "CSV files (*.csv);;All files (*)";
    case Format::Html: return "HTML files (*.htm *.html);;All files (*)";
    case Format::Excel: return "Excel files (*.xlsx);;All files (*)";
    case Format::Xml: return "XML files (*.xml);;All files (*)";
    case Format::Blob: return "Data files (*.dat);;All files (*)";
    case Format::Sql: return "SQL files (*.sql);;Text files (*.txt);;All files (*)";
    }
    return {};
}

// Called when coming forward from the query page. Going back from the result page skips it, so a
// name typed by the user is still there.
void TWzdExt::arriveAtFile()
{
    // The name goes back to the format's default each time; the folder stays the last one used.
    const QString folder = QDir(m_lastFolder).exists() ? m_lastFolder : QDir::homePath();
    m_file->setText(QDir(folder).filePath("export." + formatExtension(format())));
    // Preset by format: on for Excel, off for the others. The user can still change it on this
    // page.
    m_openAfter->setChecked(format() == Format::Excel);
    m_table->setText(insertTableOf(m_sql->toPlainText()));
}

// Returns false to hold the user on the page. The checks throw, so just the first problem found is
// shown.
bool TWzdExt::checkFilePage()
{
    QString path = m_file->text().trimmed();
    const bool fill = format() == Format::Excel && m_excelGroup->checkedId() == 1;
    // "report.xls" becomes "report.xlsx", and the box shows the new name. A workbook to be filled
    // keeps its name, as it has to be found under it.
    if (format() == Format::Excel && !fill && path.endsWith(".xls", Qt::CaseInsensitive)) {
        path += u'x'; // the workbook written is always .xlsx
        m_file->setText(path);
    }
    try {
        checkTarget(path);
        if (fill)
            checkTemplate(path);
        if (format() == Format::Csv && m_separator->currentText().isEmpty())
            throw db::Error(QString::fromLatin1(separatorMissingText));
        if (format() == Format::Sql) {
            if (m_table->text().trimmed().isEmpty())
                throw db::Error(QString::fromLatin1(tableMissingText));
            db::requireIdentifierText(m_table->text());
        }
    } catch (const db::Error &e) {
        showMessage()(this, e.message());
        return false;
    }
    // Reached only when the checks have passed, so a bad path does not become the next default
    // folder.
    m_lastFolder = QFileInfo(path).absolutePath();
    return true;
}

// A wizard shown again starts at the first page. While a run is held, a show event must not take
// the user away from its result.
void TWzdExt::showEvent(QShowEvent *event)
{
    if (!m_run)
        setPage(0, false);
    QDialog::showEvent(event);
}

void TWzdExt::goNext()
{
    const int p = page();
    if (p == 2 && !checkFilePage())
        return;
    // On the result page the button commits the file instead of turning the page; finish closes
    // the wizard itself.
    if (p == 3) {
        finish();
        return;
    }
    setPage(p + 1, true);
    // The default name depends on the format and the table on the query, so both are set on
    // arrival, when those are settled.
    if (p + 1 == 2)
        arriveAtFile();
    if (p + 1 == 3)
        startRun();
}

// Leaving the result page drops the run, even a finished one that was not committed. Going forward
// again exports anew.
void TWzdExt::goBack()
{
    const int p = page();
    if (p == 3)
        dropRun();
    setPage(std::max(0, p - 1), true);
}

// Hides the wizard without waiting for the worker.
void TWzdExt::reject()
{
    dropRun();
    QDialog::reject();
}

void TWzdExt::dropRun()
{
    m_timer->stop();
    if (m_run && !m_run->ended)
        m_run->cancel(); // the worker ends on its own; its late answer finds no run
    m_run.reset();       // an unfinished file is discarded with it
}

// Copies all settings out of the widgets into the request first, because the worker must not touch
// widgets.
void TWzdExt::startRun()
{
    dropRun();
    auto run = std::make_shared<Run>();
    ExportRequest &r = run->request;
    r.format = format();
    r.path = m_file->text().trimmed();
    r.sql = m_sql->toPlainText();
    FormatOptions &o = r.options;
    const QString sep = m_separator->currentText();
    // The word "Tab" in the box stands for the tab character; other text is used as typed.
    o.separator = sep == u"Tab" ? QStringLiteral("\t") : sep;
    o.endSymbol = m_endSym->isChecked();
    o.endText = m_lastSym->text();
    o.hideNames = m_hide->isChecked();
    o.bom = app::cfg().GetBool("ExportBOM", false); // some spreadsheet programs want it to read UTF-8
    o.table = m_table->text().trimmed();
    if (r.format == Format::Excel && m_excelGroup->checkedId() == 1) {
        o.templatePath = r.path; // only read: the filled copy goes beside it
        // From here on the request's path is that of the copy, so the commit message, the last
        // folder and opening after export all refer to the copy and not to the template.
        r.path = filledCopyName(r.path);
    }
    m_run = run;
    m_view->clear();
    m_rows->clear();
    m_progress->setRange(0, 0);
    m_progress->show();
    m_next->setEnabled(false);
    m_timer->start();
    // The worker gets a copy, since setup may replace the member while an export is still ending.
    const QString cs = m_connectionString;
    // Only the returned function uses `this`; the export works on the run alone.
    app::runDetached(this, [this, run, cs]() -> std::function<void()> {
        QString error;
        try {
            run->job.run(cs, [&](db::Connection &c) { run->outcome = runExport(c, run->request, run->progress); });
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error] { finished(run, error); };
    });
}

// Shows the row count and the preview. finished calls it a last time to catch what came after the
// last tick.
void TWzdExt::poll()
{
    if (!m_run)
        return;
    m_rows->setText(QStringLiteral("%1 rows").arg(m_run->progress.rows.load()));
    const qint64 lines = m_run->progress.previewLines();
    // Text with 3 line ends makes 4 blocks, and 4 - 1 equals 3, so an unchanged preview is left
    // alone. Setting it again would reset the cursor and the selection. An empty view is filled in
    // any case.
    if (lines != m_view->blockCount() - 1 || m_view->toPlainText().isEmpty())
        m_view->setPlainText(m_run->progress.previewText());
}

void TWzdExt::finished(std::shared_ptr<Run> run, const QString &error)
{
    if (run != m_run || run->progress.cancelled)
        return; // dropped: its file is discarded with it
    poll();
    run->ended = true;
    m_timer->stop();
    // A range of 0 to 1 with the value 1 turns the busy bar into a full one.
    m_progress->setRange(0, 1);
    m_progress->setValue(1);
    const Format f = run->request.format;
    // No error but no pending file means the export was cancelled. BLOB is excepted, as it goes on
    // without a pending file.
    if (!error.isEmpty() || (!run->outcome.pending && f != Format::Blob)) {
        const QString text = error.isEmpty() ? QString::fromLatin1(cancelledText) : error;
        if (f == Format::Html || f == Format::Xml || f == Format::Blob)
            showMessage()(this, exceptionText + text);
        else
            showMessage()(this, text);
        return; // "Next >" stays off: nothing to finish
    }
    const ExportOutcome &out = run->outcome;
    // The preview stops at the limit, and the rest is told as a number: 5 rows over the limit give
    // "… 5 more lines".
    if (out.rows > ExportProgress::previewLineLimit && (f == Format::Text || f == Format::Csv || f == Format::Sql))
        m_view->appendPlainText(QStringLiteral("… %1 more lines").arg(out.rows - ExportProgress::previewLineLimit));
    // For a workbook the row count stands in place of the preview.
    if (f == Format::Excel)
        m_view->setPlainText(QStringLiteral("%1 rows").arg(out.rows));
    if (!out.note.isEmpty())
        m_view->appendPlainText(out.note);
    // A BLOB export ends with its message. There is nothing to commit, so "Next >" stays off and
    // the user leaves by Close or Back.
    if (f == Format::Blob) {
        QString text = QStringLiteral("Success. Error code : %1 Blob size : %2")
                           .arg(blobCodeText(out.blobCode))
                           .arg(out.blobSize);
        if (out.blobFailed)
            text += QStringLiteral("\n%1 rows failed; the first: %2").arg(out.blobFailed).arg(out.blobFirstFailed);
        m_lastFolder = QFileInfo(run->request.path).absolutePath();
        showMessage()(this, text);
        return;
    }
    if (f == Format::Html || f == Format::Xml) {
        try {
            // Committed without waiting for "Next >". If it fails, the wizard stays on the result
            // page with the button off.
            out.pending->commit();
        } catch (const db::Error &e) {
            showMessage()(this, exceptionText + e.message());
            return;
        }
        done(run->request.path);
        // The `run` argument still holds the Run, so letting go of the member here does not free
        // it under this method.
        m_run.reset();
        accept();
        return;
    }
    // Text, CSV, Excel and SQL get here. Their file stays pending until the user presses the
    // button, and Back or Close discards it.
    m_next->setEnabled(true);
}

// Commits the file of an ended run and closes the wizard. Without such a run it does nothing.
void TWzdExt::finish()
{
    if (!m_run || !m_run->ended || !m_run->outcome.pending)
        return;
    // Copied from the run that is let go below.
    const QString path = m_run->request.path;
    try {
        m_run->outcome.pending->commit();
        showMessage()(this, succesfullText);
        done(path);
    } catch (const db::Error &e) {
        // A failed commit skips done, so nothing is opened and the last folder is not updated. The
        // wizard still closes, and the export has to be started again.
        showMessage()(this, QString::fromLatin1(errorText) + "\n" + e.message());
    }
    m_run.reset();
    setPage(4, true);
    accept();
}

// Called after a successful commit, so the file is in place before another program is asked to
// open it.
void TWzdExt::done(const QString &path)
{
    m_lastFolder = QFileInfo(path).absolutePath();
    if (m_openAfter->isChecked())
        openFile()(path);
}

} // namespace transfer
