// The .xls reader (libfreexl) on an arbitrary file: it reads the first sheet as UTF-8 texts or
// refuses the file with a message.
#include "db/error.h"
#include "transfer/import_source.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.xls");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    f.close();
    try {
        auto reader = transfer::openXlsReader(path);
        transfer::Record record;
        while (reader->read(record))
            for (int i = 0; i < record.count(); ++i)
                if (!record.field(i).isValidUtf8())
                    std::abort();
    } catch (const db::Error &e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}
