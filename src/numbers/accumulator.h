// What the numeric procedures share: fetching a number argument, the
// accumulator that holds an integer or a double, and the errors of
// arithmetic.
#pragma once

#include <cstdint>

#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"

namespace tolvane {


// The next argument, which must be a fixnum or a flonum (the empty list is
// neither); the test is made before it leaves the stack.
inline Value arg_number() {
    if (vm.argc <= 0) too_few_arguments();
    const Value v = stack_entry(0);
    if (!is_number(v)) incorrect_type(v);
    return arg_next();
}

// The one argument of a procedure that takes exactly one number.
inline Value arg_sole_number() {
    const Value n = arg_number();
    arg_last();
    return n;
}

// A number as a double.
inline double to_double(Value v) {
    return is_fixnum(v) ? static_cast<double>(fixnum_value(v)) : flonum_value(v);
}

// 32-bit two's-complement results without signed overflow: the arithmetic
// is done unsigned and the bits read back as signed.
inline int32_t wrapped(uint32_t bits) { return static_cast<int32_t>(bits); }
inline uint32_t bits_of(int32_t n) { return static_cast<uint32_t>(n); }

// An integer (integer mode) or a double (floating mode).  Once floating, an
// accumulator stays floating.
struct Accumulator {
    bool floating = false;
    int32_t integer = 0;
    double real = 0.0;

    explicit Accumulator(Value number)
        : floating(!is_fixnum(number)),
          integer(floating ? 0 : fixnum_value(number)),
          real(floating ? flonum_value(number) : 0.0) {}

    void go_floating() {
        if (!floating) real = static_cast<double>(integer);
        floating = true;
    }

    // Brings the accumulator and the next argument to a common mode: true
    // when both are integers, otherwise the accumulator is floating.
    bool both_integers(Value b) {
        if (!floating && is_fixnum(b)) return true;
        go_floating();
        return false;
    }
};

// The result of an accumulator: a fixnum in integer mode, a new flonum in
// floating mode.
inline Value number_of(const Accumulator& a) {
    return a.floating ? make_flonum(a.real) : make_fixnum(a.integer);
}


[[noreturn]] inline void division_by_zero() { report_error("division by zero"); }
[[noreturn]] inline void bad_floating_operation() { report_error("bad floating point operation"); }

}  // namespace tolvane
