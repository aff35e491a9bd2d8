// The console's keyboard and screen in a web page, and under Node.
//
// The module runs in one of two places.  In the page it runs in a worker:
// the page's terminal emulator sends the bytes a terminal sends (escape
// sequences for the cursor and function keys, the markers of a bracketed
// paste) and shows the bytes written, so the run is interactive, with the
// same keys as a terminal in raw mode; the worker waits for keys without
// holding the page, and the keyboard polls of a running program look at
// what has come without waiting.  Under Node (the tolvane-node entry) the
// keyboard is standard input read as a pipe, and the screen is standard
// output and standard error.  The JavaScript host object the loader gives
// the module (Module.tolvaneHost) reads and writes the bytes.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdint>

#include "host/console_device.h"
#include "host/key_queue.h"
#include "host/terminal.h"

namespace tolvane {

namespace {

// Bytes taken from the host at once.
constexpr int READ_BYTES = 256;

// Whether a person types at a terminal (the page) or the keys are a pipe (Node).
EM_JS(int, web_host_interactive, (), { return Module.tolvaneHost.interactive ? 1 : 0; });

// Up to `most` bytes of the keyboard into `bytes`: waits at most timeout_ms
// for the first (for ever when negative); the count, 0 when none came in
// time, -1 once the keyboard has ended.
EM_JS(int, web_host_read, (uint8_t * bytes, int most, int timeout_ms),
      { return Module.tolvaneHost.read(HEAPU8.subarray(bytes, bytes + most), timeout_ms); });

EM_JS(void, web_host_write, (int fd, const char* bytes, size_t count),
      { Module.tolvaneHost.write(fd, HEAPU8.slice(bytes, bytes + count)); });

EM_JS(int, web_host_screen_is_terminal, (int fd), { return Module.tolvaneHost.isTerminal(fd) ? 1 : 0; });

struct Keyboard {
    KeyQueue queue;
    int64_t last_look_ms = 0;  // when a poll last looked at the host
    bool ended = false;
    bool after_carriage_return = false;
};

Keyboard keyboard;

int64_t now_ms() { return static_cast<int64_t>(emscripten_get_now()); }

// Reads what the host has (waiting at most timeout_ms) and queues its keys;
// false when nothing came.
bool read_bytes(int timeout_ms) {
    uint8_t bytes[READ_BYTES];
    const int n = web_host_read(bytes, READ_BYTES, timeout_ms);
    if (n < 0) keyboard.ended = true;
    if (n <= 0) return false;
    queue_key_bytes(keyboard.queue, bytes, static_cast<size_t>(n), now_ms());
    return true;
}

// The next key the page's terminal sends, waiting for it.
int terminal_read_key() {
    for (;;) {
        int key;
        if (key_ready(keyboard.queue, keyboard.ended, key)) return key;
        const int wait_ms = escape_wait_left(keyboard.queue, now_ms());
        if (!read_bytes(wait_ms) && wait_ms >= 0 && !keyboard.ended) end_escape_wait(keyboard.queue);
    }
}

// A key typed ahead, without waiting; the host is looked at only every
// POLL_INTERVAL_MS.  Pasted keys stay queued for the line editor.
int terminal_poll_key() {
    const int waiting = take_typed_key(keyboard.queue);
    if (waiting != KEY_NONE || keyboard.ended) return waiting;
    const int64_t now = now_ms();
    if (now - keyboard.last_look_ms < POLL_INTERVAL_MS) return KEY_NONE;
    keyboard.last_look_ms = now;
    if (!read_bytes(0) && escape_wait_left(keyboard.queue, now) == 0) end_escape_wait(keyboard.queue);
    return take_typed_key(keyboard.queue);
}

// The next byte of standard input, waiting for it.  The bytes of a pipe
// wait in the queue as they came, with nothing decoded.
int pipe_read_byte() {
    for (;;) {
        if (!keyboard.queue.keys.empty()) return take_key(keyboard.queue);
        if (keyboard.ended) return KEY_END;
        uint8_t bytes[READ_BYTES];
        const int n = web_host_read(bytes, READ_BYTES, -1);
        if (n < 0) keyboard.ended = true;
        for (int i = 0; i < n; ++i) keyboard.queue.keys.push_back({bytes[i], false});
    }
}

int pipe_read_key() { return next_pipe_key(pipe_read_byte, keyboard.after_carriage_return); }

int pipe_get_key() {
    keyboard.after_carriage_return = false;
    return pipe_read_byte();
}

// Nobody types into a pipe, and no signal reaches a module.
int pipe_poll_key() { return KEY_NONE; }

void write_screen(int fd, const char* bytes, size_t count) { web_host_write(fd, bytes, count); }

bool screen_is_terminal(int fd) {
    static int known[3] = {-1, -1, -1};
    if (fd < 0 || fd > 2) return false;
    if (known[fd] < 0) known[fd] = web_host_screen_is_terminal(fd);
    return known[fd] == 1;
}

// The page's terminal marks pasted text while this is on.
constexpr char PASTE_MODE_ON[] = "\x1b[?2004h";
constexpr char PASTE_MODE_OFF[] = "\x1b[?2004l";

// The module's C library starts with a mask that takes every permission
// from a new file (which then cannot be opened again); the usual one of a
// Unix host instead.
constexpr mode_t USUAL_FILE_MASK = 022;

}  // namespace

ConsoleDevice console_device = {pipe_read_key, pipe_get_key, pipe_poll_key, write_screen, screen_is_terminal, false,
                                false};

ConsoleDevice open_keyboard(bool interactive) {
    keyboard = Keyboard{};
    if (interactive) {
        return {terminal_read_key, terminal_read_key, terminal_poll_key, write_screen, screen_is_terminal, true, true};
    }
    return {pipe_read_key, pipe_get_key, pipe_poll_key, write_screen, screen_is_terminal, false, false};
}

void terminal_start() {
    umask(USUAL_FILE_MASK);
    console_device = open_keyboard(web_host_interactive() == 1);
    if (console_device.interactive) write_screen(1, PASTE_MODE_ON, sizeof PASTE_MODE_ON - 1);
}

void terminal_stop() {
    if (console_device.interactive) write_screen(1, PASTE_MODE_OFF, sizeof PASTE_MODE_OFF - 1);
}

// No other program shares the page's terminal.
void terminal_suspend() {}
void terminal_resume() {}

}  // namespace tolvane
