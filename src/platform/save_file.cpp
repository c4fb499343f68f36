/*
 * Commits a QSaveFile only after its buffer is flushed and synced, turns a failed step into a
 * cancelled save that keeps its reason, and offers a one-call write built on that.
 */
#include "platform/save_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {
std::atomic<bool> failNext{false};
}

void SaveFile::failNextCommitForTest(bool on) { failNext = on; }

bool SaveFile::commit()
{
    if (!isOpen())
        return QSaveFile::commit(); // says why
    // The reason is set after the cancelled commit, so nothing that commit reports can replace it.
    auto giveUp = [this](const QString &why) {
        cancelWriting();
        QSaveFile::commit(); // removes the temporary file; the target stays as it was
        setErrorString(why);
        return false;
    };
    if (error() != QFileDevice::NoError)
        return giveUp(errorString());
    // The buffered bytes first: their failure is the one QSaveFile would swallow.
    if (!flush())
        return giveUp(errorString());
    // The exchange clears the flag as it reads it, so one request fails one commit.
    if (failNext.exchange(false))
        return giveUp(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    const int fd = handle();
    // EINVAL and EROFS mean the descriptor does not support syncing, not that bytes were lost.
    if (fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        return giveUp(QString::fromLocal8Bit(std::strerror(errno)));
    return QSaveFile::commit();
}

QString saveWhole(const QString &path, const QByteArray &bytes)
{
    SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return f.errorString();
    if (f.write(bytes) != bytes.size()) {
        const QString why = f.errorString();
        f.cancelWriting();
        f.QSaveFile::commit();
        return why;
    }
    if (!f.commit())
        return f.errorString();
    return {};
}

} // namespace platform
