#include "objects/message.h"

#include "core/errors.h"
#include "core/registers.h"

namespace tolvane {

Value find_method(Value c, Value selector) {
    // A class chain from an image could loop; no real chain is this long.
    for (uint32_t depth = 0; has_type(c, NodeType::Object) && vector_size(c) >= CLASS_SIZE && depth < 65536; ++depth) {
        for (Value m = vector_ref(c, CLASS_MESSAGES); has_type(m, NodeType::Pair); m = cdr(m)) {
            const Value entry = car(m);
            if (has_type(entry, NodeType::Pair) && car(entry) == selector) return cdr(entry);
        }
        c = vector_ref(c, CLASS_SUPERCLASS);
    }
    return NIL;
}

Transfer send_message(Value object, Value selector) {
    const Value klass = vector_size(object) > OBJECT_CLASS ? vector_ref(object, OBJECT_CLASS) : NIL;
    const Value method = find_method(klass, selector);
    if (is_nil(method)) report_error_value("no method for this message", selector);
    push_unchecked(object);  // takes the entry the selector left
    ++vm.argc;
    vm.val = method;
    return Transfer::Apply;
}

}  // namespace tolvane
