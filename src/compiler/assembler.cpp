// The hand assembler: each instruction's operand kind comes from the
// instruction list, so an operand of the wrong kind is caught where it is
// written; an address is patched in when its label is placed.
#include "compiler/assembler.h"

#include <cstring>

#include "core/registers.h"
#include "memory/constructors.h"

namespace tolvane {

namespace {

constexpr uint32_t MAX_ADDRESS = 0xFFFF;
constexpr unsigned MAX_BYTE = 0xFF;

// The opcode byte, after checking that the instruction takes this kind of
// operand.
void start(Assembly& a, Opcode op, OperandKind expected) {
    const OpcodeInfo& info = OPCODE_TABLE[static_cast<uint8_t>(op)];
    if (info.mnemonic == nullptr) throw AssemblyError("no such instruction");
    // The check comes before the push, so a refused instruction adds no byte to the code.
    if (info.kind != expected) throw AssemblyError(std::string("wrong kind of operand for ") + info.mnemonic);
    a.bytes.push_back(static_cast<char>(op));
}

void put_byte(Assembly& a, unsigned value, unsigned low, const char* what) {
    if (value < low || value > MAX_BYTE) throw AssemblyError(std::string(what) + " out of range");
    a.bytes.push_back(static_cast<char>(value));
}

// Overwrites two bytes already reserved at `at`, high byte first: offset 0x0123 is stored as 0x01,
// 0x23.
void put_address(Assembly& a, uint32_t at, uint32_t offset) {
    if (offset > MAX_ADDRESS) throw AssemblyError("address beyond 16 bits");
    a.bytes[at] = static_cast<char>(offset >> 8);
    a.bytes[at + 1] = static_cast<char>(offset & 0xFF);
}

Assembly::LabelState& state_of(Assembly& a, Label label) {
    if (label.index >= a.labels.size()) throw AssemblyError("label of another assembly");
    return a.labels[label.index];
}

}  // namespace

Label new_label(Assembly& a) {
    a.labels.emplace_back();
    return Label{static_cast<uint32_t>(a.labels.size() - 1)};
}

void place(Assembly& a, Label label) {
    Assembly::LabelState& state = state_of(a, label);
    if (state.placed) throw AssemblyError("label placed twice");
    state.placed = true;
    state.offset = static_cast<uint32_t>(a.bytes.size());
    // A branch emitted at offset 0 has its operand at 1, so 1 is what waits in pending; placing
    // the label at offset 3 turns bytes 1 and 2 into 0, 3. Clearing the list is what tells finish
    // that the label is settled.
    for (uint32_t at : state.pending) put_address(a, at, state.offset);
    state.pending.clear();
}

void emit(Assembly& a, Opcode op) { start(a, op, OperandKind::None); }

void emit(Assembly& a, Opcode op, unsigned operand) {
    const OperandKind kind = OPCODE_TABLE[static_cast<uint8_t>(op)].kind;
    if (kind == OperandKind::Literal) {
        start(a, op, OperandKind::Literal);
        // Indexes below CODE_FIRST_LITERAL are refused because those elements hold the code
        // object's own parts, such as its bytecode and name.
        put_byte(a, operand, CODE_FIRST_LITERAL, "literal index");
    } else {
        // Every kind other than Literal comes here, and start throws unless it is Count.
        start(a, op, OperandKind::Count);
        put_byte(a, operand, 0, "count");
    }
}

void emit(Assembly& a, Opcode op, unsigned depth, unsigned slot) {
    start(a, op, OperandKind::Variable);
    put_byte(a, depth, 0, "depth");
    put_byte(a, slot, 0, "slot");
}

void emit(Assembly& a, Opcode op, Label target) {
    Assembly::LabelState& state = state_of(a, target);
    start(a, op, OperandKind::Address);
    const uint32_t at = static_cast<uint32_t>(a.bytes.size());
    // Both bytes are reserved even for a forward reference, so the offsets of later instructions
    // are already final.
    a.bytes.append(2, '\0');
    if (state.placed) {
        put_address(a, at, state.offset);
    } else {
        state.pending.push_back(at);
    }
}

std::string finish(const Assembly& a) {
    for (const Assembly::LabelState& state : a.labels) {
        // A label that was never placed is accepted as long as no instruction refers to it.
        if (!state.pending.empty()) throw AssemblyError("label used but never placed");
    }
    // 65536 bytes still pass, since the last one lies at offset 0xFFFF.
    if (a.bytes.size() > MAX_ADDRESS + 1) throw AssemblyError("code beyond 16-bit addresses");
    return a.bytes;
}

Value make_code_object(const std::string& bytecode, const std::vector<Value>& literals, Value variables, Value name) {
    Value* const base = vm.sp;
    for (Value v : literals) push_value(v);
    push_value(variables);
    push_value(name);
    // The code object goes on the stack too, because making the string below may collect.
    push_value(make_code(static_cast<uint32_t>(CODE_FIRST_LITERAL + literals.size())));
    // The size is exactly the bytecode's, with no terminating zero byte added.
    const Value text = make_string(static_cast<uint32_t>(bytecode.size()));
    const Value code = stack_entry(0);
    vector_set(code, CODE_BYTECODE, text);
    std::memcpy(string_bytes(text), bytecode.data(), bytecode.size());
    vector_set(code, CODE_NAME, stack_entry(1));
    vector_set(code, CODE_VARIABLES, stack_entry(2));
    for (size_t k = 0; k < literals.size(); ++k) {
        // Above the literals lie the code, name and variables as entries 0 to 2, and the literals
        // come back in reverse: with three, k = 0 reads entry 5 and k = 2 reads entry 3.
        vector_set(code, static_cast<unsigned>(CODE_FIRST_LITERAL + k),
                   stack_entry(static_cast<uint32_t>(2 + literals.size() - k)));
    }
    // Drops everything pushed here at once, whatever the number of literals.
    vm.sp = base;
    return code;
}

}  // namespace tolvane
