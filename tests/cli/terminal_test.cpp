// The console on a real terminal: the console probe, or the interpreter
// itself, run on a pseudo-terminal and typed at through its master side, as
// a person or a program driving it (expect, Emacs) would.  Skipped where no
// pseudo-terminal can be had.
#include "pseudo_terminal.h"

namespace tolvane {
namespace {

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

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZER_TAKES_FAULTS = true;
#elif defined(__has_feature)
constexpr bool SANITIZER_TAKES_FAULTS = __has_feature(address_sanitizer);
#else
constexpr bool SANITIZER_TAKES_FAULTS = false;
#endif

// How a program ended: by the signal, or with the exit status when the
// signal is 0.  In a sanitizer build the sanitizer takes the signals of a
// fault once the terminal is back, reports the fault and exits with 1.
bool ended_as(int status, int end_signal, int exit_status) {
    const bool taken_by_sanitizer =
        SANITIZER_TAKES_FAULTS && (end_signal == SIGSEGV || end_signal == SIGBUS || end_signal == SIGFPE);
    if (end_signal != 0 && !taken_by_sanitizer) return WIFSIGNALED(status) && WTERMSIG(status) == end_signal;
    return WIFEXITED(status) && WEXITSTATUS(status) == (taken_by_sanitizer ? 1 : exit_status);
}

struct StopCase {
    const char* keys;   // typed first
    const char* shown;  // shown before the stop
    int signal_number;  // sent once it is shown, 0 for none
    int end_signal;     // the signal that ends the program, 0 for an exit
    int exit_status;
};

TEST(TerminalTest, TheTerminalIsPutBackHoweverTheProgramStops) {
    const StopCase cases[] = {
        {"ab", "ab", SIGTERM, SIGTERM, 0},
        {"", "", SIGHUP, SIGHUP, 0},
        {"fatal\r", "error: probe stop\r\n", 0, 0, 1},
        {"exit\r", "exit\r\n", 0, 0, 0},
        // Faults of the program's own: the terminal is put back, then the
        // fault happens again and ends it; also on an exhausted stack.
        {"fault\r", "fault\r\n", 0, SIGSEGV, 0},
        {"overflow\r", "overflow\r\n", 0, SIGSEGV, 0},
        // An exception nothing catches aborts the program.
        {"throw\r", "throw\r\n", 0, SIGABRT, 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.shown);
        START_PROBE(probe);
        ASSERT_TRUE(probe.answer(c.keys, c.shown));
        if (c.signal_number != 0) kill(probe.pid(), c.signal_number);
        const int status = probe.wait_end();
        EXPECT_TRUE(ended_as(status, c.end_signal, c.exit_status)) << status;
        probe.expect_settings_restored();
    }
}

// The interpreter itself, however it stops: the terminal is as it was, and
// a signal still shows in the exit status.
TEST(TerminalTest, TheInterpreterPutsTheTerminalBackHoweverItStops) {
    const StopCase cases[] = {
        {"(exit)\r", "(exit)\r\n", 0, 0, 0},
        {"(car", "(car", SIGTERM, SIGTERM, 0},
        {"(let loop () (display (list 'go 'now)) (loop))\r", "(GO NOW)", SIGSEGV, SIGSEGV, 0},
        {"(let loop () (loop))\r", "\r\n", SIGABRT, SIGABRT, 0},
        {"", "", SIGHUP, SIGHUP, 0},
        {"", "", SIGQUIT, SIGQUIT, 0},
        {"", "", SIGPIPE, SIGPIPE, 0},
        {"", "", SIGABRT, SIGABRT, 0},
        {"", "", SIGSEGV, SIGSEGV, 0},
        {"", "", SIGBUS, SIGBUS, 0},
        {"", "", SIGFPE, SIGFPE, 0},
        {"", "", SIGILL, SIGILL, 0},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " " + std::to_string(c.signal_number));
        START_INTERPRETER(probe);
        ASSERT_TRUE(probe.answer(c.keys, c.shown));
        if (c.signal_number != 0) kill(probe.pid(), c.signal_number);
        const int status = probe.wait_end();
        EXPECT_TRUE(ended_as(status, c.end_signal, c.exit_status)) << status;
        probe.expect_settings_restored();
    }
}

// Stopped from outside and continued, after a shell has put its own
// settings back meanwhile, the interpreter is in raw mode again.
TEST(TerminalTest, RawModeComesBackAfterAStopFromOutside) {
    START_INTERPRETER(probe);
    const termios raw = probe.settings();
    kill(probe.pid(), SIGSTOP);
    probe.put_initial_settings();
    kill(probe.pid(), SIGCONT);
    ASSERT_TRUE(probe.wait_until_settings(raw));
    ASSERT_TRUE(probe.answer("(+ 1 2\x7f" "3)\r", "(+ 1 2\b \b3)\r\n4\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// A fatal stop (a damaged image at start-up, after raw mode is on) and a
// usage error (before it) end with status 1 and the terminal as it was.
TEST(TerminalTest, AFatalStopAndAUsageErrorLeaveTheTerminalAsItWas) {
    const struct {
        Launch launch;
        const char* shown;
    } cases[] = {
        {{.program = TOLVANE_BINARY, .workspace_image = "not an image at all"},
         "Tolvane Scheme 0.1.0\r\nerror: bad workspace image tolvane.wks: "},
        {{.program = TOLVANE_BINARY, .argument = "-x"}, "usage: tolvane [-t] [-s FILE] [ARGUMENT ...]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        START_ON_TERMINAL(probe, c.launch, c.shown);
        const int status = probe.wait_end();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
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
    // Meanwhile the terminal has the settings it had before the interpreter.
    probe.expect_settings_restored();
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

// SYSTEM without a command line: an interactive command interpreter, which
// reads lines the terminal edits, and whose exit status is the result.
TEST(TerminalTest, AnInteractiveCommandInterpreterHasTheTerminalInNormalMode) {
    START_INTERPRETER(probe);
    const termios raw = probe.settings();
    for (const char* call : {"(system)\r", "(system \"\")\r"}) {
        SCOPED_TRACE(call);
        probe.type(call);
        ASSERT_TRUE(probe.wait_until_settings_restored());
        ASSERT_TRUE(probe.answer("echo in shell $((6 \x7f* 7)); exit 3\r", "in shell 42\r\n"));
        std::string seen;
        ASSERT_TRUE(probe.wait_for("\r\n> ", &seen));
        EXPECT_EQ(seen, "3\r\n> ");
        expect_same_settings(probe.settings(), raw);
    }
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
