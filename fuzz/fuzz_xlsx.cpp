// The .xlsx reader on arbitrary input, in two ways. Input starting with "PK" is the workbook file
// itself (the zip layer). Any other input is a workbook's parts, separated by "@@@\n", in the order
// of `parts` below, zipped here so the XML readers get the bytes; a part left out (or empty) is
// missing from the package. Whatever it reads is UTF-8, or it refuses the file with a message.
#include "db/error.h"
#include "transfer/import_source.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <minizip/zip.h>

namespace {

const char *const parts[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                             "xl/workbook.xml",          "xl/_rels/workbook.xml.rels", "_rels/.rels"};

bool zipParts(const QString &path, const QByteArray &input)
{
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z)
        return false;
    qsizetype from = 0;
    bool ok = true;
    for (const char *name : parts) {
        if (from > input.size())
            break;
        qsizetype to = input.indexOf("@@@\n", from);
        if (to < 0)
            to = input.size();
        const QByteArray part = input.mid(from, to - from);
        from = to + 4;
        if (part.isEmpty())
            continue;
        zip_fileinfo info{};
        ok = ok
          && zipOpenNewFileInZip64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 0) == ZIP_OK
          && zipWriteInFileInZip(z, part.constData(), unsigned(part.size())) == ZIP_OK
          && zipCloseFileInZip(z) == ZIP_OK;
    }
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath("fuzz.xlsx");
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QFile::remove(path);
    if (input.startsWith("PK")) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(input);
        f.close();
    } else if (!zipParts(path, input)) {
        return 0;
    }
    try {
        auto reader = transfer::openXlsxReader(path);
        transfer::Record record;
        qint64 last = 0;
        while (reader->read(record)) {
            for (int i = 0; i < record.count(); ++i)
                if (!record.field(i).isValidUtf8())
                    std::abort();
            if (reader->recordNumber() <= last)
                std::abort(); // row numbers only go up
            last = reader->recordNumber();
        }
    } catch (const db::Error &e) {
        if (e.message().isEmpty())
            std::abort();
    }
    return 0;
}
