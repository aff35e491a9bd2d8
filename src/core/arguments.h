// How a built-in takes its arguments.  On entry vm.argc arguments are on the
// value stack, the first on top; a built-in fetches them in order through
// these operations, which report the three standard errors.  An argument is
// safe from the collector while it is on the stack: once fetched, a value
// that must survive an allocation is pushed again (StackRoot).
#pragma once

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "memory/value.h"

namespace tolvane {

[[noreturn]] inline void too_few_arguments() { report_error("too few arguments"); }
[[noreturn]] inline void too_many_arguments() { report_error("too many arguments"); }
[[noreturn]] inline void incorrect_type(Value v) { report_error_value("incorrect type", v); }

inline Value arg_next() {
    if (vm.argc <= 0) too_few_arguments();
    --vm.argc;
    return pop_value();
}

// The next argument, which must be of type t (a fixnum may be immediate or
// boxed); the test is made before the argument leaves the stack.
inline Value arg_typed(NodeType t) {
    if (vm.argc <= 0) too_few_arguments();
    const Value v = stack_entry(0);
    if (is_nil(v) || type_of(v) != t) incorrect_type(v);
    return arg_next();
}

// The next argument, which must be the empty list or a Pair.
inline Value arg_list() {
    if (vm.argc <= 0) too_few_arguments();
    const Value v = stack_entry(0);
    if (!is_nil(v) && type_of(v) != NodeType::Pair) incorrect_type(v);
    return arg_next();
}

// The next argument as an index or count: a fixnum whose low 16 bits are
// read as a signed number.  `argument` receives the fixnum itself, which
// range errors name.
inline int16_t arg_index(Value& argument) {
    argument = arg_typed(NodeType::Fixnum);
    return static_cast<int16_t>(fixnum_value(argument));
}

// An index or count fetched with arg_index is checked against its range
// only once every argument has been fetched and arg_last has passed: the
// range belongs to the built-in's work, so a surplus argument is reported
// first.  `index_up_to` accepts 0 to `limit` and names the argument when
// the value lies outside.
[[noreturn]] inline void index_out_of_range(Value argument) { report_error_value("index out of range", argument); }

inline uint32_t index_up_to(int16_t i, int32_t limit, Value argument) {
    if (i < 0 || i > limit) index_out_of_range(argument);
    return static_cast<uint32_t>(i);
}

inline bool arg_optional() { return vm.argc > 0; }

inline void arg_last() {
    if (vm.argc != 0) too_many_arguments();
}

}  // namespace tolvane
