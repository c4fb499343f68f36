#pragma once
// The one way files are written: a temporary file beside the target, renamed over it only when
// every byte reached the disk. QSaveFile alone reports success when the last buffered bytes
// cannot be written (a full disk), leaving an empty file in place of the old one.

#include <QSaveFile>

namespace platform {

class SaveFile : public QSaveFile
{
public:
    using QSaveFile::QSaveFile;

    // Flushes and syncs the temporary file, then renames it over the target. False with the
    // system's words in errorString() when anything failed; the old file is then untouched.
    bool commit();

    // Test hook: the next commit fails as a full disk would, after the bytes were written.
    static void failNextCommitForTest(bool on);
};

// Writes `bytes` to `path` through SaveFile; empty on success, else the system's words.
QString saveWhole(const QString &path, const QByteArray &bytes);

} // namespace platform
