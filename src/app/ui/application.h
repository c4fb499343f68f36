#pragma once
// The application object: every error that leaves an event handler reaches the error report.

#include <QApplication>

namespace app {

class DabrionApplication : public QApplication
{
    Q_OBJECT
public:
    DabrionApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The class name of an exception, readable ("std::runtime_error").
    static QString className(const std::exception &e);
};

} // namespace app
