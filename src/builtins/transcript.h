// The transcript of the console dialogue: TRANSCRIPT-ON and TRANSCRIPT-OFF.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_transcript_on();
Value builtin_transcript_off();

}  // namespace tolvane
