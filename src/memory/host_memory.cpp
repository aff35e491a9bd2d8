/*
 * Books host blocks in a running total and, in the testing build, against a budget; the allocate
 * and free pair wraps calloc and free in that booking.
 */
#include "memory/host_memory.h"

#include <cstdint>
#include <cstdlib>

#include "core/fault_plan.h"

namespace tolvane {

size_t host_memory_in_use = 0;
#if TOLVANE_TESTING
size_t host_memory_budget = SIZE_MAX;
#endif

bool host_block_obtain(size_t bytes) {
#if TOLVANE_TESTING
    if (fault_due(FaultKind::HostBlock)) return false;
    if (bytes > host_memory_budget) return false;
    host_memory_budget -= bytes;
#endif
    host_memory_in_use += bytes;
    return true;
}

void host_block_give_back(size_t bytes) {
#if TOLVANE_TESTING
    // At SIZE_MAX the sum would wrap round to a tiny budget.
    if (host_memory_budget != SIZE_MAX) host_memory_budget += bytes;
#endif
    host_memory_in_use -= bytes;
}

void* host_block_allocate(size_t bytes) {
    if (!host_block_obtain(bytes)) return nullptr;
    // calloc of 0 bytes may return null, which would look like a refusal.
    void* block = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (block == nullptr) host_block_give_back(bytes);
    return block;
}

void host_block_free(void* block, size_t bytes) {
    if (block == nullptr) return;
    std::free(block);
    host_block_give_back(bytes);
}

}  // namespace tolvane
