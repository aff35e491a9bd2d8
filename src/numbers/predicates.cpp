// The sign and parity predicates and EXACT? and INEXACT?.  Every number of
// this system counts as inexact.
#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

// Compares the number with zero: -1, 0 or 1 (2 for a NaN, which matches no
// sign).
int sign_of(Value n) {
    if (is_fixnum(n)) {
        const int32_t i = fixnum_value(n);
        return (i > 0) - (i < 0);
    }
    const double x = flonum_value(n);
    if (x > 0.0) return 1;
    if (x < 0.0) return -1;
    return x == 0.0 ? 0 : 2;
}

// Bit 0 of a fixnum; a flonum has no parity.
bool is_odd(Value n) {
    if (!is_fixnum(n)) bad_floating_operation();
    return (fixnum_value(n) & 1) != 0;
}

}  // namespace

Value builtin_zero_p() { return truth(sign_of(arg_sole_number()) == 0); }
Value builtin_positive_p() { return truth(sign_of(arg_sole_number()) == 1); }
Value builtin_negative_p() { return truth(sign_of(arg_sole_number()) == -1); }
Value builtin_odd_p() { return truth(is_odd(arg_sole_number())); }
Value builtin_even_p() { return truth(!is_odd(arg_sole_number())); }

Value builtin_exact_p() {
    arg_sole_number();
    return NIL;
}

Value builtin_inexact_p() {
    arg_sole_number();
    return standard.true_symbol;
}

}  // namespace tolvane
