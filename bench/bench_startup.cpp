// Cold start: the program started with 50 tabs to restore, until its window is up with them (the
// program says "dabrion: started" then) and, separately, the whole process until the "quit" step
// has closed it again. Goal: the window within 0.5 s.
// Usage: bench_startup [path-to-dabrion]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Whole process; `ready` gets the time to the "started" line.
double runOnce(const QString &bin, const QString &home, const QString &steps = "quit", QString *out = nullptr,
               double *ready = nullptr)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DABRION_OPEN_WINDOW", steps);
    env.insert("DABRION_TRACE_START", "1");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(bin, QStringList{"-nologo"});
    QByteArray seen;
    while (p.state() != QProcess::NotRunning && !seen.contains("dabrion: started")) {
        p.waitForReadyRead(50);
        seen += p.readAll();
    }
    if (ready)
        *ready = t.nsecsElapsed() / 1e6;
    p.waitForFinished(60000);
    seen += p.readAll();
    const double ms = t.nsecsElapsed() / 1e6;
    if (out)
        *out = QString::fromLocal8Bit(seen);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = argc > 1 ? QString(argv[1]) : QCoreApplication::applicationDirPath() + "/dabrion";
    QTemporaryDir home;
    QStringList opens;
    QDir().mkpath(home.path() + "/scripts");
    for (int i = 0; i < 50; ++i) {
        const QString f = home.path() + QString("/scripts/script%1.sql").arg(i, 2, 10, QChar('0'));
        QFile file(f);
        file.open(QIODevice::WriteOnly);
        for (int line = 0; line < 400; ++line)
            file.write(QString("select id, name, amount from orders where id = %1 order by name; -- %2\n")
                           .arg(line)
                           .arg(i)
                           .toUtf8());
        opens << "open:" + f;
    }
    // The first run opens the 50 files; closing leaves them in the open-tabs record.
    QString first;
    runOnce(bin, home.path(), opens.join('|') + "|quit", &first);
    const double empty = [&] {
        QTemporaryDir other;
        return runOnce(bin, other.path());
    }();
    std::vector<double> times, readies;
    for (int i = 0; i < 7; ++i) {
        double ready = 0;
        times.push_back(runOnce(bin, home.path(), "quit", nullptr, &ready));
        readies.push_back(ready);
    }
    std::sort(times.begin(), times.end());
    std::sort(readies.begin(), readies.end());
    std::printf("window up with 50 restored tabs (7 runs): min %.0f ms, median %.0f ms, max %.0f ms "
                "(goal <= 500 ms)\n",
                readies.front(), readies[readies.size() / 2], readies.back());
    std::printf("whole process with 50 restored tabs, start to exit (7 runs): min %.0f ms, median %.0f ms, "
                "max %.0f ms\n",
                times.front(), times[times.size() / 2], times.back());
    std::printf("cold start of a first run with nothing to restore: %.0f ms\n", empty);
    return 0;
}
