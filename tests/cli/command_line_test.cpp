// The command line and start-up, through the real program and through the
// parser it uses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_output.h"
#include "core/registers.h"
#include "driver/entry.h"

namespace tolvane {
namespace {

struct ProgramRun {
    std::string output;  // standard output and error, merged in order
    int status;
    std::string written;  // what the run left in the file out.txt
};

struct FileText {
    const char* name;
    std::string text;
};

std::string file_text(const std::filesystem::path& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the tolvane binary in a fresh directory holding only the files given,
// with the arguments and empty standard input; `closed`, when not -1, is a
// standard descriptor the program starts without.
ProgramRun run_tolvane(const std::vector<std::string>& arguments, const std::vector<FileText>& files = {},
                       int closed = -1) {
    char directory[] = "/tmp/tolvane-cli-XXXXXX";
    if (mkdtemp(directory) == nullptr) return {"mkdtemp failed", -1, ""};
    const std::filesystem::path folder = directory;
    for (const FileText& f : files) std::ofstream(folder / f.name) << f.text;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {"pipe failed", -1, ""};
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(directory) != 0) _exit(127);
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        std::freopen("/dev/null", "r", stdin);
        if (closed >= 0) close(closed);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TOLVANE_BINARY));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TOLVANE_BINARY, argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    const ChildEnd end = collect_child(pipe_fds[0], child);
    const std::string written = file_text(folder / "out.txt");
    std::filesystem::remove_all(folder);
    return {end.output, end.status, written};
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
    const std::string traced = std::string(BANNER) + "*INITIALIZE*:0000 12 01    FRAME 01\n"
                                                       "*INITIALIZE*:0002 1a       ALAST\n"
                                                       "*INITIALIZE*:0003 0b 00 0d SAVE 000d\n";
    const Case cases[] = {
        {{}, banner, 0},
        {{"-t"}, traced, 0},
        {{"-tt", "a", "b"}, traced, 0},
        {{"-", "a"}, banner, 0},
        {{"-x"}, USAGE_LINE, 1},
        {{"-tx"}, USAGE_LINE, 1},
        {{"a", "-T"}, USAGE_LINE, 1},
        {{"--"}, USAGE_LINE, 1},
        {{"--version"}, std::string(BANNER) + "\n", 0},
        {{"-t", "a", "--version"}, std::string(BANNER) + "\n", 0},
        {{"-s"}, USAGE_LINE, 1},
        {{"a", "-s", "b.scm"}, USAGE_LINE, 1},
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

// The help: the usage line, the options, what start-up reads and where the
// manual is, on standard output, and status 0 before anything else runs.
TEST(CommandLineTest, HelpTellsTheOptionsTheStartUpFilesAndTheManual) {
    const ProgramRun run = run_tolvane({"--help"}, {{"tolvane.ini", "(display \"ini ran\")"}});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(USAGE_LINE, 0), 0u) << run.output;
    for (const char* said : {"-t ", "-s FILE", "--version", "tolvane.wks", "tolvane.ini", "GETARG", "man tolvane"}) {
        EXPECT_NE(run.output.find(said), std::string::npos) << said;
    }
    EXPECT_EQ(run.output.find("ini ran"), std::string::npos);
    EXPECT_EQ(run.output.back(), '\n');
}

TEST(CommandLineTest, BannerNamesTheProductAndAVersionOnOneLine) {
    const std::string banner = BANNER;
    EXPECT_EQ(banner.rfind("Tolvane ", 0), 0u);
    EXPECT_EQ(banner.find('\n'), std::string::npos);
    EXPECT_NE(banner.find_first_of("0123456789"), std::string::npos);
}

TEST(CommandLineTest, OptionsAreDroppedAndArgumentsKeptInOrder) {
    using enum CommandLineRequest;
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> kept;
        uint16_t trace;
        CommandLineRequest request;
        const char* script = nullptr;
    };
    const Case cases[] = {
        {{"-tt", "a", "b"}, {"a", "b"}, 1, Run},
        {{"-", "a"}, {"a"}, 0, Run},
        {{"a", "-t", "b", "-"}, {"a", "b"}, 1, Run},
        {{}, {}, 0, Run},
        {{"x", "-q"}, {}, 0, Usage},
        // The script's file is argument 1 and everything after it is the
        // script's, options and --help included.
        {{"-s", "run.scm", "-t", "--help", "-", "x"}, {"run.scm", "-t", "--help", "-", "x"}, 0, Run, "run.scm"},
        {{"-ts", "run.scm"}, {"run.scm"}, 1, Run, "run.scm"},
        {{"-t", "-", "-s", "-x"}, {"-x"}, 1, Run, "-x"},
        {{"-s"}, {}, 0, Usage},
        {{"-st", "run.scm"}, {}, 0, Usage},
        {{"a", "-s", "run.scm"}, {}, 0, Usage},
        {{"--help", "-x"}, {}, 0, Help},
        {{"-t", "--version"}, {}, 1, Version},
        {{"--helpme"}, {}, 0, Usage},
    };
    for (const Case& c : cases) {
        std::vector<std::string> storage = {"tolvane"};
        storage.insert(storage.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        for (std::string& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        vm.trace_flag = 0;
        const std::string shown = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(parse_command_line(static_cast<int>(storage.size()), argv.data()), c.request) << shown;
        EXPECT_EQ(vm.trace_flag, c.trace) << shown;
        if (c.request != Run) continue;
        EXPECT_STREQ(script_name, c.script) << shown;
        ASSERT_EQ(program_argument_count, static_cast<int16_t>(1 + c.kept.size())) << shown;
        EXPECT_STREQ(program_arguments[0], "tolvane");
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(program_arguments[i + 1], c.kept[i]) << shown;
    }
    vm.trace_flag = 0;
    script_name = nullptr;
}

// A program started with one of its standard descriptors closed: the first
// file it opens must not take the descriptor's place.  Each *TOPLEVEL* opens
// its file once tolvane.ini (which took the descriptor for a while) is
// closed again.  Standard input is empty (when open) and the other two go to
// one pipe.
TEST(CommandLineTest, AClosedStandardDescriptorIsNoFileOfTheProgram) {
    struct Case {
        int closed;
        const char* toplevel;
        const char* must_not_show;  // in the output
    };
    const Case cases[] = {
        // Console output would go into the file.
        {1, "(set! p (open-output-file \"out.txt\")) (display \"console\") (exit)", "console"},
        // An error report would go into the file.
        {2, "(if (null? p) (begin (set! p (open-output-file \"out.txt\")) (car 'reported)) (exit))", "reported"},
        // The file would become the keyboard.
        {0, "(set! p (open-input-file \"data\")) (eval (read)) (exit)", "from-data"},
    };
    for (const Case& c : cases) {
        const std::string ini = std::string("(define p '())\n(define (*toplevel*) ") + c.toplevel + ")\n";
        const ProgramRun run = run_tolvane({}, {{"tolvane.ini", ini}, {"data", "(display \"from-data\")\n"}}, c.closed);
        EXPECT_EQ(run.status, 0) << "closed " << c.closed;
        EXPECT_EQ(run.output.find(c.must_not_show), std::string::npos) << "closed " << c.closed << ": " << run.output;
        EXPECT_EQ(run.written, "") << "closed " << c.closed;
    }
}

}  // namespace
}  // namespace tolvane
