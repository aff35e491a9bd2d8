/*
 * Defines the single shared VirtualMachine, and reports value-stack overflow as an abort.
 */
#include "vm/registers.h"

#include "driver/errors.h"

namespace tolvane {

VirtualMachine vm;

void value_stack_overflow() { report_abort("value stack overflow"); }

}  // namespace tolvane
