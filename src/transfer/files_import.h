#pragma once
// Whole files into a table, one row per file: an ID (one per file, the first being the start ID),
// the file's bytes, its name, its size and constant columns. Loaded through runLoad with the bytes
// bound, or written as a script with binary literals.

#include "db/sql_names.h"
#include "transfer/load_run.h"

#include <QPair>

namespace transfer {

inline constexpr const char *listEmptyText = "List is empty!";
inline constexpr const char *tooMuchForScriptText = "Too much data for a script; run the import directly";

struct FilesSettings {
    QString table = QStringLiteral("MEDIA");
    bool useId = true;
    QString idColumn = QStringLiteral("ID");
    qint64 startId = 1;
    bool useBlob = true;
    QString blobColumn = QStringLiteral("DATA");
    bool useName = true;
    QString nameColumn = QStringLiteral("FILE_NAME");
    bool fullName = true;
    bool useSize = false;
    QString sizeColumn = QStringLiteral("FILE_SIZE");
    QList<QPair<QString, QString>> misc; // name, value ("@NUM", "@NUMFILE": the ID; "@NUMPATH": the folder)
    qint64 commitRows = 10000;
};

struct ListedFile {
    QString path;
    int folder = 0; // the folder counter of its entry
};

// The files the entries name, in order: a path pattern ("…/*.jpg", "…/*") matches the files of its
// folder, sorted; a plain path is that file. The folder counter goes up when an entry's folder
// differs from the previous entry's.
QList<ListedFile> expandEntries(const QStringList &entries);

// "Generate file list": every file under the pattern's folder and its subfolders (symbolic links
// not followed) whose name matches the pattern, except those whose extension is one of the
// ";"-separated `exclude` list (whole extensions, any case). Sorted.
QStringList generateFileList(const QString &pattern, const QString &exclude);

// One row per file, cells in the order of `columnNames`.
std::unique_ptr<RowSource> openFilesSource(const QList<ListedFile> &files, const FilesSettings &settings,
                                           QStringList &columnNames);

struct FilesOutcome {
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 nullBlobs = 0; // Oracle script literals left NULL (over 2,000 bytes)
};

// Runs on the connection's thread. Throws db::Error / LoadError.
FilesOutcome runFilesImport(db::Connection &connection, const QList<ListedFile> &files,
                            const FilesSettings &settings, LoadProgress &progress);

// The script of the same rows; throws tooMuchForScriptText past 16 MB of file bytes.
QString filesScript(const QList<ListedFile> &files, const FilesSettings &settings, db::Dialect dialect,
                    FilesOutcome &outcome);

} // namespace transfer
