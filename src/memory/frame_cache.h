// The frame cache: everything the machine knows about frames beyond what
// the plain instructions find by walking the environment, and the one
// contract that keeps that knowledge true.
//
// Four pieces, each dropped at a stated moment:
//
// - Records (`FrameRecord`): the frames made by FRAME and the fused
//   prologues since the last escape, each with the base of the activation
//   that made it: the stack position where its arguments ended, which is
//   where the return frame it will return through lies.  Only a recorded
//   frame ever goes back to a pool.  All records are dropped at every
//   escape (`forget_frame_records`); the collector drops those of the
//   frames it frees.
// - Pools (`frame_pools`): frames given back, by size, chained through
//   their parent links, waiting to be taken again by FRAME.  The collector
//   empties them: pooled frames are garbage to it.
// - The known frame (`KnownFrame`): a frame the loop knows to be an
//   Environment whose Vector has `size` slots at `slots`.  The loop keeps
//   its own copy in locals (learned by the prologues and by the first
//   variable read of a frame) and drops it (`forget_known`) wherever
//   anything may have allocated, since a collection may free the node or
//   move the block.
// - Outer frames (`outer_frames`): the frame found d links out from the
//   known frame, remembered together with the known frame's parent link
//   and the generation in which it was found, and trusted only while both
//   are the same.
//
// A new generation (`frame_generation`) starts
// - wherever the loop drops the known frame (anything that may allocate),
// - when memory is initialised or released, and
// - when a frame that has had a frame made below it goes back to a pool:
//   when it is taken again its parent link is rewritten, which changes
//   every walk through it.
//
// Why an outer frame holds within its generation.  An entry for depth d
// rests on the parent link of the known frame (compared at every hit) and
// on the parent links of the frames from depth 1 to d - 1.  A parent link
// is written when a frame is made and when a pooled frame is taken again,
// never otherwise.  Each frame whose parent link the walk follows has a
// frame made below it.  A frame goes to a pool only through its record,
// and a record is made with its frame and never later; the only way to
// make a frame below a recorded frame is to enter a LET's code with the
// running environment (every other new environment belongs to a closure,
// a promise or a method, whose making is an escape), and that marks the
// record (`note_frame_below`).  So a frame of the walk either has no
// record and stays where it is until a collection, or goes back to a
// pool only with a new generation.  An entry for depth 1 rests on the
// parent's node and Vector alone, which pools never change.
//
// When a frame may go back to a pool: when its activation leaves (returns
// through the frame at its base, or makes a tail call) with the stack back
// at its base and vm.env its frame.  Everything the activation pushed, the
// only stack entries that could hold its frame, lies below its base; and
// nothing in the heap holds it, or an escape would have dropped its
// record.  The LET frames its activation goes on in (made below it at the
// same base, marked `continued`) go back with it, after it.  A tail call
// into a prologue that takes a frame of the same size and fills it keeps
// the frame instead (`frame_kept_for_tail_call`) exactly when that round
// trip would give it back and take it again, so records, pools and the
// frame end as the round trip leaves them.
//
// Escapes, each of which calls `forget_frame_records` before the frames
// can be seen: CLOSE, DELAY, THE-ENVIRONMENT, capturing or reinstating a
// continuation, entering an error handler, the top-level restart, starting
// `execute`, and releasing memory.  Anything new that can keep vm.env or a
// stack entry in the heap joins them.
//
// Adding a fused variant safely:
// 1. Find variables only through `knows_slot` and `known_slot`,
//    `cached_slot` and `learn_known_slot` (or the plain walk
//    `variable_slot`): the testing build compares every hit of theirs with
//    the plain walk.
// 2. Anything that may allocate, call a built-in or report drops the known
//    frame and starts a new generation (the loop's RELOAD does both).
// 3. Make frames only through `take_frame`, `reuse_frame`,
//    `reuse_filled_frame` or `make_frame_slow`, and record them with
//    `note_frame`; never write a parent link by hand.
// 4. A variant that makes a frame below the running environment calls
//    `note_frame_below` first; one that lets vm.env or a stack entry reach
//    the heap calls `forget_frame_records` first.
// 5. Pin it with cases whose calls allocate nothing between them, and run
//    them on the reference engine (no translation, no pools, no cache).
#pragma once

#include <cstdint>

#include "memory/node_space.h"
#include "memory/statistics.h"
#include "memory/value.h"
#include "memory/vector_space.h"

namespace tolvane {

struct FrameRecord {
    const Value* base;  // where its activation's arguments ended
    // The Environment node, with FRAME_OUTER added once a frame has been
    // made below it: release_frame's short way then never matches it, and
    // the long way gives it back with a new generation.
    uint32_t link;
    uint16_t slots;      // the size of its frame
    uint16_t continued;  // its activation goes on in a LET frame made below it at the same base
};
inline constexpr uint32_t FRAME_OUTER = 1;  // node references are even
inline Value recorded_frame(const FrameRecord& record) { return Value(record.link & ~FRAME_OUTER); }

// More frames than this are left unrecorded (the stack cannot hold many
// more live activations).  The first record stands for no frame: its base
// lies above every stack position, so no activation ever reaches it, and
// the records need no count check.
inline constexpr uint32_t MAX_FRAME_RECORDS = 2048;
extern FrameRecord frame_records[MAX_FRAME_RECORDS];
extern FrameRecord* frame_records_top;  // just past the last record

// Frames of fewer slots than this are pooled (and only they are recorded).
inline constexpr uint32_t POOLED_FRAME_SLOTS = 16;
extern uint32_t frame_pools[POOLED_FRAME_SLOTS];  // the first frame of each, or 0

// Counts the times the knowledge of outer frames may have gone stale.
extern uint64_t frame_generation;

// Every return frame on the stack, and in every continuation, was written
// by a SAVE of the code it returns into, with that code's environment, until
// a workspace image is restored: an image's continuations hold whatever
// frames its reader accepts.  So code whose offset 0 makes its frame finds
// at every offset after it an env that is that frame, while this is false.
// (Scheme reaches no raw field of an environment or a continuation.)
extern bool image_return_frames;

// Records a frame just made or taken by an activation whose arguments ended
// at `base`.
inline void note_frame(Value link, uint32_t slots, const Value* base) {
    if (slots < POOLED_FRAME_SLOTS && frame_records_top < frame_records + MAX_FRAME_RECORDS) {
        *frame_records_top++ = {base, link.bits, static_cast<uint16_t>(slots), 0};
    }
}

// An escape: every frame made so far is left to the collector.
inline void forget_frame_records() { frame_records_top = frame_records + 1; }

inline void empty_frame_pools() {
    for (uint32_t& pool : frame_pools) pool = 0;
}

// The collector's part, between marking and sweeping: forgets the records
// of the frames that are not marked, empties the pools and starts a new
// generation.  In the testing build, a pooled frame that is marked is a
// fault: something still refers to a frame given back.
void forget_unmarked_frames();

// Gives back a frame of n slots that has had no frame made below it.
__attribute__((always_inline)) inline void pool_frame(uint32_t link, uint32_t n) {
    node_of(Value(link)).second = frame_pools[n];
    frame_pools[n] = link;
}

__attribute__((always_inline)) inline void give_back_frame(const FrameRecord& record) {
    pool_frame(recorded_frame(record).bits, record.slots);
    if (record.link & FRAME_OUTER) ++frame_generation;
}

// A pooled frame of n slots, taken from its pool with the names in place and
// its parent linked, its other slots left as they were: for a caller that
// fills every one of them before anything can look.  NIL when there is none;
// otherwise `slots` is where the frame's slots are.
__attribute__((always_inline)) inline Value reuse_filled_frame(uint32_t n, Value names, const Value& parent,
                                                               Value*& slots) {
    if (n >= POOLED_FRAME_SLOTS || frame_pools[n] == 0) return NIL;
    const uint32_t link_ref = frame_pools[n];
    Node& link = node_of(Value(link_ref));
    frame_pools[n] = link.second;
    slots = reinterpret_cast<Value*>(vector_space_base + node_of(Value(link.first)).second);
    if (n > 0) slots[0] = names;
    link.second = parent.bits;
    return Value(link_ref);
}

// A pooled frame of n slots made ready as make_frame makes a new one, or NIL
// when there is none; `slots` as for reuse_filled_frame.
__attribute__((always_inline)) inline Value reuse_frame(uint32_t n, Value names, const Value& parent,
                                                        Value*& slots) {
    const Value frame = reuse_filled_frame(n, names, parent, slots);
    if (is_nil(frame)) return NIL;
    // Stores one by one: a frame has a few slots, too few for a call of memset.
    static_assert(POOLED_FRAME_SLOTS == 16, "one case per pooled size");
    switch (n) {
#define TOLVANE_CLEAR_SLOT(i) \
    case i + 1:               \
        slots[i] = NIL;       \
        [[fallthrough]];
        TOLVANE_CLEAR_SLOT(14) TOLVANE_CLEAR_SLOT(13) TOLVANE_CLEAR_SLOT(12) TOLVANE_CLEAR_SLOT(11)
        TOLVANE_CLEAR_SLOT(10) TOLVANE_CLEAR_SLOT(9) TOLVANE_CLEAR_SLOT(8) TOLVANE_CLEAR_SLOT(7)
        TOLVANE_CLEAR_SLOT(6) TOLVANE_CLEAR_SLOT(5) TOLVANE_CLEAR_SLOT(4) TOLVANE_CLEAR_SLOT(3)
        TOLVANE_CLEAR_SLOT(2) TOLVANE_CLEAR_SLOT(1)
#undef TOLVANE_CLEAR_SLOT
    default: break;
    }
    return frame;
}

__attribute__((always_inline)) inline Value reuse_frame(uint32_t n, Value names, const Value& parent) {
    Value* slots;
    return reuse_frame(n, names, parent, slots);
}

// release_frame's long way, past records of activations that are over.
void forget_finished_frames(Value env, const Value* base);
// After the frame of the activation whose return frame lies at `base` was
// given back: gives back the frames it went on in, if any (release_frame
// looks first, to spare the call).
void give_back_continued_frames(const Value* base);

// The activation whose return frame lies at `base` leaves with `env` as its
// environment: gives its frame back when it is the one recorded for that
// activation, with the frames it went on in, and forgets the records of
// activations that are over.
__attribute__((always_inline)) inline void release_frame(Value env, const Value* base) {
    const FrameRecord& top = frame_records_top[-1];
    if (top.base > base) return;  // an activation that is still running, or no record
    if (top.base == base && top.link == env.bits) {
        // A record with FRAME_OUTER never matches here.
        --frame_records_top;
        pool_frame(top.link, top.slots);
        if (frame_records_top[-1].base == base && frame_records_top[-1].continued != 0) {
            give_back_continued_frames(base);
        }
        return;
    }
    forget_finished_frames(env, base);
}

// A tail call from the activation whose return frame lies at `base`, with
// `env` its environment, into code whose prologue takes a frame of n slots
// and fills every one of them: the slots of env's frame when release_frame
// would give that frame back to the pool of n-slot frames (its record on
// top, with nothing continued below it), from which the prologue would
// then take that same frame again, under the callee's parent, and record it
// as before; nullptr otherwise.  Keeping the frame (keep_frame) leaves the
// records, the pools and the frame itself as that round trip would.
__attribute__((always_inline)) inline Value* frame_kept_for_tail_call(Value env, const Value* base, uint32_t n) {
    const FrameRecord& top = frame_records_top[-1];
    if (top.base != base || top.link != env.bits || top.slots != n) return nullptr;
    if (const FrameRecord& below = frame_records_top[-2]; below.base == base && below.continued != 0) return nullptr;
    return reinterpret_cast<Value*>(vector_space_base + node_of(Value(node_of(env).first)).second);
}
// What reuse_filled_frame does to the frame it takes.
__attribute__((always_inline)) inline void keep_frame(Value env, Value names, Value parent, Value* slots) {
    slots[0] = names;
    node_of(env).second = parent.bits;
}

#if TOLVANE_TESTING
// Aborts with "frame cache fault" unless the slot the cache gave is the one
// the plain walk finds; counts the hits by depth.
void check_cached_slot(const Value* cached, Value env, uint32_t depth, uint32_t slot);
extern uint64_t frame_cache_hits[];
extern uint64_t frame_records_dropped_below;  // by note_frame_below, for the counts
extern uint64_t frame_cache_learned;          // outer frames found the long way
#define TOLVANE_CHECK_CACHED(cached, env, depth, slot) check_cached_slot((cached), (env), (depth), (slot))
#else
#define TOLVANE_CHECK_CACHED(cached, env, depth, slot) ((void)0)
#endif

// A frame is about to be made below `env`, the running environment, by an
// activation whose arguments end at `base` (a LET entered with the running
// environment): the record of env's frame, which is on top when env has
// one, is marked, so that giving it back starts a new generation; at the
// same base (a LET in tail position) its activation goes on in the new
// frame, so it is given back after that one.  When the top record is
// another frame's, env has no record of its own in the cases the machine
// makes (a closure's frame, a method's, one too large to pool) or has
// records of finished activations above it; one test cannot tell those
// apart, so every record is forgotten, which is always safe.
__attribute__((always_inline)) inline void note_frame_below(Value env, const Value* base) {
    FrameRecord& top = frame_records_top[-1];
    if (recorded_frame(top) == env) {
        top.link |= FRAME_OUTER;
        if (top.base == base) top.continued = 1;
    } else if (top.base != frame_records[0].base) {
#if TOLVANE_TESTING
        ++frame_records_dropped_below;
#endif
        forget_frame_records();
    }
}

// The known frame: an Environment whose Vector has `size` slots at
// `slots`, true until anything allocates.  A link of NO_KNOWN_FRAME, odd
// and so no node and not the empty list, matches no environment.
inline constexpr uint32_t NO_KNOWN_FRAME = 1;
struct KnownFrame {
    uint32_t link = NO_KNOWN_FRAME;
    uint32_t size = 0;
    Value* slots = nullptr;
};

// The frame d links out from the known frame, for 1 <= d < OUTER_FRAME_DEPTHS.
inline constexpr uint32_t OUTER_FRAME_DEPTHS = 8;
struct OuterFrame {
    uint32_t parent;      // the known frame's parent link when it was found
    uint64_t generation;  // frame_generation then
    uint32_t size;
    Value* slots;
};
extern OuterFrame outer_frames[OUTER_FRAME_DEPTHS];

inline bool is_environment_link(Value e) {
    if (!is_node(e)) return false;
    const NodeType t = node_of(e).type;
    return t == NodeType::Environment || t == NodeType::Pair;
}

// The frame of an environment link: a Vector, or the Object of a method.
inline bool is_frame(Value f) {
    if (!is_node(f)) return false;
    const NodeType t = node_of(f).type;
    return t == NodeType::Vector || t == NodeType::Object;
}

// The plain walk: the slot a variable operand names, depth links out from
// the environment, then the slot of that link's frame; nullptr when the
// environment has no such slot.
__attribute__((always_inline)) inline Value* variable_slot(Value env, uint32_t depth, uint32_t slot) {
    Value e = env;
    for (; depth > 0; --depth) {
        if (!is_environment_link(e)) return nullptr;
        e = cdr(e);
    }
    if (!is_environment_link(e)) return nullptr;
    const Value frame = car(e);
    if (!is_frame(frame) || slot >= vector_size(frame)) return nullptr;
    return vector_slots(frame) + slot;
}



// Drops the known frame; what is known of outer frames goes with it.
__attribute__((always_inline)) inline void forget_known(KnownFrame& known) {
    known.link = NO_KNOWN_FRAME;
    ++frame_generation;
}

// Whether env is the known frame and has the slot; the slot itself is
// then known_slot's.
__attribute__((always_inline)) inline bool knows_slot(const KnownFrame& known, Value env, uint32_t slot) {
    return env.bits == known.link && slot < known.size;
}
__attribute__((always_inline)) inline Value* known_slot(const KnownFrame& known, [[maybe_unused]] Value env,
                                                        uint32_t slot) {
    Value* const found = known.slots + slot;
    TOLVANE_CHECK_CACHED(found, env, 0, slot);
    return found;
}

// A slot of the innermost frame as variable_slot finds it, the frame made
// the known one when it is an Environment's Vector.
__attribute__((always_inline)) inline Value* learn_known_slot(KnownFrame& known, Value env, uint32_t slot) {
    if (!has_type(env, NodeType::Environment) || !has_type(car(env), NodeType::Vector)) {
        return variable_slot(env, 0, slot);
    }
    const Value frame = car(env);
    known = {env.bits, vector_size(frame), vector_slots(frame)};
    return slot < known.size ? known.slots + slot : nullptr;
}

// The frame `depth` links (1 or more) out from env, an Environment, when
// every link from env's parent out to it is an Environment and the frame a
// Vector: the walk an outer frame may be remembered for (its parent link,
// env's, and the generation are what it rests on).  NIL otherwise.
// Native code's find_outer_frames makes the same walk in machine code.
inline Value rememberable_outer_frame(Value env, uint32_t depth) {
    Value e = cdr(env);
    for (uint32_t d = depth;; e = cdr(e)) {
        if (!has_type(e, NodeType::Environment)) return NIL;
        if (--d == 0) break;
    }
    const Value frame = car(e);
    return has_type(frame, NodeType::Vector) ? frame : NIL;
}

// A variable's slot at depth 1 or more out from the known frame `env`,
// found the long way and remembered when the walk allows; nullptr as for
// variable_slot.
Value* learn_outer_slot(Value env, uint32_t depth, uint32_t slot);

// The slot of a variable at any depth: of the known frame, of a remembered
// outer frame, or found by the plain walk.  `learn` makes the innermost
// frame the known one when it is found the long way.
// The slot of a variable at depth 1 or more (never 0: learn_outer_slot
// counts the depth down to 1): of a remembered outer frame, or found by the
// plain walk.
__attribute__((always_inline)) inline Value* cached_outer_slot(const KnownFrame& known, Value env,
                                                               uint32_t depth, uint32_t slot) {
    if (env.bits != known.link || depth >= OUTER_FRAME_DEPTHS) return variable_slot(env, depth, slot);
    const OuterFrame& outer = outer_frames[depth];
    if (node_of(env).second == outer.parent && outer.generation == frame_generation && slot < outer.size) {
        Value* const found = outer.slots + slot;
        TOLVANE_CHECK_CACHED(found, env, depth, slot);
        return found;
    }
    return learn_outer_slot(env, depth, slot);
}

// The slot of a variable at any depth: of the known frame, of a remembered
// outer frame, or found by the plain walk.  `learn` makes the innermost
// frame the known one when it is found the long way.
template <bool learn>
__attribute__((always_inline)) inline Value* cached_slot(KnownFrame& known, Value env, uint32_t depth,
                                                         uint32_t slot) {
    if (depth != 0) return cached_outer_slot(known, env, depth, slot);
    if (knows_slot(known, env, slot)) return known_slot(known, env, slot);
    return learn ? learn_known_slot(known, env, slot) : variable_slot(env, 0, slot);
}

}  // namespace tolvane
