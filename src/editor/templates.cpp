/*
 * Keeps named templates as text files listed in an index file, and snapshots as files in a
 * subfolder. The index is never cached: each command reads its lines, changes them in memory and
 * writes the whole list back. A TemplateEntry is tied to the index by its line number, so after a
 * removal the later entries are out of date and templates() must be read again. checkIndex is the
 * one step that moves a damaged index away; failures leave through fail as std::runtime_error.
 */
#include "editor/templates.h"
#include "platform/save_file.h"

#include "editor/recent_files.h"
#include "platform/folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <stdexcept>

namespace editor {

namespace {

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

void writeText(const QString &path, const QString &text)
{
    platform::SaveFile f(path);
    // The chain stops at the first failure, so commit runs only after a successful open and write.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit())
        fail("Cannot write " + path + ": " + f.errorString());
}

void checkFileName(const QString &name)
{
    // The name is appended to the snapshot folder, so "../x.snp" or "a/b.snp" is refused before a
    // path is built.
    if (name.trimmed().isEmpty() || name.contains('/') || name.startsWith('.'))
        fail(QString(kNotAFileName).arg(name));
}

} // namespace

TemplateStore::TemplateStore(const QString &folder) : m_folder(folder)
{
    if (!m_folder.endsWith('/'))
        m_folder += '/';
}

QString TemplateStore::indexFile() const { return m_folder + "Modules.lst"; }

bool TemplateStore::hasIndex() const { return QFileInfo::exists(indexFile()); }

QString TemplateStore::checkIndex()
{
    const QString path = indexFile();
    if (!QFileInfo::exists(path))
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        fail("Cannot read " + path + ": " + f.errorString());
    // An index is a line per template: one of many megabytes is damage, and is not read whole.
    const bool tooLarge = f.size() > (16 << 20);
    // A file over 16 MiB leaves the bytes empty: the scan below finds nothing and `damaged` stays
    // true from the size alone.
    const QByteArray bytes = tooLarge ? QByteArray() : f.readAll();
    f.close();
    bool damaged = tooLarge;
    for (char c : bytes) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\t' && c != '\r' && c != '\n') {
            damaged = true;
            break;
        }
    }
    // indexLines reads the whole file, so it runs only once size and bytes have passed. One line
    // with a path as its file part condemns the index; a line without ":" does not.
    if (!damaged) {
        for (const QString &line : indexLines()) {
            const qsizetype colon = line.indexOf(':');
            const QString file = colon < 0 ? QString() : line.mid(colon + 1);
            if (file.contains('/') || file.contains('\\') || file.startsWith('.'))
                damaged = true;
        }
    }
    if (!damaged)
        return {};
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    QString aside = path + ".damaged-" + stamp;
    // A second damaged index within the same second gets "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + ".damaged-" + stamp + "-" + QString::number(n);
    if (!QFile::rename(path, aside))
        fail(QStringLiteral("The template list %1 is damaged and cannot be set aside.").arg(path));
    return QStringLiteral("The template list \"Modules.lst\" was damaged and was set aside as \"%1\"; "
                          "the template files are kept.")
        .arg(QFileInfo(aside).fileName());
}

QStringList TemplateStore::indexLines() const
{
    if (!hasIndex())
        return {};
    // "\r\n" stands first in the pattern, else each Windows line end would split twice. The final
    // line end leaves an empty last piece, which is dropped; empty lines inside stay, so list
    // positions match the file's lines.
    QStringList lines = platform::readTextFile(indexFile()).split(QRegularExpression("\r\n|\n|\r"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TemplateStore::writeIndex(const QStringList &lines)
{
    // An empty list still writes the file, so hasIndex() stays true after the last template is
    // removed.
    writeText(indexFile(), lines.isEmpty() ? QString() : lines.join("\r\n") + "\r\n");
}

QList<TemplateEntry> TemplateStore::templates() const
{
    QList<TemplateEntry> out;
    const QStringList lines = indexLines();
    for (int i = 0; i < lines.size(); ++i) {
        TemplateEntry e;
        e.line = i;
        const qsizetype colon = lines[i].indexOf(':');
        e.name = colon < 0 ? lines[i] : lines[i].left(colon);
        e.file = colon < 0 ? QString() : lines[i].mid(colon + 1);
        e.exists = !e.file.isEmpty() && !e.file.contains('/') && QFileInfo(m_folder + e.file).isFile();
        out << e;
    }
    return out;
}

QStringList TemplateStore::snapshots() const
{
    return QDir(snapshotDir()).entryList({"*.snp"}, QDir::Files, QDir::Unsorted);
}

void TemplateStore::checkName(const QString &name)
{
    // The first ":" ends the name when the line is read back, so "a:b" would return as the name
    // "a"; a line break would make two entries of one.
    if (name.isEmpty() || name.contains(':') || name.contains('\n') || name.contains('\r'))
        fail(kTemplateNameText);
}

TemplateEntry TemplateStore::add(const QString &name, const QString &text)
{
    checkName(name);
    QString file;
    // Takes the lowest free number: with file0.sql and file2.sql present, the new file is
    // file1.sql.
    for (int n = 0;; ++n) {
        file = "file" + QString::number(n) + ".sql";
        if (!QFileInfo::exists(m_folder + file))
            break;
    }
    // The index is read before the text file is written, so a read error leaves no stray file. The
    // index line comes last; if writing it fails, the new file is removed again and the error
    // passed on.
    QStringList lines = indexLines();
    writeText(m_folder + file, text);
    lines << name + ":" + file;
    try {
        writeIndex(lines);
    } catch (...) {
        QFile::remove(m_folder + file);
        throw;
    }
    TemplateEntry e{int(lines.size() - 1), name, file, true};
    return e;
}

void TemplateStore::remove(const TemplateEntry &entry)
{
    QStringList lines = indexLines();
    // Only the range is checked, so the entry must come from the index as it stands now.
    if (entry.line < 0 || entry.line >= lines.size())
        fail("The template list has changed; reload it.");
    lines.removeAt(entry.line);
    // The index is saved before the file is deleted: if saving throws, the line and its file are
    // both still there.
    writeIndex(lines);
    // Another line may still name the same file.
    bool shared = false;
    for (const QString &l : lines)
        shared = shared || l.section(':', 1) == entry.file;
    if (!entry.file.isEmpty() && !entry.file.contains('/') && !shared)
        QFile::remove(m_folder + entry.file);
}

void TemplateStore::rename(const TemplateEntry &entry, const QString &newName)
{
    checkName(newName);
    QStringList lines = indexLines();
    if (entry.line < 0 || entry.line >= lines.size())
        fail("The template list has changed; reload it.");
    const qsizetype colon = lines[entry.line].indexOf(':');
    // Keeps everything from the ":" on, so "Old:file3.sql" becomes "New:file3.sql".
    lines[entry.line] = newName + (colon < 0 ? QString() : lines[entry.line].mid(colon));
    writeIndex(lines);
}

void TemplateStore::clear()
{
    // Only the index goes. The template files stay, and add() later passes over their numbers.
    if (hasIndex() && !QFile::remove(indexFile()))
        fail("Cannot delete " + indexFile());
}

void TemplateStore::removeSnapshot(const QString &name)
{
    checkFileName(name);
    if (!QFile::remove(snapshotDir() + name))
        fail("Cannot delete " + snapshotDir() + name);
}

QString TemplateStore::renameSnapshot(const QString &name, const QString &newName)
{
    checkFileName(name);
    checkFileName(newName);
    QString target = newName.trimmed();
    if (!target.endsWith(".snp", Qt::CaseInsensitive))
        target += ".snp";
    // Renaming a snapshot to the name it already has is refused too, since that file exists.
    if (QFileInfo::exists(snapshotDir() + target))
        fail("A snapshot named " + target + " exists already.");
    if (!QFile::rename(snapshotDir() + name, snapshotDir() + target))
        fail("Cannot rename " + name + " to " + target);
    return target;
}

QString TemplateStore::createSnapshot(const QString &text, const QDateTime &when)
{
    if (!platform::EnsureFolder(snapshotDir()))
        fail("Cannot create the folder " + snapshotDir());
    const QString file = snapshotFileName(snapshotDir(), when);
    writeText(file, text);
    return file;
}

int TemplateStore::find(const QString &text) const
{
    const QList<TemplateEntry> entries = templates();
    for (int i = 0; i < entries.size(); ++i) {
        const TemplateEntry &e = entries[i];
        // An entry without its file is passed over even when its name matches.
        if (!e.exists)
            continue;
        if (e.name.contains(text))
            return i;
        QFile f(m_folder + e.file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray needle = text.toUtf8();
        // Files that are not UTF-8 may hold the text as Latin-1. For plain ASCII both forms are
        // equal and the second search is skipped.
        const QByteArray latin = text.toLatin1();
        QByteArray carry;
        while (!f.atEnd()) {
            const QByteArray block = carry + f.read(1 << 20);
            if (block.contains(needle) || (latin != needle && block.contains(latin)))
                return i;
            // Carrying the tail over finds a match cut by the 1 MiB block edge, such as two bytes
            // in one block and three in the next.
            carry = block.right(needle.size());
        }
    }
    return -1;
}

QString TemplateStore::preview(const QString &path)
{
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return QStringLiteral("File not found ");
    const QByteArray bytes = f.read(kPreviewLimit);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 are shown as Latin-1. A read that reached the limit keeps the
    // UTF-8 text, as the cut may fall inside a character.
    return utf8.hasError() && bytes.size() < kPreviewLimit ? QString::fromLatin1(bytes) : s;
}

} // namespace editor
