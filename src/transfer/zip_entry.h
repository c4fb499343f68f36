#pragma once
// One entry of a zip archive opened through minizip, read as a sequential device. Workbooks are
// read and written through the minizip libxlsxwriter links: QuaZip carries its own copy under the
// same symbol names, and one process cannot hold both.

#include <QIODevice>
#include <minizip/unzip.h>

#include <algorithm>

namespace transfer {

// One entry of an open archive as a sequential device.
class ZipEntry : public QIODevice
{
public:
    explicit ZipEntry(unzFile zip) : m_zip(zip) {}
    ~ZipEntry() override { close(); }
    bool openEntry()
    {
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            return false;
        m_entryOpen = true;
        return QIODevice::open(QIODevice::ReadOnly);
    }
    void close() override
    {
        if (m_entryOpen) {
            // A CRC error here means the entry was damaged.
            if (unzCloseCurrentFile(m_zip) != UNZ_OK)
                m_failed = true;
            m_entryOpen = false;
        }
        QIODevice::close();
    }
    bool isSequential() const override { return true; }
    bool failed() const { return m_failed; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>(max, 1 << 20)));
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_zip;
    bool m_entryOpen = false;
    bool m_failed = false;
};

} // namespace transfer
