// What every fuzz target shares: a private folder to work in, a fresh
// workspace for each input, the ways out of the program turned into a
// return to the harness, the machine services stubbed, and a keyboard that
// types the input and presses control-C once a budget of polls is spent.
//
// Each target defines LLVMFuzzerTestOneInput.  Built with
// -fsanitize=fuzzer it is a libFuzzer fuzzer; built with replay_main.cpp it
// is an ordinary program that runs the entry point on every file it is given
// (the committed corpus and the past crash inputs).  A finding is a
// sanitizer report, a crash, or an abort from check() naming what was wrong.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/symbol_procedures.h"
#include "core/errors.h"
#include "core/workspace_image.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "driver/entry.h"
#include "driver/workspace.h"
#include "host/console.h"
#include "host/console_device.h"
#include "host/host_file.h"
#include "host/machine.h"
#include "image/image.h"
#include "memory/collector.h"
#include "memory/frame_cache.h"
#include "symbols/obarray.h"
#include "memory/heap_verifier.h"
#include "memory/host_memory.h"
#include "memory/memory.h"
#include "memory/memory_testing.h"
#include "numbers/numbers.h"
#include "syntax/printer.h"
#include "vm/interpreter.h"

namespace tolvane::fuzz {

// Host memory one input may take, the value stack and every segment included.
inline constexpr size_t FUZZ_MEMORY_BYTES = 48u << 20;
// Keyboard polls before control-C is pressed: the interpreter polls every
// 1000 calls and backward branches, and every character written polls.  The
// stress build collects before every allocation, so its inputs run shorter.
inline constexpr int64_t DEFAULT_POLL_BUDGET = TOLVANE_STRESS ? 40 : 3000;
// Polls after that control-C before the harness gives up on the input.
inline constexpr int64_t POLLS_AFTER_BREAK = 100000;
// Returns to the top level one input may make.
inline constexpr int MAX_RESTARTS = 2000;

[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool holds, const std::string& what) {
    if (!holds) finding(what);
}

// The keyboard: the input's bytes as keys, then the end of input.
struct FuzzKeyboard {
    std::vector<uint8_t> keys;
    size_t next = 0;
    int64_t polls_left = DEFAULT_POLL_BUDGET;
    bool break_pressed = false;
    bool interactive = false;
    bool terminal = false;
    std::string screen;  // what reached the screen, when keep_screen
    bool keep_screen = false;
};
inline FuzzKeyboard keyboard;

inline int fuzz_read_key() {
    if (keyboard.next < keyboard.keys.size()) return keyboard.keys[keyboard.next++];
    return KEY_END;
}

inline int fuzz_poll_key() {
    if (--keyboard.polls_left >= 0) return KEY_NONE;
    if (!keyboard.break_pressed) {
        keyboard.break_pressed = true;
        keyboard.polls_left = POLLS_AFTER_BREAK;
        return CONTROL_C;
    }
    // Control-C was pressed and the program still runs: it must have gone
    // deaf to the break keys.
    finding("no return to the top level after control-C");
}

inline void fuzz_write_screen(int, const char* bytes, size_t count) {
    if (keyboard.keep_screen) keyboard.screen.append(bytes, count);
}

inline bool fuzz_screen_is_terminal(int) { return keyboard.terminal; }

// Types the bytes, with a fresh budget of polls.
inline void type_keys(const uint8_t* data, size_t size, bool interactive = false, bool terminal = false) {
    keyboard.keys.assign(data, data + size);
    keyboard.next = 0;
    keyboard.polls_left = DEFAULT_POLL_BUDGET;
    keyboard.break_pressed = false;
    keyboard.interactive = interactive;
    keyboard.terminal = terminal;
    keyboard.screen.clear();
    console_device = {fuzz_read_key,         fuzz_read_key, fuzz_poll_key, fuzz_write_screen,
                      fuzz_screen_is_terminal, interactive,  interactive};
    console_reset_line();
}

// No command runs and no device answers; the clock services give nothing.
inline RegisterImage no_interrupt(uint8_t, RegisterImage registers) {
    registers.ax = 1;
    registers.carry = 1;
    return registers;
}
inline uint8_t no_port_in(uint16_t) { return 255; }
inline void no_port_out(uint16_t, uint8_t) {}
inline int16_t no_command(const char*) {
    host_last_error = 127;
    return 1;
}

inline std::string working_folder;

inline void remove_working_folder() {
    if (working_folder.empty()) return;
    if (chdir("/") == 0) {
        const std::string command = "rm -rf '" + working_folder + "'";
        if (std::system(command.c_str()) != 0) working_folder.clear();
    }
}

// Once a process: the private folder, the hooks, the stubs.
inline void set_up_process() {
    static bool done = false;
    if (done) return;
    done = true;
    char name[] = "/tmp/tolvane-fuzz-XXXXXX";
    if (mkdtemp(name) == nullptr || chdir(name) != 0) finding("cannot make a private folder");
    working_folder = name;
    std::atexit(remove_working_folder);
    exits_unwind = true;
    host_files_confined = true;
    machine_services = {no_interrupt, no_port_in, no_port_out, no_command, HOST_MACHINE_SERVICES.read_key};
    memory_testing = MemoryTesting{};
    type_keys(nullptr, 0);
}

// Removes every file the last input made.
inline void empty_working_folder() {
    DIR* folder = opendir(".");
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) unlink(entry->d_name);
    }
    closedir(folder);
}

// Writes bytes to a file of the working folder.
inline void write_file(const char* name, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) finding(std::string("cannot write ") + name);
    if (size > 0 && std::fwrite(data, 1, size, f) != size) finding(std::string("cannot write ") + name);
    std::fclose(f);
}

inline std::string read_file(const char* name) {
    std::string text;
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
}

inline bool workspace_live = false;

// Gives the last input's workspace back, and the settings kept outside it.
inline void end_workspace() {
    transcript_close();
    if (workspace_live) release_memory();
    workspace_live = false;
    standard = StandardSymbols{};
    vm.trace_flag = 0;
    print_breadth_limit = -1;
    print_depth_limit = -1;
    gensym_counter = 1;
    random_seed = 1;
    console_flush();
    empty_working_folder();
}

// A fresh workspace for the next input, on a budget of host memory.
inline void start_workspace() {
    set_up_process();
    end_workspace();
    host_memory_budget = FUZZ_MEMORY_BYTES;
    // Building is not what is tried here: the stress build collects only
    // while the input is worked on.
    const bool stress = memory_testing.stress;
    memory_testing.stress = false;
    build_fresh_workspace(FRESH_STACK_ENTRIES);
    memory_testing.stress = stress;
    workspace_live = true;
}

// Runs a host function that may leave through an error, an abort or a way
// out of the program; true when it returned.
template <class F>
bool survives(F&& f) {
    Value* const base = vm.sp;
    try {
        f();
        return true;
    } catch (const TopLevelRestart&) {
    } catch (const ProgramExit&) {
    }
    vm.sp = base;
    vm.val = vm.env = vm.fun = NIL;
    return false;
}

// The message of the last fatal stop the harness caught.
inline char fatal_message[200];

// The driver's top level: *INITIALIZE*, then *TOPLEVEL* after every return
// to it, until the program ends or control-C has been pressed.  The message
// of a fatal stop that ended it, or null.
inline const char* run_top_level() {
    bool restarted = false;
    for (int restarts = 0; restarts < MAX_RESTARTS; ++restarts) {
        try {
            const Value start = start_procedure(restarted ? standard.toplevel : standard.initialize);
            if (restarted) {
                vm.val = vm.env = vm.fun = NIL;
                vm.sp = vm.stack_top;
                forget_frame_records();
            }
            if (is_nil(start)) return nullptr;
            execute(start);
        } catch (const TopLevelRestart&) {
            if (keyboard.break_pressed) return nullptr;
            restarted = true;
        } catch (const ProgramExit& e) {
            if (e.fatal_message[0] == '\0') return nullptr;
            std::snprintf(fatal_message, sizeof fatal_message, "%s", e.fatal_message);
            return fatal_message;
        }
    }
    return nullptr;
}

// Runs a host step that must neither report anything nor stop the program.
template <class F>
void must_succeed(F&& f, const char* what) {
    try {
        f();
        return;
    } catch (const TopLevelRestart&) {
        finding(std::string(what) + ": an error or abort");
    } catch (const ProgramExit& e) {
        finding(std::string(what) + ": the program ended: " + e.fatal_message);
    }
}

// The heap as an image: saved, checked as the restore would check it,
// restored and verified, and saved again.
inline void check_image_round_trip() {
    vm.val = vm.env = vm.fun = NIL;
    vm.sp = vm.stack_top;
    // A program that replaced the obarray has a workspace SAVE refuses to
    // write, since no restore could take it.
    if (!obarray_is_whole()) return;
    must_succeed([] { check(save_image("first.wks"), "the image cannot be saved"); }, "save");
    const std::string first = read_file("first.wks");
    const std::string damage = image_damage(std::vector<uint8_t>(first.begin(), first.end()));
    check(damage.empty(), "a saved image is damaged: " + damage);
    must_succeed([] { check(restore_image("first.wks"), "the saved image cannot be read"); }, "restore");
    const std::string problem = check_heap();
    check(problem.empty(), "the restored heap: " + problem);
    must_succeed([] { check(save_image("second.wks"), "the restored image cannot be saved"); }, "second save");
}

// Deep nesting is not this harness's: the input is skipped when its lists,
// vectors or runs of quotation marks may nest deeper than this.
inline bool nesting_within(const uint8_t* data, size_t size, int most = 200) {
    int depth = 0;
    int quotes = 0;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t c = data[i];
        if (c == '(') ++depth;
        if (c == ')' && depth > 0) --depth;
        if (c == '\'' || c == '`' || c == ',') {
            ++quotes;
        } else if (c != ' ' && c != '\n' && c != '@') {
            quotes = 0;
        }
        if (depth + quotes > most) return false;
    }
    return true;
}

}  // namespace tolvane::fuzz
