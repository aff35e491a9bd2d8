#include "builtins/vectors.h"

#include "builtins/lists.h"
#include "core/arguments.h"
#include "memory/constructors.h"

namespace tolvane {

namespace {

// A count of slots from a fixnum argument: its low 16 bits, which must not
// be negative.  A count above what one block holds is refused by the
// allocator ("vector too large").
uint32_t slot_count(Value argument) {
    return index_up_to(static_cast<int16_t>(fixnum_value(argument)), INT16_MAX, argument);
}

// A slot of the vector for the index `i` fetched as `index`.
unsigned slot_of(Value vector, int16_t i, Value index) {
    return index_up_to(i, static_cast<int32_t>(vector_size(vector)) - 1, index);
}

// One level of an array: a vector for the dimension argument at `level`,
// each of whose slots holds the next level, if there is one.  The vector is
// kept on the stack while its slots are made.
Value array_level(const Value* dimensions, int32_t level, int32_t levels) {
    const Value dimension = dimensions[level];
    if (!is_fixnum(dimension)) incorrect_type(dimension);
    const StackRoot vector(make_vector(slot_count(dimension)));
    if (level + 1 < levels) {
        for (unsigned i = 0; i < vector_size(vector.get()); ++i) {
            const Value inner = array_level(dimensions, level + 1, levels);
            vector_set(vector.get(), i, inner);
        }
    }
    return vector.get();
}

// ARRAY-REF and ARRAY-SET!: follows the indices but the last `kept` (the
// last index, and the value for ARRAY-SET!), each checked as it is walked,
// then leaves the vector reached on the stack as the first argument for
// VECTOR-REF or VECTOR-SET!, which check the last index after the count.
void walk_array(int32_t kept) {
    Value vector = arg_typed(NodeType::Vector);
    while (vm.argc > kept) {
        Value index;
        const int16_t i = arg_index(index);
        const Value element = vector_ref(vector, slot_of(vector, i, index));
        if (!has_type(element, NodeType::Vector)) incorrect_type(element);
        vector = element;
    }
    push_value(vector);
    ++vm.argc;
}

}  // namespace

// The arguments stay on the stack while the vector is made.
Value builtin_vector() {
    const Value vector = make_vector(static_cast<uint32_t>(vm.argc));
    for (unsigned i = 0; vm.argc > 0; ++i) vector_set(vector, i, arg_next());
    return vector;
}

Value builtin_make_vector() {
    const Value count = arg_typed(NodeType::Fixnum);
    const StackRoot fill(arg_optional() ? arg_next() : NIL);
    arg_last();
    const uint32_t n = slot_count(count);
    return make_vector(n, fill.get());
}

Value builtin_vector_length() {
    const Value vector = arg_typed(NodeType::Vector);
    arg_last();
    return make_fixnum(vector_size(vector));
}

// VECTOR-REF and VECTOR-SET! on a vector and an immediate index inside it
// pass every check, so the slot is reached at once; anything else takes
// the arguments one by one and reports what is wrong in their order.
Value builtin_vector_ref() {
    if (vm.argc == 2) {
        if (const int32_t i = immediate_vector_slot(stack_entry(0), stack_entry(1)); i >= 0) {
            const Value element = vector_ref(stack_entry(0), static_cast<unsigned>(i));
            vm.sp += 2;
            vm.argc = 0;
            return element;
        }
    }
    const Value vector = arg_typed(NodeType::Vector);
    Value index;
    const int16_t i = arg_index(index);
    arg_last();
    return vector_ref(vector, slot_of(vector, i, index));
}

Value builtin_vector_set() {
    if (vm.argc == 3) {
        if (const int32_t i = immediate_vector_slot(stack_entry(0), stack_entry(1)); i >= 0) {
            const Value value = stack_entry(2);
            vector_set(stack_entry(0), static_cast<unsigned>(i), value);
            vm.sp += 3;
            vm.argc = 0;
            return value;
        }
    }
    const Value vector = arg_typed(NodeType::Vector);
    Value index;
    const int16_t i = arg_index(index);
    const Value value = arg_next();
    arg_last();
    vector_set(vector, slot_of(vector, i, index), value);
    return value;
}

// The dimensions are read where they stand on the stack and dropped only
// when the whole array is made.
Value builtin_make_array() {
    if (vm.argc == 0) return NIL;
    const Value* dimensions = vm.sp;
    const Value array = array_level(dimensions, 0, vm.argc);
    vm.sp += vm.argc;
    vm.argc = 0;
    return array;
}

Value builtin_array_ref() {
    walk_array(1);
    return builtin_vector_ref();
}

Value builtin_array_set() {
    walk_array(2);
    return builtin_vector_set();
}

Value builtin_vector_to_list() {
    const Value vector = arg_typed(NodeType::Vector);
    arg_last();
    return list_from_last(vector, vector_size(vector), [](Value v, uint32_t i) { return vector_ref(v, i); });
}

Value builtin_list_to_vector() {
    const StackRoot list(arg_list());
    arg_last();
    const Value vector = make_vector(checked_length(list.get()));
    unsigned i = 0;
    for (Value p = list.get(); has_type(p, NodeType::Pair); p = cdr(p)) vector_set(vector, i++, car(p));
    return vector;
}

}  // namespace tolvane
