#pragma once
// Counting the commands the user runs, in "action.stat" of the data folder: section "[Action]",
// "key=count" lines split at the last "=". Counts gather in memory and are added to the file
// later (a lock, a fresh read, the sum, an atomic write), so two running copies both keep theirs.

#include <QHash>
#include <QString>
#include <functional>

namespace app {

class ActionStats
{
public:
    static constexpr int kMaxKeys = 1000;
    static constexpr const char *kFileName = "action.stat";
    static constexpr const char *kSwitchFile = "stat.dll";

    explicit ActionStats(const QString &folder);

    // Counting is on when the switch file exists in the folder.
    static bool switchedOn(const QString &folder);

    void count(const QString &key);
    // Adds the pending counts to the file. False (and counting stops) when it cannot be written;
    // the warning names why.
    bool flush();
    bool stopped() const { return m_stopped; }
    qint64 pending() const;

    // The file as counts; a damaged file is set aside and `warning` says so.
    static QHash<QString, qint64> read(const QString &path, QString *warning = nullptr);
    static QByteArray format(const QHash<QString, qint64> &counts);
    // Keeps the kMaxKeys largest counts.
    static void bound(QHash<QString, qint64> &counts);

    // What the user must hear (a damaged file, a failed write); told once each.
    std::function<void(const QString &)> warn;

private:
    QString m_folder;
    QHash<QString, qint64> m_pending;
    bool m_stopped = false;
};

} // namespace app
