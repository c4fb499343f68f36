#pragma once
// Opening files, folders and addresses with the desktop's programs, and starting programs.
// Programs are always started with an argument list, never through a shell string.

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

// Opens a file, a folder or an address (also "mailto:") with its default program.
bool shellOpen(const QString &target);
// Why the last shellOpen on this thread failed; empty when it started.
QString lastShellOpenError();
// "The program "psql" is not installed; the package postgresql-client provides it." (the package
// named where it is known).
QString missingProgramText(const QString &program);
// Starts a program without waiting for it.
bool startProgram(const QString &program, const QStringList &args = {}, const QString &workDir = {});
// The user's text editor: $VISUAL, then $EDITOR, then xdg-open. Returns the program and leading args.
QStringList userEditorCommand();
bool openInUserEditor(const QString &file);

// One running copy per user: a lock file named `name` and the user in the runtime folder. The copy
// that holds it listens on a local socket beside it; a later start hands its files over that socket.
class SingleInstance
{
public:
    using FilesHandler = std::function<void(const QStringList &)>;

    explicit SingleInstance(const QString &name);
    ~SingleInstance();
    // False when another running process holds the lock.
    bool tryAcquire();
    void release();
    QString lockPath() const { return m_path; }

    // The copy holding the lock: takes files from later starts; `onFiles` runs in this thread's
    // event loop. False (with the reason in `error`) when the socket cannot be made.
    bool listen(FilesHandler onFiles, QString *error = nullptr);
    // A later start: hands `files` to the copy that holds the lock and waits for its answer. False
    // (with the reason) when no copy answered within `timeoutMs`.
    static bool sendToRunning(const QString &name, const QStringList &files, int timeoutMs = 10000,
                              QString *error = nullptr);
    // The local socket of `name` for this user.
    static QString serverPath(const QString &name);

private:
    QString m_path;
    QString m_name;
    struct Impl;
    Impl *m_impl = nullptr;
};

// The desktop file association for the given extensions (".SQL" …), done the freedesktop way.
// Returns false when the desktop tools are missing; the files are written in any case.
bool registerFileAssociation(const QString &programPath, const QStringList &extensions);

} // namespace platform
