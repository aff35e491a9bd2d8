// The symbol table: symbols are unique by print name through the obarray, a
// Vector of OBARRAY_SIZE buckets held as the value of the symbol *OBARRAY*.
// Each bucket is a list of its symbols, the most recently made first.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

inline constexpr uint16_t OBARRAY_SIZE = 199;

// The bucket of a name: a shift-and-xor hash in signed 16-bit arithmetic,
// bytes taken as signed, the remainder made non-negative.
uint16_t hash_name(const char* name, uint16_t size);

// Makes the symbol *OBARRAY* with an empty obarray as its value and enters it
// in its own bucket; from then on intern works.
void create_obarray();

// Whether *OBARRAY* holds an obarray, which a program may have replaced by
// something else: interning and images need one.
bool obarray_is_whole();

// The symbol with exactly this print name, made and entered when there is none.
Value intern(const char* name);

// The entered symbol with this print name, or NIL when there is none (no
// allocation).
Value find_symbol(const char* name);

// intern, then make the built-in node and make it the symbol's value.
void register_builtin(const char* name, NodeType type, uint32_t function, uint16_t index);

}  // namespace tolvane
