#pragma once
// Opening files, folders and addresses with the desktop's programs, and starting programs.
// Programs are always started with an argument list, never through a shell string.

#include <QString>
#include <QStringList>

namespace platform {

// Opens a file, a folder or an address (also "mailto:") with its default program.
bool shellOpen(const QString &target);
// Starts a program without waiting for it.
bool startProgram(const QString &program, const QStringList &args = {}, const QString &workDir = {});
// The user's text editor: $VISUAL, then $EDITOR, then xdg-open. Returns the program and leading args.
QStringList userEditorCommand();
bool openInUserEditor(const QString &file);

// One running copy per user: a lock file named `name` in the runtime folder.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &name);
    ~SingleInstance();
    // False when another running process holds the lock.
    bool tryAcquire();
    void release();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    struct Impl;
    Impl *m_impl = nullptr;
};

// The desktop file association for the given extensions (".SQL" …), done the freedesktop way.
// Returns false when the desktop tools are missing; the files are written in any case.
bool registerFileAssociation(const QString &programPath, const QStringList &extensions);

} // namespace platform
