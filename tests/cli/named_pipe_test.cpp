// Named pipes, folders and devices where the program opens files: opening
// never waits, a read that waits for a pipe still hears the break keys, and
// the start-up files are read only when they are regular files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "image_files.h"

namespace tolvane {
namespace {

// With no program at the other end, a pipe opens for reading and reads the
// end of the file, and does not open for writing; every procedure that
// opens files answers and the next line is read.
TEST(NamedPipeTest, OpeningAPipeWithNoOtherEndNeverWaits) {
    const struct {
        const char* expression;
        const char* answer;  // how the answer begins
    } cases[] = {
        {"(open-input-file \"ff\")", "#<Port"},
        {"(read-char (open-input-file \"ff\"))", "(**eof**)"},
        {"(open-output-file \"ff\")", "()"},
        {"(open-append-file \"ff\")", "()"},
        {"(load \"ff\")", "#t"},
        {"(call-with-input-file \"ff\" read)", "(**eof**)"},
        {"(call-with-output-file \"ff\" write)", "Error: can't open file\n  \"ff\"\n"},
        {"(transcript-on \"ff\")", "()"},
        {"(restore \"ff\")", "Error: bad workspace image\n  \"ff\"\n"},
        {"(save \"ff\")", "()"},
    };
    for (const auto& c : cases) {
        Folder folder;
        ASSERT_EQ(mkfifo((folder.path / "ff").c_str(), 0600), 0);
        const ProgramRun run = run_tolvane(folder, std::string(c.expression) + "\n(+ 1 2)\n");
        EXPECT_EQ(run.status, 0) << c.expression << "\n" << run.output;
        const std::vector<std::string> pieces = answers(run.output);
        ASSERT_GE(pieces.size(), 2u) << c.expression << "\n" << run.output;
        EXPECT_EQ(pieces[0].rfind(c.answer, 0), 0u) << c.expression << "\n" << run.output;
        EXPECT_EQ(pieces[1].rfind("3", 0), 0u) << c.expression << "\n" << run.output;
    }
}

// A pipe whose writer keeps it open but writes nothing: the read waits,
// and SIGINT brings the prompt back.  What the writer then sends is read.
TEST(NamedPipeTest, AReadThatWaitsForAPipeHearsTheBreak) {
    Folder folder;
    ASSERT_EQ(mkfifo((folder.path / "ff").c_str(), 0600), 0);
    const ProgramRun run = run_tolvane(folder,
                                       "(system \"sleep 4 <>ff &\")\n"
                                       "(system \"sleep 0.3\")\n"
                                       "(system \"(sleep 1; kill -INT $PPID) &\")\n"
                                       "(read-char (open-input-file \"ff\"))\n"
                                       "(+ 1 2)\n"
                                       "(system \"(sleep 0.5; echo '(define sent 5)' >ff) &\")\n"
                                       "(load \"ff\")\n"
                                       "sent\n");
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> pieces = answers(run.output);
    ASSERT_EQ(pieces.size(), 9u) << run.output;
    EXPECT_NE(pieces[3].find("[ back to top level ]"), std::string::npos) << run.output;
    EXPECT_EQ(pieces[4].rfind("3", 0), 0u) << run.output;
    EXPECT_EQ(pieces[6].rfind("#t", 0), 0u) << run.output;
    EXPECT_EQ(pieces[7].rfind("5", 0), 0u) << run.output;
}

// tolvane.wks and tolvane.ini that are no regular files are not read: a
// line says so and the program starts as without them.
TEST(NamedPipeTest, StartUpFilesThatAreNoRegularFilesAreSkipped) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    } kinds[] = {
        {"a named pipe", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"a device", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const auto& k : kinds) {
        for (const char* name : {"tolvane.wks", "tolvane.ini"}) {
            Folder folder;
            k.make(folder.path / name);
            const ProgramRun run = run_tolvane(folder, "(+ 1 2)\n");
            EXPECT_EQ(run.status, 0) << k.what << " " << name << "\n" << run.output;
            EXPECT_NE(run.output.find(std::string("\n") + name + " is not a regular file: not read\n> 3\n"),
                      std::string::npos)
                << k.what << " " << name << "\n" << run.output;
        }
    }
}

}  // namespace
}  // namespace tolvane
