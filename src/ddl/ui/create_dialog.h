#pragma once
// What every creation dialog shares: the database its statement is for, the check of its inputs
// (the wrong field gets the focus, a beep and the reason; what was typed stays) and the hand-over
// of the text to a new SQL editor. Nothing is ever run here.

#include "db/sql_names.h"
#include "ddl/create_statements.h"

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace db
{
class Connection;
}

namespace ddl
{

// The connection a statement will open on, and its database.
struct Target {
    QString connection;
    db::Dialect dialect = db::Dialect::Generic;
};

// The services the dialogs use, given by the installer (tests give their own).
struct DialogServices {
    std::function<Target()> target;                                           // at the moment of the call
    std::function<void(const QString &text, const QString &connection)> open; // SQLUpdate
    std::function<void(const QString &message)> notAvailable;                 // "not available" reports
};

class TCreateDialog : public QDialog
{
    Q_OBJECT
public:
    TCreateDialog(const QString &caption, const DialogServices &services, QWidget *parent);

    // The text of the last check that failed (empty after a success).
    QString problem() const;
    virtual void adaptTo(db::Dialect) {}

protected:
    // Shown for the database of the target: options it lacks are disabled; centred on the main window.
    void showEvent(QShowEvent *event) override;
    // Builds the statement for the target's database; opens it and closes the dialog on success,
    // else tells what is wrong and keeps the dialog as it is. True when a statement was opened.
    bool generate(const std::function<QString(db::Dialect)> &build);
    // Says what is wrong: focus into the field's widget (when known), beep, the reason shown.
    void complain(const QString &message, const QString &field);
    void registerField(const QString &field, QWidget *widget);
    QVBoxLayout *body() const { return m_body; }
    const DialogServices &services() const { return m_services; }

private:
    DialogServices m_services;
    QVBoxLayout *m_body;
    QLabel *m_problem;
    QHash<QString, QWidget *> m_fields;
};

// Reads the catalogue on a connection of its own on a worker thread; `done` or `failed` then run
// on the window thread while `receiver` exists. An empty connection string fails at once.
void readCatalogue(QObject *receiver, const QString &profile,
                   std::function<std::function<void()>(db::Connection &)> work,
                   std::function<void(const QString &message)> failed);

} // namespace ddl
