// Assembling bytecode by hand, for the code the host builds itself (the
// start-up procedures of a fresh workspace, test and benchmark code):
// instructions by opcode with their operands, sized by the instruction list,
// and labels for branch and return addresses, so that no offset is counted
// by hand.  A misuse (an operand of the wrong kind or out of range, a label
// used but never placed) throws AssemblyError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/opcodes.h"
#include "memory/value.h"

namespace tolvane {

struct AssemblyError : std::logic_error {
    using std::logic_error::logic_error;
};

// A position in the bytecode, named before it is known.
struct Label {
    uint32_t index;
};

struct Assembly {
    std::string bytes;
    // Per label: its offset once placed, and the operand positions of the
    // instructions that refer to it before then.
    struct LabelState {
        bool placed = false;
        uint32_t offset = 0;
        std::vector<uint32_t> pending;
    };
    std::vector<LabelState> labels;
};

Label new_label(Assembly& a);
// The label names the offset of the next instruction; earlier references
// to it are patched now.
void place(Assembly& a, Label label);

// An instruction without an operand.
void emit(Assembly& a, Opcode op);
// A count (0 to 255) or a literal index (CODE_FIRST_LITERAL to 255).
void emit(Assembly& a, Opcode op, unsigned operand);
// A frame variable: depth and slot.
void emit(Assembly& a, Opcode op, unsigned depth, unsigned slot);
// A branch or a return frame to the label.
void emit(Assembly& a, Opcode op, Label target);

// The finished bytecode; every label used must have been placed.
std::string finish(const Assembly& a);

// A code object of the bytecode, the literals from element
// CODE_FIRST_LITERAL on, the names of its frame's variables and its name.
// The values must be reachable until the call; it keeps them itself while
// it allocates.
Value make_code_object(const std::string& bytecode, const std::vector<Value>& literals = {}, Value variables = NIL,
                       Value name = NIL);

}  // namespace tolvane
