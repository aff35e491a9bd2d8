// The arenas in a WebAssembly module.  Its memory is one range that only
// grows, with no address space to reserve apart from what is allocated and
// no pages to fence off: each arena is one block of WEB_ARENA_BYTES taken
// from the allocator at its first use, which is memory the module's range
// grows into and so costs the host nothing until it is written.  Committing
// zeroes what it adds, as fresh pages read on a host with virtual memory.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory/host_memory.h"

namespace tolvane {

namespace {

// The most each space may take in a page; both fit in the module's memory
// with room for everything else.
constexpr size_t WEB_ARENA_BYTES = size_t{128} << 20;
constexpr size_t WEB_PAGE_BYTES = 64 << 10;

}  // namespace

bool arena_reserve(Arena& arena) {
    if (arena.base != nullptr) return true;
    void* p = std::aligned_alloc(WEB_PAGE_BYTES, WEB_ARENA_BYTES);
    if (p == nullptr) return false;
    arena.base = static_cast<uint8_t*>(p);
    arena.reserved = WEB_ARENA_BYTES;
    arena.committed = 0;
    return true;
}

bool arena_commit(Arena& arena, size_t end) {
    if (end <= arena.committed) return true;
    if (end > arena.reserved) return false;
    const size_t to = std::min((end + WEB_PAGE_BYTES - 1) / WEB_PAGE_BYTES * WEB_PAGE_BYTES, arena.reserved);
    std::memset(arena.base + arena.committed, 0, to - arena.committed);
    arena.committed = to;
    return true;
}

void arena_release(Arena& arena) { arena.committed = 0; }

void arena_protect(Arena&, size_t, size_t, bool) {}

}  // namespace tolvane
