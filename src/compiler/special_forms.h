// The special forms and the primitives compiled inline (integrable_table, made
// from the instruction list in compiler/opcodes.h), each a static table
// searched by print name.
#pragma once

#include <cstdint>

#include "compiler/compiler.h"
#include "compiler/opcodes.h"
#include "memory/value.h"

namespace tolvane {

// A handler receives the arguments (the cdr of the form) and the use.
using SpecialFormHandler = void (*)(Value arguments, ResultUse use);

struct SpecialFormEntry {
    const char* name;
    SpecialFormHandler handler;
};

inline constexpr unsigned SPECIAL_FORM_COUNT = 16;
extern const SpecialFormEntry special_form_table[SPECIAL_FORM_COUNT];

// The entry of that name, or nullptr.
const IntegrableEntry* find_integrable(const char* name);
const SpecialFormEntry* find_special_form(const char* name);

}  // namespace tolvane
