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
// (LIT PUSH, EREF PUSH, a comparison and BRF, GREF CALL).  Every other
// offset, inside an instruction or after a faulty one, leads to the same code
// as the opcode byte there does, so whatever the bytes are, each offset does
// what a plain fetch of its byte would.  The bytecode itself is left as it
// is, and positions stay positions in it.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// The variants a translated offset may lead to.  Each runs as the plain
// instructions it stands for would.
enum class Variant : uint8_t {
    Lit,        // LIT, the literal known to exist
    LitPush,    // LIT, PUSH
    Gref,       // GREF of a symbol literal
    GrefCall,   // GREF of a symbol literal, CALL
    Gset,       // GSET of a symbol literal
    Eref0,      // EREF of the innermost frame
    Eref0Push,  // EREF of the innermost frame, PUSH
    ErefPush,   // EREF, PUSH
    Br,         // BR to an address inside the code
    Brt,        // BRT to an address inside the code
    Brf,        // BRF to an address inside the code
    Save,       // SAVE of an address inside the code
    LessBrf,    // <, BRF to an address inside the code
    EqualBrf,   // =, BRF to an address inside the code
    GreaterBrf, // >, BRF to an address inside the code
    EqBrf,      // EQ?, BRF to an address inside the code
    NullBrf,    // NULL?, BRF to an address inside the code
    FellOff,    // just past the last byte
    COUNT
};

// The loop's code: `plain` for every opcode byte, `variant` for each
// variant, and `untranslated`, the table of offsets that each lead to the
// plain instruction of their byte, for what is no code object.
struct TranslationTargets {
    const void* const* plain;         // 256 entries
    const void* const* variant;       // Variant::COUNT entries
    const void* const* untranslated;  // an entry for every offset
};

// The translated form of the code object (a Code node whose bytecode is a
// String), built now when it has none.  Valid until the code object is
// swept or memory is released.
const void* const* translation_of(Value code, const TranslationTargets& targets);

// How many code objects have a translated form now (for the tests).
uint32_t translation_count();

}  // namespace tolvane
