// A program on a pseudo-terminal of its own, typed at through the master
// side as a person or a program driving it (expect, Emacs) would, for the
// tests of the console on a real terminal.  Every wait reads the screen
// until the expected text is there (or the program is seen waiting), with a
// generous limit that only a failing test ever reaches.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace tolvane {

inline constexpr int WAIT_MS = 30000;

// What a program sends to turn a terminal's bracketed-paste mode on and off,
// and what the terminal puts around pasted text while it is on.
inline constexpr char PASTE_MODE_ON[] = "\x1b[?2004h";
inline constexpr char PASTE_MODE_OFF[] = "\x1b[?2004l";
inline constexpr char PASTE_START_MARK[] = "\x1b[200~";
inline constexpr char PASTE_END_MARK[] = "\x1b[201~";

// Every setting of the terminal: the modes, the control characters, the speed.
inline void expect_same_settings(const termios& now, const termios& expected) {
    EXPECT_EQ(now.c_lflag, expected.c_lflag);
    EXPECT_EQ(now.c_iflag, expected.c_iflag);
    EXPECT_EQ(now.c_oflag, expected.c_oflag);
    EXPECT_EQ(now.c_cflag, expected.c_cflag);
    EXPECT_EQ(std::memcmp(now.c_cc, expected.c_cc, sizeof now.c_cc), 0);
    EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&expected));
}

// How a program is started on the terminal.
struct Launch {
    const char* program = TOLVANE_CONSOLE_PROBE;
    const char* term = "xterm";      // the TERM it sees
    bool screen_gone = false;        // its standard output is a pipe nobody reads
    bool terminal_echo = true;       // the terminal's own echo, off as some front ends have it
    const char* argument = nullptr;  // one command-line argument, or none
    // The bytes of a tolvane.wks put in its directory, or none.
    std::string workspace_image = std::string();
    // The text of a script run with -s instead of the argument, or none.
    std::string script = std::string();
};

// The program on a pseudo-terminal of its own, for the life of the object,
// in an empty directory of its own (so the interpreter finds no start-up
// files but those the launch puts there).
class ProbeOnTerminal {
public:
    explicit ProbeOnTerminal(const Launch& launch = {}) {
        if (mkdtemp(directory_) == nullptr) return;
        if (!launch.workspace_image.empty()) {
            std::ofstream(file_name("tolvane.wks"), std::ios::binary) << launch.workspace_image;
        }
        if (!launch.script.empty()) std::ofstream(file_name("script.scm"), std::ios::binary) << launch.script;
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        slave_name_ = ptsname(master_);
        // Kept open so that the terminal's settings can be read after the
        // program has gone.
        slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
        if (slave_ < 0 || tcgetattr(slave_, &initial_) != 0) return;
        if (!launch.terminal_echo) {
            initial_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            if (tcsetattr(slave_, TCSANOW, &initial_) != 0) return;
        }
        // A pipe whose reader has gone before the program starts: closed
        // only after the fork, the program could write into it first.
        int closed_pipe[2];
        if (pipe(closed_pipe) != 0) return;
        close(closed_pipe[0]);
        child_ = fork();
        if (child_ == 0) {
            setsid();
            const int terminal = open(slave_name_.c_str(), O_RDWR);
            if (terminal < 0 || chdir(directory_) != 0) _exit(127);
            dup2(terminal, 0);
            dup2(launch.screen_gone ? closed_pipe[1] : terminal, 1);
            dup2(terminal, 2);
            if (terminal > 2) close(terminal);
            close(closed_pipe[1]);
            setenv("TERM", launch.term, 1);
            if (!launch.script.empty()) {
                execl(launch.program, launch.program, "-s", "script.scm", static_cast<char*>(nullptr));
            }
            execl(launch.program, launch.program, launch.argument, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(closed_pipe[1]);
    }
    ~ProbeOnTerminal() {
        if (child_ > 0 && !finished_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    ProbeOnTerminal(const ProbeOnTerminal&) = delete;
    ProbeOnTerminal& operator=(const ProbeOnTerminal&) = delete;

    bool running() const { return child_ > 0; }

    void type(const std::string& keys) const {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "type";
    }
    // Reads the screen until it holds text (after what earlier waits took),
    // and returns all it read on the way; false after WAIT_MS without it.
    bool wait_for(const std::string& text, std::string* seen = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        for (;;) {
            const size_t at = screen_.find(text);
            if (at != std::string::npos) {
                if (seen != nullptr) *seen = screen_.substr(0, at + text.size());
                screen_.erase(0, at + text.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                   std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) {
                ADD_FAILURE() << "never shown: " << text << "\nshown: " << screen_;
                return false;
            }
        }
    }
    // Types the keys, then waits for the text.
    bool answer(const std::string& keys, const std::string& text, std::string* seen = nullptr) {
        type(keys);
        return wait_for(text, seen);
    }
    // Whether this host shows which system call a process waits in.
    static bool waits_can_be_seen() {
        std::ifstream in("/proc/self/syscall");
        std::string first;
        return static_cast<bool>(in >> first);
    }
    // Reads the screen, as the program writes it, until the program waits
    // for a key; what was shown meanwhile stays to be waited for.  False
    // after WAIT_MS.
    bool wait_until_reading_keys() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!read_some(10) && reads_keys()) return true;
        }
        ADD_FAILURE() << "never waited for a key; shown: " << screen_;
        return false;
    }
    // The screen read and not yet waited for, which is then forgotten.
    std::string take_screen() { return std::exchange(screen_, std::string()); }

    // Whether the program last turned the terminal's bracketed-paste mode on,
    // and how often it has switched it, as far as the screen has been read.
    bool paste_mode() const { return paste_mode_; }
    int paste_mode_switches() const { return paste_mode_switches_; }
    // Waits for the program to end; its wait status.
    int wait_end() {
        int status = 0;
        for (int i = 0; i < WAIT_MS / 10; ++i) {
            read_some(0);
            if (waitpid(child_, &status, WNOHANG) == child_) {
                finished_ = true;
                while (read_some(0)) {
                }
                return status;
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }
    // The terminal's settings now.
    termios settings() const {
        termios now{};
        if (tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "tcgetattr";
        return now;
    }
    // The terminal's settings are those it had before the program started.
    // Bracketed-paste mode, if the program turned it on, is off again.
    void expect_settings_restored() const {
        expect_same_settings(settings(), initial_);
        EXPECT_FALSE(paste_mode_) << "bracketed-paste mode left on";
    }
    // Reads the screen until the terminal has these settings; false after
    // WAIT_MS.
    bool wait_until_settings(const termios& wanted) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
        while (std::chrono::steady_clock::now() < deadline) {
            const termios now = settings();
            if (now.c_lflag == wanted.c_lflag && now.c_iflag == wanted.c_iflag && now.c_oflag == wanted.c_oflag) {
                return true;
            }
            read_some(1);
        }
        ADD_FAILURE() << "the settings never came; shown: " << screen_;
        return false;
    }
    // Until the terminal has the settings it had before the program started
    // (as a command run by SYSTEM has it).
    bool wait_until_settings_restored() { return wait_until_settings(initial_); }
    // Gives the terminal the settings it had before the program, as a shell
    // does when the program is stopped.
    void put_initial_settings() const {
        if (tcsetattr(slave_, TCSANOW, &initial_) != 0) ADD_FAILURE() << "tcsetattr";
    }
    // The program ends with status 0 and leaves the terminal as it was.
    void expect_normal_end() {
        const int status = wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expect_settings_restored();
    }
    pid_t pid() const { return child_; }
    // A file in the program's directory.
    std::string file_name(const char* name) const { return std::string(directory_) + "/" + name; }
    std::string file_text(const char* name) const {
        std::ifstream in(file_name(name), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    bool read_some(int timeout_ms) {
        pollfd screen = {master_, POLLIN, 0};
        if (poll(&screen, 1, timeout_ms) <= 0) return false;
        char bytes[4096];
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0) return false;
        screen_.append(bytes, static_cast<size_t>(n));
        take_paste_mode_switches();
        return true;
    }
    // The switches of bracketed-paste mode are for the terminal, not shown:
    // they leave the screen text, and the last one is remembered.
    void take_paste_mode_switches() {
        for (;;) {
            const size_t on = screen_.find(PASTE_MODE_ON), off = screen_.find(PASTE_MODE_OFF);
            if (on == std::string::npos && off == std::string::npos) return;
            const bool on_first = on != std::string::npos && (off == std::string::npos || on < off);
            screen_.erase(on_first ? on : off, std::strlen(PASTE_MODE_ON));
            paste_mode_ = on_first;
            ++paste_mode_switches_;
        }
    }
    // Whether the program sits in the console's wait for a key, the one
    // place it calls ppoll (its other looks at the keyboard never wait).
    bool reads_keys() const {
        std::ifstream in("/proc/" + std::to_string(child_) + "/syscall");
        long number = -1;
        return in >> number && number == SYS_ppoll;
    }

    char directory_[32] = "/tmp/tolvane-terminal-XXXXXX";
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
    termios initial_{};
    pid_t child_ = -1;
    bool finished_ = false;
    std::string screen_;
    bool paste_mode_ = false;
    int paste_mode_switches_ = 0;
};

#define START_ON_TERMINAL(probe, launch, first_shown)                         \
    ProbeOnTerminal probe(launch);                                            \
    if (!probe.running()) GTEST_SKIP() << "no pseudo-terminal on this host"; \
    ASSERT_TRUE(probe.wait_for(first_shown))

#define START_PROBE(probe) START_ON_TERMINAL(probe, Launch{}, "console probe\r\n> ")
#define START_INTERPRETER(probe) \
    START_ON_TERMINAL(probe, Launch{.program = TOLVANE_BINARY}, "Tolvane Scheme 0.1.0\r\n> ")

}  // namespace tolvane
