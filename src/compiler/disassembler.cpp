// The instruction listing as far as the interpreter's trace needs it: the
// offset, the mnemonic and the raw operands.
#include "compiler/disassembler.h"

#include <cstdio>

#include "compiler/opcodes.h"
#include "syntax/printer.h"

namespace tolvane {

uint32_t disassemble_instruction(Value port, Value code, uint32_t offset, Value) {
    const Value bytes = vector_ref(code, CODE_BYTECODE);
    const uint32_t length = vector_size(bytes);
    if (offset >= length) return length;
    const uint8_t* p = string_bytes(bytes) + offset;
    const OpcodeInfo& info = OPCODE_TABLE[p[0]];
    char text[64];
    const int operands = operand_length(info.kind);
    if (info.mnemonic == nullptr || offset + 1 + operands > length) {
        std::snprintf(text, sizeof text, "%04x <UNKNOWN>\n", offset);
        print_text(port, text);
        return offset + 1;
    }
    switch (operands) {
    case 0: std::snprintf(text, sizeof text, "%04x %s\n", offset, info.mnemonic); break;
    case 1: std::snprintf(text, sizeof text, "%04x %s %u\n", offset, info.mnemonic, p[1]); break;
    default: std::snprintf(text, sizeof text, "%04x %s %u %u\n", offset, info.mnemonic, p[1], p[2]); break;
    }
    print_text(port, text);
    return offset + 1 + static_cast<uint32_t>(operands);
}

}  // namespace tolvane
