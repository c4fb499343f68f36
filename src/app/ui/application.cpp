/*
 * Sets the application's names and version and stops exceptions at the event loop: notify wraps
 * the delivery of each event and hands what was thrown to the main form, if there is one.
 */
#include "app/ui/application.h"

#include "app/ui/main_window.h"

#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace app {

DabrionApplication::DabrionApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName("Dabrion");
    setApplicationDisplayName("Dabrion");
    setOrganizationName("Fennic");
    setApplicationVersion(QStringLiteral(DABRION_VERSION));
}

QString DabrionApplication::className(const std::exception &e)
{
    int status = 0;
    // The demangled name is allocated with malloc, hence std::free, which accepts null. When
    // demangling fails the raw name is shown, such as "St13runtime_error".
    char *name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
    const QString out = QString::fromLatin1(status == 0 && name ? name : typeid(e).name());
    std::free(name);
    return out;
}

bool DabrionApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (TAForm *f = TAForm::instance())
            f->ShowErrorMsg(QString::fromUtf8(e.what()), className(e));
        else
            std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        if (TAForm *f = TAForm::instance())
            f->ShowErrorMsg(QStringLiteral("Unknown error"), QStringLiteral("Exception"));
    }
    // An event whose handler threw counts as not handled.
    return false;
}

} // namespace app
