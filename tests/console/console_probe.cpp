// The console on its own, for trying it on a real terminal (by hand, under
// tmux, or through a pseudo-terminal in the tests).  Each finished line is
// shown back with its control characters and its bytes past 126 as <code>;
// a key that ends a line early is shown as [key code], the end of input as
// [end], after which an ended keyboard ends the probe.  The lines
// "long" (numbered output to interrupt), "keys" (raw keys until q), "shell"
// (a command with the terminal given back), "fatal" and "exit" do what
// they say; "fault" stores through a pointer to a page that may not be
// written, "overflow" recurses until the stack is gone, and "throw" throws
// an exception that nothing catches.
#include <sys/mman.h>

#include <cstdlib>
#include <string>

#include "core/errors.h"
#include "host/console.h"

namespace tolvane {
namespace {

void write_text(const std::string& text) {
    for (unsigned char c : text) console_write_char(c);
}

// Deeper and deeper, each call with a frame that is used after the next
// returns, so that no compiler turns the calls into a loop.
int endless_depth(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return endless_depth(depth + 1) + frame[0];
}

// The line as typed, control characters and others shown by their codes.
std::string shown_line(const std::string& line) {
    std::string text;
    for (unsigned char c : line) {
        text += c >= 32 && c < 127 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(c) + ">";
    }
    return text;
}

void run_line(const std::string& line) {
    if (line == "long") {
        for (int i = 0; i < 100000; ++i) console_printf("line %d of a long output\n", i);
    } else if (line == "keys") {
        for (int key = 0; key != 'q';) {
            key = console_get_key();
            write_text("[" + std::to_string(key) + "]");
        }
    } else if (line == "shell") {
        console_suspend();
        const int status = std::system("stty -a | grep -o -- '-\\?icanon'");
        console_resume();
        write_text("[shell " + std::to_string(status) + "]");
    } else if (line == "fatal") {
        fatal_exit("probe stop");
    } else if (line == "exit") {
        normal_exit();
    } else if (line == "fault") {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
    } else if (line == "overflow") {
        write_text(std::to_string(endless_depth(1)));
    } else if (line == "throw") {
        throw line;
    } else {
        write_text("[line: " + shown_line(line) + "]");
    }
}

// One prompt and one line.
void dialogue() {
    write_text("\n> ");
    std::string line;
    for (;;) {
        const int c = console_read_char();
        if (c == '\n') break;
        if (c == -1) {
            write_text("[end]");
            if (!console_is_interactive() || console_input_ended()) normal_exit();
            return;
        }
        if (c != '\t' && c < 32) {
            write_text("[key " + std::to_string(c) + "]");
            return;
        }
        line += static_cast<char>(c);
    }
    run_line(line);
}

}  // namespace
}  // namespace tolvane

int main() {
    tolvane::host_start("console probe");
    for (;;) {
        try {
            tolvane::dialogue();
        } catch (const tolvane::TopLevelRestart&) {
        }
    }
}
