// Handlers that never let go are stopped by an interrupt, and the prompt
// works afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tolvane {
namespace {

struct Interrupted {
    std::string tail;  // the end of what the program printed
    int status;
};

long file_size(const char* name) {
    struct stat s {};
    return stat(name, &s) == 0 ? static_cast<long>(s.st_size) : 0;
}

// Starts the program on a pipe with the first input, waits until it has
// printed `printed` bytes to its output, or to the file `watched` of its
// folder when the loop writes there (the loop is running), interrupts it,
// then gives it the second input and the end of input.  A program that has
// not ended 20 seconds later is killed and shows status -1.
Interrupted interrupt_loop(const std::string& first, const std::string& second, long printed = 100000,
                           const char* watched = "output") {
    char directory[] = "/tmp/tolvane-break-XXXXXX";
    if (mkdtemp(directory) == nullptr) return {"mkdtemp failed", -1};
    const std::string output = std::string(directory) + "/output";
    int input[2];
    if (pipe(input) != 0) return {"pipe failed", -1};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory) != 0) _exit(127);
        std::FILE* out = std::fopen(output.c_str(), "w");
        if (out == nullptr) _exit(127);
        dup2(fileno(out), 1);
        dup2(fileno(out), 2);
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
        execl(TOLVANE_BINARY, TOLVANE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    if (write(input[1], first.data(), first.size()) < 0) return {"write failed", -1};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const std::string progress = std::string(directory) + "/" + watched;
    while (file_size(progress.c_str()) < printed && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Time to get from the output into the loop itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGINT);
    if (write(input[1], second.data(), second.size()) < 0) return {"write failed", -1};
    close(input[1]);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::filesystem::remove_all(directory);
    return {all.size() > 200 ? all.substr(all.size() - 200) : all, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The loop was stopped, the top level came back, and the second input was
// read and evaluated there: () for resetting the handler, then 3.
void expect_working_prompt(const Interrupted& run) {
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.tail.find("[ back to top level ]\n"), std::string::npos) << run.tail;
    const std::string end = "\n> ()\n> 3\n> \n";
    ASSERT_GE(run.tail.size(), end.size());
    EXPECT_EQ(run.tail.substr(run.tail.size() - end.size()), end) << run.tail;
}

TEST(BreakTest, AnErrorHandlerThatFailsItselfIsStoppedByAnInterrupt) {
    const Interrupted run = interrupt_loop("(define (handler code env) (car 7))\n(set! *error-handler* handler)\n(car 5)\n",
                                           "(set! *error-handler* '())\n(+ 1 2)\n");
    expect_working_prompt(run);
}

TEST(BreakTest, AnUnboundHandlerThatDefinesNothingIsStoppedByAnInterrupt) {
    // The handler prints, so the loop shows it is running.
    const Interrupted run = interrupt_loop("(define (uh symbol k) (display symbol))\n(set! *unbound-handler* uh)\nnever\n",
                                           "(set! *unbound-handler* '())\n(+ 1 2)\n");
    expect_working_prompt(run);
}

// Reading from an endless file never ends by itself; the reader keeps
// letting the break key in.  The long display, over a screen buffer's worth,
// shows the read has begun.
TEST(BreakTest, ReadingAnEndlessFileIsStoppedByAnInterrupt) {
    const std::string show = "(define (show n) (if (> n 0) (begin (display \"..........\") (show (- n 1)))))\n";
    for (const char* reading : {"(read (open-input-file \"/dev/zero\"))", "(load \"/dev/zero\")"}) {
        const Interrupted run = interrupt_loop(show + "(begin (show 500) " + reading + ")\n", "'()\n(+ 1 2)\n", 4096);
        expect_working_prompt(run);
    }
}

// A standard input at its end makes the top level evaluate the end-of-file
// object for ever; the break key gives it the keyboard back.
TEST(BreakTest, AnInterruptSetsTheStandardPortsBackToTheConsole) {
    const Interrupted run = interrupt_loop(
        "(close-port (open-output-file \"empty\"))\n(set! *error-output* (open-output-file \"errors\"))\n"
        "(set! *standard-output* *error-output*)\n(set! *standard-input* (open-input-file \"empty\"))\n",
        "'()\n(+ 1 2)\n", 1000, "errors");
    expect_working_prompt(run);
}

}  // namespace
}  // namespace tolvane
