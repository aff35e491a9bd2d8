#include "builtins/tracing.h"

#include "core/arguments.h"
#include "vm/interpreter.h"

namespace tolvane {

Value builtin_trace_on() {
    arg_last();
    vm.trace_flag = 1;
    poll_countdown = 1;  // the loop looks at the flag at its next instruction
    return NIL;
}

Value builtin_trace_off() {
    arg_last();
    vm.trace_flag = 0;
    return NIL;
}

}  // namespace tolvane
