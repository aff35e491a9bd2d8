// The builtin table: every built-in procedure with its name and host
// function, in the fixed order of core/builtin_list.h.  Everything about the
// table that other layers need is made from that list here: the positions,
// the count and the kind boundaries.
#pragma once

#include <cstdint>
#include <vector>

#include "core/builtin_list.h"
#include "memory/value.h"

namespace tolvane {

// What a control or continuation built-in asks the machine to do next: apply
// vm.val to the vm.argc arguments on the stack, or return vm.val through the
// frame on top of the stack.  Returning the request instead of doing it
// keeps chains of built-ins (MAP over a built-in, say) off the host stack.
enum class Transfer : uint8_t { Apply, Return };

using SubrFunction = Value (*)();
using ControlFunction = Transfer (*)();

struct BuiltinEntry {
    const char* name;
    SubrFunction subr;        // ordinary built-ins
    ControlFunction control;  // control and continuation built-ins
};

// What the list says an entry is; it decides the node type (builtin_kind).
enum class BuiltinKind : uint8_t { Control, Continuation, Ordinary };

// The position of each entry, named BUILTIN_ and the list's enumerator.
enum BuiltinPosition : uint16_t {
#define TOLVANE_BUILTIN_POSITION(enumerator, name, function, kind) BUILTIN_##enumerator,
    TOLVANE_BUILTINS(TOLVANE_BUILTIN_POSITION)
#undef TOLVANE_BUILTIN_POSITION
};

inline constexpr BuiltinKind BUILTIN_KINDS[] = {
#define TOLVANE_BUILTIN_KIND(enumerator, name, function, kind) BuiltinKind::kind,
    TOLVANE_BUILTINS(TOLVANE_BUILTIN_KIND)
#undef TOLVANE_BUILTIN_KIND
};

inline constexpr uint16_t BUILTIN_COUNT = sizeof BUILTIN_KINDS / sizeof BUILTIN_KINDS[0];

// The number of entries before the first of that kind.
constexpr uint16_t builtins_before(BuiltinKind kind) {
    uint16_t n = 0;
    while (n < BUILTIN_COUNT && BUILTIN_KINDS[n] < kind) ++n;
    return n;
}

constexpr bool builtin_kinds_in_order() {
    for (uint16_t i = 1; i < BUILTIN_COUNT; ++i) {
        if (BUILTIN_KINDS[i] < BUILTIN_KINDS[i - 1]) return false;
    }
    return true;
}

static_assert(builtin_kinds_in_order(), "control entries come first, then continuation ones, then ordinary ones");

// Entries below the first count are ControlSubrs, below the second CSubrs.
inline constexpr uint16_t builtin_kind_counts[2] = {builtins_before(BuiltinKind::Continuation),
                                                    builtins_before(BuiltinKind::Ordinary)};

extern const BuiltinEntry builtin_table[BUILTIN_COUNT];

// The name of the entry at a position, or nullptr for a position beyond it.
const char* builtin_name(uint16_t index);
// The node type of the entry at a position.
NodeType builtin_kind(uint16_t index);

#if TOLVANE_TESTING
// Built-ins that only tests make: a node whose function reference is
// BUILTIN_COUNT + k runs entry k here.
extern std::vector<BuiltinEntry> testing_builtins;
#endif

// The entry a built-in node's function reference names, or nullptr.  Asked
// at every application of a built-in, so it is made inline.
inline const BuiltinEntry* builtin_entry_for(uint32_t function) {
    if (function < BUILTIN_COUNT) return &builtin_table[function];
#if TOLVANE_TESTING
    if (function - BUILTIN_COUNT < testing_builtins.size()) return &testing_builtins[function - BUILTIN_COUNT];
#endif
    return nullptr;
}

}  // namespace tolvane
