// The command interpreter that SYSTEM reaches through the machine services.
#pragma once

#include <cstdint>

namespace tolvane {

// Runs the command line through the command interpreter, interactively when
// the line is empty: 0 when it ran and succeeded, otherwise -1 with
// host_last_error saying how it failed.
int16_t run_command_line(const char* command_line);

}  // namespace tolvane
