// The arenas on a host with virtual memory: address space reserved with
// nothing behind it, pages committed as the spaces grow.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "memory/host_memory.h"

namespace tolvane {

namespace {

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

size_t round_up_to_page(size_t n) {
    const size_t p = page_size();
    return (n + p - 1) / p * p;
}

}  // namespace

namespace {

// References are 32-bit offsets, so 4 GiB is all an arena can use.
constexpr size_t ARENA_LIMIT = size_t{1} << 32;
// Node space and vector space.
constexpr int ARENA_COUNT = 2;
// Least an arena may be: a fresh workspace fits many times over.
constexpr size_t ARENA_FLOOR = size_t{1} << 20;
// Address space left to the host's own allocations (the value stack, the
// file of an image being read, the library) when the host limits it: a
// quarter of what is free, and at least this much.
constexpr size_t HEADROOM_FLOOR = size_t{2} << 20;

int arenas_reserved = 0;

bool reservable(size_t size) {
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, size);
    return true;
}

// How much address space one more arena may take: all it can use when the
// host has room for every arena still to come, otherwise its share of what
// is free after the headroom.  0 when that is below the floor.
size_t arena_share() {
    const size_t remaining = static_cast<size_t>(ARENA_COUNT - std::min(arenas_reserved, ARENA_COUNT - 1));
    if (reservable(remaining * ARENA_LIMIT + HEADROOM_FLOOR)) return ARENA_LIMIT;
    // The largest reservation the host allows, to a page.
    size_t low = 0, high = remaining * ARENA_LIMIT + HEADROOM_FLOOR;
    while (high - low > page_size()) {
        const size_t middle = low + (high - low) / 2 / page_size() * page_size();
        (reservable(middle) ? low : high) = middle;
    }
    const size_t headroom = std::max(low / 4, HEADROOM_FLOOR);
    if (low <= headroom) return 0;
    const size_t share = std::min((low - headroom) / remaining / page_size() * page_size(), ARENA_LIMIT);
    return share >= ARENA_FLOOR ? share : 0;
}

}  // namespace

bool arena_reserve(Arena& arena) {
    if (arena.base != nullptr) return true;
    const size_t size = arena_share();
    if (size == 0) return false;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    arena.base = static_cast<uint8_t*>(p);
    arena.reserved = size;
    arena.committed = 0;
    ++arenas_reserved;
    return true;
}

bool arena_commit(Arena& arena, size_t end) {
    if (end <= arena.committed) return true;
    if (end > arena.reserved) return false;
    const size_t from = arena.committed;
    const size_t to = round_up_to_page(end);
    if (mprotect(arena.base + from, to - from, PROT_READ | PROT_WRITE) != 0) return false;
    arena.committed = to;
    return true;
}

void arena_release(Arena& arena) {
    if (arena.base == nullptr || arena.committed == 0) return;
    madvise(arena.base, arena.committed, MADV_DONTNEED);  // reads as zero afterwards
    mprotect(arena.base, arena.committed, PROT_NONE);
    arena.committed = 0;
}

void arena_protect(Arena& arena, size_t start, size_t end, bool accessible) {
    const size_t p = page_size();
    // Only whole pages inside the range can be fenced off.
    const size_t from = accessible ? start / p * p : round_up_to_page(start);
    const size_t to = accessible ? round_up_to_page(end) : end / p * p;
    if (to <= from || to > arena.committed) return;
    mprotect(arena.base + from, to - from, accessible ? PROT_READ | PROT_WRITE : PROT_NONE);
}

}  // namespace tolvane
