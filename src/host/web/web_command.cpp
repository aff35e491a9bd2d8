// SYSTEM in a web page or under Node: there is no command interpreter to
// start, so every command fails as one whose interpreter is missing does on
// Linux, with the error number of a missing file there (ENOENT, 2; the
// module's own C library numbers its errors differently).
#include "host/command_interpreter.h"

#include "host/console.h"
#include "host/machine.h"

namespace tolvane {

namespace {

constexpr int32_t NO_SUCH_FILE = 2;

}  // namespace

int16_t run_command_line(const char*) {
    console_flush();
    host_last_error = NO_SUCH_FILE;
    return -1;
}

}  // namespace tolvane
