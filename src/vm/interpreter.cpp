#include "vm/interpreter.h"

#include "driver/errors.h"
#include "memory/constructors.h"
#include "vm/preserve_pc.h"
#include "vm/registers.h"

namespace tolvane {

void execute(Value closure) {
    vm.fun = car(closure);
    vm.env = cdr(closure);
    vm.val = NIL;
    vm.argc = 0;
    vm.pc_base = vm.pc = bytecode_of(vm.fun);
    for (;;) {
        try {
            for (;;) {
                // The instruction set arrives with the compiler; until then
                // every byte is an opcode without an instruction.
                const uint8_t opcode = *vm.pc;
                report_error_value("bad opcode", make_fixnum(opcode));
            }
        } catch (const VmRestart&) {
            // An error handler has been applied: go on inside it.
        }
    }
}

}  // namespace tolvane
