/*
 * Edits a list of SQL test cases and runs them in the background. The tree's rows are the only
 * store of the cases: editing, loading, saving and running read or write their texts. RunTest
 * connects when needed, startRun resets the counts, runNext gives the SQL of the rows to the
 * session's worker, and the answer passes through apply and then finishRun. m_running locks
 * editing meanwhile, because answers find their rows by index. The window and the worker share
 * just two atomics, m_stop and m_done.
 */
#include "forms/ui/unit_form.h"

#include "app/ui/main_window.h"
#include "connections/profile_store.h"
#include "db/error.h"
#include "editor/sql_session.h"
#include "forms/unit_test.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace forms {

namespace {
// Keeps the summary box short: with 20 failures it lists 15 and adds "… and 5 more".
constexpr int maxListedFailures = 15;
}

// Widgets that change the list or the fields go into m_editing, which updateButtons disables
// during a run. m_run and m_cancel have their own rules and stay out of it.
TUnitForm::TUnitForm(QWidget *parent)
    : QDialog(parent), m_session(new editor::SqlSession(this)), m_list(new QTreeWidget(this)),
      m_name(new QLineEdit("Test1", this)), m_sql(new QPlainTextEdit(this)), m_assert(new QComboBox(this)),
      m_value(new QLineEdit("0", this)), m_message(new QLineEdit("Error in test case", this)),
      m_status(new QLabel(this))
{
    setObjectName("UnitForm");
    setWindowTitle(tr("Unit test"));
    setModal(true);
    resize(820, 600);
    m_name->setObjectName("TestName");
    m_sql->setObjectName("TestSQL");
    m_assert->setObjectName("Assert");
    m_assert->addItems(unitAssertions());
    m_value->setObjectName("AssertValue");
    m_message->setObjectName("TestMessage");
    m_status->setObjectName("UnitStatus");
    m_list->setObjectName("testCase");
    m_list->setHeaderLabels(unitColumns());
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setAlternatingRowColors(true);

    auto *bar = new QHBoxLayout;
    // Returns the button so that the caller can add it to m_editing or keep it for updateButtons.
    auto button = [this, bar](const char *name, const QString &text, auto slot) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setToolTip(text);
        // Otherwise Enter in one of the line edits would press a button of the dialog.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        bar->addWidget(b);
        return b;
    };
    m_editing << button("NewTest", tr("New unit test"), [this] { NewTest(); });
    m_editing << button("LoadTest", tr("Load unit test"), [this] {
        const QString f = QFileDialog::getOpenFileName(this, tr("Load unit test"), {}, tr("Xml files (*.xml)"));
        if (!f.isEmpty())
            loadFrom(f);
    });
    // Left out of m_editing, so the list can be saved during a run; the file then holds the
    // results from before it, since verdicts reach the rows at the end.
    button("SaveTest", tr("Save unit test"), [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("Save unit test"), {}, tr("Xml files (*.xml)"));
        if (!f.isEmpty())
            saveTo(f);
    });
    m_editing << button("AddTest", tr("Add test"), [this] { AddTest(); });
    m_editing << button("ReplaceTest", tr("Replace test"), [this] { ReplaceTest(); });
    m_editing << button("DeleteTest", tr("Delete test"), [this] { DeleteTest(); });
    m_editing << button("ClearTests", tr("Clear tests"), [this] { NewTest(); });
    m_run = button("RunTest", tr("Run tests"), [this] { RunTest(); });
    m_cancel = button("CancelRun", tr("Cancel"), [this] { CancelRun(); });
    bar->addStretch();

    auto *group = new QGroupBox(tr(" Test "), this);
    auto *form = new QFormLayout(group);
    form->addRow(tr("Name :"), m_name);
    auto *sqlRow = new QHBoxLayout;
    sqlRow->addWidget(m_sql, 1);
    auto *side = new QVBoxLayout;
    auto *params = new QToolButton(this);
    params->setObjectName("Parameters");
    params->setText(tr("Parameters"));
    // Triggers the main window's own "Param" action, and does nothing when there is no main window
    // or no such action.
    connect(params, &QToolButton::clicked, this, [] {
        if (auto *w = app::TAForm::instance())
            if (QAction *a = w->action("Param"))
                a->trigger();
    });
    auto *copy = new QToolButton(this);
    copy->setObjectName("CopyScript");
    copy->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    copy->setToolTip(tr("Copy script from unit test to sql editor"));
    connect(copy, &QToolButton::clicked, this, [this] {
        if (auto *w = app::TAForm::instance())
            w->SQLUpdate(m_sql->toPlainText(), QString());
        // The dialog is modal, so it has to close before the user can work in the editor that
        // received the script.
        close();
    });
    side->addWidget(params);
    side->addWidget(copy);
    side->addStretch();
    sqlRow->addLayout(side);
    form->addRow(tr("SQL :"), sqlRow);
    auto *assertRow = new QHBoxLayout;
    assertRow->addWidget(m_assert);
    assertRow->addWidget(m_value, 1);
    form->addRow(tr("Assert :"), assertRow);
    form->addRow(tr("Message :"), m_message);
    // Disabling a widget disables its children, so this one entry locks all the fields of the
    // group.
    m_editing << group;

    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName("CloseUnit");
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(close);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(group);
    lay->addWidget(m_list, 1);
    lay->addLayout(bottom);

    // Fills the fields from the row; changes made there reach the row only through ReplaceTest.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { loadRow(item); });
    // Has to come after m_run, m_cancel and the list exist, as it uses them all.
    updateButtons();
}

// The worker holds its own reference to m_stop, so the flag outlives the form. It ends the batch
// before the next statement, while cancel() is for the one under way.
TUnitForm::~TUnitForm()
{
    m_cancelled = true;
    m_stop->store(true);
    m_session->cancel();
}

// Stores the name only; the connection is looked up and, if it differs, opened by the next
// RunTest.
void TUnitForm::setProfile(const QString &profile)
{
    m_profile = profile;
    setWindowTitle(profile.isEmpty() ? tr("Unit test") : tr("Unit test :: %1").arg(profile));
}

// The status line has room for the first line only; the whole text goes to m_lastMessage and,
// unless messages are quiet, to a box.
void TUnitForm::tell(const QString &text)
{
    m_lastMessage = text;
    m_status->setText(text.section(u'\n', 0, 0));
    if (m_quiet)
        return;
    auto *box = new QMessageBox(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
    box->setObjectName("UnitMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block, so callers go on while the box is still up; WA_DeleteOnClose frees it
    // later.
    box->open();
}

void TUnitForm::setItem(QTreeWidgetItem *item, const UnitCase &c)
{
    // The order must match unitColumns() and the column numbers used in cases(), loadRow and
    // apply.
    const QStringList texts{c.name, c.sql, c.condition, c.message, c.rows, c.result};
    for (int i = 0; i < texts.size(); ++i)
        item->setText(i, texts[i]);
    item->setToolTip(1, c.sql);
    // A result saved with the test (or typed into the row) shows as a run's result does.
    const QString result = c.result.trimmed();
    // A case that has not run holds a single blank, hence the trim. Text other than the two
    // verdicts clears the icon, so a replaced row loses its old mark.
    item->setIcon(0, result == QLatin1String(passedText)   ? verdictIcon(true)
                     : result == QLatin1String(failedText) ? verdictIcon(false)
                                                           : QIcon());
}

// Both icons are filled together, so testing one of them is enough.
QIcon TUnitForm::verdictIcon(bool passed)
{
    // made once: each standardIcon() call decodes its images again
    if (m_passIcon.isNull()) {
        m_passIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
        m_failIcon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    }
    return passed ? m_passIcon : m_failIcon;
}

// The reverse of setItem: reads the cases back from the row texts, including the row counts and
// verdicts of the last run.
QList<UnitCase> TUnitForm::cases() const
{
    QList<UnitCase> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        UnitCase c;
        c.name = item->text(0);
        c.sql = item->text(1);
        c.condition = item->text(2);
        c.message = item->text(3);
        c.rows = item->text(4);
        c.result = item->text(5);
        out << c;
    }
    return out;
}

// Must not be called during a run, because the worker's answers are matched to rows by position;
// loadFrom and NewTest check that first.
void TUnitForm::setCases(const QList<UnitCase> &cases)
{
    m_list->clear();
    for (const UnitCase &c : cases)
        setItem(new QTreeWidgetItem(m_list), c);
    updateButtons();
}

bool TUnitForm::loadFrom(const QString &path)
{
    if (m_running)
        return false;
    try {
        // The file is read completely before setCases clears the list, so a throw leaves the old
        // rows in place.
        setCases(loadUnitTest(path));
        m_status->setText(tr("%1 tests loaded from %2").arg(m_list->topLevelItemCount()).arg(path));
        return true;
    } catch (const db::Error &e) {
        tell(e.message());
        return false;
    }
}

bool TUnitForm::saveTo(const QString &path)
{
    try {
        saveUnitTest(cases(), path);
        m_status->setText(tr("Saved to %1").arg(path));
        return true;
    } catch (const db::Error &e) {
        tell(e.message());
        return false;
    }
}

// Rows and result keep their blank defaults, so a replaced case counts as not yet run.
UnitCase TUnitForm::caseFromFields() const
{
    UnitCase c;
    c.name = m_name->text();
    c.sql = m_sql->toPlainText();
    // Joined by one blank, as in "isEqual 0"; loadRow and evaluate split at the first blank.
    c.condition = m_assert->currentText() + u' ' + m_value->text();
    c.message = m_message->text();
    return c;
}

// Serves both the New and the Clear button.
void TUnitForm::NewTest()
{
    if (!m_running)
        setCases({});
}

void TUnitForm::AddTest()
{
    if (m_running)
        return;
    auto *item = new QTreeWidgetItem(m_list);
    setItem(item, caseFromFields());
    // Makes the new row current, so a following ReplaceTest changes this one.
    m_list->setCurrentItem(item);
    updateButtons();
}

// Works on the current row, not on the selection, and does nothing without one.
void TUnitForm::ReplaceTest()
{
    if (m_running)
        return;
    if (QTreeWidgetItem *item = m_list->currentItem())
        setItem(item, caseFromFields());
}

void TUnitForm::DeleteTest()
{
    if (m_running)
        return;
    // Deleting an item also takes it out of the tree. selectedItems() returns a separate list, so
    // it stays valid during the deletion.
    qDeleteAll(m_list->selectedItems());
    updateButtons();
}

void TUnitForm::loadRow(QTreeWidgetItem *item)
{
    if (!item || m_running)
        return;
    m_name->setText(item->text(0));
    m_sql->setPlainText(item->text(1));
    const QString condition = item->text(2);
    // For "isEqual 5" the blank is at 7, which gives "isEqual" and "5". A condition without a
    // blank is all name, and the value field is emptied.
    const qsizetype blank = condition.indexOf(u' ');
    const int at = m_assert->findText(blank < 0 ? condition : condition.left(blank));
    // An assertion the box does not offer gives -1, and the box keeps its earlier choice.
    if (at >= 0)
        m_assert->setCurrentIndex(at);
    m_value->setText(blank < 0 ? QString() : condition.mid(blank + 1));
    m_message->setText(item->text(3));
}

// Starts at once on a session already open with the same connection string; otherwise opens it
// first and continues in the opened handler.
void TUnitForm::RunTest()
{
    if (m_running || m_list->topLevelItemCount() == 0)
        return;
    if (m_profile.isEmpty()) {
        tell(tr("Choose a connection first."));
        return;
    }
    const QString cs = connections::ConnectionStringForProfile(m_profile);
    // Set before connecting, so that a second run and edits are refused while the session opens.
    m_running = true;
    m_cancelled = false;
    updateButtons();
    if (m_session->connected() && cs == m_openedString) {
        startRun();
        return;
    }
    m_status->setText(tr("Connecting to %1 …").arg(m_profile));
    // The handler must disconnect itself, but its handle exists only after connect() returns; the
    // shared pointer lets the lambda reach it then.
    auto c = std::make_shared<QMetaObject::Connection>();
    *c = connect(m_session, &editor::SqlSession::opened, this, [this, c, cs](const QString &error) {
        // Without this the handler would fire again when a later run opens the session.
        disconnect(*c);
        if (!error.isEmpty()) {
            m_running = false;
            updateButtons();
            tell(error);
            return;
        }
        // Remembered only after a successful open, so a failed connection is tried again by the
        // next run.
        m_openedString = cs;
        if (m_cancelled)
            finishRun(true);
        else
            startRun();
    });
    m_session->openAsync(cs, m_profile);
}

void TUnitForm::startRun()
{
    m_index = 0;
    m_passed = 0;
    m_failed = 0;
    m_failures.clear();
    runNext();
}

// Sends the rows from m_index to the end as one batch, not a single case, and returns before they
// have run.
void TUnitForm::runNext()
{
    const int total = m_list->topLevelItemCount();
    if (m_cancelled || m_index >= total) {
        finishRun(m_cancelled);
        return;
    }
    // The cases go to the worker in one call: a round trip to the window per case would cost more
    // than the statements themselves. The window follows the count and applies the verdicts at the end.
    const int from = m_index;
    // The texts are copied here because widgets may be used only in the window's thread.
    QStringList sqls;
    for (int i = from; i < total; ++i)
        sqls << m_list->topLevelItem(i)->text(1);
    // A stop left from a cancelled run would end this batch before its first case.
    m_stop->store(false);
    m_done->store(0);
    // Created and connected once, then reused by later runs.
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setInterval(200);
        connect(m_progressTimer, &QTimer::timeout, this, [this] {
            // m_index does not move during the batch, so with 2 cases done the third row is at
            // work. Once all are done the index equals the row count and the text stays.
            const int i = m_index + m_done->load();
            if (i < m_list->topLevelItemCount())
                m_status->setText(tr("Running test %1 of %2: %3")
                                      .arg(i + 1)
                                      .arg(m_list->topLevelItemCount())
                                      .arg(m_list->topLevelItem(i)->text(0)));
        });
    }
    // Shows the first case at once instead of after the first timer tick.
    m_status->setText(tr("Running test %1 of %2: %3").arg(from + 1).arg(total).arg(m_list->topLevelItem(from)->text(0)));
    m_progressTimer->start();
    // The worker function captures copies and shared pointers but not the form, so it touches no
    // widget. It returns one entry per case done: row count, first-value-is-null and error text.
    m_session->call(
        this,
        [sqls, stop = m_stop, done = m_done](db::Connection &c, db::Connection &) {
            QVariantList out;
            for (const QString &sql : sqls) {
                // Cases after a stop get no entry, which makes the answer shorter than the list.
                if (stop->load())
                    break;
                try {
                    const StatementOutcome o = runCaseStatement(c, sql);
                    out << QVariant(QVariantList{o.rows, o.firstIsNull, QString()});
                } catch (const db::Error &e) {
                    // A failed statement becomes an entry and the batch goes on. Its text must not
                    // be empty, since apply takes an empty error for a statement that ran.
                    out << QVariant(QVariantList{qint64(0), true, e.message().isEmpty() ? QStringLiteral("Error") : e.message()});
                } catch (const std::exception &e) {
                    out << QVariant(QVariantList{qint64(0), true, QString::fromUtf8(e.what())});
                }
                // Counts failed statements too, so the progress moves past them.
                ++*done;
            }
            return QVariant(out);
        },
        [this, from](const QVariant &v, const QString &error) {
            m_progressTimer->stop();
            const QVariantList all = v.toList();
            for (int k = 0; k < all.size(); ++k) {
                const QVariantList l = all[k].toList();
                StatementOutcome o;
                o.rows = l.value(0).toLongLong();
                o.firstIsNull = l.value(1).toBool();
                // Entry k belongs to row from + k, which holds because rows cannot be added or
                // removed during a run.
                apply(m_list->topLevelItem(from + k), o, l.value(2).toString());
            }
            // With 3 answers for 10 rows this becomes 3, and finishRun below reports the run as
            // cancelled.
            m_index = from + int(all.size());
            // After a cancel an error of the call is expected and is not shown.
            if (!error.isEmpty() && !m_cancelled)
                tell(error);
            finishRun(m_cancelled || m_index < m_list->topLevelItemCount());
        });
}

void TUnitForm::apply(QTreeWidgetItem *item, const StatementOutcome &o, const QString &error)
{
    const QString condition = item->text(2);
    Verdict verdict;
    if (error.isEmpty()) {
        item->setText(4, QString::number(o.rows));
        verdict = evaluate(condition, o);
    } else {
        // The same blank that a case not yet run has, so no row count is shown for a failed
        // statement.
        item->setText(4, QStringLiteral(" "));
        verdict.reason = error;
    }
    item->setText(5, QString::fromLatin1(verdict.passed ? passedText : failedText));
    item->setIcon(0, verdictIcon(verdict.passed));
    // The row's own message first, then why: the server's word or the assertion's.
    const QString why = verdict.passed ? QString()
                        : verdict.reason.isEmpty() ? item->text(3)
                                                   : item->text(3) + u'\n' + verdict.reason;
    // A passed case sets an empty tooltip, which removes the one from an earlier failure.
    item->setToolTip(5, why);
    item->setToolTip(0, why);
    if (verdict.passed) {
        ++m_passed;
    } else {
        ++m_failed;
        // Line breaks are replaced so that each failure takes one line of the summary. The copy is
        // needed because replace() changes the string in place.
        m_failures << item->text(0) + ": " + QString(why).replace(u'\n', QStringLiteral(" — "));
    }
}

void TUnitForm::finishRun(bool cancelled)
{
    // Cleared before the signal below, so a receiver of runFinished may start the next run.
    m_running = false;
    updateButtons();
    const int total = m_list->topLevelItemCount();
    QString text = cancelled ? tr("Run cancelled after %1 of %2 tests: %3 passed, %4 failed.")
                                   .arg(m_passed + m_failed).arg(total).arg(m_passed).arg(m_failed)
                             : tr("%1 tests run: %2 passed, %3 failed.").arg(total).arg(m_passed).arg(m_failed);
    if (!m_failures.isEmpty()) {
        QStringList shown = m_failures.mid(0, maxListedFailures);
        if (m_failures.size() > maxListedFailures)
            shown << tr("… and %1 more").arg(m_failures.size() - maxListedFailures);
        text += u'\n' + shown.join(u'\n');
    }
    // A fully passed run only updates the status line; failures or a cancel also open a box.
    if (m_failed > 0 || cancelled)
        tell(text);
    else {
        m_lastMessage = text;
        m_status->setText(text);
    }
    // Emitted last, when lastMessage() already returns the new summary.
    emit runFinished(m_passed, m_failed);
}

// Only asks for the stop: m_running stays true until the session answers and the run is finished
// there.
void TUnitForm::CancelRun()
{
    if (!m_running)
        return;
    m_cancelled = true;
    m_stop->store(true);
    m_session->cancel();
}

void TUnitForm::updateButtons()
{
    for (QWidget *w : std::as_const(m_editing))
        w->setEnabled(!m_running);
    m_run->setEnabled(!m_running && m_list->topLevelItemCount() > 0);
    m_cancel->setEnabled(m_running);
    // The list stays usable during a run for scrolling and selecting; loadRow refuses double
    // clicks meanwhile.
    m_list->setEnabled(true);
}

void TUnitForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}

// QDialog's accept() and reject() both end here, so this one check covers Close and Escape.
void TUnitForm::done(int r)
{
    // Closing returns at once: a running statement is asked to stop and left to the session.
    if (m_running)
        CancelRun();
    QDialog::done(r);
}

} // namespace forms
