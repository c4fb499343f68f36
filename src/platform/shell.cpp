#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace platform {

bool shellOpen(const QString &target)
{
    if (target.isEmpty())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

bool startProgram(const QString &program, const QStringList &args, const QString &workDir)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, args, workDir);
}

QStringList userEditorCommand()
{
    for (const char *var : {"VISUAL", "EDITOR"}) {
        const QString v = qEnvironmentVariable(var).trimmed();
        if (!v.isEmpty())
            return QProcess::splitCommand(v);
    }
    return {QStringLiteral("xdg-open")};
}

bool openInUserEditor(const QString &file)
{
    QStringList cmd = userEditorCommand();
    const QString program = cmd.takeFirst();
    return QProcess::startDetached(program, cmd << file);
}

struct SingleInstance::Impl {
    explicit Impl(const QString &p) : lock(p) { lock.setStaleLockTime(0); }
    QLockFile lock;
};

SingleInstance::SingleInstance(const QString &name)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    m_path = dir + '/' + name + ".lock";
    m_impl = new Impl(m_path);
}

SingleInstance::~SingleInstance()
{
    release();
    delete m_impl;
}

bool SingleInstance::tryAcquire()
{
    // A lock left by a process that died is recognised and taken over by QLockFile.
    return m_impl->lock.isLocked() || m_impl->lock.tryLock(0);
}

void SingleInstance::release()
{
    if (m_impl && m_impl->lock.isLocked())
        m_impl->lock.unlock();
}

bool registerFileAssociation(const QString &programPath, const QStringList &extensions)
{
    const QString share = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDir().mkpath(share + "/applications");
    QDir().mkpath(share + "/mime/packages");

    QStringList mimeTypes;
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const QString &e : extensions) {
        const QString ext = e.startsWith('.') ? e.mid(1).toLower() : e.toLower();
        const QString type = "application/x-dabrion-" + ext;
        mimeTypes << type;
        xml += "  <mime-type type=\"" + type + "\">\n    <comment>Dabrion " + ext.toUpper() +
               " file</comment>\n    <glob pattern=\"*." + ext + "\" case-sensitive=\"false\"/>\n"
               "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    {
        QFile f(share + "/mime/packages/dabrion.xml");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write(xml.toUtf8());
    }
    {
        QFile f(share + "/applications/dabrion.desktop");
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QTextStream out(&f);
        out << "[Desktop Entry]\nType=Application\nName=Dabrion\nComment=Database development and "
               "administration\nExec=\""
            << programPath << "\" %f\nTerminal=false\nCategories=Development;Database;\nMimeType="
            << mimeTypes.join(';') << ";\n";
    }
    bool ok = true;
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
        ok = QProcess::execute("update-mime-database", {share + "/mime"}) == 0 && ok;
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        return false;
    for (const QString &t : mimeTypes)
        ok = QProcess::execute("xdg-mime", {"default", "dabrion.desktop", t}) == 0 && ok;
    return ok;
}

} // namespace platform
