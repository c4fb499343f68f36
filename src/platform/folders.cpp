/*
 * Finds the folders the program works with and reads and writes its small text files. The folder
 * functions return paths that end with a slash, so a name can be appended directly. The data
 * folder is shared state, chosen on first use or set by setDataFolder(), with a mutex around both.
 * List files go through readLines() and writeLines() as tab-separated lines in the system
 * encoding, while readTextFile() works out the encoding from the bytes.
 */
#include "platform/folders.h"
#include "platform/save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringConverter>
#include <QStringDecoder>
#include <QSaveFile>
#include <QTextStream>
#include <mutex>

namespace platform {

extern const char buildTimeText[]; // made by the build (build_info.cpp)

namespace {
std::mutex g_dataMutex;
// Empty means not chosen yet; otherwise it ends with a slash.
QString g_dataFolder;

QString withSlash(QString p)
{
    if (!p.endsWith('/'))
        p += '/';
    return p;
}
} // namespace

QString programFolder()
{
    return withSlash(QCoreApplication::applicationDirPath());
}

// Chooses once and keeps the result, even a fallback: the home folder if there is no documents
// folder, and the documents folder itself if the subfolder cannot be made.
QString dataFolder()
{
    std::lock_guard lock(g_dataMutex);
    if (g_dataFolder.isEmpty()) {
        QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (docs.isEmpty())
            docs = QDir::homePath();
        QDir().mkpath(docs);
        const QString mine = withSlash(docs) + "Fennic Dabrion/";
        g_dataFolder = QDir().mkpath(mine) ? mine : withSlash(docs);
    }
    return g_dataFolder;
}

// An empty path drops the choice, so the next dataFolder() call picks the default again.
void setDataFolder(const QString &path)
{
    std::lock_guard lock(g_dataMutex);
    g_dataFolder = path.isEmpty() ? QString() : withSlash(path);
    if (!path.isEmpty())
        QDir().mkpath(path);
}

QString profileFolder() { return withSlash(QDir::homePath()); }
QString tempFolder() { return withSlash(QDir::tempPath()); }

// 0 stands for an empty file as well as for a path that is no regular file.
qint64 FileSize(const QString &path)
{
    QFileInfo fi(path);
    return fi.isFile() ? fi.size() : 0;
}

// A file that cannot be opened is passed over without notice. out is declared after f, so it is
// destroyed first and flushes its text while f is still open.
void AppendLine(const QString &path, const QString &text, bool rewrite)
{
    QFile f(path);
    const bool append = !rewrite && f.exists();
    if (!f.open(append ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate)))
        return;
    QTextStream out(&f);
    out.setEncoding(QStringConverter::System);
    out << text << "\r\n";
}

bool SaveListFile(const QString &path, const QList<ListRow> &rows)
{
    QStringList lines;
    for (const ListRow &r : rows)
        lines << (QStringList{r.caption} + r.subItems).join('\t');
    return writeLines(path, lines);
}

void LoadListFile(const QString &path, QList<ListRow> &rows, bool clear)
{
    if (clear)
        rows.clear();
    for (const QString &line : readLines(path)) {
        QStringList fields = line.split('\t');
        ListRow r;
        // split() returns at least one field even for an empty line, so takeFirst() has something
        // to take.
        r.caption = fields.takeFirst();
        r.subItems = fields;
        rows << r;
    }
}

void ListFiles(const QString &folder, const QString &mask, QStringList &names)
{
    // Plain folders are left out; hidden files and everything else are listed.
    QDir dir(folder);
    const auto entries = dir.entryInfoList(QStringList{mask.isEmpty() ? QStringLiteral("*") : mask},
                                           QDir::AllEntries | QDir::Hidden | QDir::System |
                                               QDir::NoDotAndDotDot,
                                           QDir::Name);
    for (const QFileInfo &fi : entries) {
        // A folder that is hidden or not writable is not plain, so its name is added along with
        // the files.
        const bool plainFolder = fi.isDir() && !fi.isHidden() && fi.isWritable();
        if (!plainFolder)
            names << fi.fileName();
    }
}

bool EnsureFolder(const QString &path)
{
    QDir d;
    if (d.exists(path))
        return true;
    // mkdir() makes just the last part of the path, so the parent must exist. The second look
    // decides the result, so it does not matter if another process made the folder meanwhile.
    d.mkdir(path);
    return d.exists(path);
}

// Cuts at the last dot: "a.tar.gz" gives "a.tar", and a name without a dot gives an empty string.
QString NameWithoutExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.left(dot);
}

QString ReadFirstLine(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QTextStream in(&f);
    in.setEncoding(QStringConverter::System);
    return in.readLine();
}

// Creates nothing, so the same name comes back until the caller makes the file. base is put in
// front as it is and needs its own slash if it is a folder.
QString UniqueFileName(const QString &base, const QString &ext)
{
    for (int n = 0;; ++n) {
        const QString candidate = base + "file" + QString::number(n) + ext;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

QString ProgramVersion()
{
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty())
        v = QStringLiteral(DABRION_VERSION);
    QStringList parts = v.split('.');
    while (parts.size() < 4)
        parts << "0";
    return parts.mid(0, 4).join('.');
}

QString ProgramVersionShort()
{
    return ProgramVersion().section('.', 0, 1);
}

QDateTime buildTime()
{
    return QDateTime::fromString(QString::fromLatin1(buildTimeText), Qt::ISODate);
}

QString shippedFolder()
{
    const QString beside = programFolder();
    if (QFileInfo::exists(beside + "data") || QFileInfo::exists(beside + "Template.lst"))
        return beside;
    // cleanPath() resolves the ".." and drops a trailing slash, so one is added again. A program
    // in /usr/bin/ looks under /usr/share/.
    const QString installed = QDir::cleanPath(beside + "../share/dabrion") + '/';
    return QFileInfo::exists(installed) ? installed : beside;
}

QString helperFolder()
{
    const QString beside = programFolder();
    if (QFileInfo::exists(beside + "dabrion-plugin-host"))
        return beside;
    const QString installed = QDir::cleanPath(beside + "../lib/dabrion") + '/';
    return QFileInfo::exists(installed) ? installed : beside;
}

// Tries a byte order mark, then strict UTF-8, then Latin-1. encoding may be null and is left alone
// if the file cannot be opened.
QString readTextFile(const QString &path, QString *encoding)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        if (encoding)
            *encoding = QString::fromLatin1(QStringConverter::nameForEncoding(*bom)) + "+BOM";
        QStringDecoder dec(*bom);
        QString text = dec.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    // Stateless makes a sequence cut off at the end count as an error. The conversion runs when
    // the result is stored in text, so hasError() has to be asked after that.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        if (encoding)
            *encoding = QStringLiteral("UTF-8");
        return text;
    }
    if (encoding)
        *encoding = QStringLiteral("ISO-8859-1");
    // Latin-1 has a character for each byte value, so this last step cannot fail.
    QStringDecoder latin(QStringConverter::Latin1);
    return latin.decode(bytes);
}

// A line longer than kListLineLength comes back in pieces, and each piece counts towards maxLines.
// A file that cannot be opened gives an empty list.
QStringList readLines(const QString &path, qsizetype maxLines)
{
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::System);
    // A list file is a few lines of names: a huge one is damage and is read only as far as a list goes.
    while (!in.atEnd() && lines.size() < maxLines)
        lines << in.readLine(kListLineLength);
    if (!in.atEnd())
        qWarning("%s holds more than %lld lines; only the first %lld are read.", qPrintable(path),
                 qint64(maxLines), qint64(maxLines));
    return lines;
}

bool writeLines(const QString &path, const QStringList &lines)
{
    // Written beside and renamed over: a full disk leaves the old file, never half a new one.
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QTextStream out(&f);
    out.setEncoding(QStringConverter::System);
    for (const QString &l : lines)
        out << l << "\r\n";
    // Text still in the stream's buffer has to reach f before the status is read and commit() is
    // called. After a failed write commit() is not called at all.
    out.flush();
    return out.status() == QTextStream::Ok && f.commit();
}

} // namespace platform
