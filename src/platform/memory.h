#pragma once
// Big results and histories are millions of small blocks. On a virtual machine a page fault costs
// microseconds, and such a load took more time in faults than in work: the allocator's heaps grow
// by 64 MB at a time and the parts about to be filled are backed by huge pages.

#include <cstddef>

namespace platform {

// Call first in the window program's main (and in a bench that stands for it). Up to 64 MB of
// freed memory then stays with each heap for the next big load. dabrion-cli streams, and keeps the
// allocator's defaults: there the pad would only raise its peak.
void tuneAllocator();

// Asks for huge pages for the heap ahead of `block`, a block just allocated by this thread; cheap
// enough to call every thousand blocks of a long load.
void adviseHugePages(const void *block);
// The same for one big block about to be filled (a script's text): the whole huge pages inside it.
void adviseHugePages(const void *block, std::size_t length);

} // namespace platform
