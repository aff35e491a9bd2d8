// Building a fresh workspace.
#pragma once

#include <cstdint>

namespace tolvane {

inline constexpr uint32_t FRESH_STACK_ENTRIES = 5000;

void build_fresh_workspace(uint32_t stack_entries);

}  // namespace tolvane
