/*
 * Launches programs as detached processes, lets one copy per user take files from later starts,
 * and registers file types with the desktop. For the single copy, a process first takes the lock
 * and then listens; a process that finds the lock taken sends its files to the socket and waits
 * for "OK". Both sides derive the socket path from the runtime folder, the name and the user id,
 * so they need no other shared state. Listening depends on the lock, because it removes whatever
 * socket file is already at that path.
 */
#include "platform/shell.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QHash>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <unistd.h>

namespace platform {

namespace {
thread_local QString g_shellOpenError;
} // namespace

QString missingProgramText(const QString &program)
{
    static const QHash<QString, QString> packages{
        {"xdg-open", "xdg-utils"},       {"psql", "postgresql-client"},   {"pg_dump", "postgresql-client"},
        {"mysql", "mariadb-client"},     {"mariadb", "mariadb-client"},   {"sqlite3", "sqlite3"},
        {"xterm", "xterm"},              {"x-terminal-emulator", "xterm"}, {"gnome-terminal", "gnome-terminal"},
        {"konsole", "konsole"},          {"git", "git"},                  {"svn", "subversion"},
        {"hg", "mercurial"},             {"brz", "brz"},                  {"bzr", "brz"},
        {"isql", "unixodbc"},            {"sqlplus", "Oracle Instant Client (SQL*Plus, from Oracle)"}};
    const QString text = QStringLiteral("The program \"%1\" is not installed").arg(program);
    const auto it = packages.constFind(program);
    return it == packages.constEnd() ? text + QStringLiteral(" (or not on the PATH).")
                                     : text + QStringLiteral("; the package %1 provides it.").arg(*it);
}

QString lastShellOpenError() { return g_shellOpenError; }

bool shellOpen(const QString &target)
{
    // Cleared first, so an earlier failure on this thread is not reported for this call.
    g_shellOpenError.clear();
    if (target.isEmpty())
        return false;
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
        g_shellOpenError = missingProgramText(QStringLiteral("xdg-open"));
        return false;
    }
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {target})) {
        g_shellOpenError = QStringLiteral("xdg-open could not be started");
        return false;
    }
    return true;
}

bool startProgram(const QString &program, const QStringList &args, const QString &workDir)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, args, workDir);
}

QStringList userEditorCommand()
{
    // VISUAL wins over EDITOR, and a value of blanks counts as unset. The value may carry
    // arguments: "nano -w" becomes the program "nano" and the argument "-w", and openInUserEditor
    // appends the file after them.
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

namespace {

// A file list on the wire: a 4-byte big-endian length, then the UTF-8 names separated by NUL.
constexpr quint32 kMaxMessage = 1 << 20;

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

// The runtime folder is the user's own; the temporary folder is shared, hence the user id.
QString userName(const QString &name)
{
    return name + '-' + QString::number(::getuid());
}

} // namespace

struct SingleInstance::Impl {
    // Zero turns off staleness by age, so a copy that runs for days keeps its lock; a lock whose
    // process has died is still recognised.
    explicit Impl(const QString &p) : lock(p) { lock.setStaleLockTime(0); }
    QLockFile lock;
    std::unique_ptr<QLocalServer> server;
    FilesHandler onFiles;
};

SingleInstance::SingleInstance(const QString &name) : m_name(name)
{
    m_path = runtimeFolder() + '/' + userName(name) + ".lock";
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
    if (!m_impl)
        return;
    // The server closes while the lock is still held. Closing removes the socket file, and after
    // an unlock that path could already belong to the next copy.
    if (m_impl->server) {
        m_impl->server->close();
        m_impl->server.reset();
    }
    if (m_impl->lock.isLocked())
        m_impl->lock.unlock();
}

QString SingleInstance::serverPath(const QString &name)
{
    return runtimeFolder() + '/' + userName(name) + ".socket";
}

bool SingleInstance::listen(FilesHandler onFiles, QString *error)
{
    if (!m_impl->lock.isLocked()) {
        if (error)
            *error = QStringLiteral("the single-instance lock is not held");
        return false;
    }
    // The handler lives in Impl, which the lambdas below reach through a raw pointer. That holds
    // because release() destroys the server, and the sockets it owns, before the destructor
    // deletes Impl.
    m_impl->onFiles = std::move(onFiles);
    m_impl->server = std::make_unique<QLocalServer>();
    m_impl->server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = serverPath(m_name);
    // We hold the lock: a socket file left there belongs to a copy that died.
    QLocalServer::removeServer(path);
    if (!m_impl->server->listen(path)) {
        if (error)
            *error = path + ": " + m_impl->server->errorString();
        m_impl->server.reset();
        return false;
    }
    QLocalServer *server = m_impl->server.get();
    Impl *impl = m_impl;
    QObject::connect(server, &QLocalServer::newConnection, server, [server, impl] {
        while (QLocalSocket *sock = server->nextPendingConnection()) {
            QObject::connect(sock, &QLocalSocket::disconnected, sock, &QObject::deleteLater);
            // readyRead may fire several times for one message. Nothing is consumed until the
            // whole frame is there: the length is only peeked at, so a body of 300 bytes is left
            // in the buffer until 304 bytes have arrived.
            QObject::connect(sock, &QLocalSocket::readyRead, sock, [sock, impl] {
                if (sock->bytesAvailable() < 4)
                    return;
                QByteArray head = sock->peek(4);
                // The uchar casts keep bytes of 0x80 and above from being sign-extended where char
                // is signed, which would corrupt the higher bits.
                const quint32 size = (quint32(uchar(head[0])) << 24) | (quint32(uchar(head[1])) << 16) |
                                     (quint32(uchar(head[2])) << 8) | quint32(uchar(head[3]));
                // The limit covers the body without its 4-byte length. It is checked before
                // waiting for the body, so an oversized message is dropped at once instead of
                // being buffered.
                if (size > kMaxMessage) {
                    sock->abort();
                    return;
                }
                if (sock->bytesAvailable() < qint64(size) + 4)
                    return;
                sock->read(4);
                const QByteArray body = sock->read(size);
                QStringList files;
                // An empty body splits into one empty part, which is dropped; the handler then
                // still runs, with an empty list, so a later start without files is noticed too.
                for (const QByteArray &f : body.split('\0'))
                    if (!f.isEmpty())
                        files << QString::fromUtf8(f);
                // The answer goes out before the handler runs, so the sender does not wait while
                // the files are being opened.
                sock->write("OK");
                sock->flush();
                sock->disconnectFromServer();
                if (impl->onFiles)
                    impl->onFiles(files);
            });
        }
    });
    return true;
}

bool SingleInstance::sendToRunning(const QString &name, const QStringList &files, int timeoutMs, QString *error)
{
    QByteArray body;
    for (const QString &f : files) {
        if (!body.isEmpty())
            body += '\0';
        body += f.toUtf8();
    }
    if (quint32(body.size()) > kMaxMessage) {
        if (error)
            *error = QStringLiteral("too many file names");
        return false;
    }
    QByteArray frame(4, '\0');
    const quint32 size = quint32(body.size());
    // Big-endian, as the listener reads it: a body of 300 bytes gives 0, 0, 1, 44, since 300 = 1 *
    // 256 + 44.
    frame[0] = char(size >> 24);
    frame[1] = char(size >> 16);
    frame[2] = char(size >> 8);
    frame[3] = char(size);
    frame += body;

    QElapsedTimer clock;
    clock.start();
    const QString path = serverPath(name);
    QString why;
    // The running copy may still be starting: its socket comes a moment after its lock.
    while (clock.elapsed() < timeoutMs) {
        QLocalSocket sock;
        sock.connectToServer(path);
        // All waits share one deadline. The minimum of 1 ms matters because the clock may pass the
        // deadline after the loop test, and a negative timeout would make Qt wait without limit.
        if (!sock.waitForConnected(int(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
            why = sock.errorString();
            // A missing socket fails immediately, so the pause keeps the retries from spinning.
            QThread::msleep(100);
            continue;
        }
        sock.write(frame);
        if (!sock.waitForBytesWritten(int(std::max<qint64>(1, timeoutMs - clock.elapsed())))) {
            why = sock.errorString();
            // Only connecting is retried. Once connected, part or all of the frame may have
            // reached the other copy, and sending it again could open the same files twice.
            break;
        }
        QByteArray answer;
        // The two bytes of the answer may arrive separately, so they are collected until both are
        // there or time runs out.
        while (answer.size() < 2 && clock.elapsed() < timeoutMs &&
               sock.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed()))))
            answer += sock.readAll();
        if (answer.startsWith("OK"))
            return true;
        why = QStringLiteral("the running copy did not answer");
        break;
    }
    // The reason is still empty when the loop never ran, as with a timeout of zero.
    if (error)
        *error = path + ": " + (why.isEmpty() ? QStringLiteral("no answer") : why);
    return false;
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
        // The dot is optional and case is dropped: ".SQL" and "SQL" both give "sql", a type ending
        // in "-sql" and the pattern "*.sql".
        const QString ext = e.startsWith('.') ? e.mid(1).toLower() : e.toLower();
        const QString type = "application/x-dabrion-" + ext;
        mimeTypes << type;
        xml += "  <mime-type type=\"" + type + "\">\n    <comment>Dabrion " + ext.toUpper() +
               " file</comment>\n    <glob pattern=\"*." + ext + "\" case-sensitive=\"false\"/>\n"
               "  </mime-type>\n";
    }
    xml += "</mime-info>\n";
    {
        // The enclosing block closes the file, which writes out its buffer before
        // update-mime-database reads the folder.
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
        // The program path is quoted because it may contain spaces; %f stands for a single file,
        // so the desktop passes one file per start.
        out << "[Desktop Entry]\nType=Application\nName=Dabrion\nComment=Database development and "
               "administration\nExec=\""
            << programPath << "\" %f\nTerminal=false\nCategories=Development;Database;\nMimeType="
            << mimeTypes.join(';') << ";\n";
    }
    bool ok = true;
    // This tool is optional: its absence leaves the result alone, while a failed run makes it
    // false. A missing xdg-mime does end in false, since no default can be set without it.
    if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
        ok = QProcess::execute("update-mime-database", {share + "/mime"}) == 0 && ok;
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        return false;
    // The call stands before "&& ok", so the remaining types are still registered after one has
    // failed.
    for (const QString &t : mimeTypes)
        ok = QProcess::execute("xdg-mime", {"default", "dabrion.desktop", t}) == 0 && ok;
    return ok;
}

} // namespace platform
