// The native tier: machine code for a code object that the loop has entered
// often, made from its bytecode one instruction at a time (x86-64).  It
// keeps the loop's registers in machine registers (sp, val, env, the slots
// of the frame the code itself made) and hands control back to the loop
// ("exits") at an instruction offset, with the registers as the loop would
// have them before that instruction, wherever it does not do the whole
// instruction itself: anything that may collect, report, poll, run a
// control built-in, or meet an operand its fast path does not take.  So an
// exit happens before any effect of the instruction it exits at, and the
// loop then runs that instruction.  Native code never collects: CONS takes
// the head of the free list as cons does and leaves an empty list to the
// loop.  An ordinary built-in it calls runs through a helper, the
// registers written back first; what the built-in raises is caught there
// and raised again by native_run once the machine code has returned, and
// machine code dropped meanwhile keeps its pages until then.  No exception
// ever passes through machine code.
//
// Calls of closures whose code has native code, and returns into such code
// at an offset it may be resumed at, stay in native code.  The loop enters
// native code through the translated form: the offsets where native code
// may be entered (0 and the resume offsets) lead to the loop's
// `native_enter`, which runs it and goes on at the exit offset with the
// handler the translated form had there before.
//
// The code lives outside the heap beside the translated form and is dropped
// with it, in a region reserved near the program's own variables, which it
// reaches by 32-bit displacements; its pages are written, then made
// executable, never both.  What it remembers of the frames its outer
// variables lie in is kept in a part of the region that holds no code.
// When the system refuses (no executable memory, no room near the
// program), or the build has no native tier, or TOLVANE_NATIVE=0 is in the
// environment, the loop runs everything.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// The frames a code object's variables one or more links out from env
// were found in the last time, trusted as the loop trusts its outer frames
// (memory/frame_cache.h): while env's parent link and the generation are
// the ones they were found with.  The generation is 0, never current, when
// they are not to be remembered (a Pair link or a method's Object on the
// way): they then serve the straight-line code after one check only.  The
// slots of each follow it (native_outer_slots), by depth from 1 to the
// deepest the code names, so that every variable the code names out there
// is found again by one walk when env's parent changes.
struct NativeOuterFrames {
    uint32_t parent;
    uint32_t unused;
    uint64_t generation;
};
inline Value** native_outer_slots(NativeOuterFrames* frames) { return reinterpret_cast<Value**>(frames + 1); }
// The deepest variable the frames are kept for; one further out is found
// by the plain walk each time.
inline constexpr uint32_t NATIVE_OUTER_DEPTHS = 32;

struct NativeCode {
    uint32_t code;                  // the code object
    uint32_t length;                // bytes of its bytecode
    const void* entry;              // the machine code at offset 0
    const void* const* rooms;       // the translated form's handlers, for resume_entry_at
    const void** resume;            // by offset, the machine code entered there, or nullptr
    const void** loop_handlers;     // by offset, the translated form's handlers before native_enter
    void* memory;                   // the machine code, a piece placed in the region
    size_t size;                    // its bytes
    const void** handlers;          // the translated form, whose entries lead to native_enter
    uint64_t calls_before;          // calls_and_branches() when it was made
    uint64_t stops;                 // exits at instructions other than CALL and RETURN
    bool retired;                   // no longer entered: it stopped too often
    NativeOuterFrames* outer_frames;  // those of the variables the code names, or nullptr
    size_t outer_frames_bytes;
};

// The native code of the code objects asked for lately, which native calls
// and returns look up inline; a miss exits to the loop.
struct NativeCacheEntry {
    uint32_t code;
    NativeCode* native;
};
inline constexpr uint32_t NATIVE_CACHE_BITS = 10;
extern NativeCacheEntry native_cache[1u << NATIVE_CACHE_BITS];
inline uint32_t native_cache_index(uint32_t code) { return (code * 2654435761u) >> (32 - NATIVE_CACHE_BITS); }

// Whether this run makes native code at all: built with the tier, on this
// machine, and not turned off by TOLVANE_NATIVE=0.
bool native_tier_available();

// How many entries of a code object's offset 0 make it worth native code.
inline constexpr uint32_t NATIVE_ENTRIES = 2;
// Native code that stops more than NATIVE_STOPS times at instructions it
// hands to the loop in the middle of its work (a quotient of a fixnum node,
// a CONS with no free node, a FRAME with no pooled frame), with fewer than
// NATIVE_CALLS_A_STOP calls and backward branches made meanwhile (counted
// by the polls, calls_and_branches), costs more in the ways in and out than
// it saves: it is no longer entered, and the loop runs that code.
inline constexpr uint64_t NATIVE_STOPS = 1024;
inline constexpr uint64_t NATIVE_CALLS_A_STOP = 8;

// Native code for the code object, whose translated form is `handlers`
// (the code's length n + 1 entries): the offsets it may be entered at are
// led to `enter` there.  nullptr when the tier cannot make it; the handlers
// are then as they were.
NativeCode* native_compile(Value code, const void** handlers, const void* enter);
// Frees the machine code and forgets the code object's cache entry.
void native_drop(NativeCode* native);
// The collector frees a Subr node: machine code no longer takes it for its
// built-in.  And memory is released or made anew: all machine code is
// dropped, and no node is taken for any built-in.
void native_subr_swept(uint32_t node);
void native_forget_builtin_nodes();

// Runs the native code of vm.fun from the offset, the registers taken from
// and written back to vm and poll_countdown; returns the offset of the
// instruction the loop is to run next, in vm.fun's code (which may be
// another code object's by then).
uint32_t native_run(uint32_t offset);
// The handler the loop goes on with at the offset of the code object's
// translated form, native_enter replaced by what it stood for.
const void* native_loop_handler(Value code, uint32_t offset);

#if TOLVANE_TESTING
// Entries into native code, and exits from it by the opcode exited at.
extern uint64_t native_entries;
extern uint64_t native_exits[256];
// The native tier's own ways, counted: X(enumerator, count name).
#define TOLVANE_NATIVE_PATHS(X)                                \
    X(ANSWERED_IN_PLACE, "native:answered-in-place")           \
    X(FRAME_KEPT, "native:frame-kept-for-self-call")           \
    X(OUTER_SITE_HIT, "native:outer-site-hit")                 \
    X(OUTER_SITE_FOUND, "native:outer-site-found")             \
    X(BUILTIN_RUN, "native:built-in-run")                      \
    X(BUILTIN_RAISED, "native:built-in-raised")
enum NativePath {
#define TOLVANE_NATIVE_PATH_ENUMERATOR(enumerator, name) NATIVE_##enumerator,
    TOLVANE_NATIVE_PATHS(TOLVANE_NATIVE_PATH_ENUMERATOR)
#undef TOLVANE_NATIVE_PATH_ENUMERATOR
    NATIVE_PATH_COUNT
};
extern uint64_t native_paths[NATIVE_PATH_COUNT];
#endif

}  // namespace tolvane
