/*
 * Holds the one virtual machine and turns value stack overflow into an abort.
 */
#include "core/registers.h"

#include "core/errors.h"
#include "core/fault_plan.h"

namespace tolvane {

VirtualMachine vm;
int reports_unwinding = 0;
#if TOLVANE_TESTING
FaultPlan fault_plan;
#endif

void value_stack_overflow() { report_abort("value stack overflow"); }

}  // namespace tolvane
