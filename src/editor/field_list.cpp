/*
 * Writes and reads the visibility of named fields as text lines, and strips low character codes
 * from text.
 */
#include "editor/field_list.h"

#include "platform/folders.h"

#include <QFileInfo>

namespace editor {

void saveFieldList(const QString &file, const QList<FieldState> &fields)
{
    QStringList lines;
    for (const auto &[name, visible] : fields)
        lines << name + "=" + (visible ? "Y" : "N");
    platform::writeLines(file, lines);
}

void loadFieldList(const QString &file, QList<FieldState> &fields)
{
    if (!QFileInfo(file).isFile())
        return;
    const QStringList lines = platform::readLines(file);
    for (auto &[name, visible] : fields)
        for (const QString &line : lines)
            if (line.contains(name))
                visible = line.size() > name.size() + 1 && line.at(name.size() + 1) == 'Y';
}

QString filterBlobText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // The test looks at the low byte: a tab (9) and U+0109 go, while line feed (10), carriage
    // return (13) and U+010A stay.
    for (QChar c : text)
        if ((c.unicode() % 256) > 9)
            out += c;
    return out;
}

} // namespace editor
