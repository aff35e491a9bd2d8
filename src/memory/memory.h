// Bringing object memory up and tearing it down as a whole.
#pragma once

#include <cstdint>

namespace tolvane {

// The largest value stack: the block of 4 N bytes must stay below 64 KB.
inline constexpr uint32_t MAX_STACK_ENTRIES = 16383;
// Entries above the top of the value stack, always the empty list: what
// reads a return frame's three entries may do so before it has seen the
// stack hold them, and finds no frame there.  Not part of the stack, nor of
// the figures GC reports.
inline constexpr uint32_t STACK_GUARD_ENTRIES = 3;

// Empties every space and statistic, obtains a value stack of `entries`
// (fatal "insufficient memory" when refused), clears the registers and the
// references to the collector's fixed roots.  Memory still held from before
// is released first.
void memory_init(uint32_t entries);

// Closes the file of every Port in node space (the host's standard streams
// excepted) and gives every segment and the value stack back to the host.
void release_memory();

// What the machine keeps beside code objects outside the heap is dropped
// through these: `code_swept` for a code object the collector frees,
// `subr_swept` for a Subr node it frees, `all_released` when memory is
// released or made anew.  Any may be unset.
struct CodeRecordHooks {
    void (*code_swept)(uint32_t code);
    void (*subr_swept)(uint32_t node);
    void (*all_released)();
};
extern CodeRecordHooks code_record_hooks;

}  // namespace tolvane
