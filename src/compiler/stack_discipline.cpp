/*
 * Walks bytecode without running it and works out how many entries the code has on the stack at
 * each offset it can reach, returning the first broken rule as text, or an empty string. The
 * prologue that takes the arguments is measured first, and the walk starts behind it at depth 0.
 * The core routine sees only raw bytes and asks about literals through a callback; the variant for
 * heap code objects supplies that callback. On success the caller may also receive the depth at
 * each reached offset.
 */
#include "compiler/stack_discipline.h"

#include <cstdio>
#include <cstdlib>

#include "compiler/opcodes.h"
#include "memory/memory.h"

namespace tolvane {

namespace {

// Deeper than any stack a workspace can have.
constexpr int32_t MAX_DEPTH = NOT_RESUMABLE - 1;

bool is_argument_instruction(Opcode op) {
    return op == Opcode::MVARG || op == Opcode::MVOARG || op == Opcode::MVRARG || op == Opcode::ALAST;
}

// The instructions that take one entry off the stack: the second operand
// of the inline primitives of two arguments, ASET's environment.
bool pops_one(Opcode op) {
    switch (op) {
    case Opcode::EQ:
    case Opcode::CONS:
    case Opcode::SET_CAR:
    case Opcode::SET_CDR:
    case Opcode::ADD:
    case Opcode::SUB:
    case Opcode::MUL:
    case Opcode::QUOTIENT:
    case Opcode::LESS:
    case Opcode::EQUAL_NUMBERS:
    case Opcode::GREATER:
    case Opcode::ASET:
        return true;
    default:
        return false;
    }
}

// A format may use only the first number, since printf ignores surplus arguments; text beyond 79
// characters is cut off.
std::string fault(const char* format, uint32_t a, uint32_t b = 0) {
    char text[80];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The offset after FRAME and the argument instructions that follow it.
uint32_t prologue_end(const uint8_t* bytes, uint32_t n) {
    // Without this test an instruction cut short by the end of the bytes would push the result
    // past n: a final lone MVARG has 1 byte left but needs 2, so the prologue stops before it.
    const auto whole = [&](uint32_t i) { return n - i >= 1 + static_cast<uint32_t>(operand_length(OPCODE_TABLE[bytes[i]].kind)); };
    uint32_t end = 0;
    if (end < n && bytes[end] == static_cast<uint8_t>(Opcode::FRAME) && whole(end)) end += 2;
    while (end < n && is_argument_instruction(static_cast<Opcode>(bytes[end])) && whole(end)) {
        end += 1 + static_cast<uint32_t>(operand_length(OPCODE_TABLE[bytes[end]].kind));
    }
    return end;
}

}  // namespace

bool takes_no_arguments(const uint8_t* bytes, uint32_t n) {
    const uint32_t end = prologue_end(bytes, n);
    // FRAME with its count is two bytes, but so is a lone MVARG, hence the look at the first
    // opcode. FRAME 1 alone gives true; FRAME 1, ALAST ends at 3 and gives false.
    return end == 0 || (end == 2 && bytes[0] == static_cast<uint8_t>(Opcode::FRAME));
}

std::string stack_discipline_fault(const uint8_t* bytes, uint32_t n, LiteralTakesNoArguments literals,
                                   std::vector<uint16_t>* depths) {
    if (depths != nullptr) depths->assign(n, NOT_RESUMABLE);
    // The starts of the instructions.
    std::vector<bool> starts(n, false);
    // Decodes straight through from offset 0, so operand bytes stay unmarked: SAVE at 0 makes 3
    // the next start. A byte that is no instruction counts as one byte long.
    for (uint32_t i = 0; i < n;) {
        starts[i] = true;
        const OpcodeInfo& info = OPCODE_TABLE[bytes[i]];
        i += 1 + static_cast<uint32_t>(operand_length(info.kind));
    }
    const auto width = [&](uint32_t i) { return 1 + static_cast<uint32_t>(operand_length(OPCODE_TABLE[bytes[i]].kind)); };
    const auto whole = [&](uint32_t i) { return n - i >= width(i); };
    const uint32_t prologue = prologue_end(bytes, n);
    // Also catches empty code, so the walk below has at least one byte to start on.
    if (prologue >= n) return "code runs past its end";
    // Where a branch or a return may lead: a LIT, CLOSE, CALL that no
    // branch enters in its middle calls the closure of its literal.
    std::vector<bool> targets(n, false);
    for (uint32_t i = 0; i < n; i += width(i)) {
        if (OPCODE_TABLE[bytes[i]].kind == OperandKind::Address && whole(i)) {
            const uint32_t t = uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
            if (t < n) targets[t] = true;
        }
    }
    // Permits a CALL whose count exceeds the entries pushed when the closure called takes no
    // arguments. A named LET needs this: it emits LIT, CLOSE, CALL 1 without pushing anything, and
    // its outer procedure starts with FRAME 2 and no argument instruction. A branch to the CLOSE
    // or the CALL could arrive with another val, so it rules the exception out.
    const auto calls_own_closure = [&](uint32_t call) {
        return call >= 3 && starts[call - 3] && bytes[call - 3] == static_cast<uint8_t>(Opcode::LIT) &&
               starts[call - 1] && bytes[call - 1] == static_cast<uint8_t>(Opcode::CLOSE) && !targets[call - 1] &&
               !targets[call] && literals.test(literals.context, bytes[call - 2]);
    };
    std::vector<int32_t> depth(n, -1);
    std::vector<uint32_t> pending;
    std::string problem;
    // Goes on at offset `to` with depth d; false after a fault.
    const auto reach = [&](uint32_t to, int32_t d) {
        // The range test must come first, because the later tests index by this offset.
        if (to >= n) {
            problem = "code runs past its end";
        } else if (!starts[to]) {
            problem = fault("branch to %u off an instruction", to);
        } else if (to < prologue) {
            problem = fault("branch to %u inside the prologue", to);
        } else if (d > MAX_DEPTH) {
            problem = fault("stack deeper than %u entries", static_cast<uint32_t>(MAX_DEPTH));
        } else if (depth[to] < 0) {
            // An offset is queued only on its first visit; later arrivals just compare depths. So
            // loops end, and the order in which pending offsets are taken does not affect which
            // depths are accepted.
            depth[to] = d;
            pending.push_back(to);
        } else if (depth[to] != d) {
            problem = fault("paths meet at %u with stack depths %u", to, static_cast<uint32_t>(d)) + " and " +
                      std::to_string(depth[to]);
        }
        return problem.empty();
    };
    if (!reach(prologue, 0)) return problem;
    while (!pending.empty()) {
        const uint32_t i = pending.back();
        pending.pop_back();
        int32_t d = depth[i];
        if (!whole(i)) return "incomplete instruction in bytecode";
        const Opcode op = static_cast<Opcode>(bytes[i]);
        const uint32_t next = i + width(i);
        const uint32_t address = OPCODE_TABLE[bytes[i]].kind == OperandKind::Address
                                     ? (uint32_t{bytes[i + 1]} << 8 | bytes[i + 2])
                                     : 0;
        // Ends this path without a fault, so what follows is checked only if another path leads
        // there.
        if (OPCODE_TABLE[bytes[i]].mnemonic == nullptr || op == Opcode::ADROP) continue;  // "bad opcode"
        if (is_argument_instruction(op)) return fault("argument instruction at %u after the prologue", i);
        if (pops_one(op)) {
            if (d < 1) return fault("instruction at %u takes more than the code pushed", i);
            --d;
        }
        switch (op) {
        case Opcode::PUSH:
            ++d;
            break;
        case Opcode::SAVE:
            // The return comes back to the address with the depth before.
            if (!reach(address, d)) return problem;
            // The return frame counts as three entries. From depth 0, SAVE and one PUSH give 4 at
            // the CALL, while the return address is entered at 0 again.
            d += 3;
            break;
        case Opcode::BR:
            if (!reach(address, d)) return problem;
            // Nothing falls through an unconditional branch; CALL and RETURN end their path in the
            // same way.
            continue;
        case Opcode::BRT:
        case Opcode::BRF:
            if (!reach(address, d)) return problem;
            break;
        case Opcode::CALL:
            if (d < bytes[i + 1] && !calls_own_closure(i)) {
                return fault("CALL %u at %u with fewer entries pushed", bytes[i + 1], i);
            }
            continue;
        case Opcode::RETURN:
            // Anything left above the return frame would be taken for part of it.
            if (d != 0) return fault("RETURN at %u over %u entries of its own", i, static_cast<uint32_t>(d));
            continue;
        default:
            break;
        }
        if (!reach(next, d)) return problem;
    }
    if (depths != nullptr) {
        for (uint32_t i = prologue; i < n; ++i) {
            // Operand bytes, the prologue and unreached code keep NOT_RESUMABLE. The depth limit
            // lies one below that value, so a real depth cannot be mistaken for it. After a fault
            // this loop is not reached and the whole table stays NOT_RESUMABLE.
            if (depth[i] >= 0) (*depths)[i] = static_cast<uint16_t>(depth[i]);
        }
    }
    return "";
}

namespace {

bool heap_literal_takes_no_arguments(const void* context, uint32_t k) {
    const Value code = *static_cast<const Value*>(context);
    // The operand of LIT is an element number of the code object itself, so the first three
    // elements are not literals.
    if (k < CODE_FIRST_LITERAL || k >= vector_size(code)) return false;
    const Value literal = vector_ref(code, k);
    if (!has_type(literal, NodeType::Code) || vector_size(literal) <= CODE_BYTECODE) return false;
    const Value text = vector_ref(literal, CODE_BYTECODE);
    return has_type(text, NodeType::String) && takes_no_arguments(string_bytes(text), vector_size(text));
}

}  // namespace

std::string code_stack_discipline_fault(Value code, std::vector<uint16_t>* depths) {
    const Value text = vector_ref(code, CODE_BYTECODE);
    // The callback gets the address of the local parameter, which is valid only during this call.
    return stack_discipline_fault(string_bytes(text), vector_size(text), {heap_literal_takes_no_arguments, &code},
                                  depths);
}

#if TOLVANE_TESTING
void stack_discipline_broken(const char* fault) {
    std::fprintf(stderr, "stack discipline fault: %s\n", fault);
    std::abort();
}
#endif

}  // namespace tolvane
