// The builtin table: every built-in procedure with its name and host
// function, in a fixed order.  A built-in's position is its subr_index, which
// workspace images record, so entries are only ever added at the end.  The
// position also decides the node type: the first 12 entries are control
// built-ins, the next 5 continuation built-ins, the rest ordinary ones.
#pragma once

#include <cstdint>
#include <vector>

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

inline constexpr uint16_t BUILTIN_COUNT = 241;
// Entries below the first count are ControlSubrs, below the second CSubrs.
inline constexpr uint16_t builtin_kind_counts[2] = {12, 17};

extern const BuiltinEntry builtin_table[BUILTIN_COUNT];

// The name of the entry at a position, or nullptr for a position beyond it.
const char* builtin_name(uint16_t index);
// The node type of the entry at a position.
NodeType builtin_kind(uint16_t index);

// The table position of the built-in being run, for reports that name it.
extern uint16_t current_builtin;

#if TOLVANE_TESTING
// Built-ins that only tests make: a node whose function reference is
// BUILTIN_COUNT + k runs entry k here.
extern std::vector<BuiltinEntry> testing_builtins;
#endif

// The entry a built-in node's function reference names, or nullptr.
const BuiltinEntry* builtin_entry_for(uint32_t function);

// Shared by the entries whose procedures are not built yet.
Value not_yet_available();
Transfer control_not_yet_available();

}  // namespace tolvane
