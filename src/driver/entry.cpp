#include "driver/entry.h"

#include <cstdlib>

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "driver/workspace.h"
#include "host/console.h"
#include "host/host_file.h"
#include "image/image.h"
#include "memory/frame_reuse.h"
#include "syntax/error_report.h"
#include "vm/interpreter.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

namespace tolvane {

char** program_arguments = nullptr;
int16_t program_argument_count = 0;

const char* const BANNER = "Tolvane Scheme " TOLVANE_VERSION;

namespace {

constexpr const char* WORKSPACE_IMAGE = "tolvane.wks";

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

bool parse_command_line(int argc, char** argv) {
    program_arguments = argv;
    program_argument_count = 1;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] == '-') {
            for (const char* p = argument + 1; *p != '\0'; ++p) {
                if (*p != 't') return false;
                vm.trace_flag = 1;
            }
        } else if (program_argument_count < INT16_MAX) {
            program_arguments[program_argument_count++] = argv[i];
        }
    }
    return true;
}

void program_main(int argc, char** argv) {
    if (!parse_command_line(argc, argv)) {
        console_printf("usage: tolvane [-t]\n");
        console_flush();
        std::exit(1);
    }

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
                forget_fresh_frames();
            }
            if (!is_nil(start)) execute(start);
            normal_exit();
        } catch (const TopLevelRestart&) {
            restarted = true;
        }
    }
}

}  // namespace tolvane
