// TRUNCATE, FLOOR, CEILING and ROUND: a fixnum is returned as it is, a
// flonum gives the fixnum of an integer near it.  A flonum whose integer lies
// outside the 32-bit range, a NaN or an infinity has no such fixnum and is
// reported rather than converted.
#include <cmath>

#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

// The nearest integer, halves going to the even neighbour.
double round_half_even(double x) {
    const double f = std::floor(x);
    const double d = x - f;
    if (d == 0.5) return std::fmod(f, 2.0) == 0.0 ? f : f + 1.0;
    return d < 0.5 ? f : f + 1.0;
}

template <double (*Rounding)(double)>
Value round_to_fixnum() {
    const Value n = arg_sole_number();
    if (is_fixnum(n)) return n;
    const double r = Rounding(flonum_value(n));
    // Written so that a NaN fails the test too.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) bad_floating_operation();
    return make_fixnum(static_cast<int32_t>(r));
}

double truncate_double(double x) { return std::trunc(x); }
double floor_double(double x) { return std::floor(x); }
double ceiling_double(double x) { return std::ceil(x); }

}  // namespace

Value builtin_truncate() { return round_to_fixnum<truncate_double>(); }
Value builtin_floor() { return round_to_fixnum<floor_double>(); }
Value builtin_ceiling() { return round_to_fixnum<ceiling_double>(); }
Value builtin_round() { return round_to_fixnum<round_half_even>(); }

}  // namespace tolvane
