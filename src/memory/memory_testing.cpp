#include "memory/memory_testing.h"

#include <cstdio>
#include <cstdlib>

#include "memory/value.h"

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

void accessor_fault(const char* accessor, Value v, uint32_t index) {
    std::fprintf(stderr, "accessor fault: %s of ", accessor);
    if (is_nil(v)) {
        std::fprintf(stderr, "the empty list");
    } else if (is_immediate(v)) {
        std::fprintf(stderr, "the fixnum %ld", static_cast<long>(immediate_value(v)));
    } else {
        std::fprintf(stderr, "node #%lx of type %d", static_cast<unsigned long>(v.bits), static_cast<int>(node_of(v).type));
        if (is_vector_like(node_of(v).type)) std::fprintf(stderr, " and size %u", static_cast<unsigned>(static_cast<uint16_t>(node_of(v).first)));
    }
    if (index != NO_INDEX) std::fprintf(stderr, ", slot %lu", static_cast<unsigned long>(index));
    std::fprintf(stderr, "\n");
    std::abort();
}

#endif

}  // namespace tolvane
