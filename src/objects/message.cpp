#include "objects/message.h"

#include "core/errors.h"
#include "core/registers.h"
#include "host/console.h"
#include "memory/cycle_guard.h"

namespace tolvane {

namespace {

[[noreturn]] void incorrect_type(Value v) { report_error_value("incorrect type", v); }

// The superclass of a class already checked, for the cycle guard's second
// position, which only ever goes over classes the walk has checked.
Value superclass_of(Value c) { return vector_ref(c, CLASS_SUPERCLASS); }

// Classes walked between two keyboard polls.
int32_t chain_poll_countdown = POLL_INTERVAL;

}  // namespace

Value checked_class(Value c) {
    if (!has_type(c, NodeType::Object) || vector_size(c) < CLASS_SIZE) incorrect_type(c);
    return c;
}

Value class_of(Value object) {
    if (!has_type(object, NodeType::Object) || vector_size(object) <= OBJECT_CLASS) incorrect_type(object);
    return vector_ref(object, OBJECT_CLASS);
}

Value class_messages(Value c) {
    const Value m = vector_ref(c, CLASS_MESSAGES);
    if (!is_nil(m) && !has_type(m, NodeType::Pair)) incorrect_type(m);
    return m;
}

Value class_superclass(Value c) {
    const Value s = vector_ref(c, CLASS_SUPERCLASS);
    return is_nil(s) ? s : checked_class(s);
}

// A chain that a method has made circular ends in "circular list"; a long
// one still lets the break keys in.
Value find_method(Value c, Value selector, bool& found) {
    CycleGuard<superclass_of> classes(c);
    for (; !is_nil(c); c = class_superclass(c)) {
        checked_class(c);
        classes.step(c);
        count_unlooped_step(chain_poll_countdown);
        Value m = class_messages(c);
        CycleGuard<> entries(m);
        for (; has_type(m, NodeType::Pair); m = cdr(m)) {
            entries.step(m);
            const Value entry = car(m);
            if (is_nil(entry)) continue;
            if (!has_type(entry, NodeType::Pair)) incorrect_type(entry);
            if (car(entry) == selector) {
                found = true;
                return cdr(entry);
            }
        }
        if (!is_nil(m)) incorrect_type(m);
    }
    found = false;
    return NIL;
}

Transfer send_message_from(Value c, Value object, Value selector) {
    bool found = false;
    const Value method = find_method(c, selector, found);
    if (!found) report_error_value("no method for this message", selector);
    push_unchecked(object);  // takes the entry the selector left
    ++vm.argc;
    vm.val = method;
    return Transfer::Apply;
}

Transfer send_message(Value object, Value selector) {
    return send_message_from(class_of(object), object, selector);
}

}  // namespace tolvane
