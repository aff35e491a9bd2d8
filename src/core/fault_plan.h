// Injected failures of the testing build.  A FaultPlan names one kind of
// event (a host block obtained, a node or a vector block allocated, a host
// file operation) and makes the K-th such event fail, once or from then on;
// with no K it only counts them, which is how a test learns how many points
// an operation has.  A node or vector allocation that fails finds its space
// full of live data (the collection runs, frees nothing, and the allocation
// aborts); from then on that space cannot grow, so later allocations live
// on what collections free, as in a host out of memory.  The allocators and
// the host file layer consult the plan where they obtain what the event
// stands for.  The shipped program has none of it: there every hook below
// is a constant and compiles away.
#pragma once

#include <cstdint>

namespace tolvane {

enum class FaultKind : uint8_t { None, HostBlock, Node, Vector, File };

#if TOLVANE_TESTING

struct FaultPlan {
    FaultKind kind = FaultKind::None;
    uint64_t fail_at = 0;       // the first event that fails; 0 for none
    bool from_then_on = false;  // every event after it fails too
    uint64_t events = 0;        // events of the kind seen so far
    uint64_t failures = 0;      // of them, the ones made to fail
};
extern FaultPlan fault_plan;

// Whether events of this kind are watched: the allocators' inline paths
// step aside for the counting ones.
inline bool fault_watched(FaultKind kind) { return fault_plan.kind == kind; }

// Counts an event of this kind; true when it is to fail.
inline bool fault_due(FaultKind kind) {
    if (fault_plan.kind != kind) return false;
    const uint64_t n = ++fault_plan.events;
    if (fault_plan.fail_at == 0 || n < fault_plan.fail_at) return false;
    if (n > fault_plan.fail_at &&
        (!fault_plan.from_then_on || kind == FaultKind::Node || kind == FaultKind::Vector)) {
        return false;
    }
    ++fault_plan.failures;
    return true;
}

// Whether node space (kind Node) or vector space (Vector) may no longer
// grow: a failure of the kind has happened and the plan goes on from then on.
inline bool fault_space_closed(FaultKind kind) {
    return fault_plan.kind == kind && fault_plan.from_then_on && fault_plan.failures > 0;
}

#else

inline constexpr bool fault_watched(FaultKind) { return false; }
inline constexpr bool fault_due(FaultKind) { return false; }
inline constexpr bool fault_space_closed(FaultKind) { return false; }

#endif

}  // namespace tolvane
