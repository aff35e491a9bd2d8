// The console: the screen side of the three standard ports, the column count
// the line editor relies on, and the transcript of the dialogue.
//
// The screen is file descriptor 1 for output and 2 for error output.  Both are
// buffered in one buffer, flushed before the other descriptor is written (so
// merged output keeps its order), at every line end when the descriptor is a
// terminal, before a key is read, and at exit.
#pragma once

#include <cstdint>

#include "host/host_file.h"

namespace tolvane {

enum class Screen : uint8_t { Output = 1, Error = 2 };

// The screen column as this layer counts it: 0 after every line end.
extern int16_t console_column;
// The file receiving a copy of the dialogue, NO_HOST_FILE when none.
extern HostFile transcript_file;

// Writes one character to the screen after a keyboard poll; a line feed sets
// the column to 0, any other character adds 1; the transcript gets a copy.
void console_write_char(int c, Screen screen = Screen::Output);
// Looks at the keyboard once without waiting, for the break keys.
void console_poll();
// Forgets the buffered input line and the column.
void console_reset_line();
// Writes everything buffered for the screen.
void console_flush();

// Writes the banner to standard output (no line end) and clears the line state.
void host_start(const char* banner);
void host_stop();
// Writes "error: <text>\n" to standard output, bypassing the transcript.
void fatal_text(const char* text);
// Closes the transcript file if one is open.
void transcript_close();

}  // namespace tolvane
