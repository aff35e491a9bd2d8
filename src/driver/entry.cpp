#include "driver/entry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "builtins/load.h"
#include "compiler/assembler.h"
#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "driver/workspace.h"
#include "host/console.h"
#include "host/host_file.h"
#include "image/image.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "symbols/obarray.h"
#include "syntax/error_report.h"
#include "vm/apply.h"
#include "vm/interpreter.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

namespace tolvane {

char** program_arguments = nullptr;
int16_t program_argument_count = 0;
const char* script_name = nullptr;
Value script_port = NIL;

const char* const BANNER = "Tolvane Scheme " TOLVANE_VERSION;
const char* const USAGE_LINE = "usage: tolvane [-t] [-s FILE] [ARGUMENT ...]\n";

namespace {

constexpr const char* WORKSPACE_IMAGE = "tolvane.wks";

// The status of a script that a break key has stopped, as a shell shows an
// interrupted command.
constexpr int BREAK_STATUS = 130;

constexpr const char* HELP_TEXT =
    "\n"
    "Tolvane Scheme: an interactive Scheme interpreter.\n"
    "\n"
    "  -t         list every instruction as it runs\n"
    "  -s FILE    run FILE as a script: no banner, no prompt, no start-up files;\n"
    "             every argument after FILE is the script's (GETARG 1 is FILE)\n"
    "  --help     write this help and end\n"
    "  --version  write the version and end\n"
    "\n"
    "Without -s the current folder's tolvane.wks (a saved workspace) is restored\n"
    "when it exists; otherwise a fresh workspace is built and tolvane.ini is\n"
    "loaded when it exists.  The other arguments are kept for programs, which\n"
    "read them with GETARG.\n"
    "\n"
    "The manual: man tolvane; the guide and the reference are installed in\n"
    "share/doc/tolvane beside it.\n";

void write_console_text(const char* text, Screen screen = Screen::Output) {
    for (; *text != '\0'; ++text) console_write_char(static_cast<unsigned char>(*text), screen);
}

// Text written before there is a workspace: the usage line, the help, the
// version.  The program then ends with the status.
[[noreturn]] void say_and_end(int status, const char* first, const char* second = "") {
    write_console_text(first);
    write_console_text(second);
    console_flush();
    std::exit(status);
}

// The script's file, opened as LOAD opens its files.  One that cannot be
// opened (a folder cannot be read as one) ends the program with a line on
// standard error that names it and says why.
HostFile open_script() {
    errno = 0;
    HostFile file = host_open_text(script_name, "r");
    int why = errno;
    struct stat status;
    if (file != NO_HOST_FILE && fstat(fileno(host_stream(file)), &status) == 0 && S_ISDIR(status.st_mode)) {
        host_close(file);
        file = NO_HOST_FILE;
        why = EISDIR;
    }
    if (file != NO_HOST_FILE) return file;
    if (why == 0 && stat(script_name, &status) == 0 && S_ISDIR(status.st_mode)) why = EISDIR;
    write_console_text("error: can't open file ", Screen::Error);
    write_console_text(script_name, Screen::Error);
    if (why != 0) {
        write_console_text(": ", Screen::Error);
        write_console_text(std::strerror(why), Screen::Error);
    }
    write_console_text("\n", Screen::Error);
    console_flush();
    std::exit(1);
}

// A first line that begins with "#!" names the interpreter for the shell
// and is no Scheme; any other first bytes are read as they stand.
void skip_interpreter_line(Value port) {
    std::FILE* stream = host_stream(port_file(port));
    const int first = host_get_byte(port_file(port));
    if (first != '#') {
        if (first >= 0) std::ungetc(first, stream);
        return;
    }
    const int second = host_get_byte(port_file(port));
    if (second != '!') {
        if (second >= 0) std::ungetc(second, stream);
        set_port_saved_char(port, '#');
        return;
    }
    for (int c = second; c >= 0 && c != '\n';) c = host_get_byte(port_file(port));
}

// Runs the script's forms from the next one on, as LOAD does, on an empty
// stack: below the load's frames lies a return into code that calls EXIT, so
// that the end of the file ends the program with status 0.  Never returns.
[[noreturn]] void run_script_forms() {
    vm.val = vm.env = vm.fun = NIL;
    vm.sp = vm.stack_top;
    forget_frame_records();
    check_stack_room(4);
    push_unchecked(script_port);  // kept while the code is made
    Assembly end;
    emit(end, Opcode::LIT, CODE_FIRST_LITERAL);
    emit(end, Opcode::CALL, 0);
    const Value exit_procedure = standard_value(intern("EXIT"));
    vm.fun = make_code_object(finish(end), {exit_procedure});
    push_unchecked(make_fixnum(0));
    push_unchecked(vm.fun);
    push_unchecked(NIL);
    bool apply_handler = false;
    try {
        vm.val = script_port;
        if (load_step(NIL) == Transfer::Return) {
            do_return();
        } else {
            apply_procedure();
        }
    } catch (const VmRestart& restart) {
        // An error handler the script set is applied, and the script runs on.
        apply_handler = restart.apply_handler;
    }
    run_interpreter(apply_handler);
}

// A script: no banner and no start-up files, its forms read and evaluated
// one by one with nothing written but what they write.  A return to the top
// level ends it: status 1 after an error, an abort or RESET, 130 after a
// break key.  RESTORE goes on with the next form in the restored workspace.
[[noreturn]] void run_script() {
    const HostFile file = open_script();
    try {
        host_start("");
        build_fresh_workspace(FRESH_STACK_ENTRIES);
        script_port = make_port(file, PortInput);
        skip_interpreter_line(script_port);
    } catch (const ReportUnwinding&) {
        console_flush();
        std::exit(1);
    }
    for (;;) {
        try {
            run_script_forms();
        } catch (const TopLevelRestart& restart) {
            if (restart.cause != RestartCause::Restore) normal_exit(restart.cause == RestartCause::Break ? BREAK_STATUS : 1);
        }
    }
}

}  // namespace

// The procedure a start-up symbol holds, or NIL for none.  Anything but a
// closure cannot be run, and running it again after every restart would
// report the same error for ever: the program ends instead.
Value start_procedure(Value symbol) {
    const Value v = standard_value(symbol);
    if (v == standard.unbound || is_nil(v)) return NIL;
    if (has_type(v, NodeType::Closure)) return v;
    write_error_report("Error: ", "bad function type", std::span(&v, 1), NIL);
    console_flush();
    end_program(1);
}

// Options come first and may be clustered (-tt); -s may end a cluster (-ts)
// and takes the next argument as the script, after which every argument is
// the script's.  A plain argument before -s would stand where the script's
// file belongs: a usage error.
CommandLineRequest parse_command_line(int argc, char** argv) {
    program_arguments = argv;
    program_argument_count = 1;
    script_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0) return CommandLineRequest::Help;
        if (std::strcmp(argument, "--version") == 0) return CommandLineRequest::Version;
        if (argument[0] != '-') {
            if (program_argument_count < INT16_MAX) program_arguments[program_argument_count++] = argv[i];
            continue;
        }
        for (const char* p = argument + 1; *p != '\0'; ++p) {
            if (*p == 't') {
                vm.trace_flag = 1;
                continue;
            }
            if (*p != 's' || p[1] != '\0' || i + 1 >= argc || program_argument_count != 1) {
                return CommandLineRequest::Usage;
            }
            script_name = argv[i + 1];
            for (int j = i + 1; j < argc && program_argument_count < INT16_MAX; ++j) {
                program_arguments[program_argument_count++] = argv[j];
            }
            return CommandLineRequest::Run;
        }
    }
    return CommandLineRequest::Run;
}

void program_main(int argc, char** argv) {
    switch (parse_command_line(argc, argv)) {
    case CommandLineRequest::Usage: say_and_end(1, USAGE_LINE);
    case CommandLineRequest::Help: say_and_end(0, USAGE_LINE, HELP_TEXT);
    case CommandLineRequest::Version: say_and_end(0, BANNER, "\n");
    case CommandLineRequest::Run: break;
    }
    if (running_script()) run_script();

    // An error or abort before the top level exists cannot be recovered from.
    Value start = NIL;
    try {
        host_files_start();
        host_start(BANNER);
        if (skip_irregular_start_up_file(WORKSPACE_IMAGE, false) || !restore_image(WORKSPACE_IMAGE)) {
            build_fresh_workspace(FRESH_STACK_ENTRIES);
            skip_irregular_start_up_file(START_UP_FILE, true);
        }
        start = start_procedure(standard.initialize);
    } catch (const TopLevelRestart&) {
        console_flush();
        std::exit(1);
    } catch (const VmRestart&) {
        console_flush();
        std::exit(1);
    }

    // The top level: every restart comes back here and starts *TOPLEVEL*.
    bool restarted = false;
    for (;;) {
        try {
            if (restarted) {
                start = start_procedure(standard.toplevel);
                vm.val = vm.env = vm.fun = NIL;
                vm.sp = vm.stack_top;
                forget_frame_records();
            }
            if (!is_nil(start)) execute(start);
            normal_exit();
        } catch (const TopLevelRestart&) {
            restarted = true;
        }
    }
}

}  // namespace tolvane
