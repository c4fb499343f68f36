/*
 * Runs a query on a worker session and shows its first column as a script that can be handed to a
 * new editor. GenerateClick() opens the session if needed, sends the query to it and returns;
 * callbacks later fill the result and emit generatedLines(). The m_running flag spans connecting
 * and querying, and together with the Generate and Cancel buttons it has to be reset on every way
 * out. setProfile() must come before generating, since a run without a profile ends in an error
 * message.
 */
#include "forms/ui/auto_form.h"

#include "app/ui/main_window.h"
#include "connections/profile_dialect.h"
#include "connections/profile_store.h"
#include "db/error.h"
#include "editor/sql_session.h"
#include "forms/automation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace forms {

TAutoForm::TAutoForm(QWidget *parent)
    : QDialog(parent), m_session(new editor::SqlSession(this)), m_query(new QPlainTextEdit(this)),
      m_result(new QPlainTextEdit(this)), m_files(new QListWidget(this)), m_status(new QLabel(this))
{
    setObjectName("AutoForm");
    setWindowTitle(tr("Automation"));
    setModal(true);
    resize(760, 560);
    m_query->setObjectName("MyQuery");
    m_query->setPlainText(automationInitialText(db::Dialect::Oracle));
    m_result->setObjectName("MyResult");
    m_result->setReadOnly(true);
    m_files->setObjectName("TempFiles");
    m_files->addItems(templateFiles());
    m_status->setObjectName("AutoStatus");

    auto box = [this](const QString &title, QWidget *w) {
        auto *g = new QGroupBox(title, this);
        auto *l = new QVBoxLayout(g);
        l->addWidget(w);
        return g;
    };
    auto button = [this](const char *name, const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in the
        // template list would then press one of them.
        b->setAutoDefault(false);
        return b;
    };
    m_generate = button("Generate", tr("Generate"));
    m_stop = button("StopGenerate", tr("Cancel"));
    QPushButton *run = button("RunSQL", tr("Run SQL"));
    QPushButton *open = button("OpenTemplate", tr("Open"));
    QPushButton *close = button("CloseAuto", tr("Close"));
    connect(m_generate, &QPushButton::clicked, this, &TAutoForm::GenerateClick);
    connect(m_stop, &QPushButton::clicked, this, &TAutoForm::cancel);
    connect(run, &QPushButton::clicked, this, &TAutoForm::RunSQL);
    connect(open, &QPushButton::clicked, this, &TAutoForm::OpenTemplate);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_files, &QListWidget::itemDoubleClicked, this, [this] { OpenTemplate(); });

    auto *left = new QVBoxLayout;
    left->addWidget(box(tr(" SQL Command  "), m_query), 1);
    left->addWidget(box(tr(" Generated SQL "), m_result), 1);
    auto *right = new QVBoxLayout;
    right->addWidget(box(tr(" Templates  "), m_files), 1);
    right->addWidget(open);
    auto *top = new QHBoxLayout;
    top->addLayout(left, 3);
    top->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_status, 1);
    buttons->addWidget(m_generate);
    buttons->addWidget(m_stop);
    buttons->addWidget(run);
    buttons->addWidget(close);
    auto *lay = new QVBoxLayout(this);
    lay->addLayout(top, 1);
    lay->addLayout(buttons);
    m_stop->setEnabled(false);
}

// The session is a child object and is destroyed after this body has run, so a query still working
// is cancelled first.
TAutoForm::~TAutoForm()
{
    m_session->cancel();
}

// This replaces the query text, so a text given through setQuery() must be set afterwards to
// survive.
void TAutoForm::setProfile(const QString &profile)
{
    m_profile = profile;
    // The Oracle sample only makes sense on Oracle; other databases start with one of their own.
    m_query->setPlainText(automationInitialText(connections::dialectOfProfile(profile)));
}

QString TAutoForm::query() const { return m_query->toPlainText(); }
void TAutoForm::setQuery(const QString &text) { m_query->setPlainText(text); }
QString TAutoForm::generated() const { return m_result->toPlainText(); }

QStringList TAutoForm::templates() const
{
    QStringList out;
    for (int i = 0; i < m_files->count(); ++i)
        out << m_files->item(i)->text();
    return out;
}

// The status line takes the first line alone: "Failed\nat row 3" shows as "Failed", while the box
// and m_lastMessage keep the full text. Quiet mode leaves out just the box.
void TAutoForm::tell(const QString &text)
{
    m_lastMessage = text;
    m_status->setText(text.section(u'\n', 0, 0));
    if (m_quiet)
        return;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), text, QMessageBox::Ok, this);
    box->setObjectName("AutoMessage");
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block, so the caller goes on, for example to emit generatedLines(), while
    // the box is still showing.
    box->open();
}

void TAutoForm::GenerateClick()
{
    if (m_running)
        return;
    if (m_profile.isEmpty()) {
        tell(tr("Choose a connection first."));
        // Listeners get their signal here too, so one waiting for the end of a run is not left
        // hanging when no profile is set.
        emit generatedLines(m_lastMessage);
        return;
    }
    m_result->clear();
    // Set before connecting starts, so a second click is ignored and Cancel already works during
    // that phase.
    m_running = true;
    m_generate->setEnabled(false);
    m_stop->setEnabled(true);
    // The text is copied now: edits made while the connection opens do not change this run, and
    // the worker never has to touch the widget.
    const QString sql = query();
    auto generate = [this, sql] {
        m_status->setText(tr("Generating …"));
        m_session->call(
            this,
            [sql](db::Connection &c, db::Connection &) {
                QStringList lines;
                QString error;
                // The error is caught inside the worker function so that it can be returned
                // together with the lines already made; an exception leaving the function would
                // lose them.
                try {
                    generateLines(c, sql, lines);
                } catch (const db::Error &e) {
                    error = e.message();
                }
                return QVariant(QVariantList{lines, error});
            },
            [this](const QVariant &v, const QString &failure) {
                m_running = false;
                m_generate->setEnabled(true);
                m_stop->setEnabled(false);
                // If the call failed without a result, the list is empty and value() gives invalid
                // variants, which convert to no lines and no error text; `failure` then supplies
                // the message.
                const QStringList lines = v.toList().value(0).toStringList();
                const QString error = failure.isEmpty() ? v.toList().value(1).toString() : failure;
                // Lines made before an error stay.
                m_result->setPlainText(lines.join(u'\n'));
                if (!error.isEmpty())
                    tell(error);
                else
                    m_status->setText(tr("%1 lines generated").arg(lines.size()));
                emit generatedLines(error);
            });
    };
    const QString cs = connections::ConnectionStringForProfile(m_profile);
    // An open session is reused while the profile still yields the string it was opened with; a
    // changed connection string leads to a new opening.
    if (m_session->connected() && cs == m_openedString) {
        generate();
        return;
    }
    // The handler needs its own connection handle to disconnect itself, and the shared pointer
    // lets it read the handle that connect() returns only after the lambda is built. Without the
    // disconnect, a later opening would run this old query again. It is connected before
    // openAsync() so the signal cannot be missed.
    auto c = std::make_shared<QMetaObject::Connection>();
    *c = connect(m_session, &editor::SqlSession::opened, this, [this, c, cs, generate](const QString &error) {
        disconnect(*c);
        if (!error.isEmpty()) {
            m_running = false;
            m_generate->setEnabled(true);
            m_stop->setEnabled(false);
            tell(error);
            emit generatedLines(error);
            return;
        }
        // Stored on success only, so a failed attempt does not count as the open connection.
        m_openedString = cs;
        generate();
    });
    m_status->setText(tr("Connecting to %1 …").arg(m_profile));
    m_session->openAsync(cs, m_profile);
}

// The flag and buttons are left alone here; the callbacks of the pending step reset them when it
// ends.
void TAutoForm::cancel()
{
    if (m_running)
        m_session->cancel();
}

void TAutoForm::OpenTemplate()
{
    QListWidgetItem *item = m_files->currentItem();
    if (!item)
        return;
    try {
        m_query->setPlainText(readTemplate(item->text()));
    } catch (const db::Error &e) {
        tell(e.message());
    }
}

// The dialog closes even when there is no main window to take the script.
void TAutoForm::RunSQL()
{
    if (auto *w = app::TAForm::instance())
        w->SQLUpdate(generated(), QString());
    accept();
}

} // namespace forms
