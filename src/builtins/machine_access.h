// The PC's machine from Scheme: INT86, INBYTE, OUTBYTE, SYSTEM and GET-KEY.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_int86();
Value builtin_inbyte();
Value builtin_outbyte();
Value builtin_system();
Value builtin_get_key();

}  // namespace tolvane
