// The instruction listing.  A line is a header (the code object's name, or
// its reference in hexadecimal for an anonymous one, then the offset and the
// opcode byte), the operand bytes, the mnemonic with its operands, and for a
// literal or a frame variable its value or name after " ; ".
//
// Nothing here trusts the code object further than it can see: a byte that
// is no instruction, or an instruction cut short by the end of the bytecode,
// lists as "<UNKNOWN>" of one byte, and a literal or variable that cannot be
// found lists as UNNAMED_TEXT.
#include "compiler/disassembler.h"

#include <array>
#include <cstdio>

#include "compiler/opcodes.h"
#include "syntax/printer.h"

namespace tolvane {

namespace {

// The instructions proper: every opcode of the list that is not an inline
// primitive, in the list's order.
struct Instruction {
    uint8_t code;
    const char* mnemonic;
    OperandKind kind;
};

constexpr bool is_inline_primitive(uint8_t code) {
    for (const IntegrableEntry& entry : integrable_table) {
        if (static_cast<uint8_t>(entry.opcode) == code) return true;
    }
    return false;
}

constexpr unsigned count_instructions() {
    unsigned count = 0;
#define TOLVANE_COUNT_INSTRUCTION(name, code, mnemonic, kind) count += is_inline_primitive(code) ? 0 : 1;
    TOLVANE_OPCODES(TOLVANE_COUNT_INSTRUCTION)
#undef TOLVANE_COUNT_INSTRUCTION
    return count;
}

constexpr std::array<Instruction, count_instructions()> build_instruction_table() {
    std::array<Instruction, count_instructions()> table{};
    unsigned next = 0;
#define TOLVANE_INSTRUCTION_ENTRY(name, code, mnemonic, kind) \
    if (!is_inline_primitive(code)) table[next++] = Instruction{code, mnemonic, OperandKind::kind};
    TOLVANE_OPCODES(TOLVANE_INSTRUCTION_ENTRY)
#undef TOLVANE_INSTRUCTION_ENTRY
    return table;
}

constexpr std::array<Instruction, count_instructions()> INSTRUCTION_TABLE = build_instruction_table();
static_assert(INSTRUCTION_TABLE.size() == 24);

const Instruction* find_instruction(uint8_t code) {
    for (const Instruction& entry : INSTRUCTION_TABLE) {
        if (entry.code == code) return &entry;
    }
    return nullptr;
}

// The first name the integrable table gives the opcode (NULL?, not NOT).
const char* inline_primitive_name(uint8_t code) {
    for (const IntegrableEntry& entry : integrable_table) {
        if (static_cast<uint8_t>(entry.opcode) == code) return entry.name;
    }
    return nullptr;
}

// A link of an environment chain: a frame made by FRAME, or the link a
// method's application makes for its receiver.
bool is_environment_link(Value e) { return has_type(e, NodeType::Environment) || has_type(e, NodeType::Pair); }

// The link reached from env by following the parent link `links` times;
// the empty list when the chain ends first.
Value follow_links(Value env, uint32_t links) {
    for (; links > 0; --links) {
        if (!is_environment_link(env)) return NIL;
        env = cdr(env);
    }
    return env;
}

// The names of a class's instance variables, in the order of their
// elements in an instance (element k is name k, counting from 1).
Value instance_names(Value klass) {
    constexpr unsigned CLASS_IVARS = 3;
    if (!has_type(klass, NodeType::Object) || vector_size(klass) <= CLASS_IVARS) return NIL;
    return vector_ref(klass, CLASS_IVARS);
}

// The variable-name list of a link's frame: slot 0 of a frame, or for a
// receiver serving as a frame, the instance variable names of its class.
Value link_names(Value link) {
    if (!is_environment_link(link)) return NIL;
    const Value frame = car(link);
    if (has_type(frame, NodeType::Vector) && vector_size(frame) > 0) return vector_ref(frame, 0);
    constexpr unsigned OBJECT_CLASS = 1;
    if (has_type(frame, NodeType::Object) && vector_size(frame) > OBJECT_CLASS) {
        return instance_names(vector_ref(frame, OBJECT_CLASS));
    }
    return NIL;
}

// Element `index` of a list, counting from 0; false when the list is
// shorter.
bool list_element(Value list, uint32_t index, Value& element) {
    for (; index > 0 && has_type(list, NodeType::Pair); --index) list = cdr(list);
    if (index > 0 || !has_type(list, NodeType::Pair)) return false;
    element = car(list);
    return true;
}

// Where the names of variables of depth 1 and more come from.  For a
// closure, and for the running code in the trace, env is the environment
// the code's own frame hangs from.  A method's frame hangs at run time from
// a link for the receiver, in front of the class variables of the method's
// class (env here): depth 1 names the receiver's instance variables, which
// the class, in slot 1 of its class variables, lists.
struct Scope {
    Value env;
    bool method;
};

Value names_at_depth(Value code, const Scope& scope, uint32_t depth) {
    if (depth == 0) return vector_ref(code, CODE_VARIABLES);
    if (!scope.method) return link_names(follow_links(scope.env, depth - 1));
    if (depth > 1) return link_names(follow_links(scope.env, depth - 2));
    constexpr unsigned CVARS_CLASS = 1;
    if (!has_type(scope.env, NodeType::Environment)) return NIL;
    const Value frame = car(scope.env);
    if (!has_type(frame, NodeType::Vector) || vector_size(frame) <= CVARS_CLASS) return NIL;
    return instance_names(vector_ref(frame, CVARS_CLASS));
}

// The value, or the stand-in when there is none, then the line end.
void print_comment_value(Value port, bool found, Value v) {
    if (found) {
        print_value(port, v, PrintMode::Write);
    } else {
        print_text(port, UNNAMED_TEXT);
    }
    print_newline(port);
}

void print_header(Value port, Value code, uint32_t offset, uint8_t opcode) {
    const Value name = vector_ref(code, CODE_NAME);
    char text[48];
    if (has_type(name, NodeType::Symbol) && has_type(vector_ref(name, 1), NodeType::String)) {
        print_text(port, string_text(vector_ref(name, 1)));
    } else {
        std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(code.bits));
        print_text(port, text);
    }
    std::snprintf(text, sizeof text, ":%04x %02x ", offset, opcode);
    print_text(port, text);
}

// A code object the listing can read: the bytecode string and the two
// elements after it are there.
bool is_listable(Value code) {
    return has_type(code, NodeType::Code) && vector_size(code) >= CODE_FIRST_LITERAL &&
           has_type(vector_ref(code, CODE_BYTECODE), NodeType::String);
}

uint32_t list_instruction(Value port, Value code, uint32_t offset, const Scope& scope) {
    if (!is_listable(code)) return 1;
    const Value bytes = vector_ref(code, CODE_BYTECODE);
    const uint32_t length = vector_size(bytes);
    if (offset >= length) return 1;
    const uint8_t* p = string_bytes(bytes) + offset;
    print_header(port, code, offset, p[0]);
    const Instruction* instruction = find_instruction(p[0]);
    const uint32_t size = instruction == nullptr ? 1 : 1 + operand_length(instruction->kind);
    char text[64];
    if (instruction == nullptr || offset + size > length) {
        const char* name = instruction == nullptr ? inline_primitive_name(p[0]) : nullptr;
        std::snprintf(text, sizeof text, "      %s\n", name != nullptr ? name : "<UNKNOWN>");
        print_text(port, text);
        return 1;
    }
    const char* mnemonic = instruction->mnemonic;
    switch (instruction->kind) {
    case OperandKind::None:
        std::snprintf(text, sizeof text, "      %s\n", mnemonic);
        print_text(port, text);
        break;
    case OperandKind::Count:
        std::snprintf(text, sizeof text, "%02x    %s %02x\n", p[1], mnemonic, p[1]);
        print_text(port, text);
        break;
    case OperandKind::Literal: {
        std::snprintf(text, sizeof text, "%02x    %s %02x ; ", p[1], mnemonic, p[1]);
        print_text(port, text);
        const bool found = p[1] < vector_size(code);
        print_comment_value(port, found, found ? vector_ref(code, p[1]) : NIL);
        break;
    }
    case OperandKind::Address:
        std::snprintf(text, sizeof text, "%02x %02x %s %02x%02x\n", p[1], p[2], mnemonic, p[1], p[2]);
        print_text(port, text);
        break;
    case OperandKind::Variable: {
        std::snprintf(text, sizeof text, "%02x %02x %s %02x %02x ; ", p[1], p[2], mnemonic, p[1], p[2]);
        print_text(port, text);
        // Slot s holds name s of the frame's list, counting from 1.
        Value name = NIL;
        const bool found = p[2] > 0 && list_element(names_at_depth(code, scope, p[1]), p[2] - 1u, name);
        print_comment_value(port, found, name);
        break;
    }
    }
    return size;
}

}  // namespace

uint32_t disassemble_instruction(Value port, Value code, uint32_t offset, Value env) {
    return list_instruction(port, code, offset, Scope{env, false});
}

void disassemble_procedure(Value port, Value procedure) {
    const Value code = car(procedure);
    if (!is_listable(code)) return;
    const Scope scope{cdr(procedure), has_type(procedure, NodeType::Method)};
    const uint32_t length = vector_size(vector_ref(code, CODE_BYTECODE));
    for (uint32_t offset = 0; offset < length;) offset += list_instruction(port, code, offset, scope);
}

}  // namespace tolvane
