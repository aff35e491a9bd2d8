// TRACE-ON and TRACE-OFF: listing every instruction as it runs.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_trace_on();
Value builtin_trace_off();

}  // namespace tolvane
