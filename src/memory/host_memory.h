// Host memory: the one place where the object memory obtains storage from the
// host, so that a testing build can put a budget on all of it.
//
// Node space and vector space each live in one arena: a large range of
// address space reserved once and committed segment by segment.  A reference
// into either space is a 32-bit offset from the arena's base, which keeps
// Values 32 bits wide on a 64-bit host and makes a reference O(1) to follow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

struct Arena {
    uint8_t* base = nullptr;
    size_t reserved = 0;   // bytes of address space reserved
    size_t committed = 0;  // bytes from base that are readable and writable
};

// Reserves address space for an arena (nothing committed); false when the host
// refuses even a modest reservation.  When the host limits address space,
// the arenas share what it leaves free, after room for its other uses.
bool arena_reserve(Arena& arena);

// Makes [0, end) of the arena usable; bytes never used before read as zero.
// False when end lies beyond the reservation or the host refuses.
bool arena_commit(Arena& arena, size_t end);

// Gives every committed page back; the arena stays reserved and reads as zero
// when committed again.
void arena_release(Arena& arena);

// Makes [start, end) of a committed arena inaccessible or accessible again
// (the testing build fences off vector storage it has moved away from).
void arena_protect(Arena& arena, size_t start, size_t end, bool accessible);

// The accounting of host blocks.  `bytes` is the size the block counts as in
// the memory statistics.  host_block_obtain is false when the host (or the
// testing build's budget) refuses the block.
bool host_block_obtain(size_t bytes);
void host_block_give_back(size_t bytes);

// A cleared block of ordinary host memory (the value stack), accounted as above.
void* host_block_allocate(size_t bytes);
void host_block_free(void* block, size_t bytes);

#if TOLVANE_TESTING
// Host bytes the testing build will still hand out; SIZE_MAX means no limit.
extern size_t host_memory_budget;
#endif
extern size_t host_memory_in_use;

}  // namespace tolvane
