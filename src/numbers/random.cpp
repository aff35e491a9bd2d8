// RANDOM: the minimal standard generator of Park and Miller,
// seed := 16807 * seed mod (2^31 - 1), computed by Schrage's method so that
// no product leaves 32 bits.
#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

int32_t random_seed = 1;

int32_t random_below(int16_t n) {
    if (random_seed == 0) random_seed = 1;
    const int32_t hi = random_seed / 127773;
    const int32_t lo = random_seed - hi * 127773;
    random_seed = 16807 * lo - 2836 * hi;
    if (random_seed < 0) random_seed += 2147483647;
    // The seed is positive, so the remainder lies in 0 .. |n| - 1.
    return random_seed % n;
}

// The bound is the argument's low 16 bits read as signed.  A bound of 0 is
// refused before the generator moves.
Value builtin_random() {
    const Value n = arg_sole_number();
    if (!is_fixnum(n)) bad_floating_operation();
    const int16_t bound = static_cast<int16_t>(fixnum_value(n) & 0xFFFF);
    if (bound == 0) division_by_zero();
    return make_fixnum(random_below(bound));
}

}  // namespace tolvane
