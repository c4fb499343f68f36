// The CSV reader on an arbitrary file. The first byte picks the separator and the encoding; the
// rest is the file. Whatever it reads is UTF-8, or it refuses the file with a message.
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
    if (size == 0)
        return 0;
    static const char *const separators[] = {",", ";", "\t", "::", "\xC2\xA7"};
    static const char *const encodings[] = {"UTF-8", "latin1", "UTF-16LE", "Shift_JIS", "UTF-16BE", "KOI8-R",
                                            "windows-1252", "UTF-32LE"};
    transfer::CsvOptions options;
    options.separator = QString::fromUtf8(separators[data[0] % 5]);
    options.encoding = encodings[(data[0] / 5) % 8];
    const QString path = dir.filePath("fuzz.csv");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    f.close();
    try {
        auto reader = transfer::openCsvReader(path, options);
        transfer::Record record;
        qint64 last = 0;
        while (reader->read(record)) {
            for (int i = 0; i < record.count(); ++i)
                if (!record.field(i).isValidUtf8())
                    std::abort();
            if (reader->recordNumber() <= last)
                std::abort(); // record numbers only go up
            last = reader->recordNumber();
        }
    } catch (const db::Error &e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}
