/*
 * Starts the desktop program, or ends early when the command line asks only for text or a running
 * copy takes over. Help and version are answered from the raw arguments, before any Qt object is
 * built; the message box and the window need the application object first. With "OneCopy" on, a
 * second start sends its file names to the first, and its exit code tells whether that worked.
 * Otherwise the window starts, listens for such names while the event loop runs, and the process
 * waits for background work before it returns.
 */
#include "app/cfg.h"
#include "app/detached.h"
#include "app/data_folder.h"
#include "app/options_settings.h"
#include "app/ui/application.h"
#include "connections/demo_profile.h"
#include "connections/ui/connection_tester.h"
#include "platform/memory.h"
#include "platform/shell.h"
#include "platform/time_zone.h"
#include "shell/ui/program.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTextStream>
#include <cstdio>

namespace {

// main claims this name and handOver sends to it; copies built with different names would not find
// each other.
const char *const kInstanceName = "FENNIC_MUTEX_303";

int handOver(const QStringList &args)
{
    if (args.isEmpty())
        return 0;
    QStringList files;
    // The running copy has its own working folder, so "a.sql" given in /tmp goes over as
    // "/tmp/a.sql".
    for (const QString &a : args)
        files << QFileInfo(a).absoluteFilePath();
    QString why;
    if (platform::SingleInstance::sendToRunning(kInstanceName, files, 10000, &why))
        return 0;
    const QString text = "Dabrion is running already but did not take the files:\n" + files.join('\n') +
                         "\n\n" + why;
    QTextStream(stderr) << text << '\n';
    // A box on the offscreen platform could be neither seen nor closed and would hold the process;
    // stderr has the text already.
    if (QGuiApplication::platformName() != "offscreen")
        QMessageBox::warning(nullptr, "Dabrion", text);
    return 1;
}

const char *const kUsage =
    "Usage: dabrion [options] [file ...]\n"
    "A desktop environment for developing and administering relational databases.\n"
    "\n"
    "Options:\n"
    "  -h, --help         Displays this help and ends.\n"
    "  --version          Displays the version and ends.\n"
    "  --list-commands    Prints every command of the window, its keys and whether it is\n"
    "                     available now, and ends; needs no screen.\n"
    "  -nologo            Starts without the splash screen.\n"
    "\n"
    "Arguments:\n"
    "  file               SQL scripts to open, each in an editor tab. With \"One copy\" set\n"
    "                     in the options, a running Dabrion opens them instead.\n";

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--help") == 0 || qstrcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (qstrcmp(argv[i], "--version") == 0) {
            std::printf("dabrion %s\n", DABRION_VERSION);
            return 0;
        }
    }
    platform::settleLocalTimeZone();
    platform::tuneAllocator();
    // "--list-commands" prints what every command does today and needs no screen.
    bool listCommands = false;
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--list-commands") == 0)
            listCommands = true;
    // Qt picks its platform while the application object is built, so this has to be set before
    // the next statement.
    if (listCommands)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    app::DabrionApplication application(argc, argv);

    QStringList args = application.arguments().mid(1);
    args.removeAll("-nologo");

    // A second copy under "onecopy" hands its files to the first and ends before showing anything.
    std::unique_ptr<platform::SingleInstance> single;
    // Listing skips the claim, so it works beside a running copy. The pointer then stays null,
    // which also turns off the listening below.
    if (!listCommands && app::optionBool("OneCopy")) {
        single = std::make_unique<platform::SingleInstance>(kInstanceName);
        if (!single->tryAcquire())
            return handOver(args);
    }

    app::seedDataFolder();
    connections::ensureDemoProfile();

    shell::Program program;
    if (listCommands) {
        QTextStream out(stdout);
        for (const QString &line : program.commandLines())
            out << line << '\n';
        return 0;
    }
    // The window is started before listening begins, so the callback finds a started program to
    // open files in.
    program.start(args);
    if (single) {
        QString why;
        if (!single->listen([&program](const QStringList &files) { program.openFiles(files); }, &why))
            program.tell("Files from later starts cannot be taken: " + why, "ESingleInstance");
    }
    const int rc = application.exec();
    // A connection test given up on must not outlive the database drivers.
    connections::ConnectionTester::waitForAll(15000);
    app::waitForDetached(15000);
    return rc;
}
