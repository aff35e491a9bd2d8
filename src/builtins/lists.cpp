#include "builtins/lists.h"

#include "core/arguments.h"
#include "memory/constructors.h"
#include "memory/equivalence.h"

namespace tolvane {

namespace {

// The car or cdr of a list argument: the empty list gives itself.
Value list_field(bool take_car) {
    const Value list = arg_list();
    arg_last();
    if (is_nil(list)) return NIL;
    return take_car ? car(list) : cdr(list);
}

Value set_field(bool set_car_field) {
    const Value pair = arg_typed(NodeType::Pair);
    const Value value = arg_next();
    arg_last();
    if (set_car_field) {
        set_car(pair, value);
    } else {
        set_cdr(pair, value);
    }
    return pair;
}

// LIST and LIST*: the arguments in order become the elements of a new
// list; for LIST* the last argument is the final cdr instead.  The list is
// made from its end while every argument still lies on the stack, the part
// made so far kept in vm.val (as GC keeps its result), so nothing has to be
// slid in under the arguments to keep it.
Value build_list(bool last_is_tail) {
    const uint32_t n = static_cast<uint32_t>(vm.argc);
    uint32_t i = n;
    vm.val = last_is_tail && i > 0 ? stack_entry(--i) : NIL;
    while (i > 0) {
        --i;
        vm.val = cons(stack_entry(i), vm.val);
    }
    vm.sp += n;
    vm.argc = 0;
    return vm.val;
}

// The worker of MEMBER, MEMV and MEMQ (the first tail whose car is the
// item) and, with `entries`, the worker of ASSOC, ASSV and ASSQ (the first
// element that is a pair whose car is the item; other elements are passed
// over).
template <bool (*Same)(Value, Value), bool Entries>
Value search_list() {
    const Value item = arg_next();
    const Value list = arg_list();
    arg_last();
    CycleGuard<> guard(list);
    for (Value p = list; is_pair(p); p = cdr(p)) {
        guard.step(p);
        const Value found = Entries ? car(p) : p;
        if (is_pair(found) && Same(item, car(found))) return found;
    }
    return NIL;
}

// LIST-REF and LIST-TAIL: the tail after `index` cdr steps, or its car.
Value list_position(bool take_car) {
    const Value list = arg_list();
    Value index;
    int32_t count = arg_index(index);
    arg_last();
    if (count < 0) index_out_of_range(index);
    Value p = list;
    for (; is_pair(p) && count > 0; --count) p = cdr(p);
    if (count != 0) index_out_of_range(index);
    return take_car && is_pair(p) ? car(p) : p;
}

}  // namespace

Value list_from_last(Value source, uint32_t n, Value (*element)(Value source, uint32_t i)) {
    const StackRoot keep(source);
    StackRoot list(NIL);
    for (uint32_t i = n; i > 0; --i) {
        const Value x = element(keep.get(), i - 1);
        list.set(cons(x, list.get()));
    }
    return list.get();
}

uint32_t checked_length(Value list) {
    uint32_t n = 0;
    CycleGuard<> guard(list);
    for (Value p = list; is_pair(p); p = cdr(p), ++n) {
        guard.step(p);
    }
    return n;
}

Value car_cdr_chain(const char* steps) {
    Value v = arg_list();
    arg_last();
    for (const char* step = steps; *step != '\0'; ++step) {
        if (is_nil(v)) return NIL;
        if (!is_pair(v)) incorrect_type(v);
        v = *step == 'a' ? car(v) : cdr(v);
    }
    return v;
}

Value builtin_cons() {
    const Value a = arg_next();
    const Value b = arg_next();
    arg_last();
    return cons(a, b);
}

Value builtin_car() { return list_field(true); }
Value builtin_cdr() { return list_field(false); }
Value builtin_set_car() { return set_field(true); }
Value builtin_set_cdr() { return set_field(false); }

Value builtin_list() { return build_list(false); }
Value builtin_list_star() { return build_list(true); }

// Every list but the last is copied, up to its first cdr that is not a
// pair; the last argument is shared, unchecked, as the final cdr.  The list
// being copied is kept on the stack.
Value builtin_append() {
    ResultList result(static_cast<uint32_t>(vm.argc));
    while (vm.argc > 1) {
        const StackRoot list(arg_list());
        CycleGuard<> guard(list.get());
        for (Value p = list.get(); is_pair(p); p = cdr(p)) {
            guard.step(p);
            result.add(cons(car(p), NIL));
        }
    }
    return result.finish(vm.argc > 0 ? arg_next() : NIL);
}

Value builtin_reverse() {
    const StackRoot list(arg_list());
    arg_last();
    CycleGuard<> guard(list.get());
    Value result = NIL;
    for (Value p = list.get(); is_pair(p); p = cdr(p)) {
        guard.step(p);
        result = cons(car(p), result);
    }
    return result;
}

Value builtin_last_pair() {
    const Value list = arg_list();
    arg_last();
    if (is_nil(list)) return NIL;
    CycleGuard<> guard(list);
    Value p = list;
    for (guard.step(p); is_pair(cdr(p)); guard.step(p)) p = cdr(p);
    return p;
}

Value builtin_length() {
    const Value list = arg_list();
    arg_last();
    return make_fixnum(static_cast<int32_t>(checked_length(list)));
}

Value builtin_member() { return search_list<equal_values, false>(); }
Value builtin_memv() { return search_list<eqv_values, false>(); }
Value builtin_memq() { return search_list<eq_values, false>(); }
Value builtin_assoc() { return search_list<equal_values, true>(); }
Value builtin_assv() { return search_list<eqv_values, true>(); }
Value builtin_assq() { return search_list<eq_values, true>(); }
Value builtin_list_ref() { return list_position(true); }
Value builtin_list_tail() { return list_position(false); }

}  // namespace tolvane
