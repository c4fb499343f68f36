/*
 * Lists and runs plug-ins by starting a separate host program and reading the tab-separated lines
 * it prints. PluginLister passes a folder's listing through parseListing, while PluginRunner
 * starts one host per run and lets runProblem turn the answer into a message or an empty string.
 * Paths, names and error texts arrive as hex, so a tab or line end inside them can't break a
 * record; refusal reasons arrive as plain words. Answers to list() and run() come as signals,
 * which need an event loop or, for runs, waitForAll.
 */
#include "plugins/plugins.h"

#include "platform/folders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace plugins {

namespace {

QString g_host;

QString fromHex(const QByteArray &hex) { return QString::fromUtf8(QByteArray::fromHex(hex)); }

QString reasonText(const QByteArray &reason)
{
    if (reason == "world-writable")
        return QObject::tr(kWorldWritableText);
    if (reason == "foreign-owner")
        return QObject::tr(kForeignOwnerText);
    if (reason == "missing")
        return QObject::tr("the file is not there.");
    return QString::fromUtf8(reason);
}

QString startProblem(QProcess &p)
{
    return QObject::tr(kNoHostText).arg(p.program(), p.errorString());
}

} // namespace

QString pluginFolder() { return platform::dataFolder() + "plugins/"; }

// An empty path given to setHostProgram brings back the default from the helper folder.
QString hostProgram() { return g_host.isEmpty() ? platform::helperFolder() + "dabrion-plugin-host" : g_host; }

void setHostProgram(const QString &path) { g_host = path; }

PluginListing parseListing(const QByteArray &hostOutput)
{
    PluginListing out;
    for (const QByteArray &line : hostOutput.split('\n')) {
        // A record has exactly three fields; lines of another shape, such as the empty one after
        // the last line end, are skipped. For example "plugin", "2f61" and "41" give the path "/a"
        // and the name "A".
        const QList<QByteArray> f = line.split('\t');
        if (f.size() != 3)
            continue;
        const QString path = fromHex(f[1]);
        if (f[0] == "plugin") {
            // The record's name is 8-bit text; on this system that means Latin-1.
            out.plugins.append({path, QString::fromLatin1(QByteArray::fromHex(f[2]))});
        } else if (f[0] == "refused") {
            out.problems << (QFileInfo(path).isDir() ? QObject::tr(kFolderRefusedText)
                                                     : QObject::tr(kRefusedText))
                                .arg(path, reasonText(f[2]));
        } else if (f[0] == "damaged") {
            out.problems << QObject::tr(kStoppedText).arg(QFileInfo(path).fileName(), fromHex(f[2]));
        }
    }
    return out;
}

QString runProblem(const QString &pluginName, const QByteArray &hostOutput)
{
    const QByteArray line = hostOutput.trimmed().split('\n').value(0);
    // Splitting an empty line still gives one empty field, so f[0] exists when the host printed
    // nothing, and the last message below covers that case.
    const QList<QByteArray> f = line.split('\t');
    if (f[0] == "ok" || f[0] == "noexport")
        return {};
    if (f[0] == "refused")
        return QObject::tr(kRefusedText).arg(pluginName, reasonText(f.value(1)));
    if (f[0] == "unloadable" || f[0] == "stopped")
        return QObject::tr(kStoppedText).arg(pluginName, fromHex(f.value(1)));
    return QObject::tr(kStoppedText).arg(pluginName, QObject::tr("the plug-in host gave no answer"));
}

// ---- listing

PluginLister::PluginLister(QObject *parent) : QObject(parent) {}

PluginLister::~PluginLister()
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
    }
}

bool PluginLister::busy() const { return m_process && m_process->state() != QProcess::NotRunning; }

void PluginLister::list(const QString &folder)
{
    if (m_process) {
        // A newer request replaces a running one. Its signals are cut first, because
        // waitForFinished would otherwise deliver the killed host's listing as if it were the new
        // one.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(1000);
        m_process->deleteLater();
    }
    auto *p = m_process = new QProcess(this);
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::SeparateChannels);
    connect(p, &QProcess::finished, this, [this, p] {
        PluginListing l = parseListing(p->readAllStandardOutput());
        if (p->exitStatus() == QProcess::CrashExit)
            l.problems << startProblem(*p);
        emit listed(l);
    });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        // A host that never started sends no finished signal, so the listing with the problem is
        // emitted here; a crash is left to the finished handler.
        if (e == QProcess::FailedToStart) {
            PluginListing l;
            l.problems << startProblem(*p);
            emit listed(l);
        }
    });
    p->start(hostProgram(), {"--list", folder});
}

PluginListing PluginLister::listNow(const QString &folder, int timeoutMs)
{
    QProcess p;
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(hostProgram(), {"--list", folder});
    PluginListing l;
    // Start and finish each get the full timeoutMs, so the default 30000 allows up to 60 seconds,
    // plus one more after a kill.
    if (!p.waitForStarted(timeoutMs)) {
        l.problems << startProblem(p);
        return l;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        l.problems << startProblem(p);
        return l;
    }
    l = parseListing(p.readAllStandardOutput());
    return l;
}

// ---- running

PluginRunner::PluginRunner(QObject *parent) : QObject(parent) {}

PluginRunner::~PluginRunner()
{
    // A plug-in still working is left to finish on its own: its host is not ours to kill.
    for (QProcess *p : m_runs) {
        p->disconnect(this);
        // Destroying a QProcess kills its child, so the process must leave this parent before the
        // base class deletes its children.
        p->setParent(nullptr);
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
    }
}

int PluginRunner::running() const { return int(m_runs.size()); }

void PluginRunner::run(const PluginInfo &plugin)
{
    auto *p = new QProcess(this);
    p->setStandardInputFile(QProcess::nullDevice());
    // What the plug-in prints is its own business; it goes where ours goes.
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_runs.append(p);
    const QString name = plugin.name.isEmpty() ? QFileInfo(plugin.path).fileName() : plugin.name;
    auto done = [this, p, plugin](const QString &problem) {
        // The run leaves the list before the signal goes out, so running() no longer counts it
        // there. deleteLater is needed because p is still inside its own signal.
        m_runs.removeAll(p);
        p->deleteLater();
        emit finished(plugin, problem);
    };
    connect(p, &QProcess::finished, this, [p, name, done](int, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit)
            done(QObject::tr(kStoppedText).arg(name, QObject::tr("the plug-in host ended abnormally")));
        else
            done(runProblem(name, p->readAllStandardOutput()));
    });
    connect(p, &QProcess::errorOccurred, this, [p, done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            done(startProblem(*p));
    });
    p->start(hostProgram(), {QFileInfo(plugin.path).absoluteFilePath()});
}

bool PluginRunner::waitForAll(int msecs)
{
    QElapsedTimer t;
    t.start();
    while (!m_runs.isEmpty()) {
        const qint64 left = msecs - t.elapsed();
        if (left <= 0)
            return false;
        // Waiting delivers the finished signal, whose handler drops the run from m_runs and so
        // moves the loop on. With 5000 ms allowed and 1200 gone, the next wait gets 3800.
        m_runs.first()->waitForFinished(int(left));
    }
    return true;
}

} // namespace plugins
