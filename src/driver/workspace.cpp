#include "driver/workspace.h"

#include "memory/memory.h"

namespace tolvane {

// Memory comes first; node and vector space are obtained on first use.  The
// symbol table, the built-ins, the standard ports and the start-up
// procedures are built on top of it as those subsystems arrive.
void build_fresh_workspace(uint32_t stack_entries) { memory_init(stack_entries); }

}  // namespace tolvane
