// GCD of any number of fixnums by Euclid's algorithm.  The absolute values
// are taken as unsigned 32-bit numbers, so the most negative fixnum counts
// as 2^31 and every remainder is non-negative; only a greatest common
// divisor of 2^31 itself, which no fixnum holds, wraps.
#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

uint32_t magnitude(int32_t n) { return n < 0 ? 0u - bits_of(n) : bits_of(n); }

}  // namespace

Value builtin_gcd() {
    if (!arg_optional()) return make_fixnum(0);
    uint32_t g = magnitude(fixnum_value(arg_typed(NodeType::Fixnum)));
    while (arg_optional()) {
        uint32_t m = magnitude(fixnum_value(arg_typed(NodeType::Fixnum)));
        // A divisor of 0 so far: every number divides 0, so the greatest
        // common divisor is the new argument.
        if (g == 0) {
            g = m;
            continue;
        }
        for (uint32_t r = m % g; r != 0; r = m % g) {
            m = g;
            g = r;
        }
    }
    return make_fixnum(wrapped(g));
}

}  // namespace tolvane
