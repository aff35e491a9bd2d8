// How often each fast path of the loop ran, counted in the testing build
// when TOLVANE_ENGINE_COUNTS names a file: at the end of the program each
// translated variant, each answer given at a CALL and each hit of the frame
// cache is written there as a line "NAME COUNT", added to what the file
// already holds, so that a whole test run adds up in one file.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "vm/translation.h"

namespace tolvane {

#if TOLVANE_TESTING
struct EngineCounts {
    bool on = false;
    uint64_t variant[static_cast<int>(Variant::COUNT)] = {};
    uint64_t answered[BUILTIN_COUNT] = {};  // by built-in, for those of vm/answers.h
    uint64_t frames_kept = 0;               // tail calls that kept the running frame
};
extern EngineCounts engine_counts;
#endif

}  // namespace tolvane
