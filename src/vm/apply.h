// Applying a procedure: vm.val holds it, vm.argc arguments are on the stack
// with the first on top, and the return frame lies below them.
#pragma once

namespace tolvane {

void apply_procedure();

}  // namespace tolvane
