/*
 * Searches a folder tree for files of one type and, if a word is given, for files that contain it
 * as a whole word in any case. searchFiles() checks the root and starts a recursive Walker, which
 * reports folders and hits through callbacks on the calling thread and counts what it had to skip.
 * fileHasWord() reads each candidate in blocks, with a byte search for ASCII words and decoded
 * text for others. The shared cancel flag is tested for each directory entry and each block.
 */
#include "editor/file_search.h"

#include "editor/sql_lexer.h"

#include <QFile>
#include <QStringDecoder>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace editor {

namespace {

constexpr qsizetype kBlock = 64 * 1024;
constexpr qsizetype kBinaryProbe = 8 * 1024;

bool asciiWordByte(unsigned char c)
{
    // A byte of a multi-byte character is taken as a letter: "éselect" is one word.
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$' || c == '#';
}

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Compares from the pattern's end and jumps by the text byte under its last position. For "emp"
// the jump is 2 on e, 1 on m and 3 on anything else. The pattern must not be empty; walk() calls
// the search only when a word is given.
struct Horspool {
    QByteArray pat; // lower case
    int shift[256];
    explicit Horspool(const QByteArray &p) : pat(p.toLower())
    {
        const int m = int(pat.size());
        for (int &s : shift)
            s = m;
        // The last byte is left out, otherwise its jump would be 0 and the search would stand
        // still.
        for (int i = 0; i < m - 1; ++i) {
            const unsigned char c = pat[i];
            shift[c] = m - 1 - i;
            if (c >= 'a' && c <= 'z')
                shift[c - 32] = m - 1 - i;
        }
    }
    // A whole-word match in buf[from, len); a match touching `len` counts only when `atEnd`.
    bool find(const unsigned char *buf, qsizetype len, qsizetype from, bool startOfFile, bool atEnd) const
    {
        const qsizetype m = pat.size();
        const auto *p = reinterpret_cast<const unsigned char *>(pat.constData());
        qsizetype pos = from;
        while (pos + m <= len) {
            qsizetype j = m - 1;
            while (j >= 0 && lower(buf[pos + j]) == p[j])
                --j;
            if (j < 0) {
                const bool before = pos == 0 ? startOfFile : !asciiWordByte(buf[pos - 1]);
                // At the end of the buffer the next byte is not known yet. The match is left for
                // the next round, which sees it again among the carried bytes.
                const bool after = pos + m == len ? atEnd : !asciiWordByte(buf[pos + m]);
                if (before && after)
                    return true;
            }
            pos += shift[buf[pos + m - 1]];
        }
        return false;
    }
};

bool hasWordInText(const QString &text, const QString &word)
{
    qsizetype i = 0;
    while ((i = text.indexOf(word, i, Qt::CaseInsensitive)) >= 0) {
        const bool before = i == 0 || !SqlLexer::isWordChar(text[i - 1]);
        const qsizetype e = i + word.size();
        const bool after = e >= text.size() || !SqlLexer::isWordChar(text[e]);
        if (before && after)
            return true;
        ++i;
    }
    return false;
}

QString decodeLine(const QByteArray &bytes)
{
    // One invalid sequence makes the whole piece Latin-1, so no text is lost to replacement
    // characters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    return utf8.hasError() ? QString::fromLatin1(bytes) : s;
}

bool validName(const char *name)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8.decode(QByteArray(name)));
    // Qt decodes only when the result is turned into a string, so the discarded QString above is
    // what sets the error state.
    return !utf8.hasError();
}

} // namespace

WordHit fileHasWord(const QString &path, const QString &word, const std::atomic_bool &cancel)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return WordHit::Unreadable;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    bool ascii = true;
    for (QChar c : word)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray wordBytes = word.toUtf8();
    const Horspool search(wordBytes);
    // The word plus the byte before it, which the next round needs to judge the left boundary. For
    // "emp" 4 bytes are carried and the search resumes at index 1.
    const qsizetype keep = wordBytes.size() + 1;
    // At most `keep` bytes are carried, so a full block always fits behind them.
    QByteArray buf(kBlock + keep * 4 + 8, Qt::Uninitialized);
    QByteArray pending; // non-ASCII words: text up to a whole line
    qsizetype carried = 0;
    qint64 offset = 0; // of buf[0] in the file
    bool first = true;
    for (;;) {
        if (cancel)
            return WordHit::Cancelled;
        // A zero-byte read marks the end and still runs one last search, in which a word touching
        // the end of the file counts.
        const ssize_t n = ::read(fd, buf.data() + carried, kBlock);
        if (n < 0)
            return WordHit::Unreadable;
        const bool atEnd = n == 0;
        // A zero byte near the start marks the file as binary; only the first read is tested.
        if (first && memchr(buf.constData(), 0, std::min<qsizetype>(n, kBinaryProbe)))
            return WordHit::Binary;
        const qsizetype len = carried + n;
        const auto *b = reinterpret_cast<const unsigned char *>(buf.constData());
        if (ascii) {
            // A match at buf[0] past the file's start was judged in the round before.
            if (search.find(b, len, offset == 0 ? 0 : 1, offset == 0, atEnd))
                return WordHit::Yes;
        } else {
            // Only the new bytes: the carried ones were appended in the round before.
            pending.append(buf.constData() + carried, n);
            // Cutting after a line feed never splits a UTF-8 character. At the end of the file
            // everything left is taken.
            const qsizetype nl = atEnd ? pending.size() - 1 : pending.lastIndexOf('\n');
            // A line longer than 4 MB is searched in pieces that overlap by the word's length.
            const qsizetype cut = nl >= 0 ? nl + 1 : (pending.size() > 4 * 1024 * 1024 ? pending.size() : 0);
            if (cut > 0) {
                if (hasWordInText(decodeLine(pending.left(cut)), word))
                    return WordHit::Yes;
                pending.remove(0, nl >= 0 ? cut : cut - keep * 4);
            }
        }
        if (atEnd)
            return WordHit::No;
        // The last bytes carry over, so a word across two blocks is found.
        carried = std::min(len, keep);
        offset += len - carried;
        memmove(buf.data(), buf.constData() + len - carried, carried);
        first = false;
    }
}

namespace {

struct Walker {
    const FileSearchOptions &opt;
    const std::atomic_bool &cancel;
    const std::function<void(const QString &)> &found;
    const std::function<void(const QString &)> &folder;
    QString type;
    FileSearchStats stats;
    // Device and inode of the folders entered. stat() follows symbolic links, so without this a
    // link to a parent folder would recurse forever.
    std::set<std::pair<dev_t, ino_t>> seen;

    bool typeMatches(const QString &name) const
    {
        // The last dot decides: "a.tar.gz" has the type ".gz". The comparison is case-sensitive,
        // and an empty type takes only names without a dot.
        const qsizetype dot = name.lastIndexOf(u'.');
        if (type.isEmpty())
            return dot < 0;
        return dot >= 0 && QStringView(name).sliced(dot) == type;
    }

    void walk(const QString &dir)
    {
        if (cancel)
            return;
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) != 0 || !seen.insert({st.st_dev, st.st_ino}).second)
            return;
        DIR *d = (opt.readable && !opt.readable(dir)) ? nullptr : ::opendir(QFile::encodeName(dir).constData());
        if (!d) {
            ++stats.unreadableFolders;
            return;
        }
        if (folder)
            folder(dir);
        // The folder stays open while its subfolders are walked, so each level of nesting holds
        // one descriptor.
        while (dirent *e = ::readdir(d)) {
            if (cancel) {
                stats.cancelled = true;
                break;
            }
            if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
                continue;
            const bool valid = validName(e->d_name);
            const QString path = dir + QFile::decodeName(e->d_name);
            struct stat es {};
            const bool statted = ::stat(QFile::encodeName(path).constData(), &es) == 0;
            // If stat() fails, the entry's own type still tells a folder from a file.
            const bool isDir = statted ? S_ISDIR(es.st_mode) : e->d_type == DT_DIR;
            if (isDir) {
                // A name that is not valid UTF-8 may not survive conversion to QString and back,
                // so the path might not lead to it; it is counted instead of entered.
                if (!valid)
                    ++stats.unreadableFolders;
                else
                    walk(path + u'/');
                continue;
            }
            // Tested before the checks below, so unreadable files of other types are not counted.
            if (!typeMatches(path.mid(dir.size())))
                continue;
            if (!valid || !statted || (opt.readable && !opt.readable(path))) {
                ++stats.unreadableFiles;
                continue;
            }
            if (!opt.word.isEmpty()) {
                switch (fileHasWord(path, opt.word, cancel)) {
                case WordHit::Yes:
                    // Leaves only the switch and goes on to report the file; `continue` in the
                    // other cases moves to the next entry.
                    break;
                case WordHit::Binary:
                    ++stats.binaryFiles;
                    continue;
                case WordHit::Unreadable:
                    ++stats.unreadableFiles;
                    continue;
                case WordHit::Cancelled:
                    stats.cancelled = true;
                    continue;
                case WordHit::No:
                    continue;
                }
            }
            ++stats.found;
            found(path);
        }
        ::closedir(d);
        // The loop can also end because the entries ran out, so a cancel during the last one is
        // noted here.
        if (cancel)
            stats.cancelled = true;
    }
};

} // namespace

FileSearchStats searchFiles(const FileSearchOptions &options, const std::atomic_bool &cancel,
                            const std::function<void(const QString &)> &found,
                            const std::function<void(const QString &)> &folder)
{
    QString root = options.root;
    struct stat st {};
    // A bad root is an error for the caller, while trouble deeper in the tree is only counted.
    if (root.isEmpty() || ::stat(QFile::encodeName(root).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error(QString(kDirectoryNotFound).arg(root).toStdString());
    // walk() joins folder and entry name without a separator, so every folder path must end in a
    // slash.
    if (!root.endsWith(u'/'))
        root += u'/';
    Walker w{options, cancel, found, folder, options.type.trimmed(), {}, {}};
    // Lets "sql" and ".sql" mean the same, since typeMatches() compares with the dot included.
    if (!w.type.isEmpty() && !w.type.startsWith(u'.'))
        w.type.prepend(u'.');
    w.walk(root);
    return w.stats;
}

QString searchSummary(const FileSearchStats &s)
{
    QString text = QString(" Search complete. Found %1 file(s)").arg(s.found);
    // The skipped counts appear only when at least one is not zero.
    if (s.unreadableFolders || s.unreadableFiles || s.binaryFiles)
        text += QString(" (skipped: %1 unreadable folders, %2 unreadable files, %3 binary files)")
                    .arg(s.unreadableFolders)
                    .arg(s.unreadableFiles)
                    .arg(s.binaryFiles);
    return text;
}

} // namespace editor
