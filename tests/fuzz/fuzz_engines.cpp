// Run arbitrary text as a program twice, piped to the top level of a fresh
// workspace each time: on the fast engine and on the reference engine (the
// plain instructions only, no frame pools, no frame cache).  What reaches
// the screen must be the same, addresses aside: the reference engine takes
// every frame from the heap where the fast one reuses pooled frames, so the
// objects made after them lie elsewhere.
//
// A run is compared only when it ended by itself: a control-C pressed after
// the budget of polls lands wherever the count of polls ran out, and a fatal
// stop (the host's memory refused) depends on how much each engine
// allocates.  Nor are inputs that ask the collector for its figures, which
// count the frames each engine made.  Each run gets half the polls of the
// other targets' inputs, so that the two take the time of one.
#include <cctype>
#include <cstring>
#include <string>

#include "fuzz_harness.h"

using namespace tolvane;
using namespace tolvane::fuzz;

namespace {

// Polls before control-C, for each of the two runs.
inline constexpr int64_t ENGINES_POLL_BUDGET = DEFAULT_POLL_BUDGET / 2;

struct EngineRun {
    std::string screen;
    bool comparable = false;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Addresses masked: the hexadecimal number of a printed object
// (#<Procedure #7f3c>) and the code name a trace gives anonymous code
// (7f3c:0009 ..., at the start of a line or after the prompt) become "...".
std::string masked(const std::string& screen) {
    std::string out;
    out.reserve(screen.size());
    size_t i = 0;
    bool line_start = true;
    while (i < screen.size()) {
        if (line_start && screen.compare(i, 2, "> ") == 0) {
            // A trace's first line follows the prompt.
            out += "> ";
            i += 2;
            continue;
        }
        if (line_start) {
            size_t j = i;
            while (j < screen.size() && is_hex(screen[j])) ++j;
            bool trace = j > i && j + 5 < screen.size() && screen[j] == ':';
            for (size_t k = j + 1; trace && k < j + 5; ++k) trace = is_hex(screen[k]);
            if (trace && screen[j + 5] == ' ') {
                out += "...";
                i = j;
            }
        }
        const char c = screen[i];
        out += c;
        ++i;
        line_start = c == '\n';
        if (c == '#' && i < screen.size() && is_hex(screen[i])) {
            // "#<Kind #hex>": the address ends at the closing bracket.
            const size_t open = out.rfind("#<");
            const size_t close = out.rfind('>');
            size_t j = i;
            while (j < screen.size() && is_hex(screen[j])) ++j;
            if (open != std::string::npos && (close == std::string::npos || close < open) && j < screen.size() &&
                screen[j] == '>') {
                out += "...";
                i = j;
            }
        }
    }
    return out;
}

// GC as a word of the text, in either case.
bool asks_collector(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (size_t at = text.find("gc"); at != std::string::npos; at = text.find("gc", at + 1)) {
        const bool starts = at == 0 || std::strchr("( '\n", text[at - 1]) != nullptr;
        const bool ends = at + 2 == text.size() || std::strchr(") \n", text[at + 2]) != nullptr;
        if (starts && ends) return true;
    }
    return false;
}

EngineRun run_on(bool reference, const uint8_t* data, size_t size) {
    reference_engine = reference;
    start_workspace();
    type_keys(data, size);
    keyboard.polls_left = ENGINES_POLL_BUDGET;
    keyboard.keep_screen = true;
    const char* fatal = run_top_level();
    console_flush();
    EngineRun run;
    run.screen = masked(keyboard.screen);
    run.comparable = fatal == nullptr && !keyboard.break_pressed;
    keyboard.keep_screen = false;
    reference_engine = false;
    end_workspace();
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000 || !nesting_within(data, size)) return 0;
    const EngineRun fast = run_on(false, data, size);
    const EngineRun reference = run_on(true, data, size);
    if (!fast.comparable || !reference.comparable || asks_collector(data, size)) return 0;
    check(fast.screen == reference.screen,
          "the engines differ\n--- fast\n" + fast.screen + "\n--- reference\n" + reference.screen);
    return 0;
}
