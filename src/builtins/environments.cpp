#include "builtins/environments.h"

#include "builtins/lists.h"
#include "builtins/predicates.h"
#include "core/arguments.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"

namespace tolvane {

// A built-in is entered with the caller's environment still in vm.env.
Value builtin_the_environment() {
    arg_last();
    forget_frame_records();  // the frames reachable from it escape
    return vm.env;
}

Value builtin_procedure_environment() {
    const Value closure = arg_typed(NodeType::Closure);
    arg_last();
    return cdr(closure);
}

Value builtin_environment_p() { return type_predicate<is_of_type<NodeType::Environment>>(); }

// The (name . value) pairs of the innermost frame, in frame order.  A
// closure stands for its environment; one made at the global level has
// none, and gives the empty list.  The environment is kept on the stack and
// the list so far while the pairs are made.
Value builtin_environment_bindings() {
    const Value argument = arg_next();
    arg_last();
    const bool closure = has_type(argument, NodeType::Closure);
    const Value environment = closure ? cdr(argument) : argument;
    if (closure && is_nil(environment)) return NIL;
    if (!has_type(environment, NodeType::Environment)) incorrect_type(argument);
    const StackRoot keep(environment);
    ResultList result;
    Value names = has_type(car(environment), NodeType::Vector) ? vector_ref(car(environment), FRAME_NAMES) : NIL;
    const unsigned slots = has_type(car(environment), NodeType::Vector) ? vector_size(car(environment)) : 0;
    for (unsigned i = FRAME_FIRST_VARIABLE; i < slots; ++i) {
        const Value name = has_type(names, NodeType::Pair) ? car(names) : NIL;
        const Value binding = cons(name, vector_ref(car(keep.get()), i));
        result.add(cons(binding, NIL));
        if (has_type(names, NodeType::Pair)) names = cdr(names);
    }
    return result.finish(NIL);
}

Value builtin_environment_parent() {
    const Value environment = arg_typed(NodeType::Environment);
    arg_last();
    return cdr(environment);
}

}  // namespace tolvane
