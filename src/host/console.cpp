#include "host/console.h"

#include <cstdlib>

#include "core/errors.h"
#include "core/standard_symbols.h"
#include "host/console_device.h"
#include "host/terminal.h"

namespace tolvane {

int16_t console_column = 0;
HostFile transcript_file = NO_HOST_FILE;

namespace {

constexpr size_t SCREEN_BUFFER_BYTES = 4096;
constexpr int TAB_STOP = 8;
constexpr int ECHO_FD = 1;
constexpr char BELL = 7;

char screen_buffer[SCREEN_BUFFER_BYTES];
size_t screen_buffered = 0;
int screen_fd = 1;

// The input line.  While it is typed, line_remaining counts its characters;
// once Enter has ended it, line_remaining counts those not yet handed out and
// line_index is the next one.  line_columns holds, for each character, the
// column just before its echo, which is where Backspace takes the cursor back
// to.
char line_buffer[LINE_BUFFER_BYTES];
int16_t line_columns[LINE_BUFFER_BYTES];
int16_t line_remaining = 0;
int16_t line_index = 0;
// The scan code of an extended key whose 0 GET-KEY has handed out; kept out
// of reach of the polls, which would otherwise drop it as a typed-ahead key
// as soon as the program writes anything.  -1 when none.
int pending_scan_code = -1;
// The keyboard itself has ended (a pipe at its end, a hung-up terminal), as
// against a control-Z typed at it.
bool keyboard_ended = false;

// One byte into the screen buffer, which holds one descriptor's bytes at a
// time: going over to the other descriptor writes out what came before.
void screen_put(int fd, char c) {
    if (fd != screen_fd) {
        console_flush();
        screen_fd = fd;
    }
    if (screen_buffered == SCREEN_BUFFER_BYTES) console_flush();
    screen_buffer[screen_buffered++] = c;
}

// A line end: CR LF on a terminal in raw mode, LF elsewhere; a terminal is
// shown each finished line at once.
void screen_line_end(int fd) {
    const bool terminal = console_device.screen_is_terminal(fd);
    if (terminal && console_device.raw) screen_put(fd, '\r');
    screen_put(fd, '\n');
    if (terminal) console_flush();
}

// Host text (the banner, a fatal message) straight to the screen, line ends
// as the screen needs them, not counted in the column or copied anywhere.
void screen_put_text(int fd, const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\n') {
            screen_line_end(fd);
        } else {
            screen_put(fd, *text);
        }
    }
}

// Echo of editing: only when a person is typing, and never to the
// transcript.  Each character echoed moves the column on by one.
void echo(char c) {
    screen_put(ECHO_FD, c);
    ++console_column;
}

// The keys that are stored in the line.
bool is_line_key(int key) { return key == KEY_TAB || (key >= 32 && key <= 126); }

// A tab or printable key: stored with the column it starts at, and echoed;
// a tab as blanks up to the next tab stop.  The last place of the buffer is
// kept for the line feed, so a full line takes no more (the bell says so).
void add_to_line(int key) {
    if (line_remaining >= LINE_BUFFER_BYTES - 1) {
        if (console_device.interactive) screen_put(ECHO_FD, BELL);
        return;
    }
    line_buffer[line_remaining] = static_cast<char>(key);
    line_columns[line_remaining] = console_column;
    ++line_remaining;
    if (!console_device.interactive) return;
    if (key != KEY_TAB) {
        echo(static_cast<char>(key));
        return;
    }
    const int blanks = TAB_STOP - (console_column % TAB_STOP + TAB_STOP) % TAB_STOP;
    for (int i = 0; i < blanks; ++i) echo(' ');
}

// Backspace: the last character goes, and so does all of its echo.
void erase_last() {
    if (line_remaining == 0) return;
    --line_remaining;
    if (!console_device.interactive) return;
    while (line_columns[line_remaining] < console_column) {
        screen_put(ECHO_FD, '\b');
        screen_put(ECHO_FD, ' ');
        screen_put(ECHO_FD, '\b');
        --console_column;
    }
}

// Enter: the line gets its line feed, the screen a new line, the transcript
// the whole line; handing out starts at its first character.
void finish_line() {
    line_buffer[line_remaining++] = '\n';
    if (console_device.interactive) {
        screen_line_end(ECHO_FD);
        console_column = 0;
    }
    if (transcript_file != NO_HOST_FILE) {
        for (int i = 0; i < line_remaining; ++i) host_put_byte(transcript_file, line_buffer[i]);
    }
    line_index = 0;
}

// Hands out the next character of a finished line.
int next_line_char() {
    --line_remaining;
    return static_cast<unsigned char>(line_buffer[line_index++]);
}

// A polled key's meaning: the break keys restart the top level, control-S
// holds output until control-Q, and any other key is dropped.
void act_on_polled_key(int key) {
    switch (key) {
    case CONTROL_B:
    case CONTROL_C:
        console_abandon_line();
        break_request("BREAK", standard.unbound);
    case CONTROL_S:
        for (;;) {
            console_flush();
            const int next = console_device.read_key();
            if (next == CONTROL_Q || next == KEY_END) return;
            if (next == KEY_INTERRUPTED) console_poll();
        }
    default: return;
    }
}

// Writes what is buffered and puts the terminal back at every exit, however
// the program ends.
void at_exit() {
    console_flush();
    terminal_stop();
}

}  // namespace

// Through the device, so that the tests see the screen too.
void console_flush() {
    if (screen_buffered > 0) console_device.write_screen(screen_fd, screen_buffer, screen_buffered);
    screen_buffered = 0;
}

int console_read_char() {
    if (line_remaining > 0) return next_line_char();
    pending_scan_code = -1;
    for (;;) {
        console_flush();
        const int key = console_device.read_key();
        if (is_line_key(key)) {
            add_to_line(key);
            continue;
        }
        switch (key) {
        case KEY_INTERRUPTED: console_poll(); continue;
        case KEY_END:
            // What was typed before the end counts as a line of its own;
            // after it the device reports the end at every read.
            keyboard_ended = true;
            if (line_remaining == 0) return -1;
            finish_line();
            return next_line_char();
        case KEY_BACKSPACE:
        case KEY_DELETE: erase_last(); continue;
        case KEY_ENTER: finish_line(); return next_line_char();
        case CONTROL_Z: console_abandon_line(); return -1;
        default: break;
        }
        console_abandon_line();
        if (key == CONTROL_C) break_request("BREAK", standard.unbound);
        if (key == CONTROL_G || key == CONTROL_P) return -1;
        return key;
    }
}

void console_poll() {
    const int key = console_device.poll_key();
    if (key != KEY_NONE) act_on_polled_key(key);
}

void console_reset_line() {
    console_column = 0;
    line_remaining = 0;
    line_index = 0;
}

void console_abandon_line() {
    console_reset_line();
    console_write_char('\n');
}

void console_write_char(int c, Screen screen) {
    console_poll();
    const int fd = static_cast<int>(screen);
    if (c == '\n') {
        screen_line_end(fd);
        console_column = 0;
    } else {
        screen_put(fd, static_cast<char>(c));
        ++console_column;
    }
    if (transcript_file != NO_HOST_FILE) host_put_byte(transcript_file, c);
}

int console_get_key() {
    if (pending_scan_code >= 0) {
        const int scan_code = pending_scan_code;
        pending_scan_code = -1;
        return scan_code;
    }
    for (;;) {
        console_flush();
        const int key = console_device.get_key();
        if (key == KEY_INTERRUPTED) {
            console_poll();
            continue;
        }
        // A terminal sends both halves of an extended key at once, so the
        // scan code is already there to be taken.
        if (key == KEY_EXTENDED && console_device.interactive) {
            const int scan_code = console_device.get_key();
            if (scan_code >= 0) pending_scan_code = scan_code;
        }
        return key == KEY_END ? CONTROL_Z : key;
    }
}

bool console_is_interactive() { return console_device.interactive; }

bool console_input_ended() { return keyboard_ended; }

void console_suspend() {
    console_flush();
    terminal_suspend();
}

void console_resume() { terminal_resume(); }

void host_start(const char* banner) {
    static bool exit_hook_registered = false;
    terminal_start();
    if (!exit_hook_registered) exit_hook_registered = std::atexit(at_exit) == 0;
    screen_put_text(1, banner);
    console_flush();
    console_reset_line();
}

void host_stop() {
    console_flush();
    terminal_stop();
}

void fatal_text(const char* text) {
    screen_put_text(1, "error: ");
    screen_put_text(1, text);
    screen_line_end(1);
    console_flush();
}

void transcript_close() {
    host_close(transcript_file);
    transcript_file = NO_HOST_FILE;
}

}  // namespace tolvane
