// The translated form of a code object: for every byte offset of its
// bytecode, the address of the loop's code that runs the instruction found
// there.  Built the first time the code runs, kept outside the heap (the
// collector and images never see it) and dropped when the collector frees
// the code object or memory is released.
//
// An offset where the code-only checks of an instruction hold (its operands
// lie inside the bytecode string, a literal index names an element of the
// code object, the literal of GREF and GSET is a symbol) leads to a variant
// that skips them, or to one that also runs the instruction after it
// (LIT PUSH, EREF PUSH, a comparison and BRF, a comparison, NULL? and BRF, GREF CALL, GREF BRF, the arithmetic of
// a variable and a literal or of two variables, a procedure's FRAME and
// argument instructions).  Every other
// offset, inside an instruction or after a faulty one, leads to the same code
// as the opcode byte there does, so whatever the bytes are, each offset does
// what a plain fetch of its byte would.  The bytecode itself is left as it
// is, and positions stay positions in it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "memory/value.h"

namespace tolvane {

// The variants a translated offset may lead to, each running as the plain
// instructions it stands for would: X(name).
#define TOLVANE_VARIANTS(X)                                                                 \
    X(Lit)        /* LIT, the literal known to exist */                                     \
    X(LitPush)    /* LIT, PUSH */                                                           \
    X(LitCloseCall) /* LIT, CLOSE, CALL: a closure made only to be called */                \
    X(Gref)       /* GREF of a symbol literal */                                            \
    X(GrefCall)   /* GREF of a symbol literal, CALL */                                      \
    X(GrefBrf)    /* GREF of a symbol literal, BRF: COND's ELSE */                          \
    X(Gset)       /* GSET of a symbol literal */                                            \
    X(ErefOwn)      /* EREF of the innermost frame */                                         \
    X(ErefOwnPush)  /* EREF of the innermost frame, PUSH */                                   \
    X(ErefOwnReturn) /* EREF of the innermost frame, RETURN */                                \
    X(ErefPush)   /* EREF, PUSH */                                                          \
    X(Br)         /* BR to an address inside the code */                                    \
    X(Brt)        /* BRT to an address inside the code */                                   \
    X(Brf)        /* BRF to an address inside the code */                                   \
    X(Save)       /* SAVE of an address inside the code */                                  \
    X(LessBrf)    /* <, BRF to an address inside the code */                                \
    X(EqualBrf)   /* =, BRF */                                                              \
    X(GreaterBrf) /* >, BRF */                                                              \
    X(EqBrf)      /* EQ?, BRF */                                                            \
    X(NullBrf)    /* NULL?, BRF */                                                          \
    X(LitVarAdd)  /* LIT, PUSH, EREF, + : a variable and a literal */                       \
    X(LitVarSub)  /* LIT, PUSH, EREF, - */                                                  \
    X(LitVarLess) /* LIT, PUSH, EREF, < */                                                  \
    X(LitVarEqual)   /* LIT, PUSH, EREF, = */                                               \
    X(LitVarGreater) /* LIT, PUSH, EREF, > */                                               \
    X(LitVarAddPush) /* LIT, PUSH, EREF, +, PUSH */                                         \
    X(LitVarSubPush) /* LIT, PUSH, EREF, -, PUSH */                                         \
    X(LitVarLessBrf) /* LIT, PUSH, EREF, <, BRF */                                          \
    X(LitVarEqualBrf)   /* LIT, PUSH, EREF, =, BRF */                                       \
    X(LitVarGreaterBrf) /* LIT, PUSH, EREF, >, BRF */                                       \
    X(LitVarLessNotBrf) /* LIT, PUSH, EREF, <, NULL?, BRF */                                \
    X(LitVarEqualNotBrf)   /* LIT, PUSH, EREF, =, NULL?, BRF */                             \
    X(LitVarGreaterNotBrf) /* LIT, PUSH, EREF, >, NULL?, BRF */                             \
    X(VarVarAdd)  /* EREF, PUSH, EREF, + : two variables */                                 \
    X(VarVarSub)  /* EREF, PUSH, EREF, - */                                                 \
    X(VarVarLess) /* EREF, PUSH, EREF, < */                                                 \
    X(VarVarEqual)   /* EREF, PUSH, EREF, = */                                              \
    X(VarVarGreater) /* EREF, PUSH, EREF, > */                                              \
    X(VarVarAddPush) /* EREF, PUSH, EREF, +, PUSH */                                        \
    X(VarVarSubPush) /* EREF, PUSH, EREF, -, PUSH */                                        \
    X(VarVarLessBrf) /* EREF, PUSH, EREF, <, BRF */                                         \
    X(VarVarEqualBrf)   /* EREF, PUSH, EREF, =, BRF */                                      \
    X(VarVarGreaterBrf) /* EREF, PUSH, EREF, >, BRF */                                      \
    X(VarVarLessNotBrf) /* EREF, PUSH, EREF, <, NULL?, BRF */                               \
    X(VarVarEqualNotBrf)   /* EREF, PUSH, EREF, =, NULL?, BRF */                            \
    X(VarVarGreaterNotBrf) /* EREF, PUSH, EREF, >, NULL?, BRF */                            \
    X(LitOwnAdd)  /* the LitVar ones above, the variable in the innermost frame */          \
    X(LitOwnSub)                                                                            \
    X(LitOwnLess)                                                                           \
    X(LitOwnEqual)                                                                          \
    X(LitOwnGreater)                                                                        \
    X(LitOwnAddPush)                                                                        \
    X(LitOwnSubPush)                                                                        \
    X(LitOwnLessBrf)                                                                        \
    X(LitOwnEqualBrf)                                                                       \
    X(LitOwnGreaterBrf)                                                                     \
    X(LitOwnLessNotBrf)                                                                     \
    X(LitOwnEqualNotBrf)                                                                    \
    X(LitOwnGreaterNotBrf)                                                                  \
    X(OwnOwnAdd)  /* the VarVar ones above, both variables in the innermost frame */        \
    X(OwnOwnSub)                                                                            \
    X(OwnOwnLess)                                                                           \
    X(OwnOwnEqual)                                                                          \
    X(OwnOwnGreater)                                                                        \
    X(OwnOwnAddPush)                                                                        \
    X(OwnOwnSubPush)                                                                        \
    X(OwnOwnLessBrf)                                                                        \
    X(OwnOwnEqualBrf)                                                                       \
    X(OwnOwnGreaterBrf)                                                                     \
    X(OwnOwnLessNotBrf)                                                                     \
    X(OwnOwnEqualNotBrf)                                                                    \
    X(OwnOwnGreaterNotBrf)                                                                  \
    X(PushGrefCall)  /* PUSH, GREF of a symbol literal, CALL */                             \
    X(PrologueNamed0)  /* FRAME, ALAST */                                                   \
    X(PrologueNamed1)  /* FRAME, MVARG, ALAST: one required argument into a named slot */   \
    X(PrologueNamed2)  /* FRAME, 2 MVARG, ALAST */                                          \
    X(PrologueNamed3)  /* FRAME, 3 MVARG, ALAST */                                          \
    X(PrologueNamed4)  /* FRAME, 4 MVARG, ALAST */                                          \
    X(PrologueFilled0) /* the same, the arguments filling slots 1, 2 ... of the frame in turn */ \
    X(PrologueFilled1)                                                                      \
    X(PrologueFilled2)                                                                      \
    X(PrologueFilled3)                                                                      \
    X(PrologueFilled4)                                                                      \
    X(FellOff)    /* just past the last byte */

enum class Variant : uint8_t {
#define TOLVANE_VARIANT_ENUMERATOR(name) name,
    TOLVANE_VARIANTS(TOLVANE_VARIANT_ENUMERATOR)
#undef TOLVANE_VARIANT_ENUMERATOR
    COUNT
};

// Prologues of up to this many required arguments are fused.
inline constexpr uint32_t FUSED_PROLOGUE_ARGUMENTS = 4;

// The families the translation picks a member of by counting from the
// first: a member out of its place fails to compile.
constexpr bool in_order(std::initializer_list<Variant> family) {
    int expected = static_cast<int>(*family.begin());
    for (const Variant v : family) {
        if (static_cast<int>(v) != expected++) return false;
    }
    return true;
}
// The arithmetic of a literal or a variable and a variable: + - < = >, then
// + and - with the PUSH after them, < = > with the BRF after them, and
// < = > with NULL? and BRF after them.
#define TOLVANE_FUSED_FAMILY(first)                                                                        \
    static_assert(in_order({Variant::first##Add, Variant::first##Sub, Variant::first##Less,                 \
                            Variant::first##Equal, Variant::first##Greater, Variant::first##AddPush,        \
                            Variant::first##SubPush, Variant::first##LessBrf, Variant::first##EqualBrf,     \
                            Variant::first##GreaterBrf, Variant::first##LessNotBrf,                         \
                            Variant::first##EqualNotBrf, Variant::first##GreaterNotBrf}),                   \
                  #first " variants out of order");
TOLVANE_FUSED_FAMILY(LitVar)
TOLVANE_FUSED_FAMILY(VarVar)
TOLVANE_FUSED_FAMILY(LitOwn)
TOLVANE_FUSED_FAMILY(OwnOwn)
#undef TOLVANE_FUSED_FAMILY
inline constexpr uint32_t FUSED_ARITHMETIC_VARIANTS = 13;
static_assert(static_cast<int>(Variant::LitVarGreaterNotBrf) + 1 - static_cast<int>(Variant::LitVarAdd) ==
              FUSED_ARITHMETIC_VARIANTS);
// Prologues by their count of arguments, 0 to FUSED_PROLOGUE_ARGUMENTS.
static_assert(in_order({Variant::PrologueNamed0, Variant::PrologueNamed1, Variant::PrologueNamed2,
                        Variant::PrologueNamed3, Variant::PrologueNamed4}) &&
              in_order({Variant::PrologueFilled0, Variant::PrologueFilled1, Variant::PrologueFilled2,
                        Variant::PrologueFilled3, Variant::PrologueFilled4}) &&
              static_cast<int>(Variant::PrologueNamed4) - static_cast<int>(Variant::PrologueNamed0) ==
                  FUSED_PROLOGUE_ARGUMENTS &&
              static_cast<int>(Variant::PrologueFilled4) - static_cast<int>(Variant::PrologueFilled0) ==
                  FUSED_PROLOGUE_ARGUMENTS,
              "prologue variants out of order");

// The loop's code: `plain` for every opcode byte, `variant` for each
// variant, and `untranslated`, the table of offsets that each lead to the
// plain instruction of their byte, for what is no code object.
struct TranslationTargets {
    const void* const* plain;         // 256 entries
    const void* const* variant;       // Variant::COUNT entries
    const void* const* untranslated;  // an entry for every offset
    // With the native tier (vm/native.h): offset 0 of every translated form
    // leads first to `native_count`, which counts the entries, and the
    // offsets native code is made for to `native_enter`; both nullptr
    // without it.
    const void* native_count;
    const void* native_enter;
};

// The translated forms asked for lately, by code object: calls and returns
// mostly go between a few code objects, continuation-passing code between
// many small ones.
struct RecentTranslation {
    uint32_t code;
    const void* const* handlers;
};
inline constexpr uint32_t RECENT_TRANSLATION_BITS = 8;
extern RecentTranslation recent_translations[1u << RECENT_TRANSLATION_BITS];
inline uint32_t recent_translation_index(uint32_t code) { return (code * 2654435761u) >> (32 - RECENT_TRANSLATION_BITS); }

// translation_of's long way: finds or builds the translated form and keeps
// it at hand.
const void* const* find_translation(Value code, const TranslationTargets& targets);

// The translated form of the code object (a Code node whose bytecode is a
// String), built now when it has none.  Valid until the code object is
// swept or memory is released.
inline const void* const* translation_of(Value code, const TranslationTargets& targets) {
    const RecentTranslation& hand = recent_translations[recent_translation_index(code.bits)];
    if (code.bits == hand.code && hand.handlers != nullptr) return hand.handlers;
    return find_translation(code, targets);
}

struct NativeCode;
// At the loop's native_count, offset 0 of vm.fun entered once more: makes
// its native code when it is due, and returns the handler to go on with
// there (native_enter once there is native code, the translated form's own
// handler otherwise, which then leads there from now on).
const void* count_native_entry(Value code, const TranslationTargets& targets);
// The native code of a code object that has some.
NativeCode* native_of_code(Value code);

// How many code objects have a translated form now (for the tests).
uint32_t translation_count();

// Offsets a code position can have, with room for code that runs off its
// end.
inline constexpr uint32_t MAX_OFFSETS = 65536 + 256;

// Before its handlers a translated form keeps, for every offset o, what a
// return frame into the code at o needs: the bytes of the frame and of the
// entries under it that the code's instructions at o can take
// (compiler/stack_discipline.h), kept as 65536 less that room, so that the
// stack holds enough when its bytes and the entry exceed 65535 (RESUMABLE
// in the loop).  0, RESUME_NEVER, is more than any stack holds.  The o-th
// 16-bit entry counted back from the handlers, so that the check is one
// load, an add and a compare.  The tables that are no code's translated
// form have the same room before them, all RESUME_NEVER (PlainTable), which
// sends every return the long way, and which as zeros costs no memory until
// it is read.
inline constexpr uint16_t RESUME_NEVER = 0;
inline constexpr int32_t RESUME_ENOUGH = 0x10000;
inline uint16_t resume_entry(uint32_t depth) {
    const uint32_t bytes = (depth + 3) * static_cast<uint32_t>(sizeof(Value));
    return bytes < RESUME_ENOUGH ? static_cast<uint16_t>(RESUME_ENOUGH - bytes) : RESUME_NEVER;
}
inline uint16_t resume_entry_at(const void* const* handlers, uint32_t offset) {
    return reinterpret_cast<const uint16_t*>(handlers)[-1 - static_cast<int64_t>(offset)];
}
inline uint32_t resume_depth_slots(uint32_t offsets) {
    return static_cast<uint32_t>((offsets * sizeof(uint16_t) + sizeof(void*) - 1) / sizeof(void*));
}
// A table that leads every offset to one place, with the room before it.
struct PlainTable {
    uint16_t rooms[MAX_OFFSETS];  // zero: RESUME_NEVER
    const void* handlers[MAX_OFFSETS];
};
static_assert(sizeof(PlainTable::rooms) % sizeof(void*) == 0, "the handlers follow the rooms at once");
// The same for a code object (a Code node whose bytecode is a String) that
// may have no translated form yet; NOT_RESUMABLE past its end.
uint16_t resume_depth(Value code, uint32_t offset);


}  // namespace tolvane
