// The builtin table: every built-in procedure by name, in a fixed order.  A
// built-in's position is its subr_index, which workspace images record, so
// entries are only ever added at the end.
#pragma once

#include <cstdint>

namespace tolvane {

struct BuiltinEntry {
    const char* name;
};

inline constexpr uint16_t BUILTIN_COUNT = 241;

extern const BuiltinEntry builtin_table[BUILTIN_COUNT];

// The name of the entry at a position, or nullptr for a position beyond it.
const char* builtin_name(uint16_t index);

}  // namespace tolvane
