/*
 * Answers the help and version options on standard output and ends; otherwise shows one window and
 * hands control to Qt's event loop, whose result becomes the exit code.
 */
#include "corvil/ui/corvil_window.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // The scan runs before QApplication is built, so both options also work where no display can
    // be reached. Other arguments are left for Qt.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Usage: corvil [options]\n"
                       "Generates program source (classes, NHibernate mappings, JSP pages, Excel sheets)\n"
                       "from the tables of a database.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help     Displays this help and ends.\n"
                       "  --version      Displays the version and ends.\n",
                       stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("corvil %s\n", DABRION_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(corvil::windowCaption);
    corvil::TAForm window;
    window.show();
    return app.exec();
}
