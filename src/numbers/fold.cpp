// The folding operators: any number of numbers folded from left to right
// onto one accumulator, which starts in the mode of the first argument and
// turns floating at the first flonum.  Each argument is checked as it is
// taken, so an error in a step comes before a bad argument after it.  Nothing
// is allocated before the result, so the arguments need no protection.
#include <cmath>

#include "numbers/accumulator.h"
#include "numbers/numbers.h"
#include "numbers/two_numbers.h"

namespace tolvane {

namespace {

enum class Fold : uint8_t {
    Add, Subtract, Multiply, Divide, Quotient, Remainder, Min, Max, Expt, Logand, Logior, Logxor,
};

// a := a op b in integer mode; `/` and EXPT may leave integer mode.
void integer_step(Fold op, Accumulator& acc, int32_t b) {
    const int32_t a = acc.integer;
    switch (op) {
    case Fold::Add: acc.integer = integer_result(Operation::Add, a, b); return;
    case Fold::Subtract: acc.integer = integer_result(Operation::Subtract, a, b); return;
    case Fold::Multiply: acc.integer = integer_result(Operation::Multiply, a, b); return;
    case Fold::Divide:
        if (b == 0) division_by_zero();
        // By -1 every integer divides exactly; the most negative one gives
        // itself back.
        if (b == -1) {
            acc.integer = wrapped(0u - bits_of(a));
        } else if (a % b == 0) {
            acc.integer = a / b;
        } else {
            acc.floating = true;
            acc.real = static_cast<double>(a) / static_cast<double>(b);
        }
        return;
    case Fold::Quotient:
        if (b == 0) division_by_zero();
        acc.integer = b == -1 ? wrapped(0u - bits_of(a)) : a / b;
        return;
    case Fold::Remainder:
        if (b == 0) division_by_zero();
        acc.integer = b == -1 ? 0 : a % b;
        return;
    case Fold::Min: if (b < a) acc.integer = b; return;
    case Fold::Max: if (b > a) acc.integer = b; return;
    case Fold::Expt:
        acc.floating = true;
        acc.real = std::pow(static_cast<double>(a), static_cast<double>(b));
        return;
    case Fold::Logand: acc.integer = a & b; return;
    case Fold::Logior: acc.integer = a | b; return;
    case Fold::Logxor: acc.integer = a ^ b; return;
    }
}

// a := a op b in floating mode.
void floating_step(Fold op, double& a, double b) {
    switch (op) {
    case Fold::Add: a = real_result(Operation::Add, a, b); return;
    case Fold::Subtract: a = real_result(Operation::Subtract, a, b); return;
    case Fold::Multiply: a = real_result(Operation::Multiply, a, b); return;
    case Fold::Divide:
        if (b == 0.0) division_by_zero();
        a /= b;
        return;
    case Fold::Min: if (b < a) a = b; return;
    case Fold::Max: if (b > a) a = b; return;
    case Fold::Expt: a = std::pow(a, b); return;
    case Fold::Quotient:
    case Fold::Remainder:
    case Fold::Logand:
    case Fold::Logior:
    case Fold::Logxor:
        bad_floating_operation();
    }
}

// What a lone argument gives: its negation for `-`, its reciprocal for `/`,
// itself for the others.
void single_argument(Fold op, Accumulator& acc) {
    if (op == Fold::Subtract) {
        if (acc.floating) {
            acc.real = -acc.real;
        } else {
            acc.integer = wrapped(0u - bits_of(acc.integer));
        }
    } else if (op == Fold::Divide) {
        if (acc.floating ? acc.real == 0.0 : acc.integer == 0) division_by_zero();
        if (acc.floating || acc.integer != 1) {
            acc.go_floating();
            acc.real = 1.0 / acc.real;
        }
    }
}

Value fold_arithmetic(Fold op) {
    if (!arg_optional()) {
        if (op == Fold::Add) return make_fixnum(0);
        if (op == Fold::Multiply) return make_fixnum(1);
    }
    Accumulator acc(arg_number());
    if (!arg_optional()) single_argument(op, acc);
    while (arg_optional()) {
        const Value b = arg_number();
        if (acc.both_integers(b)) {
            integer_step(op, acc, fixnum_value(b));
        } else {
            floating_step(op, acc.real, to_double(b));
        }
    }
    return number_of(acc);
}

}  // namespace

Value builtin_add() { return fold_arithmetic(Fold::Add); }
Value builtin_subtract() { return fold_arithmetic(Fold::Subtract); }
Value builtin_multiply() { return fold_arithmetic(Fold::Multiply); }
Value builtin_divide() { return fold_arithmetic(Fold::Divide); }
Value builtin_quotient() { return fold_arithmetic(Fold::Quotient); }
Value builtin_remainder() { return fold_arithmetic(Fold::Remainder); }
Value builtin_min() { return fold_arithmetic(Fold::Min); }
Value builtin_max() { return fold_arithmetic(Fold::Max); }
Value builtin_expt() { return fold_arithmetic(Fold::Expt); }
Value builtin_logand() { return fold_arithmetic(Fold::Logand); }
Value builtin_logior() { return fold_arithmetic(Fold::Logior); }
Value builtin_logxor() { return fold_arithmetic(Fold::Logxor); }

}  // namespace tolvane
