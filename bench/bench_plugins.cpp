// Listing the plug-in folder with 100 plug-ins in it, through the plug-in host as the "Plugins"
// pane does. Prints the first listing and the median of later ones; the goal is 200 ms.

#include "plugins/plugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.filePath("plugins/");
    QDir().mkpath(folder);
    const QString example = QCoreApplication::applicationDirPath() + "/plugins/example_plugin.so";
    for (int i = 0; i < 100; ++i)
        if (!QFile::copy(example, folder + QString("plugin_%1.so").arg(i, 3, 10, QChar('0')))) {
            QTextStream(stderr) << "cannot copy " << example << '\n';
            return 1;
        }
    QList<double> times;
    int listed = 0;
    for (int run = 0; run < 11; ++run) {
        QElapsedTimer t;
        t.start();
        const plugins::PluginListing l = plugins::PluginLister::listNow(folder);
        times << t.nsecsElapsed() / 1e6;
        listed = int(l.plugins.size());
    }
    const double first = times.takeFirst();
    std::sort(times.begin(), times.end());
    QTextStream(stdout) << "bench_plugins: " << listed << " plug-ins listed; first " << first << " ms, median "
                        << times[times.size() / 2] << " ms (goal 200 ms)\n";
    return listed == 100 ? 0 : 1;
}
