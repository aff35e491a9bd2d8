// The one-argument procedures: successor and predecessor, ABS and LOGNOT,
// which keep a fixnum a fixnum, and the mathematical functions, which always
// give a flonum.  Outside a function's domain the result is what the host's
// doubles give (a NaN or an infinity); only SQRT of a negative number is an
// error.
#include <cmath>

#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

// n + step for a fixnum (wrapping), x + step for a flonum.
Value add_one(int32_t step) {
    const Value n = arg_sole_number();
    if (is_fixnum(n)) return make_fixnum(wrapped(bits_of(fixnum_value(n)) + bits_of(step)));
    return make_flonum(flonum_value(n) + step);
}

template <double (*Function)(double)>
Value math_function() {
    return make_flonum(Function(to_double(arg_sole_number())));
}

}  // namespace

Value builtin_one_plus() { return add_one(1); }
Value builtin_minus_one_plus() { return add_one(-1); }

// The most negative fixnum is its own negation, as in every other wrap.
Value builtin_abs() {
    const Value n = arg_sole_number();
    if (is_fixnum(n)) {
        const int32_t i = fixnum_value(n);
        return make_fixnum(i < 0 ? wrapped(0u - bits_of(i)) : i);
    }
    const double x = flonum_value(n);
    return make_flonum(x < 0.0 ? -x : x);
}

Value builtin_lognot() {
    const Value n = arg_sole_number();
    if (!is_fixnum(n)) bad_floating_operation();
    return make_fixnum(~fixnum_value(n));
}

Value builtin_sin() { return math_function<std::sin>(); }
Value builtin_cos() { return math_function<std::cos>(); }
Value builtin_tan() { return math_function<std::tan>(); }
Value builtin_asin() { return math_function<std::asin>(); }
Value builtin_acos() { return math_function<std::acos>(); }
Value builtin_exp() { return math_function<std::exp>(); }
Value builtin_log() { return math_function<std::log>(); }

Value builtin_sqrt() {
    const double x = to_double(arg_sole_number());
    if (x < 0.0) report_error("square root of a negative number");
    return make_flonum(std::sqrt(x));
}

// The arc tangent of y, or with x that of y/x in the quadrant the signs of
// both choose.
Value builtin_atan() {
    const double y = to_double(arg_number());
    if (!arg_optional()) return make_flonum(std::atan(y));
    const double x = to_double(arg_number());
    arg_last();
    return make_flonum(std::atan2(y, x));
}

}  // namespace tolvane
