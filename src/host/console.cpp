#include "host/console.h"

#include <cstdlib>
#include <ctime>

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
// The screen's last line is not finished: a fatal message starts a line of
// its own.  The banner counts, though it is no part of console_column.
bool screen_line_open = false;

// A terminal is shown a partial line once it has waited PARTIAL_LINE_WAIT,
// so that a program which writes "working..." and then computes is seen to
// work.  The clock is read only every PARTIAL_LINE_POLLS polls.
constexpr int64_t PARTIAL_LINE_WAIT_NS = 50'000'000;
constexpr unsigned PARTIAL_LINE_POLLS = 64;
int64_t last_flush_ns = 0;
unsigned polls_since_clock = 0;

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void show_waiting_partial_line() {
    if (++polls_since_clock < PARTIAL_LINE_POLLS) return;
    polls_since_clock = 0;
    if (!console_device.screen_is_terminal(screen_fd)) return;
    if (monotonic_ns() - last_flush_ns >= PARTIAL_LINE_WAIT_NS) console_flush();
}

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
// The keyboard itself has ended (a pipe at its end, a hung-up terminal, a
// control-D on an empty line), as against a control-Z typed at it.  From
// then on every new line is the end of input.
bool keyboard_ended = false;
// A piped line longer than the buffer has been handed out in part and goes
// on in the next buffer, which is then the same line even while empty.
bool line_goes_on = false;
// Bytes still to come of a UTF-8 character whose first byte found the line
// full; they are dropped with it.
int continuations_to_drop = 0;

// One byte into the screen buffer, which holds one descriptor's bytes at a
// time: going over to the other descriptor writes out what came before.
void screen_put(int fd, char c) {
    if (fd != screen_fd) {
        console_flush();
        screen_fd = fd;
    }
    if (screen_buffered == SCREEN_BUFFER_BYTES) console_flush();
    screen_buffer[screen_buffered++] = c;
    screen_line_open = c != '\n';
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

// The keys that are stored in the line: a tab, a printable character, and
// the bytes 128 to 255, which are UTF-8 text on this host.
bool is_line_key(int key) { return key == KEY_TAB || (key >= 32 && key <= 126) || (key >= 128 && key <= 255); }

bool is_continuation_byte(int byte) { return (byte & 0xC0) == 0x80; }

// How many continuation bytes the first byte of a UTF-8 character announces.
int continuations_after(int byte) {
    if (byte >= 0xF8) return 0;
    if (byte >= 0xF0) return 3;
    if (byte >= 0xE0) return 2;
    if (byte >= 0xC0) return 1;
    return 0;
}

// Whether the byte at this position of the line continues the UTF-8
// character begun before it, and so takes no column of its own.  A stray
// continuation byte is a character of its own, as a terminal shows it.
bool continues_character(int position) {
    if (!is_continuation_byte(static_cast<unsigned char>(line_buffer[position]))) return false;
    for (int before = position - 1; before >= 0 && position - before <= 3; --before) {
        const int byte = static_cast<unsigned char>(line_buffer[before]);
        if (!is_continuation_byte(byte)) return position - before <= continuations_after(byte);
    }
    return false;
}

// Whether a key typed at a full line is dropped, all of a UTF-8 character
// with its first byte: the last place of the buffer is kept for the line
// feed, so a full line takes no more (the bell says so).
bool no_room_for(int key) {
    if (continuations_to_drop > 0 && is_continuation_byte(key)) {
        --continuations_to_drop;
        return true;
    }
    continuations_to_drop = 0;
    const int needed = 1 + (is_continuation_byte(key) ? 0 : continuations_after(key));
    if (line_remaining + needed <= LINE_BUFFER_BYTES - 1) return false;
    continuations_to_drop = needed - 1;
    screen_put(ECHO_FD, BELL);
    return true;
}

// A line key: stored with the column it starts at, and echoed; a tab as
// blanks up to the next tab stop, the rest of a UTF-8 character in the
// column of its first byte.
void add_to_line(int key) {
    if (console_device.interactive && no_room_for(key)) return;
    line_buffer[line_remaining] = static_cast<char>(key);
    line_columns[line_remaining] = console_column;
    ++line_remaining;
    if (!console_device.interactive) return;
    if (continues_character(line_remaining - 1)) {
        screen_put(ECHO_FD, static_cast<char>(key));
        return;
    }
    if (key != KEY_TAB) {
        echo(static_cast<char>(key));
        return;
    }
    const int blanks = TAB_STOP - (console_column % TAB_STOP + TAB_STOP) % TAB_STOP;
    for (int i = 0; i < blanks; ++i) echo(' ');
}

// Backspace: the last character goes (a UTF-8 character with all of its
// bytes), and so does all of its echo.
void erase_last() {
    if (line_remaining == 0) return;
    --line_remaining;
    while (line_remaining > 0 && continues_character(line_remaining)) --line_remaining;
    if (!console_device.interactive) return;
    while (line_columns[line_remaining] < console_column) {
        screen_put(ECHO_FD, '\b');
        screen_put(ECHO_FD, ' ');
        screen_put(ECHO_FD, '\b');
        --console_column;
    }
}

// The transcript gets what the console shows.  At each line end what it
// holds is written out, so that a write the host refuses (a full disk) is
// found while the dialogue goes on, not at the end: the transcript is then
// closed, and the report of it goes to the screen alone.
void copy_to_transcript(int c) {
    host_put_byte(transcript_file, c);
    if (c == '\n' && !host_flush(transcript_file, false)) {
        transcript_close();
        report_error(TRANSCRIPT_WRITE_FAILED);
    }
}

// The line is ready to be handed out from its first character; the
// transcript gets it whole.  A failed transcript leaves the line to be
// read after its report.
void start_handing_out() {
    line_index = 0;
    for (int i = 0; i < line_remaining && transcript_file != NO_HOST_FILE; ++i) copy_to_transcript(line_buffer[i]);
}

// Enter: the line gets its line feed and the screen a new line.
void finish_line() {
    line_buffer[line_remaining++] = '\n';
    line_goes_on = false;
    if (console_device.interactive) {
        screen_line_end(ECHO_FD);
        console_column = 0;
    }
    start_handing_out();
}

// Nobody types into a pipe and nothing of it may be lost: a full buffer is
// handed out as it stands, with no line feed, and the line goes on in the
// next one.
bool hand_out_full_pipe_line() {
    if (console_device.interactive || line_remaining < LINE_BUFFER_BYTES - 1) return false;
    line_goes_on = true;
    start_handing_out();
    return true;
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
    if (screen_buffered == 0) return;
    console_device.write_screen(screen_fd, screen_buffer, screen_buffered);
    screen_buffered = 0;
    last_flush_ns = monotonic_ns();
}

int console_read_char() {
    if (line_remaining > 0) return next_line_char();
    pending_scan_code = -1;
    if (keyboard_ended) return -1;
    for (;;) {
        console_flush();
        const int key = console_device.read_key();
        if (is_line_key(key)) {
            add_to_line(key);
            if (hand_out_full_pipe_line()) return next_line_char();
            continue;
        }
        switch (key) {
        case KEY_INTERRUPTED: console_poll(); continue;
        case KEY_END:
            // What was typed before the end counts as a line of its own.
            keyboard_ended = true;
            if (line_remaining == 0 && !line_goes_on) return -1;
            finish_line();
            return next_line_char();
        case KEY_BACKSPACE:
        case KEY_DELETE: erase_last(); continue;
        // A line feed is Enter too: programs that drive a terminal send it.
        case KEY_ENTER:
        case KEY_LINE_FEED: finish_line(); return next_line_char();
        case CONTROL_Z: console_abandon_line(); return -1;
        case CONTROL_D:
            // The Unix way of leaving: on an empty line typed at a terminal,
            // the keyboard ends as a pipe does.  Elsewhere an ordinary key.
            if (!console_device.interactive || line_remaining > 0 || line_goes_on) break;
            keyboard_ended = true;
            return -1;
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
    if (screen_buffered > 0) show_waiting_partial_line();
}

// A reset starts the keyboard afresh too: after a break key a person at a
// terminal that was left with control-D is at a prompt again.
void console_reset_line() {
    console_column = 0;
    line_remaining = 0;
    line_index = 0;
    keyboard_ended = false;
    line_goes_on = false;
    continuations_to_drop = 0;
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
    if (transcript_file != NO_HOST_FILE) copy_to_transcript(c);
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
    if (console_column != 0 || screen_line_open) screen_line_end(1);
    screen_put_text(1, "error: ");
    screen_put_text(1, text);
    screen_line_end(1);
    console_flush();
}

bool transcript_close() {
    const bool written = host_close(transcript_file);
    transcript_file = NO_HOST_FILE;
    return written;
}

}  // namespace tolvane
