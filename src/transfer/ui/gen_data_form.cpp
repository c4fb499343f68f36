/*
 * Fills a table with generated test rows: the columns are read first, then the checked ones become
 * either an SQL script or rows inserted on a connection made from the profile. Both steps give
 * app::runDetached a worker lambda, which returns a second lambda that updates the widgets. Dialog
 * and worker share one Run, and a result whose Run is no longer m_run is dropped. Reading and
 * generating exclude each other through running(), and dropRun() gives up the active one when the
 * dialog is closed, reused or destroyed.
 */
#include "transfer/ui/gen_data_form.h"

#include "app/cfg.h"
#include "app/detached.h"
#include "db/error.h"
#include "db/connection.h"
#include "schemas/own_connection_job.h"
#include "transfer/load_run.h"
#include "transfer/ui/row_error_question.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace transfer {

namespace {

using db::messageOf;

} // namespace

// Held by shared_ptr from the dialog and from the worker's lambdas, so it stays valid after the
// dialog has let go of it. Only a finishing lambda that still finds its Run current sets ended.
struct TGenDataForm::Run {
    schemas::OwnConnectionJob job;
    LoadProgress progress;
    qint64 total = 0;
    bool ended = false;

    // The flag reaches runLoad() through the progress object; job.cancel() also covers work that
    // never sees that object, such as reading the columns.
    void cancel()
    {
        progress.cancelled = true;
        job.cancel();
    }
};

// Returns a reference to a function-local static, so assigning to the result replaces the message
// box for every later message of this dialog class.
std::function<void(QWidget *, const QString &)> &TGenDataForm::showMessage()
{
    static std::function<void(QWidget *, const QString &)> f = [](QWidget *parent, const QString &text) {
        QMessageBox::information(parent, QStringLiteral("Fill table"), text);
    };
    return f;
}

std::function<void(const QString &, const QString &, bool)> &TGenDataForm::scriptOut()
{
    static std::function<void(const QString &, const QString &, bool)> f;
    return f;
}

TGenDataForm::TGenDataForm(QWidget *parent) : QDialog(parent)
{
    setObjectName("TGenDataForm");
    setWindowTitle(QStringLiteral("Fill table"));
    resize(520, 480);
    m_table = new QLineEdit(this);
    m_table->setObjectName("TabName");
    m_open = new QPushButton(QStringLiteral("Open"), this);
    m_fields = new QTreeWidget(this);
    m_fields->setObjectName("FieldLst");
    m_fields->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Type")});
    m_fields->setRootIsDecorated(false);
    m_fields->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_count = new QSpinBox(this);
    m_count->setObjectName("RowsCount");
    m_count->setRange(1, int(fillMaxRows));
    m_count->setValue(1);
    m_direct = new QCheckBox(QStringLiteral("Insert directly"), this);
    m_direct->setObjectName("InsertDirectly");
    m_direct->setToolTip(QStringLiteral("Insert the rows on the table's connection instead of writing a script "
                                        "(always above %1 rows)")
                             .arg(fillScriptRows));
    m_generate = new QPushButton(QStringLiteral("Generate"), this);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setEnabled(false);
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("Progress");
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_status = new QLabel(this);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Table"), this));
    top->addWidget(m_table, 1);
    top->addWidget(m_open);
    auto *count = new QHBoxLayout;
    count->addWidget(new QLabel(QStringLiteral("Count"), this));
    count->addWidget(m_count);
    count->addWidget(m_direct);
    count->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_generate);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_close);
    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(m_fields, 1);
    v->addLayout(count);
    v->addWidget(m_progress);
    v->addLayout(buttons);

    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, &TGenDataForm::poll);
    connect(m_open, &QPushButton::clicked, this, &TGenDataForm::openTable);
    // Enter in the table box opens the table, and only that; elsewhere it generates.
    m_table->installEventFilter(this);
    m_generate->setDefault(true);
    connect(m_generate, &QPushButton::clicked, this, &TGenDataForm::generate);
    // Unlike dropRun(), this keeps m_run, so the finishing lambda still runs and reports how the
    // job ended.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_run && !m_run->ended)
            m_run->cancel();
    });
    connect(m_close, &QPushButton::clicked, this, &TGenDataForm::reject);
}

TGenDataForm::~TGenDataForm() { dropRun(); }

// A finished Run stays in m_run until it is replaced or dropped, so the pointer alone does not say
// that work is going on.
bool TGenDataForm::running() const { return m_run && !m_run->ended; }

QStringList TGenDataForm::fields() const
{
    QStringList out;
    for (int i = 0; i < m_fields->topLevelItemCount(); ++i)
        out << m_fields->topLevelItem(i)->text(0);
    return out;
}

// Makes the check marks match names: an enabled field that is not listed loses its mark, and a
// name without a row is ignored.
void TGenDataForm::check(const QStringList &names)
{
    for (int i = 0; i < m_fields->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_fields->topLevelItem(i);
        if (item->flags() & Qt::ItemIsEnabled)
            item->setCheckState(0, names.contains(item->text(0)) ? Qt::Checked : Qt::Unchecked);
    }
}

void TGenDataForm::setup(const QString &table, const QString &profile)
{
    // Comes first, so that a late result for the previous table cannot fill the list of the new
    // one.
    dropRun();
    m_profile = profile;
    m_table->setText(table);
    m_fields->clear();
    m_columns.clear();
    m_status->clear();
    if (!table.isEmpty())
        openTable();
}

bool TGenDataForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (m_open->isEnabled())
                openTable();
            // Consumed even while Open is disabled; passed on, the key would press the default
            // button, Generate.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TGenDataForm::reject()
{
    dropRun();
    QDialog::reject();
}

// Lets go of the job without waiting for the worker. The finishing lambda then sees another m_run
// and leaves the widgets alone, so the timer and the buttons have to be put right here.
void TGenDataForm::dropRun()
{
    m_timer->stop();
    if (m_run && !m_run->ended)
        m_run->cancel(); // the worker rolls back and ends on its own
    m_run.reset();
    setBusy(false);
}

void TGenDataForm::setBusy(bool busy)
{
    m_generate->setEnabled(!busy);
    m_open->setEnabled(!busy);
    m_cancel->setEnabled(busy);
    if (!busy) {
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
    }
}

// The name and the profile are checked before anything is cleared, so a bad name leaves the listed
// fields as they were. A read that fails later leaves the list empty.
void TGenDataForm::openTable()
{
    if (running())
        return;
    QString cs;
    QString table;
    try {
        table = db::requireIdentifierText(m_table->text());
        cs = schemas::OwnConnectionJob::connectionStringOf(m_profile);
    } catch (const std::exception &e) {
        showMessage()(this, messageOf(e));
        return;
    }
    m_fields->clear();
    m_columns.clear();
    auto run = std::make_shared<Run>();
    m_run = run;
    setBusy(true);
    // A range of 0 to 0 makes the bar an animation without a percentage, since reading columns has
    // no count to show.
    m_progress->setRange(0, 0);
    m_status->setText(QStringLiteral("Reading the columns…"));
    app::runDetached(this, [this, run, cs, table]() -> std::function<void()> {
        QString error;
        QList<FillColumn> cols;
        try {
            run->job.run(cs, [&](db::Connection &c) { cols = readFillColumns(c, table); });
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error, cols] {
            if (run != m_run)
                return;
            run->ended = true;
            setBusy(false);
            m_status->clear();
            if (!error.isEmpty()) {
                showMessage()(this, QString::fromLatin1(fillNoFieldsText) + error);
                return;
            }
            // Row i of the list stands for m_columns[i]; generate() picks the columns by that
            // index, so both have to be filled in the same order.
            m_columns = cols;
            for (const FillColumn &c : cols) {
                auto *item = new QTreeWidgetItem(m_fields, {c.name, QString::number(int(c.type))});
                QString tip = db::fieldTypeName(c.type);
                if (c.unique)
                    tip += QStringLiteral(", unique");
                if (!c.refTable.isEmpty())
                    tip += QStringLiteral(", references ") + c.refTable;
                if (c.notNull)
                    tip += QStringLiteral(", not null");
                item->setToolTip(0, tip);
                item->setToolTip(1, tip);
                item->setCheckState(0, Qt::Unchecked);
                // Disabled rows cannot be ticked by the user and are passed over by check(), so
                // such a column stays out of the plan.
                if (!c.fillable())
                    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            }
        };
    });
}

void TGenDataForm::generate()
{
    if (running())
        return;
    FillPlan plan;
    plan.table = m_table->text().trimmed();
    plan.rows = m_count->value();
    for (int i = 0; i < m_fields->topLevelItemCount() && i < m_columns.size(); ++i)
        if (m_fields->topLevelItem(i)->checkState(0) == Qt::Checked)
            plan.columns << m_columns[i];
    QString cs;
    try {
        if (plan.columns.isEmpty())
            throw db::Error(QString::fromLatin1(fillNoColumnText));
        plan.table = db::requireIdentifierText(plan.table);
        cs = schemas::OwnConnectionJob::connectionStringOf(m_profile);
    } catch (const std::exception &e) {
        showMessage()(this, messageOf(e));
        return;
    }
    // The limit itself may still give a script; one row more is inserted directly even with the
    // box unchecked.
    const bool direct = m_direct->isChecked() || plan.rows > fillScriptRows;
    // Read during the click, because Shift may be released before the script is ready.
    const bool append = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    auto run = std::make_shared<Run>();
    run->total = plan.rows;
    m_run = run;
    setBusy(true);
    m_progress->setRange(0, int(std::min<qint64>(plan.rows, INT_MAX)));
    m_progress->setValue(0);
    m_status->clear();
    m_timer->start();
    const qint64 commitRows = app::cfg().GetInt("ImportCommitRows", 10000);
    auto asker = rowErrorAsker(this);
    app::runDetached(this, [this, run, cs, plan, direct, append, commitRows, asker]() mutable -> std::function<void()> {
        QString error, script;
        qint64 rows = 0;
        try {
            run->job.run(cs, [&](db::Connection &c) {
                // Works on the worker's own copy of plan, which mutable leaves open to change, and
                // has to come before the script or the source is built from it.
                prepareFill(c, plan);
                if (!direct) {
                    script = fillScript(plan, db::dialectOfConnection(c));
                    return;
                }
                FillSource source(plan);
                LoadSettings s;
                s.table = plan.table;
                s.commitRows = commitRows;
                s.onRowError = asker;
                // The index is the position in the plan, not in the table: with only the first and
                // third fields checked they get 0 and 1.
                for (int i = 0; i < plan.columns.size(); ++i)
                    s.columns.append({plan.columns[i].name, i, {}});
                rows = runLoad(c, source, s, run->progress).rows;
            });
        } catch (const std::exception &e) {
            error = messageOf(e);
        }
        return [this, run, error, script, rows, direct, append, table = plan.table] {
            if (run != m_run)
                return;
            run->ended = true;
            // Stopped before the result is shown, or a later poll() would write the row count over
            // it.
            m_timer->stop();
            setBusy(false);
            if (!error.isEmpty()) {
                showMessage()(this, error);
                return;
            }
            if (!direct) {
                if (scriptOut())
                    scriptOut()(script, m_profile, append);
                m_status->setText(QStringLiteral("Script of %1 rows written").arg(run->total));
                return;
            }
            m_status->setText(QStringLiteral("%1 rows inserted into %2").arg(rows).arg(table));
            showMessage()(this, QStringLiteral("%1 rows inserted into %2").arg(rows).arg(table));
        };
    });
}

// Runs on the timer while the worker counts, hence the atomic load. The bar is capped at its
// maximum, while the text shows the count as it is.
void TGenDataForm::poll()
{
    if (!m_run)
        return;
    const qint64 n = m_run->progress.rows.load();
    m_progress->setValue(int(std::min<qint64>(n, m_progress->maximum())));
    m_status->setText(QStringLiteral("%1 of %2 rows").arg(n).arg(m_run->total));
}

} // namespace transfer
