#include "editor/recent_files.h"

#include "platform/folders.h"

#include <QFileInfo>
#include <QLocale>

namespace editor {

namespace {
QString listFile() { return platform::dataFolder() + "lastfiles.lst"; }
} // namespace

QStringList AddtoLastFiles(QStringList list, const QString &file)
{
    list.removeAll(file);
    list.prepend(file);
    while (list.size() > kRecentFiles)
        list.removeLast();
    return list;
}

QStringList LoadLastFiles()
{
    QStringList out;
    for (const QString &line : platform::readLines(listFile(), 10 * kRecentFiles)) {
        if (out.size() >= kRecentFiles)
            break;
        if (!line.isEmpty() && QFileInfo(line).isFile() && !out.contains(line))
            out << line;
    }
    return out;
}

bool SaveLastFiles(const QStringList &list)
{
    QStringList existing;
    for (const QString &f : list)
        if (QFileInfo(f).isFile())
            existing << f;
    return platform::writeLines(listFile(), existing);
}

QString snapshotFileName(const QString &folder, const QDateTime &when)
{
    const QLocale loc;
    QString date = loc.toString(when.date(), QLocale::ShortFormat);
    QString time = loc.toString(when.time(), QLocale::LongFormat);
    // Characters a file name cannot hold, and blanks, become "_".
    for (QString *s : {&date, &time})
        for (QChar c : {u'.', u'/', u'\\', u':', u' ', u'\u00a0', u'\u202f'})
            s->replace(c, u'_');
    const QString base = folder + "snapshot_" + date + "_" + time;
    QString name = base + ".snp";
    for (int n = 1; QFileInfo::exists(name); ++n)
        name = base + "_" + QString::number(n) + ".snp";
    return name;
}

} // namespace editor
