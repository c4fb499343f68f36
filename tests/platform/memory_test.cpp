// The heap ahead of a long load on a reading thread is asked for huge pages.

#include "platform/memory.h"

#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace {

// The flags of the mapping that holds `address`, as /proc/self/smaps lists them ("rd wr mr ... hg").
QString flagsAt(std::uintptr_t address)
{
    QFile f("/proc/self/smaps");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    bool inside = false;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        const int dash = first.indexOf('-');
        bool ok1 = false, ok2 = false;
        const auto from = dash > 0 ? first.left(dash).toULongLong(&ok1, 16) : 0;
        const auto to = dash > 0 ? first.mid(dash + 1).toULongLong(&ok2, 16) : 0;
        if (ok1 && ok2) {
            inside = address >= from && address < to;
        } else if (inside && line.startsWith("VmFlags:")) {
            return QString::fromLatin1(line.mid(8)).trimmed();
        }
    }
    return {};
}

QString adviseAndLook()
{
    void *block = std::malloc(4096);
    platform::adviseHugePages(block);
    const auto ahead = (reinterpret_cast<std::uintptr_t>(block) | ((std::uintptr_t(2) << 20) - 1)) + 1 + 4096;
    const QString flags = flagsAt(ahead);
    std::free(block);
    return flags;
}

} // namespace

TEST(Memory, AReadingThreadsHeapAheadIsAskedForHugePages)
{
    if (!QFile::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages here";
    platform::tuneAllocator();
    QString other;
    std::thread t([&] { other = adviseAndLook(); });
    t.join();
    EXPECT_TRUE(other.split(' ').contains("hg")) << "[" << other.toStdString() << "]";
}
