// Host-level references to the symbols and objects the system uses all the
// time, so that nothing on a hot path interns a name.  The workspace sets
// them when it is built or restored; until then each is the empty list.
// Every one is a root of the collector (memory/roots.h walks the record as
// an array of Values, so it holds nothing else).
#pragma once

#include "memory/value.h"

namespace tolvane {

struct StandardSymbols {
    // Roots of the collector besides the machine's registers and stack.
    Value obarray;         // the symbol *OBARRAY*
    Value eof_object;      // the pair (**EOF**)
    Value default_object;  // the pair (**DEFAULT**)
    Value true_symbol;     // #T

    Value unbound;     // *UNBOUND*, the value of every unbound symbol
    Value unassigned;  // #!UNASSIGNED
    Value eval;        // EVAL

    // Globals the driver and the error paths read at the moment they need
    // them (the reference is to the symbol, so rebinding takes effect).
    Value initialize;       // *INITIALIZE*
    Value toplevel;         // *TOPLEVEL*
    Value error_handler;    // *ERROR-HANDLER*
    Value unbound_handler;  // *UNBOUND-HANDLER*

    Value standard_input;   // *STANDARD-INPUT*
    Value standard_output;  // *STANDARD-OUTPUT*
    Value error_output;     // *ERROR-OUTPUT*
    // The console ports those three are set back to when they hold anything
    // unusable, and by the break keys.
    Value console_input;
    Value console_output;
    Value console_error;

    Value fixnum_format;  // *FIXNUM-FORMAT*
    Value flonum_format;  // *FLONUM-FORMAT*
    Value print_case;     // *PRINT-CASE*
    Value upcase;         // UPCASE
    Value downcase;       // DOWNCASE

    Value optional_marker;  // #!OPTIONAL
    Value rest_marker;      // #!REST
    Value quote;            // QUOTE
    Value open_paren;       // the symbol named "("
    Value close_paren;      // the symbol named ")"
    Value dot;              // the symbol named "."
    Value quote_mark;       // the symbol named "'"

    // Values (built-in nodes) the control procedures push as return frames.
    Value map1;
    Value for_each1;
    Value with_file1;
    Value load1;
    Value force1;

    // The class system's.
    Value self;
    Value isnew;
    Value object_class;
    Value class_class;
};

extern StandardSymbols standard;

// The global value of a symbol reference, or the empty list when the
// reference is not set (no workspace yet).
inline Value standard_value(Value symbol) {
    return has_type(symbol, NodeType::Symbol) ? vector_ref(symbol, 0) : NIL;
}

// Sets every reference above from the workspace's obarray (all but the
// canonical objects, which the fresh build and the image restore set) and
// makes the three console ports anew.  The driver defines it; the image
// restore runs it again on the restored heap.
void bind_standard_symbols();

// Yes and no as the system answers them: #T or the empty list.
inline Value truth(bool b) { return b ? standard.true_symbol : NIL; }

}  // namespace tolvane
