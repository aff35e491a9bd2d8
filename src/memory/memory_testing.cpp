#include "memory/memory_testing.h"

namespace tolvane {

#if TOLVANE_TESTING
MemoryTesting memory_testing;
#endif

}  // namespace tolvane
