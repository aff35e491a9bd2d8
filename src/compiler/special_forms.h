// The special forms and the primitives compiled inline, each a static table
// searched by print name.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/opcodes.h"
#include "memory/value.h"

namespace tolvane {

// A primitive compiled to one instruction.  A count of 1 or 2 is the exact
// number of arguments; -2 means inline only with two arguments, and an
// ordinary call of the global procedure otherwise.
struct IntegrableEntry {
    const char* name;
    Opcode opcode;
    int8_t count;
};

// A handler receives the arguments (the cdr of the form) and the use.
using SpecialFormHandler = void (*)(Value arguments, ResultUse use);

struct SpecialFormEntry {
    const char* name;
    SpecialFormHandler handler;
};

inline constexpr unsigned INTEGRABLE_COUNT = 16;
inline constexpr unsigned SPECIAL_FORM_COUNT = 16;
extern const IntegrableEntry integrable_table[INTEGRABLE_COUNT];
extern const SpecialFormEntry special_form_table[SPECIAL_FORM_COUNT];

// The entry of that name, or nullptr.
const IntegrableEntry* find_integrable(const char* name);
const SpecialFormEntry* find_special_form(const char* name);

}  // namespace tolvane
