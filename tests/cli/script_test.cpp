// Scripts run with -s, through the real program: for each kind of script
// the exit status and exactly what reaches standard output and standard
// error, which a shell keeps apart.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "pseudo_terminal.h"

namespace tolvane {
namespace {

// Content goes out in binary mode, so the CR LF ends and the control-Z of a case reach the disk as
// spelled. The name is relative to the run's folder.
struct FileText {
    std::string name;
    std::string text;
};

// One run and all it must produce. The cases fill it by position, so the flags at the end count
// from run_directly: a lone true is run_directly, "false, true" is interrupt, and "false, false,
// true" is errors_up_to_code.
struct ScriptCase {
    const char* name;
    std::vector<FileText> files;     // written into the run's own folder
    std::vector<std::string> argv;   // after the program (or the script run directly)
    // When empty, the script finds the end of its input at once rather than waiting.
    std::string input;               // standard input, a pipe
    int status;
    std::string output;              // standard output
    std::string errors;              // standard error
    bool run_directly = false;       // argv[0] is a file of the folder, run as a command
    bool interrupt = false;          // SIGINT once the file "started" appears
    // Only up to its last line is errors exact: the code a report happened
    // in is one the script's form was compiled into, numbered as it comes.
    bool errors_up_to_code = false;
};

// The default status also stands for a run that could not be set up; since the cases expect 0 or
// more, such a run fails its case.
struct ScriptRun {
    int status = -1;  // -1 when a signal ended it
    std::string output;
    std::string errors;
};

// Reads both pipes to their ends, sending SIGINT once `started` appears
// when asked to.
ScriptRun collect(pid_t child, int out_fd, int err_fd, const std::filesystem::path& started, bool interrupt) {
    ScriptRun run;
    // Starting as true when no interrupt is wanted lets one flag mean both "not asked for" and
    // "already sent", so SIGINT goes out at most once.
    bool interrupted = !interrupt;
    // The limit covers the whole run, not each read, so a script that prints without end is
    // stopped too.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int open = 2; open > 0;) {
        // The script makes this file itself, after its first output and just before its loop, so
        // the signal cannot come before the interpreter is up and that output has been asked for.
        if (!interrupted && std::filesystem::exists(started)) {
            kill(child, SIGINT);
            interrupted = true;
        }
        if (std::chrono::steady_clock::now() > give_up) {
            // The kill lets the waitpid below return; the status then becomes -1, which no case
            // expects.
            kill(child, SIGKILL);
            break;
        }
        // Built anew each turn because a pipe at its end has had its descriptor set to -1, an
        // entry poll passes over.
        pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
        // The short timeout brings the loop back to the file and time checks even while the script
        // is silent, as it is when it spins.
        if (poll(fds, 2, 20) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers have gone and which holds no more data may report POLLHUP
            // without POLLIN; testing POLLIN alone would miss its end and run into the time limit.
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? run.output : run.errors).append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                (i == 0 ? out_fd : err_fd) = -1;
                --open;
            }
        }
    }
    // Waiting comes after both pipes are drained: a child blocked on a full pipe would not end
    // while the parent waited for it.
    int status = 0;
    waitpid(child, &status, 0);
    // The 130 expected after control-C is therefore a real exit status: a program killed by SIGINT
    // itself would give -1 here.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs one case in a fresh folder: writes the files, starts the program there with three pipes as
// its standard streams, feeds the input, and leaves reading, interrupting and reaping to collect.
// The folder goes only after the child has been waited for.
ScriptRun run_script(const ScriptCase& c) {
    char directory[] = "/tmp/tolvane-script-XXXXXX";
    if (mkdtemp(directory) == nullptr) return {};
    const std::filesystem::path folder = directory;
    for (const FileText& f : c.files) {
        std::ofstream(folder / f.name, std::ios::binary) << f.text;
        // The execute bit is needed by a script run as a command, such as ./greet; for the other
        // files it makes no difference.
        chmod((folder / f.name).c_str(), 0755);
    }
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        // Script names in argv, and files the script opens such as "started", are relative, so
        // they resolve in this folder.
        if (chdir(directory) != 0) _exit(127);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its own copy of in[1] above all: with a writer still open, its
        // standard input would have no end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        // A copy, because execv wants writable strings. The pointers taken below point into these
        // words, so the vector must not change after they are collected.
        std::vector<std::string> words = c.argv;
        // {"-s", "hello.scm"} becomes the binary, "-s", "hello.scm", while {"./greet", "one",
        // "two"} stays as it is and the kernel finds the interpreter from the first line of the
        // file.
        if (!c.run_directly) words.insert(words.begin(), TOLVANE_BINARY);
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only if execv failed; no case expects 127, so that shows up as a wrong status.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept out[1] or err[1], collect would not see
    // those pipes end when the child does.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // The input is small enough for the pipe, so it is written whole at once.
    if (!c.input.empty()) {
        EXPECT_EQ(write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    }
    // Closed even when nothing was written, as this is what gives the script its end of input.
    close(in[1]);
    ScriptRun run = collect(child, out[0], err[0], folder / "started", c.interrupt);
    std::filesystem::remove_all(folder);
    return run;
}

void expect_errors(const ScriptRun& run, const ScriptCase& c) {
    if (!c.errors_up_to_code) {
        EXPECT_EQ(run.errors, c.errors);
        return;
    }
    // The 7 is the length of "#<Code ", so the marker stays and what follows is cut: "happened in:
    // #<Code #8f28>" is compared only as far as "happened in: #<Code ".
    const std::string shown = c.errors.substr(0, c.errors.rfind("#<Code ") + 7);
    EXPECT_EQ(run.errors.substr(0, shown.size()), shown);
    EXPECT_EQ(run.errors.back(), '\n');
    // The first line feed after the compared part must be the last character, so the report ends
    // with that line and nothing follows it.
    EXPECT_EQ(run.errors.find('\n', shown.size()), run.errors.size() - 1) << run.errors;
}

// The kernel puts the script's path after -s, so "./greet one two" runs as the binary, -s,
// ./greet, one, two. That is why the script finds "one" at (getarg 2), the path being number 1.
const std::string SHEBANG = std::string("#!") + TOLVANE_BINARY + " -s\n";

TEST(ScriptTest, EachKindOfScriptEndsWithItsStatusAndItsOwnOutput) {
    // Empty output or errors are checked as strictly as any other text: the stream must stay
    // silent. In the case of arguments beginning with -, five words follow the program's -s, so
    // (show 6) is one past the last and writes ().
    const ScriptCase cases[] = {
        {"a script that prints",
         {{"hello.scm", "(define (greet who) (display \"hello, \") (display who) (newline))\n"
                        "(greet \"world\")\n(write (+ 1 2))\n"}},
         {"-s", "hello.scm"},
         "",
         0,
         "hello, world\n3",
         ""},
        {"one that fails: the report, and nothing after it runs",
         {{"fails.scm", "(display \"before\")\n(newline)\n(define (f) (car 'x))\n(f)\n(display \"after\")\n"}},
         {"-s", "fails.scm"},
         "",
         1,
         "before\n",
         "Error: incorrect type\n  x\nhappened in: #<Code F>\n"},
        {"one that aborts",
         {{"deep.scm", "(define (deep n) (+ 1 (deep n)))\n(deep 1)\n(display \"after\")\n"}},
         {"-s", "deep.scm"},
         "",
         1,
         "",
         "Abort: value stack overflow\nhappened in: #<Code DEEP>\n"},
        {"exit with a status",
         {{"three.scm", "(display \"leaving\")\n(exit 3)\n(display \"after\")\n"}},
         {"-s", "three.scm"},
         "",
         3,
         "leaving",
         ""},
        {"a #! script run directly as a command, with arguments",
         {{"greet", SHEBANG + "(display (getarg 2))\n(display (getarg 3))\n(newline)\n"}},
         {"./greet", "one", "two"},
         "",
         0,
         "onetwo\n",
         "",
         true},
        {"arguments beginning with - are the script's",
         {{"args.scm", "(define (show n) (write (getarg n)) (newline))\n"
                       "(show 1) (show 2) (show 3) (show 4) (show 5) (show 6)\n"}},
         {"-s", "args.scm", "-t", "--help", "-", "-s"},
         "",
         0,
         "\"args.scm\"\n\"-t\"\n\"--help\"\n\"-\"\n\"-s\"\n()\n",
         ""},
        {"a missing file",
         {},
         {"-s", "nosuch.scm", "a"},
         "",
         1,
         "",
         "error: can't open file nosuch.scm: No such file or directory\n"},
        {"control-C in a script's loop",
         {{"loop.scm", "(display \"looping\")\n(newline)\n(close-port (open-output-file \"started\"))\n"
                       "(define (spin) (spin))\n(spin)\n"}},
         {"-s", "loop.scm"},
         "",
         130,
         "looping\n\n",
         "",
         false,
         true},
        {"a script reading standard input to its end",
         {{"squares.scm", "(define (squares x)\n"
                          "  (if (eof-object? x) (display \"end\")\n"
                          "      (begin (write (* x x)) (newline) (squares (read)))))\n"
                          "(squares (read))\n(newline)\n(write (read-char))\n"}},
         {"-s", "squares.scm"},
         "1 2\n3\n",
         0,
         "1\n4\n9\nend\n(**eof**)",
         ""},
        {"a folder holding tolvane.ini and tolvane.wks: neither is read",
         {{"tolvane.ini", "(display \"from tolvane.ini\")\n(define from-ini #t)\n"},
          {"tolvane.wks", "not a workspace image"},
          {"run.scm", "(display \"fresh\")\n(display from-ini)\n"}},
         {"-s", "run.scm"},
         "",
         1,
         "fresh",
         "Error: unbound variable\n  from-ini\nhappened in: #<Code #8f28>\n",
         false,
         false,
         true},
    };
    // The checks are EXPECTs, so one failing case does not hide those after it; the trace names
    // the case in each failure.
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run = run_script(c);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        expect_errors(run, c);
    }
}

// How the forms of a script are read and what the top level's ways out do.
TEST(ScriptTest, FormsAreReadAsLoadReadsThemAndTheTopLevelEndsTheScript) {
    // Several cases put a form where it must not run, or must: (display 3) after the control-Z
    // leaves the output at "12", and (exit 5) after the restore shows by its status that reading
    // went on in the same file.
    const ScriptCase cases[] = {
        {"a first line that only begins with # is Scheme",
         {{"hash.scm", "#t (display \"kept\")\n"}},
         {"-s", "hash.scm"},
         "",
         0,
         "kept",
         ""},
        {"a DOS text file: CR LF line ends and the control-Z at its end",
         {{"dos.scm", "#!/usr/bin/tolvane -s\r\n(display 1)\r\n(display 2)\r\n\x1a(display 3)\r\n"}},
         {"-s", "dos.scm"},
         "",
         0,
         "12",
         ""},
        {"an empty script",
         {{"empty.scm", ""}},
         {"-s", "empty.scm"},
         "",
         0,
         "",
         ""},
        {"a form cut short by the end of the file",
         {{"cut.scm", "(display \"begun\")\n(display \"never\"\n"}},
         {"-s", "cut.scm"},
         "",
         1,
         "begun",
         "Error: unexpected EOF\nhappened in: #<Code #8f28>\n",
         false,
         false,
         true},
        {"reset ends the script with status 1 and says nothing",
         {{"reset.scm", "(display \"a\")\n(reset)\n(display \"b\")\n"}},
         {"-s", "reset.scm"},
         "",
         1,
         "a",
         ""},
        {"an error handler of the script's own handles its errors",
         {{"handled.scm", "(define k '())\n"
                          "(define (*error-handler* code env) (k \"recovered\"))\n"
                          "(define (bad) (car 5))\n"
                          "(display (call/cc (lambda (c) (set! k c) (bad))))\n"
                          "(newline)\n(display \"went on\")\n"}},
         {"-s", "handled.scm"},
         "",
         0,
         "recovered\nwent on",
         "Error: incorrect type\n  5\nhappened in: #<Code BAD>\n"},
        {"restore goes on with the next form in the restored workspace",
         {{"restore.scm", "(define kept \"saved-value\")\n(save \"work.wks\")\n(set! kept \"changed\")\n"
                          "(display (restore \"nosuch.wks\"))\n(display kept)\n(newline)\n"
                          "(restore \"work.wks\")\n(display kept)\n(newline)\n(exit 5)\n"}},
         {"-s", "restore.scm"},
         "",
         5,
         "()changed\nsaved-value\n",
         ""},
        {"-ts traces the script",
         {{"traced.scm", "(exit 4)\n"}},
         {"-ts", "traced.scm"},
         "",
         4,
         "",
         ""},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScriptRun run = run_script(c);
        EXPECT_EQ(run.status, c.status);
        // The case is picked out by its name, so the two strings must change together. Its output
        // is the trace, of which one instruction line is looked for; its empty output and errors
        // fields are not compared.
        if (std::string(c.name) == "-ts traces the script") {
            EXPECT_NE(run.output.find("GREF 04 ; exit\n"), std::string::npos) << run.output;
            continue;
        }
        EXPECT_EQ(run.output, c.output);
        expect_errors(run, c);
    }
}

// A script run at a terminal: it reads what is typed through the line
// editor, and control-C in its loop ends it with status 130 and the terminal
// as it was.
TEST(ScriptTest, AtATerminalTheScriptReadsTheKeyboardAndControlCEndsIt) {
    // With script set, the launch writes it to script.scm and passes -s itself; the fields not
    // named keep their defaults, so the terminal's echo is on.
    const Launch launch{.program = TOLVANE_BINARY,
                        .script = "(display \"name? \")\n(define name (read))\n(write (list 'hello name))\n"
                                  "(newline)\n(define (spin) (spin))\n(spin)\n"};
    // Waiting for the prompt keeps "ada" from being typed before the script asks for it.
    START_ON_TERMINAL(probe, launch, "name? ");
    // Enter is a carriage return. The wait takes all up to the line end after the list, so what is
    // left on the screen comes from the loop and its interruption.
    ASSERT_TRUE(probe.answer("ada\r", "ada\r\n(hello ada)\r\n"));
    // Sent as a key through the terminal, not as a signal to the process as in collect.
    probe.type("\x03");
    const int status = probe.wait_end();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    // The wait for the end has read the screen to its last byte. The single line end matches the
    // second line feed of "looping\n\n" in the case run on pipes.
    EXPECT_EQ(probe.take_screen(), "\r\n");
    // Can be checked after the program has gone because the probe holds the terminal's slave side
    // open.
    probe.expect_settings_restored();
}

}  // namespace
}  // namespace tolvane
