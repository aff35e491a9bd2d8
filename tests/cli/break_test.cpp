// Handlers that never let go are stopped by an interrupt, and the prompt
// works afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
// printed a good deal (the loop is running), interrupts it, then gives it the
// second input and the end of input.
Interrupted interrupt_loop(const std::string& first, const std::string& second) {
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
    while (file_size(output.c_str()) < 100000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGINT);
    if (write(input[1], second.data(), second.size()) < 0) return {"write failed", -1};
    close(input[1]);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(output, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::remove(output.c_str());
    rmdir(directory);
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

}  // namespace
}  // namespace tolvane
