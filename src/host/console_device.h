// What the console reads keys from and writes the screen to.
//
// The line editor, the keyboard polls and the screen writer reach the host
// only through this record, so the same editor runs on a terminal in raw
// mode, on a pipe, and on a script of keys in the tests.  The screen is
// written through it only when the console's buffer is flushed, so the path
// of every character written stays a store into that buffer.
#pragma once

#include <cstddef>

namespace tolvane {

// Results of a key read that are not keys.
inline constexpr int KEY_END = -1;          // the keyboard has ended (end of a pipe, a hung-up terminal)
inline constexpr int KEY_INTERRUPTED = -2;  // the wait for a key was cut short by a SIGINT
inline constexpr int KEY_NONE = -1;         // from poll_key: no key is waiting

// The key codes the console gives a meaning to.
inline constexpr int KEY_EXTENDED = 0;  // comes before the scan code of a cursor or function key
inline constexpr int CONTROL_B = 2;
inline constexpr int CONTROL_C = 3;
inline constexpr int CONTROL_D = 4;
inline constexpr int CONTROL_G = 7;
inline constexpr int KEY_BACKSPACE = 8;
inline constexpr int KEY_TAB = 9;
inline constexpr int KEY_LINE_FEED = 10;
inline constexpr int KEY_ENTER = 13;
inline constexpr int CONTROL_P = 16;
inline constexpr int CONTROL_Q = 17;
inline constexpr int CONTROL_S = 19;
inline constexpr int CONTROL_T = 20;
inline constexpr int CONTROL_Z = 26;
inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_DELETE = 127;

struct ConsoleDevice {
    // Waits for the next key for the line editor: 0 to 255, KEY_INTERRUPTED,
    // or KEY_END at every read once the keyboard has ended.  From a pipe
    // Enter is 13 whatever line end the source uses; a terminal's line feed
    // comes as 10, which the line editor takes as Enter too.
    int (*read_key)();
    // Waits for the next key for GET-KEY: from a terminal the same keys; from
    // a pipe each byte as it stands.
    int (*get_key)();
    // The next waiting key without waiting, or KEY_NONE.  A SIGINT that has
    // arrived is control-C.
    int (*poll_key)();
    // Writes bytes to the screen: file descriptor 1 or 2.
    void (*write_screen)(int fd, const char* bytes, size_t count);
    // Whether descriptor 1 or 2 is a terminal, where each line end is shown
    // at once.
    bool (*screen_is_terminal)(int fd);
    // A person types the keys: they are echoed, the bell rings at a full
    // line, and control-D on an empty line ends the keyboard.  Otherwise
    // (a pipe) a full buffer is handed out and the line goes on.
    bool interactive;
    // The terminal is in raw mode, so a line feed goes to it as CR LF.
    bool raw;
};

// The device the console uses now.  Until host_start it reads the host's
// standard input as a pipe.
extern ConsoleDevice console_device;

}  // namespace tolvane
