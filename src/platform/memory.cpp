#include "platform/memory.h"

#include <cstdint>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
// glibc's heaps for threads other than the first are regions of this size, aligned to it.
constexpr std::uintptr_t kThreadHeap = std::uintptr_t(64) << 20;
constexpr int kTopPad = 64 << 20;
} // namespace

void tuneAllocator() { ::mallopt(M_TOP_PAD, kTopPad); }

void adviseHugePages(const void *block)
{
    if (!block)
        return;
    thread_local std::uintptr_t lastWindow = 0;
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t window = at & ~(kHugePage - 1);
    if (window == lastWindow)
        return;
    lastWindow = window;
    // Only memory not yet touched can get huge pages: from the next huge page on.
    const std::uintptr_t from = window + kHugePage;
    const auto brk = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::uintptr_t to = 0;
    if (at < brk && brk - at < std::uintptr_t(1) << 40)
        to = brk; // the first thread's heap: up to where it has grown (by the top pad)
    else
        to = (at & ~(kThreadHeap - 1)) + kThreadHeap; // the end of this thread's heap
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

void adviseHugePages(const void *block, std::size_t length)
{
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (at + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t to = (at + length) & ~(kHugePage - 1);
    if (block && to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

} // namespace platform
