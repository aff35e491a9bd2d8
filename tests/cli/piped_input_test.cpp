// Standard input that is a file or a pipe, through the real program: it is
// read in blocks, yet whatever reads the descriptor after the program has
// ended finds the input just after the last byte the program took.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tolvane {
namespace {

enum class Input { File, Pipe };

struct Outcome {
    std::string shown;  // the program's standard output and error
    std::string left;   // what a reader of the same descriptor finds afterwards
};

std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    return text;
}

// Runs tolvane with the text on standard input, then reads on from that
// descriptor as the next program of a shell's sequence would.
Outcome run_on(Input input, const std::string& text) {
    int reader = -1;
    if (input == Input::File) {
        char name[] = "/tmp/tolvane-input-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {"mkstemp", ""};
        unlink(name);
        lseek(fd, 0, SEEK_SET);
        reader = fd;
    } else {
        int fds[2];
        if (pipe(fds) != 0) return {"pipe", ""};
        // The whole text fits the pipe, so it can be written before the run.
        if (write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return {"write", ""};
        close(fds[1]);
        reader = fds[0];
    }
    int screen[2];
    if (pipe(screen) != 0) return {"pipe", ""};
    const pid_t child = fork();
    if (child == 0) {
        dup2(reader, 0);
        dup2(screen[1], 1);
        dup2(screen[1], 2);
        close(reader);
        close(screen[0]);
        close(screen[1]);
        execl(TOLVANE_BINARY, TOLVANE_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(screen[1]);
    Outcome outcome;
    outcome.shown = read_all(screen[0]);
    close(screen[0]);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.left = read_all(reader);
    close(reader);
    return outcome;
}

// Definitions filling several blocks of input, then a line that shows they
// were all read.
std::string long_program() {
    std::string text;
    for (int i = 0; i < 700; ++i) text += "(define v" + std::to_string(i) + " " + std::to_string(i) + ")\n";
    return text + "(display (+ v0 v350 v699))\n";
}

TEST(PipedInputTest, TheNextReaderFindsWhatTheProgramDidNotTake) {
    const std::string rest = "REST\n" + std::string(5000, 'x') + "\nEND\n";
    struct Case {
        const char* what;
        std::string text;
        std::string left;
    };
    const Case cases[] = {
        {"exit on the first line", "(exit)\n" + rest, rest},
        {"exit after several blocks", long_program() + "(exit)\n" + rest, rest},
        // Enter is the carriage return; its line feed is not read yet.
        {"a CR LF line end", "(exit)\r\n" + rest, "\n" + rest},
        {"the rest of the exit line is taken with it", "(exit) (display 2)\n" + rest, rest},
        {"the end of the input", "(display 3)\n", ""},
    };
    for (const Input input : {Input::File, Input::Pipe}) {
        for (const Case& c : cases) {
            const char* kind = input == Input::File ? "file: " : "pipe: ";
            const Outcome outcome = run_on(input, c.text);
            EXPECT_EQ(outcome.left, c.left) << kind << c.what;
        }
    }
}

TEST(PipedInputTest, AProgramAcrossManyBlocksIsReadWhole) {
    for (const Input input : {Input::File, Input::Pipe}) {
        const Outcome outcome = run_on(input, long_program());
        EXPECT_NE(outcome.shown.find("1049"), std::string::npos) << outcome.shown;
        EXPECT_EQ(outcome.shown.find("rror"), std::string::npos) << outcome.shown;
    }
}

}  // namespace
}  // namespace tolvane
