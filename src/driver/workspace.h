// Building a fresh workspace, and binding the host's references to the
// standard symbols and ports (after a fresh build and after every restore).
#pragma once

#include <cstdint>

#include "core/standard_symbols.h"

namespace tolvane {

inline constexpr uint32_t FRESH_STACK_ENTRIES = 5000;
// The file the fresh workspace's *INITIALIZE* loads.
inline constexpr const char* START_UP_FILE = "tolvane.ini";

void build_fresh_workspace(uint32_t stack_entries);

}  // namespace tolvane
