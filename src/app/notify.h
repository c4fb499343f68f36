#pragma once
// The folder watcher: a worker thread waits for changes of a folder (inotify) and hands each one to
// the user-interface thread, where a burst of changes may be gathered into one OnChange.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

namespace app {

class TNotifyThread;

class TNotify : public QObject
{
    Q_OBJECT
public:
    enum ChangeFilter {
        fnFileName = 0x01,
        fnDirName = 0x02,
        fnAttributes = 0x04,
        fnSize = 0x08,
        fnLastWrite = 0x10,
        fnLastAccess = 0x20,
        fnCreation = 0x40,
        fnSecurity = 0x80,
    };
    Q_DECLARE_FLAGS(Filters, ChangeFilter)

    explicit TNotify(QObject *parent = nullptr);
    ~TNotify() override;

    bool Active() const { return m_active; }
    // Throws std::runtime_error with the system's message when the system refuses the watch.
    void setActive(bool on);
    QString Folder() const { return m_folder; }
    void setFolder(const QString &folder);
    Filters Filter() const { return m_filter; }
    void setFilter(Filters f);
    bool MonitorSubtree() const { return m_subtree; }
    void setMonitorSubtree(bool on);
    int DelayTime() const { return m_delay; }
    void setDelayTime(int ms);
    // While the owning window loads, activation is only remembered.
    void setLoading(bool loading);

    std::function<void(TNotify *)> OnChange;

signals:
    void changed();

private slots:
    void workerChange();

private:
    void start();
    void stop();
    void restart();
    void fire();

    bool m_active = false;
    bool m_loading = false;
    bool m_pendingActive = false;
    QString m_folder;
    Filters m_filter = Filters(fnFileName) | fnDirName | fnSize | fnLastWrite;
    bool m_subtree = true;
    int m_delay = 0;
    QTimer *m_timer = nullptr;
    TNotifyThread *m_worker = nullptr;
};

} // namespace app

Q_DECLARE_OPERATORS_FOR_FLAGS(app::TNotify::Filters)
