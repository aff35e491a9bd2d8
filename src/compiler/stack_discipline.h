// What a code object does to the value stack, found from its bytes alone.
//
// A code object starts with its prologue: FRAME, then the argument
// instructions (MVARG, MVOARG, MVRARG, ALAST), which take the arguments of
// the call off the stack under the count in vm.argc and so can never take
// more than the caller pushed.  From the end of the prologue on, every
// instruction has a fixed effect on the depth of the stack above where the
// code's arguments were: PUSH adds one, SAVE three, the instructions of two
// operands take one, ASET one, CALL n hands n entries to the callee and ends
// the path, RETURN ends it with nothing of the code's own left.  The check
// follows every path and asks that
//   - no instruction takes more than the code itself has pushed,
//   - every path that reaches an instruction reaches it at the same depth,
//   - RETURN finds the depth 0 and CALL n at least n, except for the call
//     of a closure made just before it (LIT, CLOSE, CALL) of a code object
//     that takes no arguments: the outer procedure of a named LET is
//     called so with a count it never looks at,
//   - no argument instruction stands after the prologue and no branch
//     leads into it,
//   - no path runs past the last byte.
// Code that passes can only take off the stack what it put there, provided
// it is entered at offset 0 or resumed at an offset after its prologue with
// at least the depth recorded for that offset on the stack; the interpreter
// checks that at every return into code (resume_depth).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "memory/value.h"

namespace tolvane {

// A depth for an offset where code may not be resumed: inside an
// instruction, in the prologue, or where no path goes.
inline constexpr uint16_t NOT_RESUMABLE = 0xFFFF;

// Whether literal k of the code object is a code object whose prologue has
// no argument instructions.
struct LiteralTakesNoArguments {
    bool (*test)(const void* context, uint32_t k);
    const void* context;
};

// Checks the bytecode; "" when it keeps the discipline, otherwise what is
// wrong with it.  `depths`, when given, receives for every offset the depth
// of the stack there (NOT_RESUMABLE where code may not be resumed).
std::string stack_discipline_fault(const uint8_t* bytes, uint32_t n, LiteralTakesNoArguments literals,
                                   std::vector<uint16_t>* depths = nullptr);

// True when the bytecode's prologue has no argument instructions.
bool takes_no_arguments(const uint8_t* bytes, uint32_t n);

// The same check on a code object of the running heap.
std::string code_stack_discipline_fault(Value code, std::vector<uint16_t>* depths = nullptr);

#if TOLVANE_TESTING
// Code made by the system itself that breaks the stack discipline: stops
// the program.
[[noreturn]] void stack_discipline_broken(const char* fault);
#endif

}  // namespace tolvane
