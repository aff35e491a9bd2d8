#include "host/command_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "host/console.h"
#include "host/machine.h"

namespace tolvane {

namespace {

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
}  // namespace

int16_t run_command_line(const char* command_line) {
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

}  // namespace tolvane
