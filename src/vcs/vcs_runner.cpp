/*
 * Runs one client process at a time and turns its events into signals: started, then output in
 * chunks, then finished or failed. Each start replaces the process object and resets the decoders
 * and flags that belong to one run. Cancelling only asks the process to end; the report still
 * comes through the finished handler, which reads the flag that cancel has set.
 */
#include "vcs/vcs_runner.h"

#include <QDir>
#include <QTimer>

namespace vcs {

QProcessEnvironment clientEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("GIT_TERMINAL_PROMPT", "0");
    // With cat as pager the client's output passes straight through and no key press is awaited.
    env.insert("GIT_PAGER", "cat");
    env.insert("PAGER", "cat");
    // An editor would wait for a terminal that is not there.
    env.insert("GIT_EDITOR", "false");
    env.insert("HGEDITOR", "false");
    env.insert("SVN_EDITOR", "false");
    env.insert("BRZ_EDITOR", "false");
    return env;
}

VcsRunner::VcsRunner(QObject *parent) : QObject(parent) {}

VcsRunner::~VcsRunner()
{
    // Disconnecting comes first, so that the kill below emits nothing from a runner being
    // destroyed.
    if (m_process) {
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

bool VcsRunner::running() const { return m_process && m_process->state() != QProcess::NotRunning; }

void VcsRunner::start(const Invocation &what)
{
    if (running())
        throw VersionControlError(kStillRunning);
    // Deleted later rather than at once, since start may be called from a handler of this very
    // process's signals.
    if (m_process)
        m_process->deleteLater();
    m_what = what;
    m_stopped = false;
    m_announced = false;
    // Fresh decoders drop half a character left by the last run. Within a run they keep it: the
    // two bytes of "é" may arrive in separate chunks and still give one letter.
    m_out = QStringDecoder(QStringDecoder::Utf8);
    m_err = QStringDecoder(QStringDecoder::Utf8);
    m_process = new QProcess(this);
    m_process->setProgram(what.program);
    m_process->setArguments(what.arguments);
    if (!what.folder.isEmpty())
        m_process->setWorkingDirectory(what.folder);
    m_process->setProcessEnvironment(clientEnvironment());
    m_process->setStandardInputFile(QProcess::nullDevice());
    QProcess *p = m_process;
    connect(p, &QProcess::readyReadStandardOutput, this, [this] { read(false); });
    connect(p, &QProcess::readyReadStandardError, this, [this] { read(true); });
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart && p == m_process)
            emit failed(m_what.startError.isEmpty() ? p->errorString() : m_what.startError);
    });
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
        if (p != m_process)
            return;
        // What is still buffered goes out before the end is reported, so the exit status comes
        // last.
        read(false);
        read(true);
        // A process ended by a signal counts as crashed, so a cancelled one is reported as stopped
        // only.
        emit finished(code, status == QProcess::CrashExit && !m_stopped, m_stopped);
    });
    if (!what.folder.isEmpty() && !QDir(what.folder).exists()) {
        // QProcess would say only "failed to start", and the client is not to blame.
        emit started(what.display(), what.folder);
        emit failed(tr("Folder not found: %1").arg(what.folder));
        return;
    }
    emit started(what.display(), what.folder);
    p->start();
}

void VcsRunner::read(bool fromErrors)
{
    if (!m_process)
        return;
    const QByteArray bytes = fromErrors ? m_process->readAllStandardError() : m_process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const QString text = fromErrors ? m_err.decode(bytes) : m_out.decode(bytes);
    emit output(text, fromErrors);
    if (m_what.kind == Invocation::Kind::Serve && !m_announced && text.contains("listening at")) {
        m_announced = true;
        emit serving(m_what.address);
    }
}

void VcsRunner::cancel()
{
    if (!running())
        return;
    m_stopped = true;
    m_process->terminate();
    // The timer belongs to this process object: if that is deleted within the three seconds, the
    // kill is dropped and cannot hit a later command.
    QProcess *p = m_process;
    // A client that ignores the polite request is ended.
    QTimer::singleShot(3000, p, [p] {
        if (p->state() != QProcess::NotRunning)
            p->kill();
    });
}

// A negative time, such as -1, waits without limit.
bool VcsRunner::waitForEnd(int msecs)
{
    if (!running())
        return true;
    return m_process->waitForFinished(msecs);
}

} // namespace vcs
