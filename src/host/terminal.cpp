#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/key_queue.h"

namespace tolvane {

namespace {

constexpr int KEYBOARD_FD = 0;
// Bytes taken from a terminal at once.
constexpr int TERMINAL_READ_BYTES = 32;

// What has been read from descriptor 0 and not yet handed out, in order.
struct Keyboard {
    KeyQueue queue;
    int64_t last_look_ms = 0;      // when a poll last looked at the terminal
    bool ended = false;            // end of file or a read error: no more reads
    bool after_carriage_return = false;
};

Keyboard keyboard;

// Bytes of a pipe or file taken from descriptor 0 at once.
constexpr int PIPE_READ_BYTES = 4096;

// How descriptor 0 is read when it is not a terminal.  Nothing but this
// run's own reads may move on from a byte it has not handed out: a program
// started by SYSTEM, or whatever reads the descriptor after this run ends,
// must find the input where a reader of one byte at a time would have left
// it.  A file is read a block at a time and the position set back over what
// was not handed out; a pipe's block is copied out of it without taking it
// (tee), and only what was handed out is taken; anything else (a terminal
// sending lines, a socket, a device) a byte at a time.
enum class InputKind : uint8_t { Unknown, File, Pipe, Bytes };

struct PipeInput {
    uint8_t bytes[PIPE_READ_BYTES];
    int next = 0;   // the next byte to hand out
    int count = 0;  // bytes in the block
    InputKind kind = InputKind::Unknown;
    dev_t device = 0;  // which descriptor 0 the block came from
    ino_t inode = 0;
    int copy[2] = {-1, -1};  // a pipe of our own that tee copies a block into
};

PipeInput pipe_input;

volatile sig_atomic_t interrupt_requested = 0;

// The terminal's settings at start and the raw ones of this run.
termios normal_settings;
termios raw_settings;
bool have_raw_settings = false;
volatile sig_atomic_t raw_mode_on = 0;

// Every signal that ends the program puts the terminal back first: those
// sent to end it, SIGPIPE (a screen that is a pipe closed by its reader),
// and those of a crash (a fault, or abort on a failed check or an uncaught
// exception), which must not leave a person at a terminal in raw mode.
constexpr int HANDLED_SIGNALS[] = {SIGINT,  SIGCONT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT,
                                   SIGABRT, SIGSEGV, SIGBUS,  SIGFPE, SIGILL};
constexpr int HANDLED_SIGNAL_COUNT = sizeof HANDLED_SIGNALS / sizeof HANDLED_SIGNALS[0];
struct sigaction previous_actions[HANDLED_SIGNAL_COUNT];
bool installed[HANDLED_SIGNAL_COUNT] = {};

// The handlers run here, so that a fault on an exhausted stack still gets
// the terminal put back; only when no other stack (a sanitizer's) is set.
constexpr size_t SIGNAL_STACK_BYTES = 64 * 1024;
alignas(16) char signal_stack[SIGNAL_STACK_BYTES];

// Milliseconds on a clock that never goes back.
int64_t milliseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The time for the waits of escape sequences.
int64_t monotonic_ms() { return milliseconds(CLOCK_MONOTONIC); }

// The time for spacing the polls out: read at every character written, so
// the cheaper clock that advances only every few milliseconds.
int64_t coarse_ms() { return milliseconds(CLOCK_MONOTONIC_COARSE); }

// The pending SIGINT, taken: true once for each time the flag was set.
bool take_interrupt() {
    if (interrupt_requested == 0) return false;
    interrupt_requested = 0;
    return true;
}

enum class Wait : uint8_t { Ready, TimedOut, Interrupted };

// Waits until descriptor 0 can be read (or has ended or failed, which the
// read then shows), at most timeout_ms when that is not negative.  SIGINT is
// let in only while waiting, so one that comes just before the wait still
// cuts it short.
Wait wait_for_keyboard(int timeout_ms) {
    sigset_t interrupt_only;
    sigset_t previous;
    sigemptyset(&interrupt_only);
    sigaddset(&interrupt_only, SIGINT);
    pthread_sigmask(SIG_BLOCK, &interrupt_only, &previous);
    const int64_t deadline = monotonic_ms() + timeout_ms;
    Wait result = Wait::Interrupted;
    while (interrupt_requested == 0) {
        pollfd keyboard_fd = {KEYBOARD_FD, POLLIN, 0};
        timespec limit;
        timespec* limit_pointer = nullptr;
        if (timeout_ms >= 0) {
            const int64_t left = deadline - monotonic_ms();
            limit.tv_sec = left > 0 ? left / 1000 : 0;
            limit.tv_nsec = left > 0 ? (left % 1000) * 1000000 : 0;
            limit_pointer = &limit;
        }
        const int n = ppoll(&keyboard_fd, 1, limit_pointer, &previous);
        if (n < 0 && errno == EINTR) continue;
        result = n == 0 ? Wait::TimedOut : Wait::Ready;
        break;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

// True when a read of descriptor 0 would not wait.
bool keyboard_ready_now() {
    pollfd keyboard_fd = {KEYBOARD_FD, POLLIN, 0};
    return poll(&keyboard_fd, 1, 0) > 0;
}

// Reads what a terminal has sent and queues the keys it makes.
void read_terminal_bytes() {
    uint8_t bytes[TERMINAL_READ_BYTES];
    const ssize_t n = read(KEYBOARD_FD, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        keyboard.ended = true;
        return;
    }
    queue_key_bytes(keyboard.queue, bytes, static_cast<size_t>(n), monotonic_ms());
}

// The next key a terminal sends, waiting for it.
int terminal_read_key() {
    for (;;) {
        int key;
        if (key_ready(keyboard.queue, keyboard.ended, key)) return key;
        switch (wait_for_keyboard(escape_wait_left(keyboard.queue, monotonic_ms()))) {
        case Wait::Interrupted: return KEY_INTERRUPTED;
        case Wait::TimedOut: end_escape_wait(keyboard.queue); break;
        case Wait::Ready: read_terminal_bytes(); break;
        }
    }
}

// A key that a terminal has sent, without waiting; the terminal itself is
// looked at only every POLL_INTERVAL_MS.  Pasted keys are not the poll's:
// they stay queued, in order, for the line editor.
int terminal_poll_key() {
    if (take_interrupt()) return CONTROL_C;
    const int waiting = take_typed_key(keyboard.queue);
    if (waiting != KEY_NONE) return waiting;
    if (keyboard.ended) return KEY_NONE;
    const int64_t now = coarse_ms();
    if (now - keyboard.last_look_ms < POLL_INTERVAL_MS) return KEY_NONE;
    keyboard.last_look_ms = now;
    if (keyboard_ready_now()) {
        read_terminal_bytes();
    } else if (escape_wait_left(keyboard.queue, monotonic_ms()) == 0) {
        end_escape_wait(keyboard.queue);
    }
    return take_typed_key(keyboard.queue);
}

// True when descriptor 0 is still the one the block was read from.
bool same_input(const struct stat& status) {
    return status.st_dev == pipe_input.device && status.st_ino == pipe_input.inode;
}

// Decides once how descriptor 0 is read.
void choose_input_kind() {
    struct stat status;
    if (fstat(KEYBOARD_FD, &status) != 0) {
        pipe_input.kind = InputKind::Bytes;
        return;
    }
    pipe_input.device = status.st_dev;
    pipe_input.inode = status.st_ino;
    if (S_ISREG(status.st_mode) && lseek(KEYBOARD_FD, 0, SEEK_CUR) >= 0) {
        pipe_input.kind = InputKind::File;
    } else if (S_ISFIFO(status.st_mode) && pipe2(pipe_input.copy, O_CLOEXEC) == 0) {
        pipe_input.kind = InputKind::Pipe;
    } else {
        pipe_input.kind = InputKind::Bytes;
    }
}

// Takes from a pipe the bytes of the block that were handed out, which are
// still in it; never waits, and takes nothing from another descriptor 0.
void take_handed_out_bytes() {
    struct stat status;
    if (fstat(KEYBOARD_FD, &status) != 0 || !same_input(status)) return;
    uint8_t scratch[PIPE_READ_BYTES];
    int left = pipe_input.next;
    while (left > 0) {
        int waiting = 0;
        if (ioctl(KEYBOARD_FD, FIONREAD, &waiting) != 0 || waiting <= 0) return;
        const ssize_t n = read(KEYBOARD_FD, scratch, static_cast<size_t>(std::min(left, waiting)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        left -= static_cast<int>(n);
    }
}

// Leaves descriptor 0 just after the last byte handed out and forgets the
// rest of the block, which is read again from there.
void give_back_unread_input() {
    if (pipe_input.next < pipe_input.count) {
        if (pipe_input.kind == InputKind::File) {
            struct stat status;
            if (fstat(KEYBOARD_FD, &status) == 0 && same_input(status)) {
                lseek(KEYBOARD_FD, pipe_input.next - pipe_input.count, SEEK_CUR);
            }
        }
    }
    if (pipe_input.kind == InputKind::Pipe) take_handed_out_bytes();
    pipe_input.next = pipe_input.count = 0;
}

// Reads the next block into pipe_input once descriptor 0 is ready; the
// number of bytes, 0 at the end, or -1 to try again.
ssize_t read_block() {
    if (pipe_input.kind == InputKind::Pipe) {
        const ssize_t n = tee(KEYBOARD_FD, pipe_input.copy[1], PIPE_READ_BYTES, SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EAGAIN) return -1;
        if (n < 0 && errno == EINVAL) {  // not a pipe tee can copy from after all
            pipe_input.kind = InputKind::Bytes;
            errno = EAGAIN;
            return -1;
        }
        if (n <= 0) return n;
        ssize_t copied = 0;
        while (copied < n) {
            const ssize_t m = read(pipe_input.copy[0], pipe_input.bytes + copied, static_cast<size_t>(n - copied));
            if (m < 0 && errno == EINTR) continue;
            if (m <= 0) return m;
            copied += m;
        }
        return n;
    }
    const size_t wanted = pipe_input.kind == InputKind::File ? PIPE_READ_BYTES : 1;
    return read(KEYBOARD_FD, pipe_input.bytes, wanted);
}

// The next byte of a pipe or file, waiting for it.
int pipe_read_byte() {
    if (pipe_input.next < pipe_input.count) return pipe_input.bytes[pipe_input.next++];
    if (pipe_input.kind == InputKind::Unknown) choose_input_kind();
    give_back_unread_input();
    for (;;) {
        if (keyboard.ended) return KEY_END;
        if (wait_for_keyboard(-1) == Wait::Interrupted) return KEY_INTERRUPTED;
        const ssize_t n = read_block();
        if (n > 0) {
            pipe_input.count = static_cast<int>(n);
            pipe_input.next = 1;
            return pipe_input.bytes[0];
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        keyboard.ended = true;
    }
}

// The next key of a pipe: a line feed, a carriage return, or both in that
// order, are one Enter.
int pipe_read_key() { return next_pipe_key(pipe_read_byte, keyboard.after_carriage_return); }

// GET-KEY's byte of a pipe, as it stands.
int pipe_get_key() {
    keyboard.after_carriage_return = false;
    return pipe_read_byte();
}

// Nobody types into a pipe: a poll only reports a SIGINT.
int pipe_poll_key() { return take_interrupt() ? CONTROL_C : KEY_NONE; }

// Writes all the bytes, waiting while the descriptor is full; gives up only
// when it has failed for good (the screen is gone and nothing can say so).
void write_screen(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd screen_fd = {fd, POLLOUT, 0};
                poll(&screen_fd, 1, -1);
                continue;
            }
            return;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

// Asked at every line end, so the answer for each descriptor is kept.
bool screen_is_terminal(int fd) {
    static int known[3] = {-1, -1, -1};
    if (fd < 0 || fd > 2) return false;
    if (known[fd] < 0) known[fd] = isatty(fd) ? 1 : 0;
    return known[fd] == 1;
}

// Bracketed-paste mode: while it is on, the terminal marks the text pasted
// into it, which keeps the polls from taking it for keys typed ahead.  It is
// on exactly while raw mode is, and goes off on every way out with it.  The
// terminal is told through the keyboard's descriptor when that one can be
// written, else through the screen's when that is a terminal; -1 for none.
constexpr char PASTE_MODE_ON[] = "\x1b[?2004h";
constexpr char PASTE_MODE_OFF[] = "\x1b[?2004l";
int paste_mode_fd = -1;

void choose_paste_mode_fd() {
    const int flags = fcntl(KEYBOARD_FD, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY) {
        paste_mode_fd = KEYBOARD_FD;
    } else if (isatty(1) == 1) {
        paste_mode_fd = 1;
    } else {
        paste_mode_fd = -1;
    }
}

// Only write, so that the signal handlers can call it.
void set_paste_mode(bool on) {
    if (paste_mode_fd < 0) return;
    const char* text = on ? PASTE_MODE_ON : PASTE_MODE_OFF;
    const size_t length = on ? sizeof PASTE_MODE_ON - 1 : sizeof PASTE_MODE_OFF - 1;
    while (write(paste_mode_fd, text, length) < 0 && errno == EINTR) {
    }
}

// Output already written reaches the terminal under the old settings.
bool set_terminal(const termios& settings) { return tcsetattr(KEYBOARD_FD, TCSADRAIN, &settings) == 0; }

// Raw mode: keys as pressed, no echo, no signal or flow-control keys, CR
// left as it is, output sent as written.  The handlers read raw_mode_on to
// know whether to put the terminal back, so it is on before the terminal is
// raw and off only once it is normal again: a signal in between puts back
// settings that are already right, never leaves raw ones.
bool enter_raw_mode() {
    if (tcgetattr(KEYBOARD_FD, &normal_settings) != 0) return false;
    raw_settings = normal_settings;
    raw_settings.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw_settings.c_oflag &= ~OPOST;
    raw_settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw_settings.c_cflag &= ~(CSIZE | PARENB);
    raw_settings.c_cflag |= CS8;
    raw_settings.c_cc[VMIN] = 1;
    raw_settings.c_cc[VTIME] = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    raw_mode_on = 1;
    if (!set_terminal(raw_settings)) {
        raw_mode_on = 0;
        return false;
    }
    have_raw_settings = true;
    choose_paste_mode_fd();
    set_paste_mode(true);
    return true;
}

// Back to the settings the run started with.
void leave_raw_mode() {
    if (raw_mode_on == 0) return;
    set_paste_mode(false);
    set_terminal(normal_settings);
    raw_mode_on = 0;
}

// Only a flag: the break is handled at the next poll, where it is safe.
void on_interrupt(int) { interrupt_requested = 1; }

// The signals of a fault in the program's own code.
bool is_fault(int signal_number) {
    return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE || signal_number == SIGILL;
}

// A signal that ends the program: the terminal is put back (at once, not
// after output that a stopped screen may never take), the action the
// program started with is put back, and the signal takes its course with
// it, so that the exit status shows the signal (or a sanitizer reports the
// fault).  A signal sent by kill or raise is raised again, to arrive once
// the handler returns; a fault from the code itself happens again when the
// faulting instruction runs again.
void on_ending_signal(int signal_number, siginfo_t* info, void*) {
    const int saved_errno = errno;
    if (raw_mode_on != 0) {
        set_paste_mode(false);
        tcsetattr(KEYBOARD_FD, TCSANOW, &normal_settings);
    }
    raw_mode_on = 0;
    for (int i = 0; i < HANDLED_SIGNAL_COUNT; ++i) {
        if (HANDLED_SIGNALS[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
    }
    if (!is_fault(signal_number) || info == nullptr || info->si_code <= 0) raise(signal_number);
    errno = saved_errno;
}

// After a stop from outside, the shell may have put its own settings back.
void on_continue(int) {
    const int saved_errno = errno;
    if (raw_mode_on != 0) {
        tcsetattr(KEYBOARD_FD, TCSADRAIN, &raw_settings);
        set_paste_mode(true);
    }
    errno = saved_errno;
}

// A stack of our own for the handlers, unless one is set already.
void provide_signal_stack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
    stack_t ours = {};
    ours.ss_sp = signal_stack;
    ours.ss_size = sizeof signal_stack;
    sigaltstack(&ours, nullptr);
}

// Installs the handlers; a signal that the program was started with ignored
// (nohup, a background job) stays ignored.
void install_signal_handlers() {
    provide_signal_stack();
    for (int i = 0; i < HANDLED_SIGNAL_COUNT; ++i) {
        const int signal_number = HANDLED_SIGNALS[i];
        if (installed[i] || sigaction(signal_number, nullptr, &previous_actions[i]) != 0) continue;
        if (previous_actions[i].sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_ONSTACK;
        if (signal_number == SIGINT) {
            action.sa_handler = on_interrupt;
        } else if (signal_number == SIGCONT) {
            action.sa_handler = on_continue;
        } else {
            action.sa_sigaction = on_ending_signal;
            action.sa_flags |= SA_SIGINFO;
        }
        installed[i] = sigaction(signal_number, &action, nullptr) == 0;
    }
}

// What the program had before terminal_start, so that a test process (or
// an ending run) gets its own handling back.
void restore_signal_handlers() {
    for (int i = 0; i < HANDLED_SIGNAL_COUNT; ++i) {
        if (installed[i]) sigaction(HANDLED_SIGNALS[i], &previous_actions[i], nullptr);
        installed[i] = false;
    }
}

// A front end that sends whole lines and shows its own echo (Emacs's
// inferior-process buffers and the like) says so with TERM=dumb; its
// terminal is then read as a pipe is, in the terminal's own line mode.
bool front_end_sends_lines() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

ConsoleDevice console_device = {pipe_read_key, pipe_get_key, pipe_poll_key, write_screen, screen_is_terminal, false,
                                false};

ConsoleDevice open_keyboard(bool interactive) {
    keyboard = Keyboard{};
    for (int& fd : pipe_input.copy) {
        if (fd >= 0) close(fd);
    }
    pipe_input = PipeInput{};
    if (interactive) {
        return {terminal_read_key, terminal_read_key, terminal_poll_key, write_screen, screen_is_terminal, true, false};
    }
    return {pipe_read_key, pipe_get_key, pipe_poll_key, write_screen, screen_is_terminal, false, false};
}

namespace {

// A program started with one of descriptors 0 to 2 closed would hand that
// descriptor to the first file it opens: console output would go into the
// file, or the file would become the keyboard.  /dev/null takes its place.
void open_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

}  // namespace

void terminal_start() {
    open_closed_standard_descriptors();
    const bool interactive = isatty(KEYBOARD_FD) == 1 && !front_end_sends_lines();
    console_device = open_keyboard(interactive);
    interrupt_requested = 0;
    install_signal_handlers();
    if (interactive && raw_mode_on == 0) enter_raw_mode();
    console_device.raw = interactive && raw_mode_on != 0;
}

void terminal_stop() {
    give_back_unread_input();
    leave_raw_mode();
    have_raw_settings = false;
    console_device.raw = false;
    restore_signal_handlers();
}

void terminal_suspend() {
    give_back_unread_input();
    leave_raw_mode();
    console_device.raw = false;
}

void terminal_resume() {
    if (!have_raw_settings || raw_mode_on != 0) return;
    raw_mode_on = 1;
    if (!set_terminal(raw_settings)) {
        raw_mode_on = 0;
        return;
    }
    set_paste_mode(true);
    console_device.raw = true;
}

}  // namespace tolvane
