// The command line and start-up, through the real program and through the
// parser it uses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/registers.h"
#include "driver/entry.h"

namespace tolvane {
namespace {

struct ProgramRun {
    std::string output;  // standard output and error, merged in order
    int status;
};

// Runs the tolvane binary in a fresh empty directory with the arguments and
// empty standard input.
ProgramRun run_tolvane(const std::vector<std::string>& arguments) {
    char directory[] = "/tmp/tolvane-cli-XXXXXX";
    if (mkdtemp(directory) == nullptr) return {"mkdtemp failed", -1};
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"pipe failed", -1};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory) != 0) _exit(127);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::freopen("/dev/null", "r", stdin);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TOLVANE_BINARY));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TOLVANE_BINARY, argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::filesystem::remove_all(directory);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(CommandLineTest, ProgramStartsAndEndsByCase) {
    // With empty input: the banner, the first prompt, and the line end that
    // the end of piped input writes before the program ends.
    const std::string banner = std::string(BANNER) + "\n> \n";
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    // With -t every instruction is listed from the first of *INITIALIZE* on.
    const std::string traced = std::string(BANNER) + "0000 FRAME 1\n0002 ALAST\n0003 SAVE 0 13\n";
    const Case cases[] = {
        {{}, banner, 0},
        {{"-t"}, traced, 0},
        {{"-tt", "a", "b"}, traced, 0},
        {{"-", "a"}, banner, 0},
        {{"-x"}, "usage: tolvane [-t]\n", 1},
        {{"-tx"}, "usage: tolvane [-t]\n", 1},
        {{"a", "-T"}, "usage: tolvane [-t]\n", 1},
        {{"--"}, "usage: tolvane [-t]\n", 1},
    };
    for (const Case& c : cases) {
        const ProgramRun run = run_tolvane(c.arguments);
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        if (c.output == traced) {
            EXPECT_EQ(run.output.rfind(traced, 0), 0u) << shown << run.output;
        } else {
            EXPECT_EQ(run.output, c.output) << shown;
        }
        EXPECT_EQ(run.status, c.status) << shown;
    }
}

TEST(CommandLineTest, BannerNamesTheProductAndAVersionOnOneLine) {
    const std::string banner = BANNER;
    EXPECT_EQ(banner.rfind("Tolvane ", 0), 0u);
    EXPECT_EQ(banner.find('\n'), std::string::npos);
    EXPECT_NE(banner.find_first_of("0123456789"), std::string::npos);
}

TEST(CommandLineTest, OptionsAreDroppedAndArgumentsKeptInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> kept;
        uint16_t trace;
        bool accepted;
    };
    const Case cases[] = {
        {{"-tt", "a", "b"}, {"a", "b"}, 1, true},
        {{"-", "a"}, {"a"}, 0, true},
        {{"a", "-t", "b", "-"}, {"a", "b"}, 1, true},
        {{}, {}, 0, true},
        {{"x", "-q"}, {}, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"tolvane"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        vm.trace_flag = 0;
        EXPECT_EQ(parse_command_line(static_cast<int>(storage.size()), argv.data()), c.accepted);
        if (!c.accepted) continue;
        ASSERT_EQ(program_argument_count, static_cast<int16_t>(1 + c.kept.size()));
        EXPECT_STREQ(program_arguments[0], "tolvane");
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(program_arguments[i + 1], c.kept[i]);
        EXPECT_EQ(vm.trace_flag, c.trace);
    }
    vm.trace_flag = 0;
}

}  // namespace
}  // namespace tolvane
