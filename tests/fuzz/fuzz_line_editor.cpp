// The console line editor on arbitrary key sequences, typed by a person at
// a terminal or sent down a pipe, with the keyboard polled and the screen
// written between reads, GET-KEY taking keys of its own, and a transcript.
// The first byte chooses the mode, the rest are the keys.  Every read gives
// a character or the end of input, and a line typed at a terminal never
// holds more than the buffer.
#include "fuzz_harness.h"

using namespace tolvane;
using namespace tolvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2000) return 0;
    set_up_process();
    end_workspace();
    const uint8_t mode = data[0];
    const bool interactive = (mode & 1) != 0;
    type_keys(data + 1, size - 1, interactive, (mode & 2) != 0);
    keyboard.polls_left = INT64_MAX;  // no budget: the keys decide
    if ((mode & 4) != 0) transcript_file = host_open_text("transcript", "w");
    // Every how many reads the program polls, writes or gets a key itself.
    const unsigned every = 1 + ((mode >> 3) & 7);
    int line_length = 0;
    int ends_seen = 0;
    for (unsigned step = 0; step < 4 * size + 16 && ends_seen < 3; ++step) {
        try {
            if (step % every == every - 1) {
                switch ((mode >> 6) & 3) {
                case 0: console_poll(); break;
                case 1: console_write_char(step % 3 == 0 ? '\n' : '\t'); break;
                case 2: {
                    const int key = console_get_key();
                    check(key >= 0 && key <= 255, "GET-KEY gave " + std::to_string(key));
                    break;
                }
                default: console_write_char('x', Screen::Error); break;
                }
                continue;
            }
            const int c = console_read_char();
            check(c >= -1 && c <= 255, "a read gave " + std::to_string(c));
            if (c == -1 && keyboard.next >= keyboard.keys.size()) ++ends_seen;
            // A line end, the end of input, or a control key, which drops
            // the line typed so far.
            if (c < 32 && c != '\t') {
                line_length = 0;
            } else if (interactive && ++line_length >= LINE_BUFFER_BYTES) {
                finding("a typed line longer than the buffer");
            }
        } catch (const TopLevelRestart&) {
            line_length = 0;
        }
    }
    console_flush();
    transcript_close();
    return 0;
}
