#include "memory/memory_testing.h"

#include <cstdlib>

namespace tolvane {

#if TOLVANE_TESTING

namespace {

// TOLVANE_STRESS_EVERY=N in the environment makes the stress mode collect
// before every N-th allocation instead of every one, so an end-to-end case
// that allocates heavily can still run in the stress build.
MemoryTesting testing_from_environment() {
    MemoryTesting settings;
    if (const char* every = std::getenv("TOLVANE_STRESS_EVERY")) {
        const long n = std::strtol(every, nullptr, 10);
        if (n > 0 && n < 1000000000) settings.stress_every = static_cast<uint32_t>(n);
    }
    return settings;
}

}  // namespace

MemoryTesting memory_testing = testing_from_environment();

#endif

}  // namespace tolvane
