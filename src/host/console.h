// The console: the keyboard and screen side of the three standard ports.
//
// Input is edited a line at a time: keys are echoed as they are typed,
// Backspace erases (a tab's whole expansion, a UTF-8 character's every byte,
// at once), and the line is handed out character by character once Enter (a
// carriage return or a line feed) is pressed.  Bytes 128 to 255 are UTF-8
// text, kept as they are, one column a character.  Control keys end input
// or restart the top level; control-D on an empty line ends the keyboard
// for good, as the end of a pipe does.  Piped lines longer than the buffer
// are handed out a full buffer at a time, so none of them is lost.  The
// keyboard is also polled for the break keys at every character written.
//
// The screen is file descriptor 1 for output and 2 for error output.  Both are
// buffered in one buffer, flushed before the other descriptor is written (so
// merged output keeps its order), at every line end when the descriptor is a
// terminal, before a key is read, and at exit.  A line feed goes to a
// terminal in raw mode as CR LF.
//
// The transcript receives a copy of everything written to the console and of
// every finished input line, but none of the echo of editing.
#pragma once

#include <cstdint>

#include "host/host_file.h"

namespace tolvane {

enum class Screen : uint8_t { Output = 1, Error = 2 };

// The input line holds this many characters, its line feed included.
inline constexpr int LINE_BUFFER_BYTES = 200;

// The screen column as this layer counts it: 0 after every line end.
extern int16_t console_column;
// The file receiving a copy of the dialogue, NO_HOST_FILE when none.
extern HostFile transcript_file;

// The next character of console input, 0 to 255, or -1 for end of input:
// from the buffered line, or from a new line edited at the keyboard.
int console_read_char();
// Writes one character to the screen after a keyboard poll; a line feed sets
// the column to 0, any other character adds 1; the transcript gets a copy.
void console_write_char(int c, Screen screen = Screen::Output);
// Looks at the keyboard once without waiting, for the break keys.
void console_poll();

// Steps of work between two polls, for work done outside the interpreter
// loop (which polls every POLL_INTERVAL instructions itself).
inline constexpr int32_t POLL_INTERVAL = 1000;

// Counts one step of work done outside the loop (a chain of built-ins, a
// long comparison, a walk over user data) and polls the keyboard every
// POLL_INTERVAL steps, so that a break key ends even a computation that
// never runs an instruction.
inline void count_unlooped_step(int32_t& steps_to_poll) {
    if (--steps_to_poll <= 0) {
        steps_to_poll = POLL_INTERVAL;
        console_poll();
    }
}

// Forgets the buffered input line and the column, and that the keyboard
// has ended.
void console_reset_line();
// Forgets the buffered input line and starts a new screen line.
void console_abandon_line();
// Writes everything buffered for the screen.
void console_flush();

// GET-KEY: one key, waiting for it, bypassing the line editor and the
// transcript.  From a terminal an extended key is 0, then its scan code on
// the next call; from a pipe the next byte, and 26 at the end of it.
int console_get_key();
// True when a person types at a terminal; false when input is a pipe or file.
bool console_is_interactive();
// True once the keyboard has ended for good: the end of piped input, a
// terminal that has hung up, or control-D on an empty line.  A control-Z is
// no such end.
bool console_input_ended();

// Around a command run by SYSTEM: writes what is buffered and gives the
// terminal back its normal mode; afterwards raw mode again.
void console_suspend();
void console_resume();

// Sets the console up on the host (raw mode on a terminal, the signal
// handlers, the put-back at every exit), writes the banner to standard output
// (no line end) and clears the line state.  Runs once, before the workspace.
void host_start(const char* banner);
// Writes what is buffered and puts the terminal back.
void host_stop();
// Writes "error: <text>\n" to standard output, bypassing the transcript,
// on a line of its own.
void fatal_text(const char* text);
// Closes the transcript file if one is open; false when what was written to
// it did not all reach the file.
bool transcript_close();
// What a transcript the host would not write (a full disk) reports; the
// transcript is closed by then.
inline constexpr const char* TRANSCRIPT_WRITE_FAILED = "can't write transcript";

}  // namespace tolvane
