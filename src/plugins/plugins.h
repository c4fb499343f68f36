#pragma once
// Plug-ins: "*.so" libraries in the "plugins" folder of the data folder that export "getdllinfo"
// (fills a 516-byte record whose byte 9 starts the display name: a length byte and that many
// Latin-1 characters) and "work". The program never loads them itself: the plug-in host does,
// each in a process of its own, for the list and for every run.

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace plugins {

struct PluginInfo {
    QString path;
    QString name;
    bool operator==(const PluginInfo &) const = default;
};

struct PluginListing {
    QList<PluginInfo> plugins;
    // Messages for files that were refused or that failed while describing themselves.
    QStringList problems;
};

constexpr const char *kStoppedText = "Plug-in %1 stopped: %2";
constexpr const char *kRefusedText = "Plug-in %1 is refused: %2";
constexpr const char *kWorldWritableText = "it can be changed by every user of this computer.";
constexpr const char *kForeignOwnerText = "it belongs to another user.";
constexpr const char *kFolderRefusedText = "The plug-in folder %1 is refused: %2";
constexpr const char *kNoHostText = "The plug-in host %1 cannot be started: %2";

// Data folder + "plugins/".
QString pluginFolder();
// The host program beside this one; tests may name another.
QString hostProgram();
void setHostProgram(const QString &path);

// Reads what "dabrion-plugin-host --list" printed.
PluginListing parseListing(const QByteArray &hostOutput);
// The message for one line of a run's answer; empty when the plug-in ran (or has no "work").
QString runProblem(const QString &pluginName, const QByteArray &hostOutput);

// Lists a folder's plug-ins on the host without waiting.
class PluginLister : public QObject
{
    Q_OBJECT
public:
    explicit PluginLister(QObject *parent = nullptr);
    ~PluginLister() override;
    void list(const QString &folder);
    bool busy() const;
    // Lists and waits (benchmarks, the command line); a host that does not answer within the time
    // is stopped and told as a problem.
    static PluginListing listNow(const QString &folder, int timeoutMs = 30000);

signals:
    void listed(const plugins::PluginListing &listing);

private:
    QProcess *m_process = nullptr;
};

// Runs one plug-in's "work" on the host without waiting.
class PluginRunner : public QObject
{
    Q_OBJECT
public:
    explicit PluginRunner(QObject *parent = nullptr);
    ~PluginRunner() override;
    void run(const PluginInfo &plugin);
    int running() const;
    // Waits for every run to end (tests); false on timeout.
    bool waitForAll(int msecs);

signals:
    // `problem` is empty when the plug-in did its work.
    void finished(const plugins::PluginInfo &plugin, const QString &problem);

private:
    QList<QProcess *> m_runs;
};

} // namespace plugins
