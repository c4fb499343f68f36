#pragma once
// The program folder, the per-user data folder and the small file operations used across the program.
// Folder paths always end with "/".

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace platform {

QString programFolder();
// Documents + "Fennic Dabrion/", or the documents folder itself when that cannot be made.
// Worked out once per process.
QString dataFolder();
// Fixes the data folder for this process (tests); an empty path forgets it so it is worked out again.
void setDataFolder(const QString &path = {});
QString profileFolder();
QString tempFolder();

// One row of a list file: caption, then the sub-items (TAB-separated on disk).
struct ListRow {
    QString caption;
    QStringList subItems;
    bool operator==(const ListRow &) const = default;
};

qint64 FileSize(const QString &path);
void AppendLine(const QString &path, const QString &text, bool rewrite);
// False when the file could not be written whole (the old file is left then).
bool SaveListFile(const QString &path, const QList<ListRow> &rows);
void LoadListFile(const QString &path, QList<ListRow> &rows, bool clear);
void ListFiles(const QString &folder, const QString &mask, QStringList &names);
bool EnsureFolder(const QString &path);
QString NameWithoutExtension(const QString &name);
QString ReadFirstLine(const QString &path);
QString UniqueFileName(const QString &base, const QString &ext);
QString ProgramVersion();
QString ProgramVersionShort();
// When this program was built (UTC); invalid when unknown.
QDateTime buildTime();
// The program's own read-only files (Template.lst, the seed of the data folder, configuration
// templates): beside the binaries in a build folder, <prefix>/share/dabrion/ once installed.
QString shippedFolder();
// Helper programs (the plug-in host): beside the binaries in a build folder, <prefix>/lib/dabrion/
// once installed.
QString helperFolder();

// A text file as text: a byte-order mark decides, else UTF-8 when the bytes are valid UTF-8, else
// Latin-1. `encoding` receives the encoding found (to write the file back the same way).
QString readTextFile(const QString &path, QString *encoding = nullptr);

// Text files the program writes for itself: lines ended by CR LF, in the locale's encoding. Read
// at most `maxLines` lines of at most kListLineLength characters (a longer line is cut in pieces).
constexpr qsizetype kListLines = 100000;
constexpr qint64 kListLineLength = 64 * 1024;
QStringList readLines(const QString &path, qsizetype maxLines = kListLines);
// Replaces the file whole, or leaves it as it was and gives false.
bool writeLines(const QString &path, const QStringList &lines);

} // namespace platform
