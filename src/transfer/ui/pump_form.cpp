/*
 * Moves the checked columns of a query from one connection profile into a table of another.
 * connectSource runs the query in the form's own session and fills the grid and the column list.
 * startMove checks the input and builds a Run, and begin hands it to a detached worker once the
 * session has answered that the grid's result was let go. Worker and window share that Run: log
 * lines cross under its mutex, and a timer calls poll to show them. m_run names the current run,
 * so an answer for a dropped one is known by its pointer and ignored.
 */
#include "transfer/ui/pump_form.h"

#include "app/cfg.h"
#include "app/detached.h"
#include "db/error.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "editor/sql_session.h"
#include "editor/ui/result_grid.h"
#include "editor/ui/result_model.h"
#include "editor/ui/sql_text_edit.h"
#include "lexer/sql_lexer.h"
#include "schemas/own_connection_job.h"
#include "transfer/pump.h"
#include "transfer/ui/row_error_question.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

namespace transfer {

namespace {

using db::messageOf;

// Lines the log takes before one "…" line closes it. The widget's block limit is one higher, so
// that the mark does not push the first line out.
constexpr int kLogLimit = 1000;

} // namespace

// All that one move needs. The form and the worker both hold it by shared_ptr, so after dropRun or
// the form's end it lives on until the worker lets go.
struct TPumpForm::Run {
    schemas::OwnConnectionJob source, target;
    LoadProgress progress;
    // Written by the worker and read in finished, after the work function has returned, so it
    // needs no lock.
    LoadOutcome outcome;
    PumpRequest request;
    QElapsedTimer clock;
    std::mutex mutex;
    QStringList lines; // log lines from the worker, taken by the window's timer
    // Set in finished only. A run that waits for the session to close its result therefore counts
    // as running too.
    bool ended = false;

    // Called on the window's thread while the worker may be waiting on either connection, so both
    // jobs are cancelled as well as the flag being raised.
    void cancel()
    {
        progress.cancelled = true;
        source.cancel();
        target.cancel();
    }
    // Swaps the list out under the lock, so the worker is not held up while the window appends the
    // lines to its log.
    QStringList takeLines()
    {
        std::lock_guard lock(mutex);
        QStringList out;
        out.swap(lines);
        return out;
    }
};

// Returned by reference: assigning to the result replaces the handler for all pump forms.
std::function<void(QWidget *, const QString &)> &TPumpForm::showMessage()
{
    static std::function<void(QWidget *, const QString &)> f = [](QWidget *parent, const QString &text) {
        QMessageBox::information(parent, QStringLiteral("Data pump"), text);
    };
    return f;
}

TPumpForm::TPumpForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("TPumpForm");
    setWindowTitle(QStringLiteral("Data pump"));
    setModal(true);
    resize(900, 640);

    m_first = new QComboBox(this);
    m_first->setObjectName("firstBase");
    m_second = new QComboBox(this);
    m_second->setObjectName("secondBase");
    const QStringList profiles = connections::ProfileNames();
    m_first->addItems(profiles);
    m_second->addItems(profiles);
    // A remembered profile that is no longer in the list gives -1, and the box keeps its first
    // entry.
    auto pick = [](QComboBox *box, const QString &key) {
        const int i = box->findText(app::cfg().GetString(key, QString()));
        if (i >= 0)
            box->setCurrentIndex(i);
    };
    pick(m_first, sourceKey);
    pick(m_second, targetKey);

    m_connect = new QPushButton(QStringLiteral("Connect"), this);
    m_sql = new editor::SqlTextEdit(this);
    m_sql->setObjectName("PumpSQL");
    lexer::attachLexer(m_sql);
    m_sql->setText(QStringLiteral("select * from t1"));
    m_sql->setMinimumHeight(80);

    m_grid = new editor::ResultGrid(this);
    m_grid->setObjectName("DGrid");
    m_items = new QListWidget(this);
    m_items->setObjectName("ChItems");
    m_items->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_items, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Check all"), this, [this] { checkAll(true); });
        menu.addAction(QStringLiteral("Uncheck all"), this, [this] { checkAll(false); });
        menu.exec(m_items->mapToGlobal(p));
    });

    m_table = new QLineEdit(QStringLiteral("table1"), this);
    m_table->setObjectName("TabName");
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("Log");
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(kLogLimit + 1);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a busy bar; the number of rows is not known beforehand.
    m_progress->setRange(0, 0);
    m_progress->hide();
    m_rows = new QLabel(this);
    m_start = new QPushButton(QStringLiteral("Start move"), this);
    m_start->setObjectName("StartMove");
    m_start->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setEnabled(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);

    auto *top = new QFormLayout;
    auto *src = new QHBoxLayout;
    src->addWidget(m_first, 1);
    src->addWidget(m_connect);
    top->addRow(QStringLiteral("Source"), src);
    top->addRow(QStringLiteral("Target"), m_second);

    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_sql);
    auto *middle = new QSplitter(Qt::Horizontal, split);
    middle->addWidget(m_grid);
    middle->addWidget(m_items);
    middle->setStretchFactor(0, 3);
    split->addWidget(m_log);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 4);
    split->setStretchFactor(2, 1);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Table"), this));
    bottom->addWidget(m_table, 1);
    bottom->addWidget(m_progress, 1);
    bottom->addWidget(m_rows);
    bottom->addWidget(m_start);
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_close);

    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(split, 1);
    v->addLayout(bottom);

    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &TPumpForm::poll);
    connect(m_connect, &QPushButton::clicked, this, &TPumpForm::connectSource);
    connect(m_start, &QPushButton::clicked, this, &TPumpForm::startMove);
    // Unlike dropRun this keeps m_run, so finished still reports how the cancelled move ended.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_run && !m_run->ended)
            m_run->cancel();
    });
    connect(m_close, &QPushButton::clicked, this, &TPumpForm::reject);
}

// The child widgets that dropRun touches still exist here; the base class deletes them afterwards.
TPumpForm::~TPumpForm() { dropRun(); }

bool TPumpForm::running() const { return m_run && !m_run->ended; }
QString TPumpForm::logText() const { return m_log->toPlainText(); }

QStringList TPumpForm::columnTitles() const
{
    QStringList out;
    for (int i = 0; i < m_items->count(); ++i)
        out << m_items->item(i)->text();
    return out;
}

// Titles not in the list are unchecked, and columns that share a title are checked together.
void TPumpForm::setChecked(const QStringList &titles)
{
    for (int i = 0; i < m_items->count(); ++i)
        m_items->item(i)->setCheckState(titles.contains(m_items->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
}

void TPumpForm::checkAll(bool on)
{
    for (int i = 0; i < m_items->count(); ++i)
        m_items->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// The Close button, Escape and the window's own close button all lead here. The dialog is only
// hidden, so it must be left ready for the next showing.
void TPumpForm::reject()
{
    dropRun();
    QDialog::reject();
}

// Lets go of the run without waiting for the worker and puts the controls back to idle. It also
// works when there is no run.
void TPumpForm::dropRun()
{
    m_timer->stop();
    if (m_run && !m_run->ended)
        m_run->cancel(); // the worker rolls its batch back and ends on its own
    m_run.reset();
    m_progress->hide();
    m_cancel->setEnabled(false);
    m_start->setEnabled(true);
}

// Reuses the open session when the profile is the same. Otherwise it builds a new session, and the
// query runs when the opened signal arrives.
void TPumpForm::connectSource()
{
    const QString profile = m_first->currentText();
    QString cs;
    try {
        // Looked up before anything is changed: if this throws, the grid, the column list and the
        // session stay as they were.
        cs = schemas::OwnConnectionJob::connectionStringOf(profile);
    } catch (const std::exception &e) {
        showMessage()(this, messageOf(e));
        return;
    }
    app::cfg().SetString(sourceKey, profile);
    m_items->clear();
    // Reads m_session and the SQL text when it is called, so it serves both the reused session and
    // one that opens later.
    auto runQuery = [this] { m_session->run(m_sql->text(), QStringLiteral(";"), false); };
    // m_connectedProfile is empty until the opening succeeds, so a second click during it starts
    // over with a fresh session.
    if (m_session && m_session->connected() && m_connectedProfile == profile) {
        runQuery();
        return;
    }
    // A new profile: a new session, so nothing of the old one's rows stays behind.
    if (m_model) {
        // The order matters: the grid lets go of the model, then the model goes, then the session
        // it was built on.
        m_grid->setModel(nullptr);
        delete m_model;
        m_model = nullptr;
    }
    delete m_session;
    m_session = new editor::SqlSession(this);
    m_connectedProfile.clear();
    connect(m_session, &editor::SqlSession::opened, this, [this, profile, runQuery](const QString &error) {
        if (!error.isEmpty()) {
            showMessage()(this, error);
            return;
        }
        m_connectedProfile = profile;
        runQuery();
    });
    connect(m_session, &editor::SqlSession::queryOpened, this,
            [this](int id, const QString &, const QStringList &cols, const QList<int> &types,
                   const QList<QVariantList> &rows, bool atEnd) {
                // The old model is deleted only after the grid shows the new one, so the grid does
                // not point at a dead model in between.
                auto *old = m_model;
                m_model = new editor::ResultModel(m_session, id, this);
                m_model->reset(cols, types, rows, atEnd);
                m_grid->setModel(m_model);
                delete old;
                m_items->clear();
                for (const QString &c : cols) {
                    // The item's text is the column title, and startMove passes it on as the
                    // column name. Boxes start unchecked, so the user has to pick what is moved.
                    auto *item = new QListWidgetItem(c, m_items);
                    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                    item->setCheckState(Qt::Unchecked);
                }
            });
    connect(m_session, &editor::SqlSession::queryFailed, this,
            [this](int, const QString &message) { showMessage()(this, message); });
    connect(m_session, &editor::SqlSession::errorAt, this,
            [this](int, int, qsizetype, const QString &, const QString &text) { showMessage()(this, text); });
    // Comes after the connects, so that no signal of the opening can be missed.
    m_session->openAsync(cs, profile);
}

// Does all its checks before m_run is set or a button changes, so a refused start leaves the form
// idle with nothing to undo.
void TPumpForm::startMove()
{
    if (running())
        return;
    m_log->clear();
    m_logLines = 0;
    QStringList columns;
    // Goes down the list, so the columns keep the order of the query and not that in which they
    // were checked.
    for (int i = 0; i < m_items->count(); ++i)
        if (m_items->item(i)->checkState() == Qt::Checked)
            columns << m_items->item(i)->text();
    QString sourceCs, targetCs;
    try {
        if (columns.isEmpty())
            throw db::Error(QStringLiteral("Check at least one column"));
        db::requireIdentifierText(m_table->text());
        // The list was filled from the connected profile, so that one is the source even if the
        // box has been turned to another since.
        sourceCs = schemas::OwnConnectionJob::connectionStringOf(m_connectedProfile.isEmpty() ? m_first->currentText()
                                                                                              : m_connectedProfile);
        targetCs = schemas::OwnConnectionJob::connectionStringOf(m_second->currentText());
    } catch (const std::exception &e) {
        showMessage()(this, messageOf(e));
        return;
    }
    app::cfg().SetString(targetKey, m_second->currentText());
    auto run = std::make_shared<Run>();
    run->request.sql = m_sql->text();
    run->request.table = m_table->text().trimmed();
    run->request.columns = columns;
    run->request.commitRows = app::cfg().GetInt("ImportCommitRows", 10000);
    // The worker calls this for a row that cannot go in, and waits while this window asks.
    run->request.onRowError = rowErrorAsker(this);
    try {
        // Throws when the move must not start; the message is shown and the new run is simply let
        // go.
        checkNotSameTable(run->request, sameDatabase(sourceCs, targetCs));
    } catch (const std::exception &e) {
        showMessage()(this, messageOf(e));
        return;
    }
    // Set before the session is asked to close its result: from here running() refuses a second
    // start, and closing the window can drop the run during the wait.
    m_run = run;
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_progress->show();
    m_rows->clear();
    if (!m_session) {
        begin(sourceCs, targetCs);
        return;
    }
    // The grid's statement is closed first: an unfinished SQLite read would block the commits.
    if (m_model)
        m_session->closeResult(m_model->resultId());
    // The call does no work of its own. It is made after closeResult, and its answer is the sign
    // to begin.
    m_session->call(
        this, [](db::Connection &, db::Connection &) { return QVariant(); },
        [this, run, sourceCs, targetCs](const QVariant &, const QString &) {
            // If the dialog was closed during the wait, m_run is empty or belongs to a newer move,
            // and this one must not begin.
            if (run == m_run)
                begin(sourceCs, targetCs);
        });
}

// Starts the timer and the worker for m_run, which startMove has already filled in.
void TPumpForm::begin(const QString &sourceCs, const QString &targetCs)
{
    std::shared_ptr<Run> run = m_run;
    // Captures a plain pointer because the function is stored inside the Run: a shared_ptr here
    // would make the Run own itself, and it would not be freed.
    run->progress.log = [run = run.get()](const QString &line) {
        std::lock_guard lock(run->mutex);
        run->lines << line;
    };
    m_timer->start();
    // For one SQLite database a single connection reads and writes. With two, the open read on the
    // first would block the commits of the second.
    const bool shared = sameDatabase(sourceCs, targetCs) && sourceCs.contains(QLatin1String("SQLite"), Qt::CaseInsensitive);
    // The work itself uses only the run and the copied strings. `this` is touched just in the
    // returned function, where finished updates the widgets.
    app::runDetached(this, [this, run, sourceCs, targetCs, shared]() -> std::function<void()> {
        QString error;
        // Started here, so the time includes connecting but not the wait for the session to let go
        // of the grid's result.
        run->clock.start();
        try {
            run->source.run(sourceCs, [&](db::Connection &from) {
                if (shared) {
                    run->outcome = runPump(from, from, run->request, run->progress);
                    return;
                }
                // Nested in the source's callback, so that both connections are open while the
                // rows are copied.
                run->target.run(targetCs, [&](db::Connection &to) {
                    run->outcome = runPump(from, to, run->request, run->progress);
                });
            });
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error] { finished(run, error); };
    });
}

// Shows the first kLogLimit lines, then one mark. With 1000 lines counted, the next call appends
// "…", raises the count to 1001 and returns; later calls match neither the mark nor the limit and
// add nothing.
void TPumpForm::appendLog(const QString &line)
{
    if (m_logLines == kLogLimit)
        m_log->appendPlainText(QStringLiteral("…"));
    if (m_logLines++ >= kLogLimit)
        return;
    m_log->appendPlainText(line);
}

// Runs on each tick and once more from finished. The row count is atomic, so it is read without
// the mutex.
void TPumpForm::poll()
{
    if (!m_run)
        return;
    for (const QString &line : m_run->takeLines())
        appendLog(line);
    m_rows->setText(QStringLiteral("%1 rows").arg(m_run->progress.rows.load()));
}

// Takes the run it belongs to as an argument, because m_run may have been dropped or replaced
// while the worker was ending.
void TPumpForm::finished(std::shared_ptr<Run> run, const QString &error)
{
    if (run != m_run)
        return;
    run->ended = true;
    // Takes the lines logged since the last tick, so that they stand above the error or the
    // summary.
    poll();
    m_timer->stop();
    m_progress->hide();
    m_cancel->setEnabled(false);
    m_start->setEnabled(true);
    if (!error.isEmpty()) {
        appendLog(error);
        showMessage()(this, error);
        return;
    }
    const LoadOutcome &out = run->outcome;
    // At least 1 ms is counted, so the division below cannot be by zero. 25000 rows in 2500 ms
    // give 2.5 s and 10000 rows a second.
    const double secs = std::max<qint64>(1, run->clock.elapsed()) / 1000.0;
    if (out.skipped)
        appendLog(QString::fromLatin1(skippedText).arg(out.skipped));
    appendLog(QStringLiteral("%1 rows moved in %2 s (%3 rows a second)")
                  .arg(out.rows)
                  .arg(secs, 0, 'f', 1)
                  .arg(qint64(out.rows / secs)));
    // The outcome's count replaces the last one polled from the progress.
    m_rows->setText(QStringLiteral("%1 rows").arg(out.rows));
}

} // namespace transfer
