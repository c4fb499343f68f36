/*
 * Lets a worker thread ask the user what to do with a row that failed. The asker posts the
 * question to the window's thread and blocks until the answer is written back.
 */
#include "transfer/ui/row_error_question.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace transfer {

std::function<RowErrorChoice(QWidget *, const QString &)> &rowErrorQuestion()
{
    static std::function<RowErrorChoice(QWidget *, const QString &)> f = [](QWidget *parent, const QString &line) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Import"),
                        line + QStringLiteral("\n\n") + QString::fromLatin1(rowErrorQuestionText), {}, parent);
        QPushButton *skip = box.addButton(QStringLiteral("Skip row"), QMessageBox::AcceptRole);
        QPushButton *stop = box.addButton(QStringLiteral("Stop"), QMessageBox::AcceptRole);
        QPushButton *back = box.addButton(QStringLiteral("Roll back"), QMessageBox::RejectRole);
        // Enter, Escape and closing the box all mean Roll back, so a careless key press keeps no
        // half-done load.
        box.setDefaultButton(back);
        box.setEscapeButton(back);
        box.exec();
        if (box.clickedButton() == skip)
            return RowErrorChoice::Skip;
        if (box.clickedButton() == stop)
            return RowErrorChoice::Stop;
        return RowErrorChoice::RollBack;
    };
    return f;
}

std::function<RowErrorChoice(const QString &)> rowErrorAsker(QWidget *parent)
{
    // A messenger on the window's thread that lives as long as the worker holds the asker; a call
    // waiting for it when it goes is released by Qt with nothing done.
    auto *messenger = new QObject;
    // The last copy may be let go on the worker, but a QObject must be deleted on its own thread,
    // hence deleteLater.
    std::shared_ptr<QObject> keep(messenger, [](QObject *o) { o->deleteLater(); });
    QPointer<QWidget> window(parent);
    return [keep, window](const QString &line) {
        // Stands when the window is gone or the question is not run.
        RowErrorChoice choice = RowErrorChoice::RollBack;
        // Blocking makes the captures by reference valid. Calling this on the window's own thread
        // would deadlock.
        QMetaObject::invokeMethod(
            keep.get(),
            [&] {
                if (window)
                    choice = rowErrorQuestion()(window, line);
            },
            Qt::BlockingQueuedConnection);
        return choice;
    };
}

} // namespace transfer
