// Vector storage moves during a collection, and with it the bytecode string
// the machine is running.  The machine's code position is kept as an offset
// across any such step and turned back into a position in the string's new
// place afterwards.
#pragma once

#include "core/registers.h"
#include "memory/value.h"

namespace tolvane {

// Element 0 of a code object is its bytecode string.
inline const uint8_t* bytecode_of(Value code) { return string_bytes(vector_ref(code, 0)); }

template <class Step>
void preserve_pc_across(Step&& step) {
    const auto offset = vm.pc - vm.pc_base;
    step();
    if (has_type(vm.fun, NodeType::Code)) {
        vm.pc_base = bytecode_of(vm.fun);
        vm.pc = vm.pc_base + offset;
    }
}

}  // namespace tolvane
