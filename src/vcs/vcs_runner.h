#pragma once
// Runs one client command at a time without waiting for it: its output arrives as it comes, then
// its exit status. Standard input is closed, so a client that would ask a question fails instead
// of waiting for an answer nobody can give.

#include "vcs/version_control.h"

#include <QObject>
#include <QProcess>
#include <QStringDecoder>

namespace vcs {

class VcsRunner : public QObject
{
    Q_OBJECT
public:
    explicit VcsRunner(QObject *parent = nullptr);
    ~VcsRunner() override;

    // Starts `what` (a Run or Serve invocation). Throws when a command is still running.
    void start(const Invocation &what);
    bool running() const;
    // Stops the running command (its end is reported as stopped).
    void cancel();
    // Waits for the running command (tests and the command line); false on timeout.
    bool waitForEnd(int msecs);

    static constexpr const char *kStillRunning = "A version-control command is still running.";

signals:
    void started(const QString &commandLine, const QString &folder);
    void output(const QString &text, bool fromErrors);
    // exitCode is meaningful only when not crashed; `stopped` when the user cancelled.
    void finished(int exitCode, bool crashed, bool stopped);
    // The client could not be started: the adapter's message.
    void failed(const QString &message);
    // A server answered: its address.
    void serving(const QString &address);

private:
    void read(bool fromErrors);

    QProcess *m_process = nullptr;
    Invocation m_what;
    QStringDecoder m_out{QStringDecoder::Utf8};
    QStringDecoder m_err{QStringDecoder::Utf8};
    bool m_stopped = false;
    bool m_announced = false;
};

// The environment the clients run in: the user's, with pagers and password prompts off.
QProcessEnvironment clientEnvironment();

} // namespace vcs
