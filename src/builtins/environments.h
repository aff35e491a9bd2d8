// The built-ins on first-class environments.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_the_environment();
Value builtin_procedure_environment();
Value builtin_environment_p();
Value builtin_environment_bindings();
Value builtin_environment_parent();

}  // namespace tolvane
