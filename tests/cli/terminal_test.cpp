// The console on a real terminal: the console probe, or the interpreter
// itself, run on a pseudo-terminal and typed at through its master side, as
// a person or a program driving it (expect, Emacs) would.  Skipped where no
// pseudo-terminal can be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace tolvane {
namespace {

constexpr int WAIT_MS = 5000;

void expect_same_settings(const termios& now, const termios& expected) {
    EXPECT_EQ(now.c_lflag, expected.c_lflag);
    EXPECT_EQ(now.c_iflag, expected.c_iflag);
    EXPECT_EQ(now.c_oflag, expected.c_oflag);
    EXPECT_EQ(now.c_cc[VMIN], expected.c_cc[VMIN]);
}

// How a program is started on the terminal.
struct Launch {
    const char* program = TOLVANE_CONSOLE_PROBE;
    const char* term = "xterm";  // the TERM it sees
    bool screen_gone = false;    // its standard output is a pipe nobody reads
    bool terminal_echo = true;   // the terminal's own echo, off as some front ends have it
};

// The program on a pseudo-terminal of its own, for the life of the object,
// in an empty directory of its own (so the interpreter finds no start-up
// files).
class ProbeOnTerminal {
public:
    explicit ProbeOnTerminal(const Launch& launch = {}) {
        if (mkdtemp(directory_) == nullptr) return;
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
        int closed_pipe[2];
        if (pipe(closed_pipe) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            setsid();
            const int terminal = open(slave_name_.c_str(), O_RDWR);
            if (terminal < 0 || chdir(directory_) != 0) _exit(127);
            dup2(terminal, 0);
            dup2(launch.screen_gone ? closed_pipe[1] : terminal, 1);
            dup2(terminal, 2);
            if (terminal > 2) close(terminal);
            close(closed_pipe[0]);
            close(closed_pipe[1]);
            setenv("TERM", launch.term, 1);
            execl(launch.program, launch.program, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(closed_pipe[0]);
        close(closed_pipe[1]);
    }
    ~ProbeOnTerminal() {
        if (child_ > 0 && !finished_) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
        rmdir(directory_);
    }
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
    // Waits for the probe to end; its wait status.
    int wait_end() {
        int status = 0;
        for (int i = 0; i < WAIT_MS / 10; ++i) {
            read_some(0);
            if (waitpid(child_, &status, WNOHANG) == child_) {
                finished_ = true;
                return status;
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the probe did not end";
        return -1;
    }
    // The terminal's settings now.
    termios settings() const {
        termios now{};
        if (tcgetattr(slave_, &now) != 0) ADD_FAILURE() << "tcgetattr";
        return now;
    }
    // The terminal's settings are those it had before the program started.
    void expect_settings_restored() const { expect_same_settings(settings(), initial_); }
    // The program ends with status 0 and leaves the terminal as it was.
    void expect_normal_end() {
        const int status = wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expect_settings_restored();
    }
    pid_t pid() const { return child_; }

private:
    bool read_some(int timeout_ms) {
        pollfd screen = {master_, POLLIN, 0};
        if (poll(&screen, 1, timeout_ms) <= 0) return false;
        char bytes[4096];
        const ssize_t n = read(master_, bytes, sizeof bytes);
        if (n <= 0) return false;
        screen_.append(bytes, static_cast<size_t>(n));
        return true;
    }

    char directory_[32] = "/tmp/tolvane-terminal-XXXXXX";
    int master_ = -1;
    int slave_ = -1;
    std::string slave_name_;
    termios initial_{};
    pid_t child_ = -1;
    bool finished_ = false;
    std::string screen_;
};

#define START_ON_TERMINAL(probe, launch, first_shown)                         \
    ProbeOnTerminal probe(launch);                                            \
    if (!probe.running()) GTEST_SKIP() << "no pseudo-terminal on this host"; \
    ASSERT_TRUE(probe.wait_for(first_shown))

#define START_PROBE(probe) START_ON_TERMINAL(probe, Launch{}, "console probe\r\n> ")
#define START_INTERPRETER(probe) \
    START_ON_TERMINAL(probe, Launch{.program = TOLVANE_BINARY}, "Tolvane Scheme 0.1.0\r\n> ")

TEST(TerminalTest, TypingEditingAndExtendedKeysInRawMode) {
    START_PROBE(probe);
    std::string seen;
    // Echo by the console alone (the terminal's own is off), Backspace and a
    // tab's whole expansion erased, CR LF at the line end.
    ASSERT_TRUE(probe.answer("ab\x7f" "c\t\x08" "d\r", "[line: acd]", &seen));
    const std::string erase = "\b \b";
    EXPECT_EQ(seen, "ab" + erase + "c    " + erase + erase + erase + erase + "d\r\n[line: acd]");
    // An arrow key drops the line; its scan code does not reach the next.
    ASSERT_TRUE(probe.answer("xy\x1b[A", "xy\r\n[key 0]\r\n> ", &seen));
    ASSERT_TRUE(probe.answer("z\r", "z\r\n[line: z]"));
    // A lone Escape, once its wait is over; control-Z on an empty line.
    ASSERT_TRUE(probe.answer("\x1b", "\r\n[key 27]\r\n> "));
    ASSERT_TRUE(probe.answer("\x1a", "\r\n[end]\r\n> "));
}

TEST(TerminalTest, ALineFeedIsEnterAndControlDInsideALineIsAnOrdinaryKey) {
    START_PROBE(probe);
    // What expect, pexpect and Emacs send at the end of a line.
    const char* const exchanges[][2] = {{"ab\n", "ab\r\n[line: ab]\r\n> "},
                                        {"\n", "\r\n[line: ]\r\n> "},
                                        {"cd\x04", "cd\r\n[key 4]\r\n> "},
                                        {"e\r", "e\r\n[line: e]"}};
    for (const auto& exchange : exchanges) {
        ASSERT_TRUE(probe.answer(exchange[0], exchange[1]));
    }
}

TEST(TerminalTest, ControlDOnAnEmptyLineEndsTheProgram) {
    START_PROBE(probe);
    // Emptied by Backspace counts as empty.
    ASSERT_TRUE(probe.answer("x\x7f\x04", "x\b \b[end]"));
    probe.expect_normal_end();
}

TEST(TerminalTest, Utf8TextIsEchoedInOneColumnAndErasedWhole) {
    START_PROBE(probe);
    std::string seen;
    // After the prompt "> ", "café" ends at column 6: the tab is two blanks.
    ASSERT_TRUE(probe.answer("caf\xC3\xA9\t.\r", "[line: caf<195><169><9>.]", &seen));
    EXPECT_EQ(seen, "caf\xC3\xA9  .\r\n[line: caf<195><169><9>.]");
    // One Backspace takes the whole character, screen and line alike.
    ASSERT_TRUE(probe.answer("\xE2\x82\xAC\xC3\xA9\x7f" "e\r", "[line: <226><130><172>e]", &seen));
    EXPECT_EQ(seen, "\r\n> \xE2\x82\xAC\xC3\xA9\b \be\r\n[line: <226><130><172>e]");
}

TEST(TerminalTest, TheInterpreterDrivenByAProgram) {
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(+ 1 2)\n", "(+ 1 2)\r\n3\r\n> "));
    ASSERT_TRUE(probe.answer("(display \"caf\xC3\xA9\")\n", "caf\xC3\xA9#t\r\n> "));
    // Backspace over "é" leaves no byte of it in the string.
    ASSERT_TRUE(probe.answer("(string-length \"\xC3\xA9\x7f" "e\")\r", "\r\n1\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

TEST(TerminalTest, WithTermDumbTheTerminalIsReadLineByLine) {
    // As a front end that shows its own echo has it.
    START_ON_TERMINAL(probe, (Launch{.program = TOLVANE_BINARY, .term = "dumb", .terminal_echo = false}),
                      "Tolvane Scheme 0.1.0\r\n> ");
    // The terminal keeps its own line mode, and nothing typed is echoed.
    probe.expect_settings_restored();
    std::string seen;
    ASSERT_TRUE(probe.answer("(+ 1 2)\n", "> ", &seen));
    EXPECT_EQ(seen, "3\r\n> ");
    ASSERT_TRUE(probe.answer("(display \"caf\xC3\xA9\")\n", "> ", &seen));
    EXPECT_EQ(seen, "caf\xC3\xA9#t\r\n> ");
    // Lines as long as the front end sends them.
    std::string sum = "(apply + '(";
    for (int i = 1; i <= 200; ++i) sum += std::to_string(i) + " ";
    ASSERT_TRUE(probe.answer(sum + "))\n", "> ", &seen));
    EXPECT_EQ(seen, "20100\r\n> ");
    // Control-C is the terminal's SIGINT.
    // The break is typed once the loop runs: typed earlier, the terminal
    // would throw away the line not yet read.
    ASSERT_TRUE(probe.answer("(define (loop) (loop))\n", "loop\r\n> "));
    ASSERT_TRUE(probe.answer("(begin (display \"looping\") (loop))\n", "looping"));
    probe.type("\x03");
    ASSERT_TRUE(probe.wait_for("[ back to top level ]"));
    ASSERT_TRUE(probe.answer("(* 6 7)\n", "42\r\n> "));
    // The terminal's end of file ends the program.
    probe.type("\x04");
    probe.expect_normal_end();
}

TEST(TerminalTest, GetKeyGivesRawKeysInPairsForExtendedOnes) {
    START_PROBE(probe);
    ASSERT_TRUE(probe.answer("keys\r", "keys\r\n"));
    // One at a time: a key typed ahead would be taken by the polls of the
    // probe's output (and control-C would stop it).
    const char* const keys[][2] = {{"\x1b[B", "[0][80]"}, {"\x03", "[3]"}, {"\x1b[24~", "[0][134]"}, {"q", "[113]"}};
    for (const auto& key : keys) {
        ASSERT_TRUE(probe.answer(key[0], key[1]));
    }
    ASSERT_TRUE(probe.wait_for("\r\n> "));
}

TEST(TerminalTest, ControlCStopsALongOutput) {
    START_PROBE(probe);
    ASSERT_TRUE(probe.answer("long\r", "line 100 of"));
    probe.type("\x03");
    std::string seen;
    ASSERT_TRUE(probe.wait_for("\r\n[ back to top level ]\r\n\r\n> ", &seen));
    EXPECT_EQ(seen.find("line 99999"), std::string::npos);
    ASSERT_TRUE(probe.answer("q\r", "q\r\n[line: q]"));
}

struct StopCase {
    const char* keys;   // typed first
    const char* shown;  // shown before the stop
    int signal_number;  // sent once it is shown, 0 for none
    bool (*status_is_right)(int status);
};

TEST(TerminalTest, TheTerminalIsPutBackHoweverTheProgramStops) {
    const StopCase cases[] = {
        {"ab", "ab", SIGTERM, [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM; }},
        {"", "", SIGHUP, [](int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP; }},
        {"fatal\r", "error: probe stop\r\n", 0,
         [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 1; }},
        {"exit\r", "exit\r\n", 0, [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.shown);
        START_PROBE(probe);
        ASSERT_TRUE(probe.answer(c.keys, c.shown));
        if (c.signal_number != 0) kill(probe.pid(), c.signal_number);
        const int status = probe.wait_end();
        EXPECT_TRUE(c.status_is_right(status)) << status;
        probe.expect_settings_restored();
    }
}

TEST(TerminalTest, TheTerminalIsPutBackWhenTheScreenIsAPipeThatHasClosed) {
    ProbeOnTerminal probe({.screen_gone = true});
    if (!probe.running()) GTEST_SKIP() << "no pseudo-terminal on this host";
    // The banner is the first write, after raw mode is on.
    const int status = probe.wait_end();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    probe.expect_settings_restored();
}

TEST(TerminalTest, ACommandRunsWithTheTerminalInNormalMode) {
    START_PROBE(probe);
    ASSERT_TRUE(probe.answer("shell\r", "icanon\r\n"));
    ASSERT_TRUE(probe.wait_for("[shell 0]"));
    // Raw mode again afterwards: keys come one by one, with no echo of their own.
    ASSERT_TRUE(probe.answer("w\x7fv\r", "w\b \bv\r\n[line: v]"));
}

TEST(TerminalTest, ASigintWhileTypingRestartsTheTopLevel) {
    START_PROBE(probe);
    ASSERT_TRUE(probe.answer("ab", "ab"));
    kill(probe.pid(), SIGINT);
    ASSERT_TRUE(probe.wait_for("\r\n[ back to top level ]\r\n\r\n> "));
    ASSERT_TRUE(probe.answer("c\r", "c\r\n[line: c]"));
}

// GET-KEY in the interpreter.  The key is typed only once the expression
// has shown "(GO NOW)" and so waits for it: typed earlier it would be taken
// by the polls of the echo.
TEST(TerminalTest, GetKeyGivesAnExtendedKeyAsZeroThenItsScanCode) {
    START_INTERPRETER(probe);
    const char* const expression =
        "(let* ((a (begin (display (list 'go 'now)) (get-key))) (b (if (= a 0) (get-key) 'one))) (list a b))\r";
    const char* const keys[][2] = {
        {"\x1b[A", "(0 72)"}, {"\x1bOS", "(0 62)"}, {"\x03", "(3 one)"}, {"\x02", "(2 one)"}};
    for (const auto& key : keys) {
        ASSERT_TRUE(probe.answer(expression, "(GO NOW)"));
        ASSERT_TRUE(probe.answer(key[0], std::string(key[1]) + "\r\n> "));
    }
}

// SYSTEM hands the terminal over in its normal mode and takes it back in raw
// mode however the command ends.
TEST(TerminalTest, ACommandHasTheTerminalInNormalModeAndRawModeComesBack) {
    START_INTERPRETER(probe);
    const termios raw = probe.settings();
    // The command reads a line the terminal has edited and echoed.
    ASSERT_TRUE(probe.answer("(system \"echo asking; read line; echo \\\"got $line\\\"\")\r", "\r\nasking\r\n"));
    ASSERT_TRUE(probe.answer("ab\x7f" "c\r", "ab\b \bc\r\ngot ac\r\n#t\r\n> "));
    expect_same_settings(probe.settings(), raw);
    const char* const commands[][2] = {{"(system \"stty -echo; exit 1\")\r", "\r\n1\r\n> "},
                                       {"(system \"stty -icanon; kill -KILL $$\")\r", "\r\n137\r\n> "}};
    for (const auto& command : commands) {
        ASSERT_TRUE(probe.answer(command[0], command[1]));
        expect_same_settings(probe.settings(), raw);
    }
    // Raw mode indeed: the console echoes and edits again.
    ASSERT_TRUE(probe.answer("(+ 1 2\x7f" "3)\r", "(+ 1 2\b \b3)\r\n4\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// An interactive command interpreter that leaves the terminal's foreground
// with a process group of its own does not leave the interpreter unable to
// read the keyboard.
TEST(TerminalTest, TheForegroundComesBackAfterTheCommand) {
    START_INTERPRETER(probe);
    // In pieces: a typed line holds 199 characters.
    ASSERT_TRUE(probe.answer("(define a \"import os, signal; signal.signal(signal.SIGTTOU, signal.SIG_IGN)\")\r",
                             "\r\na\r\n> "));
    ASSERT_TRUE(probe.answer("(define b \"os.setpgid(0, 0); os.tcsetpgrp(0, os.getpgrp()); print('moved')\")\r",
                             "\r\nb\r\n> "));
    ASSERT_TRUE(probe.answer("(system (string-append \"python3 -c \\\"\" a \"; \" b \"\\\"\"))\r",
                             "\r\nmoved\r\n#t\r\n> "));
    ASSERT_TRUE(probe.answer("(* 6 7)\r", "\r\n42\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// The command's trap is set before it says it has started, so the control-C
// cannot come before the command is ready for it.
TEST(TerminalTest, ControlCStopsTheCommandNotTheInterpreter) {
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(system \"trap 'exit 9' INT; echo started; while :; do sleep 0.01; done\")\r",
                             "\r\nstarted\r\n"));
    probe.type("\x03");
    ASSERT_TRUE(probe.wait_for("9\r\n> "));
    ASSERT_TRUE(probe.answer("(* 6 7)\r", "\r\n42\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

}  // namespace
}  // namespace tolvane
