// The list-file reader (the list views' saved rows) on an arbitrary file.
#include "platform/folders.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.lst");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    QList<platform::ListRow> rows;
    platform::LoadListFile(path, rows, true);
    // What was read is written back and read again the same.
    const QString again = dir.filePath("again.lst");
    if (platform::SaveListFile(again, rows)) {
        QList<platform::ListRow> back;
        platform::LoadListFile(again, back, true);
        if (back.size() != rows.size())
            __builtin_trap();
    }
    return 0;
}
