#pragma once
// The recovery folder: a changed editor's text is written there a moment after each change, so a
// crash or a kill loses at most that moment; the next start opens what was not brought back
// otherwise. Files are private to the user (0600 in a 0700 folder).

#include <QList>
#include <QString>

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
    // The same write, synchronously; false when it failed, with the system's words in `error`.
    static bool writeNow(const QString &id, const QString &text, const QString &profile, const QString &fileName,
                         QString *error = nullptr);
};

} // namespace editor
