// The numeric built-in procedures: the folding operators, the one-argument
// functions, rounding, GCD and RANDOM, the sign and parity predicates and the
// comparison chains.  Numbers are fixnums (32-bit integers, immediate or
// boxed) and flonums (doubles).
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// The generator's state.  It lives outside the heap, so a workspace image
// does not carry it; 1 when the program starts.
extern int32_t random_seed;
// Advances the generator and gives its new value remainder n (n not 0).
int32_t random_below(int16_t n);

// Folding operators.
Value builtin_add();
Value builtin_subtract();
Value builtin_multiply();
Value builtin_divide();
Value builtin_quotient();
Value builtin_remainder();
Value builtin_min();
Value builtin_max();
Value builtin_expt();
Value builtin_logand();
Value builtin_logior();
Value builtin_logxor();

// One-argument procedures.
Value builtin_one_plus();
Value builtin_minus_one_plus();
Value builtin_abs();
Value builtin_lognot();
Value builtin_sin();
Value builtin_cos();
Value builtin_tan();
Value builtin_asin();
Value builtin_acos();
Value builtin_atan();
Value builtin_exp();
Value builtin_log();
Value builtin_sqrt();
Value builtin_random();

// Rounding to a fixnum.
Value builtin_truncate();
Value builtin_floor();
Value builtin_ceiling();
Value builtin_round();

Value builtin_gcd();

// Predicates.
Value builtin_zero_p();
Value builtin_positive_p();
Value builtin_negative_p();
Value builtin_odd_p();
Value builtin_even_p();
Value builtin_exact_p();
Value builtin_inexact_p();

// Comparison chains.
Value builtin_less();
Value builtin_less_equal();
Value builtin_equal_numbers();
Value builtin_greater_equal();
Value builtin_greater();

}  // namespace tolvane
