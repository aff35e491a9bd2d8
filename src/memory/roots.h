// The roots of the collector, listed once: the collector marks from them and
// the heap verifier walks from them, so a value the host keeps cannot be a
// root of the one and be forgotten by the other.
//
// The roots are the machine's registers, the live part of the value stack,
// every Value of `standard` (the standard symbols, the canonical objects, the
// console ports and the built-ins the control procedures push) and the host
// variables that register themselves below.
#pragma once

#include <cstddef>

#include "core/registers.h"
#include "core/standard_symbols.h"

namespace tolvane {

// A host variable outside `standard` that holds a Value between
// allocations, and so must be a root; each registers once, at start-up.
inline constexpr size_t MAX_HOST_ROOTS = 8;
struct HostRoots {
    Value* places[MAX_HOST_ROOTS];
    size_t count;
};
extern HostRoots host_roots;

// Makes *place a root for the rest of the run; true, so that it can
// initialise a namespace-scope constant.
bool register_host_root(Value* place);

// A registered root that holds a value while an allocation may collect,
// emptied when the allocation is over, whether it returned or unwound.
struct HeldRoot {
    HeldRoot(Value& place, Value v) : place(place) { place = v; }
    ~HeldRoot() { place = NIL; }
    HeldRoot(const HeldRoot&) = delete;
    HeldRoot& operator=(const HeldRoot&) = delete;
    Value& place;
};

// Empties every root that lives outside the heap's own blocks: the
// registers, `standard` and the registered variables (a fresh memory).
void clear_host_roots();

// `standard` as the array of Values it is (roots.cpp checks that it holds
// nothing else).
inline Value* standard_values() { return reinterpret_cast<Value*>(&standard); }
inline constexpr size_t STANDARD_VALUE_COUNT = sizeof(StandardSymbols) / sizeof(Value);

// Calls visit(Value) once for every root.
template <class Visit>
void for_each_root(Visit&& visit) {
    visit(vm.fun);
    visit(vm.env);
    visit(vm.val);
    for (size_t i = 0; i < STANDARD_VALUE_COUNT; ++i) visit(standard_values()[i]);
    for (size_t i = 0; i < host_roots.count; ++i) visit(*host_roots.places[i]);
    if (vm.sp != nullptr) {
        for (const Value* p = vm.sp; p < vm.stack_top; ++p) visit(*p);
    }
}

}  // namespace tolvane
