/*
 * Builds the two base classes and supplies the list and table work that defining classes needs. A
 * class is an ordinary object whose slots hold its message list, variable names, superclass and
 * counts. Startup goes through answer_with_builtin, which gets or creates a selector's entry with
 * find_message_entry and then fills in the method. Since consing and interning can start a
 * collection, values needed afterwards are rooted or already reachable from something rooted.
 */
#include "objects/classes.h"

#include <initializer_list>
#include <iterator>

#include "core/errors.h"
#include "core/registers.h"
#include "memory/constructors.h"
#include "memory/cycle_guard.h"
#include "objects/message.h"
#include "symbols/obarray.h"

namespace tolvane {

uint32_t instance_count(Value c) {
    // A negative total must be refused before the cast, which would turn -1 into 4294967295.
    const Value total = vector_ref(checked_class(c), CLASS_IVARTOTAL);
    if (is_nil(total) || type_of(total) != NodeType::Fixnum || fixnum_value(total) < 0) {
        report_error_value("bad value for instance variable count", total);
    }
    return static_cast<uint32_t>(fixnum_value(total));
}

Value copy_append(Value a, Value b) {
    // Both lists stay rooted because every cons may collect. The second is copied too, so the
    // result shares no pair with either: (1 2) and (3) give three new pairs.
    StackRoot first(a), second(b), head(NIL);
    Value last = NIL;  // reachable from head
    for (const Value list : {first.get(), second.get()}) {
        CycleGuard<> guard(list);
        for (Value p = list; has_type(p, NodeType::Pair); p = cdr(p)) {
            guard.step(p);
            const Value link = cons(car(p), NIL);
            if (is_nil(last)) {
                head.set(link);
            } else {
                set_cdr(last, link);
            }
            last = link;
        }
    }
    return head.get();
}

Value find_message_entry(Value c, Value selector) {
    // Only the class's own list is searched, so a selector known to a superclass still gets a new
    // entry here, which find_method then meets first.
    Value m = class_messages(checked_class(c));
    CycleGuard<> guard(m);
    for (; has_type(m, NodeType::Pair); m = cdr(m)) {
        guard.step(m);
        const Value entry = car(m);
        if (is_nil(entry)) continue;
        if (!has_type(entry, NodeType::Pair)) report_error_value("incorrect type", entry);
        if (car(entry) == selector) return entry;
    }
    // An improper tail is reported before anything is added.
    if (!is_nil(m)) report_error_value("incorrect type", m);
    StackRoot klass(c);
    StackRoot entry(cons(selector, NIL));
    const Value messages = cons(entry.get(), vector_ref(klass.get(), CLASS_MESSAGES));
    vector_set(klass.get(), CLASS_MESSAGES, messages);
    return entry.get();
}

namespace {

Value symbol_list(std::initializer_list<const char*> names) {
    StackRoot list(NIL);
    // Consing puts each symbol in front, so walking the names backwards leaves the list in the
    // order written.
    for (auto name = std::rbegin(names); name != std::rend(names); ++name) {
        const Value symbol = intern(*name);
        list.set(cons(symbol, list.get()));
    }
    return list.get();
}

// The built-in procedure bound to the name answers the selector.
void answer_with_builtin(Value c, const char* selector, const char* builtin) {
    StackRoot klass(c);
    // The entry needs no root during the second intern, being reachable from the class's messages.
    // An existing entry has its method replaced.
    const Value entry = find_message_entry(klass.get(), intern(selector));
    set_cdr(entry, vector_ref(intern(builtin), 0));
}

}  // namespace

// Class is its own class and has Object as its superclass; Object is an
// instance of Class without superclass.  Neither has class variables.
void create_base_classes() {
    // Class cannot be its own class until it exists, so it starts with NIL and is patched before
    // Object is made from it.
    StackRoot klass(make_object(NIL, CLASS_SIZE - 2));
    vector_set(klass.get(), OBJECT_CLASS, klass.get());
    StackRoot object(make_object(klass.get(), CLASS_SIZE - 2));

    const Value object_ivars = symbol_list({"%%CLASS"});
    vector_set(object.get(), CLASS_IVARS, object_ivars);
    // The count is 0 although the list names %%CLASS: the class slot is not counted.
    vector_set(object.get(), CLASS_IVARCNT, immediate_fixnum(0));
    vector_set(object.get(), CLASS_IVARTOTAL, immediate_fixnum(0));
    answer_with_builtin(object.get(), "ISNEW", "%OBJECT-ISNEW");
    answer_with_builtin(object.get(), "CLASS", "%OBJECT-CLASS");
    answer_with_builtin(object.get(), "SHOW", "%OBJECT-SHOW");

    const Value class_ivars =
        symbol_list({"%%CLASS", "MESSAGES", "IVARS", "CVARS", "SUPERCLASS", "IVARCNT", "IVARTOTAL"});
    vector_set(klass.get(), CLASS_IVARS, class_ivars);
    vector_set(klass.get(), CLASS_SUPERCLASS, object.get());
    vector_set(klass.get(), CLASS_IVARCNT, immediate_fixnum(CLASS_SIZE - 2));
    vector_set(klass.get(), CLASS_IVARTOTAL, immediate_fixnum(CLASS_SIZE - 2));
    answer_with_builtin(klass.get(), "NEW", "%CLASS-NEW");
    answer_with_builtin(klass.get(), "ISNEW", "%CLASS-ISNEW");
    answer_with_builtin(klass.get(), "ANSWER", "%CLASS-ANSWER");

    vector_set(intern("OBJECT"), 0, object.get());
    vector_set(intern("CLASS"), 0, klass.get());
}

}  // namespace tolvane
