// The instruction set: one list of every instruction, expanded into the
// Opcode enumeration, the table of mnemonics and operand kinds that the
// interpreter loop, the compiler and the disassembler share; and beside it
// the list of the instructions that calls of primitives compile to, with the
// built-in each falls back on.
#pragma once

#include <array>
#include <cstdint>

#include "core/builtin_table.h"

namespace tolvane {

// How many bytes follow an opcode and what they mean.
enum class OperandKind : uint8_t {
    None,      // no operand
    Count,     // one byte: an argument count, a frame size or a frame slot
    Literal,   // one byte: an element of the current code object
    Address,   // two bytes, high first: an offset in the bytecode string
    Variable,  // two bytes: depth, then slot, of a frame variable
};

// X(enumerator, code, mnemonic, operand kind).  Up to ASET, the instructions
// in the order the disassembler searches them; from ATOM on, the inline
// primitives, which it names from the integrable table below.
#define TOLVANE_OPCODES(X)                                                                             \
    X(BRT, 0x01, "BRT", Address)          /* branch if val is not NIL */                            \
    X(BRF, 0x02, "BRF", Address)          /* branch if val is NIL */                                \
    X(BR, 0x03, "BR", Address)            /* branch */                                              \
    X(LIT, 0x04, "LIT", Literal)          /* val := the literal */                                  \
    X(GREF, 0x05, "GREF", Literal)        /* val := the symbol's global value */                    \
    X(GSET, 0x06, "GSET", Literal)        /* the symbol's global value := val */                    \
    X(EREF, 0x09, "EREF", Variable)       /* val := the frame variable */                           \
    X(ESET, 0x0A, "ESET", Variable)       /* the frame variable := val */                           \
    X(SAVE, 0x0B, "SAVE", Address)        /* push a return frame resuming at the address */         \
    X(CALL, 0x0C, "CALL", Count)          /* apply val to the count arguments on the stack */       \
    X(RETURN, 0x0D, "RETURN", None)       /* return val through the frame on the stack */           \
    X(T, 0x0E, "T", None)                 /* val := #T */                                           \
    X(NIL, 0x0F, "NIL", None)             /* val := NIL */                                          \
    X(PUSH, 0x10, "PUSH", None)           /* push val */                                            \
    X(CLOSE, 0x11, "CLOSE", None)         /* val := a closure of the code in val and env */         \
    X(DELAY, 0x1B, "DELAY", None)         /* val := a promise of the code in val and env */         \
    X(FRAME, 0x12, "FRAME", Count)        /* env := a new frame of count slots below env */         \
    X(MVARG, 0x13, "MVARG", Count)        /* pop a required argument into the slot */               \
    X(MVOARG, 0x14, "MVOARG", Count)      /* pop an optional argument, or the default object */     \
    X(MVRARG, 0x15, "MVRARG", Count)      /* the remaining arguments as a list into the slot */     \
    X(ADROP, 0x19, "ADROP", None)         /* listed only: never emitted, never executed */          \
    X(ALAST, 0x1A, "ALAST", None)         /* "too many arguments" when any is left */               \
    X(AREF, 0x1C, "AREF", Literal)        /* val := the named variable of the environment in val */ \
    X(ASET, 0x1D, "ASET", Literal)        /* the named variable of the popped environment := val */ \
    X(ATOM, 0x1E, "ATOM", None)           /* val := #T unless val is a pair */                      \
    X(EQ, 0x1F, "EQ?", None)              /* val := #T when the popped value is val */              \
    X(NULL_P, 0x20, "NULL?", None)        /* val := #T when val is NIL (also NOT) */                \
    X(CONS, 0x21, "CONS", None)           /* val := (val . popped) */                               \
    X(CAR, 0x22, "CAR", None)             /* val := car of val */                                   \
    X(CDR, 0x23, "CDR", None)             /* val := cdr of val */                                   \
    X(SET_CAR, 0x24, "SET-CAR!", None)    /* car of val := popped */                                \
    X(SET_CDR, 0x25, "SET-CDR!", None)    /* cdr of val := popped */                                \
    X(ADD, 0x40, "+", None)               /* val := val + popped */                                 \
    X(SUB, 0x41, "-", None)               /* val := val - popped */                                 \
    X(MUL, 0x42, "*", None)               /* val := val * popped */                                 \
    X(QUOTIENT, 0x43, "QUOTIENT", None)   /* val := val / popped, truncated */                      \
    X(LESS, 0x44, "<", None)              /* val := #T when val < popped */                         \
    X(EQUAL_NUMBERS, 0x45, "=", None)     /* val := #T when val = popped */                         \
    X(GREATER, 0x46, ">", None)           /* val := #T when val > popped */

enum class Opcode : uint8_t {
#define TOLVANE_OPCODE_ENUMERATOR(name, code, mnemonic, kind) name = code,
    TOLVANE_OPCODES(TOLVANE_OPCODE_ENUMERATOR)
#undef TOLVANE_OPCODE_ENUMERATOR
};

struct OpcodeInfo {
    const char* mnemonic;  // nullptr: the byte is no instruction
    OperandKind kind;
};

constexpr std::array<OpcodeInfo, 256> build_opcode_table() {
    std::array<OpcodeInfo, 256> table{};
    for (auto& entry : table) entry = OpcodeInfo{nullptr, OperandKind::None};
#define TOLVANE_OPCODE_ENTRY(name, code, mnemonic, kind) table[code] = OpcodeInfo{mnemonic, OperandKind::kind};
    TOLVANE_OPCODES(TOLVANE_OPCODE_ENTRY)
#undef TOLVANE_OPCODE_ENTRY
    return table;
}

// Indexed by the opcode byte.
inline constexpr std::array<OpcodeInfo, 256> OPCODE_TABLE = build_opcode_table();

// A primitive compiled to one instruction.  A count of 1 or 2 is the exact
// number of arguments; -2 means inline only with two arguments, and an
// ordinary call of the global procedure otherwise.  The generic built-in is
// the one the instruction calls when its operands are not numbers it works
// on itself; NO_GENERIC for an instruction that takes every operand.
struct IntegrableEntry {
    const char* name;
    Opcode opcode;
    int8_t count;
    uint16_t generic;
};

// No position in the builtin table.
inline constexpr uint16_t NO_GENERIC = BUILTIN_COUNT;

// X(opcode enumerator, Scheme name, argument count, generic built-in), in
// the order the compiler searches them.  NOT is a second name of NULL?.
#define TOLVANE_INTEGRABLES(X)                         \
    X(ATOM, "ATOM", 1, NO_GENERIC)                     \
    X(EQ, "EQ?", 2, NO_GENERIC)                        \
    X(NULL_P, "NULL?", 1, NO_GENERIC)                  \
    X(NULL_P, "NOT", 1, NO_GENERIC)                    \
    X(CONS, "CONS", 2, NO_GENERIC)                     \
    X(CAR, "CAR", 1, NO_GENERIC)                       \
    X(CDR, "CDR", 1, NO_GENERIC)                       \
    X(SET_CAR, "SET-CAR!", 2, NO_GENERIC)              \
    X(SET_CDR, "SET-CDR!", 2, NO_GENERIC)              \
    X(ADD, "+", -2, BUILTIN_ADD)                       \
    X(SUB, "-", -2, BUILTIN_SUBTRACT)                  \
    X(MUL, "*", -2, BUILTIN_MULTIPLY)                  \
    X(QUOTIENT, "QUOTIENT", -2, NO_GENERIC)            \
    X(LESS, "<", -2, BUILTIN_LESS)                     \
    X(EQUAL_NUMBERS, "=", -2, BUILTIN_EQUAL_NUMBERS)   \
    X(GREATER, ">", -2, BUILTIN_GREATER)

inline constexpr IntegrableEntry integrable_table[] = {
#define TOLVANE_INTEGRABLE_ENTRY(opcode, name, count, generic) {name, Opcode::opcode, count, generic},
    TOLVANE_INTEGRABLES(TOLVANE_INTEGRABLE_ENTRY)
#undef TOLVANE_INTEGRABLE_ENTRY
};

inline constexpr unsigned INTEGRABLE_COUNT = sizeof integrable_table / sizeof integrable_table[0];

// The generic built-in of an inline instruction that has one, as a constant.
consteval uint16_t generic_builtin(Opcode opcode) {
    for (const IntegrableEntry& entry : integrable_table) {
        if (entry.opcode == opcode && entry.generic != NO_GENERIC) return entry.generic;
    }
    throw "the instruction has no generic built-in";
}

// The compiler emits an inline instruction alone, after its arguments.
constexpr bool integrables_take_no_operand() {
    for (const IntegrableEntry& entry : integrable_table) {
        const OpcodeInfo& info = OPCODE_TABLE[static_cast<uint8_t>(entry.opcode)];
        if (info.mnemonic == nullptr || info.kind != OperandKind::None) return false;
    }
    return true;
}

static_assert(integrables_take_no_operand());

constexpr int operand_length(OperandKind kind) {
    switch (kind) {
    case OperandKind::None: return 0;
    case OperandKind::Count:
    case OperandKind::Literal: return 1;
    case OperandKind::Address:
    case OperandKind::Variable: return 2;
    }
    return 0;
}

// Element numbers of a code object (the slots of a frame are with
// make_frame, memory/constructors.h).
inline constexpr unsigned CODE_BYTECODE = 0;
inline constexpr unsigned CODE_NAME = 1;
inline constexpr unsigned CODE_VARIABLES = 2;
inline constexpr unsigned CODE_FIRST_LITERAL = 3;

}  // namespace tolvane
