#include "core/registers.h"

#include "core/errors.h"

namespace tolvane {

VirtualMachine vm;
int reports_unwinding = 0;

void value_stack_overflow() { report_abort("value stack overflow"); }

}  // namespace tolvane
