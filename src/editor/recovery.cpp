#include "editor/recovery.h"
#include "platform/save_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUuid>
#include <sys/stat.h>

namespace editor {

namespace {

QMutex g_mutex; // guards g_folder and orders writes against removals
QString g_folder;

QString folderLocked()
{
    if (g_folder.isEmpty())
        return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/fennic/recovery/";
    return g_folder;
}

bool ensureFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        return false;
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// Another running copy of the program still owns what it wrote.
bool alive(qint64 pid)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    return !exe.isEmpty() && exe == QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QThreadPool &pool()
{
    static QThreadPool p;
    p.setMaxThreadCount(1); // in order: the last write of an id wins
    return p;
}

} // namespace

QString Recovery::folder()
{
    QMutexLocker lock(&g_mutex);
    return folderLocked();
}

void Recovery::setFolder(const QString &path)
{
    QMutexLocker lock(&g_mutex);
    g_folder = path.isEmpty() || path.endsWith('/') ? path : path + '/';
}

QString Recovery::newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool Recovery::writeNow(const QString &id, const QString &text, const QString &profile, const QString &fileName,
                        QString *error)
{
    QMutexLocker lock(&g_mutex);
    const QString dir = folderLocked();
    if (!ensureFolder(dir)) {
        if (error)
            *error = QStringLiteral("the folder %1 cannot be made").arg(dir);
        return false;
    }
    QJsonObject o;
    o["text"] = text;
    o["profile"] = profile;
    o["file"] = fileName;
    o["saved"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    o["pid"] = qint64(QCoreApplication::applicationPid());
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    platform::SaveFile f(dir + id + ".json");
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    ::fchmod(f.handle(), 0600);
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

void Recovery::write(const QString &id, const QString &text, const QString &profile, const QString &fileName)
{
    pool().start([id, text, profile, fileName] { writeNow(id, text, profile, fileName); });
}

void Recovery::remove(const QString &id)
{
    pool().start([id] {
        QMutexLocker lock(&g_mutex);
        QFile::remove(folderLocked() + id + ".json");
    });
}

void Recovery::flush() { pool().waitForDone(); }

std::unique_ptr<QLockFile> Recovery::claimLeftWork(int waitMs)
{
    const QString dir = folder();
    if (!ensureFolder(dir))
        return nullptr;
    auto lock = std::make_unique<QLockFile>(dir + "claim.lock");
    // A copy that died holding it leaves a stale lock (its process is gone); one that hangs while
    // restoring its tabs is waited for this long only.
    lock->setStaleLockTime(60000);
    if (!lock->tryLock(waitMs))
        return nullptr;
    return lock;
}

QList<Recovery::Entry> Recovery::entries(QStringList *setAside)
{
    flush();
    QMutexLocker lock(&g_mutex);
    QList<Entry> out;
    const QDir dir(folderLocked());
    for (const QFileInfo &fi : dir.entryInfoList({"*.json"}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile f(fi.filePath());
        QJsonParseError err;
        const QJsonDocument doc = f.open(QIODevice::ReadOnly) && fi.size() < (1LL << 31)
                                      ? QJsonDocument::fromJson(f.readAll(), &err)
                                      : QJsonDocument();
        f.close();
        if (!doc.isObject() || !doc.object().value("text").isString()) {
            const QString aside = fi.filePath() + ".damaged";
            QFile::remove(aside);
            QFile::rename(fi.filePath(), aside);
            if (setAside)
                setAside->append(aside);
            continue;
        }
        const QJsonObject o = doc.object();
        const qint64 pid = o.value("pid").toInteger();
        const qint64 own = QCoreApplication::applicationPid();
        out.append({fi.completeBaseName(), o.value("text").toString(), o.value("profile").toString(),
                    o.value("file").toString(), pid > 0 && pid != own && alive(pid), pid == own});
    }
    return out;
}

} // namespace editor
