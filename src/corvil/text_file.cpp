/*
 * Turns lines into bytes and saves them in one step: commit() is reached only after the full
 * length was written, and a failure at any stage becomes a db::Error naming the path.
 */
#include "corvil/text_file.h"
#include "platform/save_file.h"

#include "db/error.h"

#include <QSaveFile>

namespace corvil {

QString outputPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder + name;
    return folder + "/" + name;
}

QByteArray textBytes(const QStringList &lines)
{
    QByteArray out;
    qsizetype size = 0;
    for (const QString &l : lines)
        size += l.size() + 2;
    out.reserve(size);
    for (const QString &l : lines) {
        out += l.toUtf8();
        out += "\r\n";
    }
    return out;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    platform::SaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw db::Error(QString(cannotWriteText).arg(path, f.errorString()));
}

void writeTextFile(const QString &path, const QStringList &lines) { writeBytes(path, textBytes(lines)); }

QString xmlEscaped(const QString &text)
{
    // The apostrophe comes second: replaced first, the "&" of its own reference would be escaped
    // again, giving "&amp;#39;".
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace(u'\'', QLatin1String("&#39;"));
    return out;
}

} // namespace corvil
