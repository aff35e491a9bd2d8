// The three levels of failure and the ways out of the program.
//
// An error prints "Error: ", its message, the offending value when there is
// one and the code object it happened in, then applies *ERROR-HANDLER* or
// returns to the top level.  An abort ("Abort: ") always returns to the top
// level.  A fatal stop prints "error: " on standard output and ends the
// program with status 1.
//
// Returning to the top level and resuming the interpreter loop after an
// error handler has been applied are done by throwing TopLevelRestart and
// VmRestart, caught only by the driver and by the interpreter loop.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/registers.h"
#include "memory/value.h"

namespace tolvane {

// Why the top level is restarted: a script ends with a status that says so,
// and goes on in a workspace it has restored.
enum class RestartCause : uint8_t { Failure, Break, Restore };

struct TopLevelRestart : ReportUnwinding {
    RestartCause cause = RestartCause::Failure;
};
// `apply_handler`: the registers and the stack are set up for applying
// *ERROR-HANDLER*, which the loop's restart point does once the failed
// computation's host frames are gone, so that handlers that fail in turn
// never nest on the host's stack.
struct VmRestart : ReportUnwinding {
    bool apply_handler = false;
};

// True while a restored heap is being made a workspace: the old one is
// gone and the new one is not whole yet (its standard ports, say, are still
// to be made), so an error or abort cannot go on with either and ends the
// program as a fatal stop with its message.
extern bool workspace_incomplete;

// report_error_value with the *UNBOUND* symbol, which stands for no value.
[[noreturn]] void report_error(const char* message);
[[noreturn]] void report_error_value(const char* message, Value value);
// Applies *ERROR-HANDLER* to the code object and environment of the error
// and resumes the loop in it (from the loop's restart point), or returns to
// the top level when it is NIL.
[[noreturn]] void call_error_handler();
[[noreturn]] void report_abort(const char* message);
[[noreturn]] void fatal_exit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "[ back to top level ]" on the standard output port (not in a script,
// which ends instead), then the top level, for the cause given.
[[noreturn]] void top_level_restart(RestartCause cause = RestartCause::Failure);
// What the break keys (control-B, control-C, SIGINT) do: sets the three
// standard port symbols back to the console ports, then top_level_restart;
// the text and value are ignored.
[[noreturn]] void break_request(const char* text, Value value);
// Closes the transcript and ends the program with the status (1 when the
// transcript did not all reach its file).
[[noreturn]] void normal_exit(int status = 0);
#if TOLVANE_TESTING
// The testing build can keep the process through every way out of the
// program, so that a harness runs one workspace after another: while
// exits_unwind is set, normal_exit, fatal_exit and a start-up procedure that
// cannot be run throw ProgramExit with the status instead of ending the
// process.  The workspace is then in no state to go on and is released.
// A fatal stop carries its message.
struct ProgramExit : ReportUnwinding {
    ProgramExit(int exit_status, const char* fatal) : status(exit_status) {
        std::snprintf(fatal_message, sizeof fatal_message, "%s", fatal == nullptr ? "" : fatal);
    }
    int status;
    char fatal_message[200];
};
extern bool exits_unwind;
#endif
// Ends the process with the status, or throws ProgramExit (above) with the
// message of a fatal stop, if it is one.
[[noreturn]] void end_program(int status, const char* fatal_message = nullptr);
// Formats into 100 characters and writes them through the console writer.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tolvane
