// The built-ins loops call most, answered by the loop itself when the
// arguments are the plain case the built-in answers before any of its checks
// can fail: the value it would return, with nothing allocated and nothing
// reported.  Every other call runs the built-in, which finds what is wrong
// in its own order.  CALL asks here with the arguments on the stack, then
// returns as the built-in would.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "memory/value.h"
#include "numbers/two_numbers.h"

namespace tolvane {

// X(enumerator, count name): the built-ins answered, with the name their
// answers are counted under in the testing build.
#define TOLVANE_ANSWERED_BUILTINS(X)        \
    X(VECTOR_REF, "answer:vector-ref")      \
    X(VECTOR_SET, "answer:vector-set!")     \
    X(VECTOR_LENGTH, "answer:vector-length") \
    X(LESS_EQUAL, "answer:<=")              \
    X(GREATER_EQUAL, "answer:>=")           \
    X(REMAINDER, "answer:remainder")        \
    X(ZERO_P, "answer:zero?")               \
    X(PAIR_P, "answer:pair?")               \
    X(ONE_PLUS, "answer:1+")                \
    X(MINUS_ONE_PLUS, "answer:-1+")

// The one-argument ones, asked only when the call is none of the others.
__attribute__((always_inline)) inline bool answer_one_argument_builtin(uint32_t function, const Value argument,
                                                                       Value& result) {
    switch (function) {
    case BUILTIN_VECTOR_LENGTH:
        // A vector's length is always an immediate.
        if (!has_type(argument, NodeType::Vector)) return false;
        result = immediate_fixnum(vector_size(argument));
        return true;
    case BUILTIN_ZERO_P:
        if (!is_immediate(argument)) return false;
        result = truth(argument == immediate_fixnum(0));
        return true;
    case BUILTIN_PAIR_P:
        result = truth(has_type(argument, NodeType::Pair));
        return true;
    case BUILTIN_ONE_PLUS:
    case BUILTIN_MINUS_ONE_PLUS:
        // A sum that leaves the immediates is made by the built-in.
        if (!is_immediate(argument)) return false;
        return immediate_result(function == BUILTIN_ONE_PLUS ? Operation::Add : Operation::Subtract, argument,
                                immediate_fixnum(1), result);
    default:
        return false;
    }
}

// `args[0]` is the first argument (the top of the stack), `args[1]` the
// second, and so on; `argc` of them.
__attribute__((always_inline)) inline bool answer_builtin(uint32_t function, int32_t argc, const Value* args,
                                                          Value& result) {
    switch (function) {
    case BUILTIN_VECTOR_REF:
        if (argc != 2) return false;
        if (const int32_t i = immediate_vector_slot(args[0], args[1]); i >= 0) {
            result = vector_ref(args[0], static_cast<unsigned>(i));
            return true;
        }
        return false;
    case BUILTIN_VECTOR_SET:
        if (argc != 3) return false;
        if (const int32_t i = immediate_vector_slot(args[0], args[1]); i >= 0) {
            vector_set(args[0], static_cast<unsigned>(i), args[2]);
            result = args[2];
            return true;
        }
        return false;
    case BUILTIN_LESS_EQUAL:
    case BUILTIN_GREATER_EQUAL:
        if (argc != 2 || !is_immediate(args[0]) || !is_immediate(args[1])) return false;
        result = truth(function == BUILTIN_LESS_EQUAL ? immediate_holds(Relation::LessOrEqual, args[0], args[1])
                                                      : immediate_holds(Relation::GreaterOrEqual, args[0], args[1]));
        return true;
    case BUILTIN_REMAINDER:
        // A divisor of 0 is the built-in's to report; the remainder of
        // immediates is one, with the sign of the dividend.
        if (argc != 2 || !is_immediate(args[0]) || !is_immediate(args[1]) || args[1] == immediate_fixnum(0)) {
            return false;
        }
        result = immediate_fixnum(immediate_value(args[0]) % immediate_value(args[1]));
        return true;
    default:
        return argc == 1 && answer_one_argument_builtin(function, args[0], result);
    }
}

}  // namespace tolvane
