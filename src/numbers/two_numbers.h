// What + - * and the comparisons mean on two numbers, written once.  The
// generic procedures (fold.cpp, compare.cpp) and every fast path of the
// interpreter loop (the inline instructions, the fused sums and tests, the
// answers given at a CALL) compute through these, so that none of them can
// drift from the others.
#pragma once

#include <cstdint>

#include "core/relation.h"
#include "memory/value.h"

namespace tolvane {

enum class Operation : uint8_t { Add, Subtract, Multiply };

// Integers wrap silently at 32 bits: the arithmetic is done unsigned and the
// bits read back as signed.
constexpr int32_t integer_result(Operation op, int32_t a, int32_t b) {
    const uint32_t l = static_cast<uint32_t>(a), r = static_cast<uint32_t>(b);
    switch (op) {
    case Operation::Add: return static_cast<int32_t>(l + r);
    case Operation::Subtract: return static_cast<int32_t>(l - r);
    case Operation::Multiply: return static_cast<int32_t>(l * r);
    }
    return 0;
}

constexpr double real_result(Operation op, double a, double b) {
    switch (op) {
    case Operation::Add: return a + b;
    case Operation::Subtract: return a - b;
    case Operation::Multiply: return a * b;
    }
    return 0.0;
}

// Comparisons are holds() of core/relation.h, on 32-bit integers or on
// doubles.

// The same on immediates as they are tagged.  An immediate n is the word
// 2n + 1, so two of them compare as their values do, and the tagged sum
// less 1 and the tagged difference plus 1 are the tagged result; none of
// these overflows 32 bits, and the result is an immediate exactly when it
// lies between the tagged ends of the range.  A product is made of the
// values.  `result` is set only when it is an immediate.
inline bool fits_tagged(uint32_t bits) {
    constexpr uint32_t lowest = static_cast<uint32_t>(immediate_fixnum(FIXNUM_MIN).bits);
    constexpr uint32_t span = immediate_fixnum(FIXNUM_MAX).bits - lowest;
    return bits - lowest <= span;
}

__attribute__((always_inline)) inline bool immediate_result(Operation op, Value a, Value x, Value& result) {
    uint32_t bits = 0;
    switch (op) {
    case Operation::Add: bits = a.bits + x.bits - 1; break;
    case Operation::Subtract: bits = a.bits - x.bits + 1; break;
    case Operation::Multiply: {
        const int32_t product = integer_result(op, immediate_value(a), immediate_value(x));
        if (!fits_immediate(product)) return false;
        result = immediate_fixnum(product);
        return true;
    }
    }
    if (!fits_tagged(bits)) return false;
    result = Value(bits);
    return true;
}

__attribute__((always_inline)) inline bool immediate_holds(Relation relation, Value a, Value x) {
    return holds(relation, static_cast<int32_t>(a.bits), static_cast<int32_t>(x.bits));
}

}  // namespace tolvane
