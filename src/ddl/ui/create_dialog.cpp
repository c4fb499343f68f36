/*
 * Turns dialog input into statement text and hands it to an editor callback, and runs catalogue
 * reads off the window thread. Subclasses fill the body layout and register their widgets by field
 * name. A BadInput thrown while building then leads focus back to the named widget. Both the
 * display and the build ask the target service afresh, so a reused dialog follows the current
 * connection.
 */
#include "ddl/ui/create_dialog.h"

#include "app/detached.h"
#include "connections/profile_store.h"
#include "db/connection.h"
#include "schemas/own_connection_job.h"

#include <QApplication>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

namespace ddl
{

TCreateDialog::TCreateDialog(const QString &caption, const DialogServices &services, QWidget *parent)
    : QDialog(parent), m_services(services), m_body(new QVBoxLayout), m_problem(new QLabel(this))
{
    setWindowTitle(caption);
    setModal(true);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(m_body);
    m_problem->setObjectName("Problem");
    m_problem->setStyleSheet("color: #b00020");
    m_problem->setWordWrap(true);
    m_problem->hide();
    outer->addWidget(m_problem);
}

// Also empty while the dialog itself is hidden, since isVisible() depends on the parent too.
QString TCreateDialog::problem() const
{
    return m_problem->isVisible() ? m_problem->text() : QString();
}

void TCreateDialog::showEvent(QShowEvent *event)
{
    m_problem->hide();
    adaptTo(m_services.target ? m_services.target().dialect : db::Dialect::Generic);
    // Spontaneous shows, such as restoring a minimised window, keep the user's position. A 400x200
    // dialog over an 800x600 parent at (100,100) moves to (499,399) - (199,99) = (300,300).
    if (QWidget *p = parentWidget(); p && !event->spontaneous())
        move(p->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TCreateDialog::registerField(const QString &field, QWidget *widget)
{
    m_fields.insert(field, widget);
}

void TCreateDialog::complain(const QString &message, const QString &field)
{
    if (QWidget *w = m_fields.value(field))
        w->setFocus();
    QApplication::beep();
    m_problem->setText(message);
    m_problem->show();
}

bool TCreateDialog::generate(const std::function<QString(db::Dialect)> &build)
{
    // Read once, so the text's dialect and the connection it opens on belong together.
    const Target target = m_services.target ? m_services.target() : Target{};
    QString text;
    try {
        text = build(target.dialect);
    } catch (const BadInput &e) {
        complain(e.message(), e.field());
        return false;
    } catch (const db::NotAvailable &e) {
        if (m_services.notAvailable)
            m_services.notAvailable(e.message());
        complain(e.message(), {});
        return false;
    }
    m_problem->hide();
    // Opening comes before accept(), so an exception here leaves the dialog up with its input.
    if (m_services.open)
        m_services.open(text, target.connection);
    accept();
    return true;
}

void readCatalogue(QObject *receiver, const QString &profile,
                   std::function<std::function<void()>(db::Connection &)> work,
                   std::function<void(const QString &)> failed)
{
    const QString cs = connections::ConnectionStringForProfile(profile);
    if (cs.isEmpty()) {
        failed(QObject::tr("The connection %1 cannot be read.").arg(profile));
        return;
    }
    // work runs on the worker thread and must not touch widgets; the closure it returns does that
    // later.
    app::runDetached(receiver, [cs, work, failed]() -> std::function<void()> {
        try {
            std::function<void()> answer;
            schemas::OwnConnectionJob job;
            job.run(cs, [&](db::Connection &c) { answer = work(c); });
            return answer;
        } catch (const std::exception &e) {
            // Copied because the exception is gone when the closure runs.
            const QString message = QString::fromUtf8(e.what());
            return [failed, message] { failed(message); };
        }
    });
}

} // namespace ddl
