#pragma once
// Restoring the data folder from its archive ("data.zip"): entries keep their folder paths, and a
// file is written only when it is missing or older than the archived one. An entry that would land
// outside the folder (a "..", an absolute path, a symbolic link) is refused and the rest goes on.

#include <QString>
#include <QStringList>

namespace app {

struct RestoreReport {
    int written = 0;
    int kept = 0;          // present and not older than the archived copy
    QStringList refused;   // "Archive entry refused: %1" for each
    QStringList failures;  // entries that could not be written, with the reason
};

// The path inside `folder` an archive entry names, or empty when the name leaves it.
QString safeArchivePath(const QString &folder, const QString &entryName);

// Throws "The archive is damaged: %1" when the archive cannot be read.
RestoreReport restoreFromArchive(const QString &zipPath, const QString &folder);

} // namespace app
