#include "vm/apply.h"

#include "driver/errors.h"
#include "vm/registers.h"

namespace tolvane {

// No procedure type can be applied before the interpreter loop exists, so
// every value is reported the way an unapplicable one is.
void apply_procedure() { report_error_value("bad function type", vm.val); }

}  // namespace tolvane
