#include "corvil/ui/corvil_window.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(corvil::windowCaption);
    corvil::TAForm window;
    window.show();
    return app.exec();
}
