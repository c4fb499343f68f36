#pragma once
// The recovery folder: a changed editor's text is written there a moment after each change, so a
// crash or a kill loses at most that moment; the next start opens what was not brought back
// otherwise. Files are private to the user (0600 in a 0700 folder).

#include <QList>
#include <QLockFile>
#include <QString>
#include <memory>

namespace editor {

class Recovery
{
public:
    static constexpr int kDelayMs = 2000;

    struct Entry {
        QString id;
        QString text;
        QString profile;
        QString fileName;
        bool ownedByRunningCopy = false; // written by another copy of the program that still runs
        bool ownWrite = false;           // written by this copy
    };

    // "<config>/fennic/recovery/"; tests and a second store may point elsewhere.
    static QString folder();
    static void setFolder(const QString &path);

    static QString newId();
    // Written on a worker thread; a later write of the same id wins.
    static void write(const QString &id, const QString &text, const QString &profile, const QString &fileName);
    static void remove(const QString &id);
    // Waits for pending writes (tests, exit).
    static void flush();
    // Every entry in the folder; unreadable ones are skipped and renamed aside.
    static QList<Entry> entries(QStringList *setAside = nullptr);
    // Held by a starting copy while it takes over what copies that are gone left behind: their open
    // tabs and their recovery files together, so two copies started at once never both open the
    // same script. Waits up to `waitMs` for another starting copy; null when it could not be had.
    static std::unique_ptr<QLockFile> claimLeftWork(int waitMs = 10000);
    // The same write, synchronously; false when it failed, with the system's words in `error`.
    static bool writeNow(const QString &id, const QString &text, const QString &profile, const QString &fileName,
                         QString *error = nullptr);
};

} // namespace editor
