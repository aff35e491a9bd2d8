#include "host/machine.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/console.h"

namespace tolvane {

int32_t host_last_error = 0;

namespace {

// --- the software interrupt: DOS services answered from the host clock ---

constexpr uint8_t DOS_INTERRUPT = 0x21;
constexpr uint8_t CLOCK_INTERRUPT = 0x1A;
constexpr uint16_t INVALID_FUNCTION = 1;
constexpr int64_t TICKS_PER_TEN_SECONDS = 182;  // the PC's timer: 18.2 a second
constexpr uint16_t DOS_MAJOR_VERSION = 5;
constexpr uint16_t DRIVE_C = 2;

// The local date and time now, with the hundredths of its second.
struct ClockReading {
    tm local;
    int hundredths;
};

ClockReading read_clock() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    ClockReading reading = {};
    localtime_r(&now.tv_sec, &reading.local);
    reading.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return reading;
}

uint16_t pair(int high, int low) { return static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)); }
uint16_t with_low_byte(uint16_t word, int low) { return pair(word >> 8, low); }

// 21h, 2Ah: CX year, DH month, DL day, AL day of the week (0 is Sunday).
void get_date(RegisterImage& r) {
    const tm& t = read_clock().local;
    r.cx = static_cast<uint16_t>(t.tm_year + 1900);
    r.dx = pair(t.tm_mon + 1, t.tm_mday);
    r.ax = with_low_byte(r.ax, t.tm_wday);
}

// 21h, 2Ch: CH hours, CL minutes, DH seconds, DL hundredths.
void get_time(RegisterImage& r) {
    const ClockReading now = read_clock();
    r.cx = pair(now.local.tm_hour, now.local.tm_min);
    r.dx = pair(now.local.tm_sec, now.hundredths);
}

// 21h, 30h: AL major version, AH minor.
void get_version(RegisterImage& r) { r.ax = pair(0, DOS_MAJOR_VERSION); }

// 21h, 19h: AL the current drive, 0 for A:.
void get_current_drive(RegisterImage& r) { r.ax = with_low_byte(r.ax, DRIVE_C); }

// 1Ah, 00h: CX:DX the timer ticks since midnight, AL 0 (midnight has not
// passed since the last reading).
void get_ticks(RegisterImage& r) {
    const ClockReading now = read_clock();
    const int64_t seconds = now.local.tm_hour * 3600 + now.local.tm_min * 60 + now.local.tm_sec;
    const int64_t ticks = (seconds * 100 + now.hundredths) * TICKS_PER_TEN_SECONDS / 1000;
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks & 0xFFFF);
    r.ax = with_low_byte(r.ax, 0);
}

// The services answered, by interrupt and the function in AH.  Each
// changes only the registers that carry its answer.
struct DosService {
    uint8_t interrupt;
    uint8_t function;
    void (*answer)(RegisterImage&);
};

constexpr DosService DOS_SERVICES[] = {
    {DOS_INTERRUPT, 0x2A, get_date},    {DOS_INTERRUPT, 0x2C, get_time},      {DOS_INTERRUPT, 0x30, get_version},
    {DOS_INTERRUPT, 0x19, get_current_drive}, {CLOCK_INTERRUPT, 0x00, get_ticks},
};

// Any other service changes no register but fails as DOS's "invalid
// function" does: carry set, AX 1.
RegisterImage interrupt_from_clock(uint8_t number, RegisterImage registers) {
    const uint8_t function = static_cast<uint8_t>(registers.ax >> 8);
    for (const DosService& service : DOS_SERVICES) {
        if (service.interrupt != number || service.function != function) continue;
        service.answer(registers);
        registers.carry = 0;
        return registers;
    }
    registers.ax = INVALID_FUNCTION;
    registers.carry = 1;
    return registers;
}

// --- ports: no device answers on this host ---

constexpr uint8_t FLOATING_BUS = 0xFF;

uint8_t no_port_in(uint16_t) { return FLOATING_BUS; }
void no_port_out(uint16_t, uint8_t) {}

// --- the command interpreter ---

constexpr int KEYBOARD_FD = 0;
constexpr int COULD_NOT_START = 127;  // the child's exit status when exec failed
constexpr int SIGNAL_STATUS_BASE = 128;

// Gives the signal the handling, keeping the one it had in `previous`.
void set_signal(int signal_number, void (*handling)(int), struct sigaction* previous = nullptr) {
    struct sigaction action = {};
    action.sa_handler = handling;
    sigemptyset(&action.sa_mask);
    sigaction(signal_number, &action, previous);
}

const char* command_interpreter() {
    const char* comspec = std::getenv("COMSPEC");
    return comspec != nullptr ? comspec : "/bin/sh";
}

// While a command runs it owns the terminal: the console's output is
// written, the terminal is in its normal mode, and the keys that raise
// SIGINT and SIGQUIT there stop the command, not this program, which
// ignores both until the command has ended.  Afterwards raw mode again, and
// the terminal's foreground back with this program if an interactive
// command interpreter left it with another process group.
class CommandOwnsTerminal {
public:
    CommandOwnsTerminal() {
        console_suspend();
        set_signal(SIGINT, SIG_IGN, &previous_interrupt_);
        set_signal(SIGQUIT, SIG_IGN, &previous_quit_);
        in_foreground_ = terminal_ && tcgetpgrp(KEYBOARD_FD) == getpgrp();
    }
    ~CommandOwnsTerminal() {
        if (in_foreground_ && tcgetpgrp(KEYBOARD_FD) != getpgrp()) take_foreground();
        sigaction(SIGINT, &previous_interrupt_, nullptr);
        sigaction(SIGQUIT, &previous_quit_, nullptr);
        console_resume();
    }
    CommandOwnsTerminal(const CommandOwnsTerminal&) = delete;
    CommandOwnsTerminal& operator=(const CommandOwnsTerminal&) = delete;

    // A person at a terminal can talk to the command; anything else is
    // program text, which the command must not read.
    bool terminal() const { return terminal_; }

private:
    // From the background a terminal sends SIGTTOU for this, so it is
    // ignored meanwhile.
    static void take_foreground() {
        struct sigaction previous;
        set_signal(SIGTTOU, SIG_IGN, &previous);
        tcsetpgrp(KEYBOARD_FD, getpgrp());
        sigaction(SIGTTOU, &previous, nullptr);
    }

    const bool terminal_ = isatty(KEYBOARD_FD) == 1;
    bool in_foreground_ = false;
    struct sigaction previous_interrupt_;
    struct sigaction previous_quit_;
};

// In the child: the signals as a new program expects them, the keyboard
// when a person is there and /dev/null otherwise, none of this program's
// files; then the interpreter.  When it cannot be started, the error number
// goes back through `report_fd`.  Only calls that are safe after fork.
[[noreturn]] void start_interpreter(const char* interpreter, char* const* arguments, bool keep_keyboard,
                                    int report_fd) {
    set_signal(SIGINT, SIG_DFL);
    set_signal(SIGQUIT, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    int error = 0;
    if (!keep_keyboard) {
        const int null_fd = open("/dev/null", O_RDONLY);
        if (null_fd < 0 || dup2(null_fd, KEYBOARD_FD) < 0) error = errno;
        if (null_fd > KEYBOARD_FD) close(null_fd);
    }
    if (error == 0) {
        // Closed at the exec, the report pipe with the rest.
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execv(interpreter, arguments);
        error = errno;
    }
    while (write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(COULD_NOT_START);
}

// The error number the child sent, or 0 once the exec has closed the pipe.
int start_error(int report_fd) {
    int error = 0;
    ssize_t n;
    while ((n = read(report_fd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

int16_t failed(int32_t error) {
    host_last_error = error;
    return -1;
}

// INTERPRETER -c LINE, the line one argument whatever it holds; the
// interpreter alone for an empty line.
int16_t run_through_interpreter(const char* command_line) {
    const char* interpreter = command_interpreter();
    char* arguments[] = {const_cast<char*>(interpreter), const_cast<char*>("-c"), const_cast<char*>(command_line),
                         nullptr};
    if (command_line[0] == '\0') arguments[1] = nullptr;
    CommandOwnsTerminal owner;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return failed(errno);
    const pid_t child = fork();
    if (child == 0) start_interpreter(interpreter, arguments, owner.terminal(), report[1]);
    const int fork_error = errno;
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return failed(fork_error);
    }
    const int error = start_error(report[0]);
    close(report[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return failed(errno);
    }
    if (error != 0) return failed(error);
    if (WIFSIGNALED(status)) return failed(SIGNAL_STATUS_BASE + WTERMSIG(status));
    if (WEXITSTATUS(status) == 0) return 0;
    return failed(WEXITSTATUS(status));
}

}  // namespace

const MachineServices HOST_MACHINE_SERVICES = {interrupt_from_clock, no_port_in, no_port_out, run_through_interpreter,
                                               console_get_key};

MachineServices machine_services = HOST_MACHINE_SERVICES;

}  // namespace tolvane
