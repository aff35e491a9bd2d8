#include "core/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/command_line.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "host/console.h"
#include "memory/frame_cache.h"
#include "syntax/error_report.h"
#include "vm/apply.h"

namespace tolvane {

namespace {

constexpr size_t MESSAGE_BUFFER_BYTES = 100;
// A fatal stop may name a file and say what to do about it.
constexpr size_t FATAL_MESSAGE_BYTES = 200;

// A printf-style message, cut to the buffer.
template <size_t BYTES>
struct FormattedMessage {
    char text[BYTES];
    FormattedMessage(const char* format, va_list arguments) { std::vsnprintf(text, sizeof text, format, arguments); }
};

}  // namespace

bool workspace_incomplete = false;

#if TOLVANE_TESTING
bool exits_unwind = false;
#endif

void end_program(int status, [[maybe_unused]] const char* fatal_message) {
#if TOLVANE_TESTING
    if (exits_unwind) throw ProgramExit(status, fatal_message);
#endif
    std::exit(status);
}

void report_error(const char* message) { report_error_value(message, standard.unbound); }

void report_error_value(const char* message, Value value) {
    if (workspace_incomplete) fatal_exit("%s", message);
    const bool has_value = value != standard.unbound;
    write_error_report("Error: ", message, std::span(&value, has_value ? 1 : 0), vm.fun);
    call_error_handler();
}

void call_error_handler() {
    vm.val = standard_value(standard.error_handler);
    if (is_nil(vm.val)) throw TopLevelRestart{};
    console_poll();
    forget_frame_records();  // the handler sees the environment and the stack
    check_stack_room(2);
    push_unchecked(vm.env);
    push_unchecked(vm.fun);
    vm.argc = 2;
    VmRestart restart;
    restart.apply_handler = true;
    throw restart;
}

void report_abort(const char* message) {
    if (workspace_incomplete) fatal_exit("%s", message);
    write_error_report("Abort: ", message, {}, vm.fun);
    console_poll();
    throw TopLevelRestart{};
}

void fatal_exit(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const FormattedMessage<FATAL_MESSAGE_BYTES> message(format, arguments);
    va_end(arguments);
    fatal_text(message.text);
    host_stop();
    end_program(1, message.text);
}

void top_level_restart(RestartCause cause) {
    if (!running_script()) write_standard_text("[ back to top level ]\n");
    TopLevelRestart restart;
    restart.cause = cause;
    throw restart;
}

// Whoever pressed the key gets the prompt back at the keyboard, whatever the
// program had made of the standard ports.
void break_request(const char*, Value) {
    reset_default_ports();
    top_level_restart(RestartCause::Break);
}

// A transcript that did not reach its file whole is no normal end: said on
// the screen, and the status is 1.
void normal_exit(int status) {
    const bool written = transcript_close();
    if (!written) {
        if (console_column != 0) console_write_char('\n', Screen::Error);
        for (const char* p = "Error: "; *p != '\0'; ++p) console_write_char(*p, Screen::Error);
        for (const char* p = TRANSCRIPT_WRITE_FAILED; *p != '\0'; ++p) console_write_char(*p, Screen::Error);
        console_write_char('\n', Screen::Error);
    }
    host_stop();
    console_flush();
    end_program(written ? status : 1);
}

void console_printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const FormattedMessage<MESSAGE_BUFFER_BYTES> message(format, arguments);
    va_end(arguments);
    for (const char* p = message.text; *p != '\0'; ++p) console_write_char(static_cast<unsigned char>(*p));
}

}  // namespace tolvane
