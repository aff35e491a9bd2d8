// The frames of the continuation built-ins (%MAP1, %FOR-EACH1, %WITH-FILE1,
// %LOAD1, %FORCE1) are checked for the entries their step takes: in a
// continuation of an image as the image is read, and on the stack when a
// return reaches them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/builtin_table.h"
#include "image_files.h"

namespace tolvane {
namespace {

// A procedure of no arguments returns through the arguments it was given:
// the first stands for the frame's environment, the second for its middle
// entry, and the rest lie where the built-in looks for its own entries.
TEST(ContinuationFramesTest, AFrameOfAContinuationBuiltInIsCheckedWhereItsStepRuns) {
    Folder folder;
    const struct {
        const char* call;
        const char* shown;  // the value line of the report
    } cases[] = {
        {"((compile 1) 'env %load1 'flag \"not a port\")", "flag"},
        {"((compile 1) 'env %load1 'flag big)", "flag"},
        {"((compile 1) 'env %map1 1 '() 'p)", "1"},
        {"((compile 1) 'env %map1 3 '(a) 'b 'p 'l1 'l2)", "3"},
        {"((compile 1) 'env %map1 'two '() 'p 'l)", "two"},
        {"((compile 1) 'env %for-each1 100 'p 'l)", "100"},
        {"((compile 1) 'env %with-file1 big)", "4000000"},
        {"((compile 1) 'env %force1 'p)", "p"},
    };
    std::string input = "(define big 4000000)\n";
    for (const auto& c : cases) input += std::string(c.call) + "\n";
    input += "big\n(+ 1 2)\n";
    const ProgramRun run = run_tolvane(folder, input);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> pieces = answers(run.output);
    ASSERT_EQ(pieces.size(), std::size(cases) + 4) << run.output;
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(pieces[i + 1].rfind(std::string("Error: bad continuation\n  ") + cases[i].shown + "\n", 0), 0u)
            << cases[i].call << "\n" << pieces[i + 1];
    }
    EXPECT_EQ(pieces[std::size(cases) + 1].rfind("4000000", 0), 0u);
    EXPECT_EQ(pieces[std::size(cases) + 2].rfind("3", 0), 0u);
}

class ContinuationImageTest : public ::testing::Test {
protected:
    // An image with a continuation taken while a file was being loaded: its
    // stack holds the frame of %LOAD1 with the print flag and the port.
    static void SetUpTestSuite() {
        Folder folder;
        std::ofstream(folder.path / "taken.scm") << "(define k (call/cc (lambda (c) c)))\n";
        const ProgramRun run =
            run_tolvane(folder, "(define big 4000000)\n(load \"taken.scm\")\n(save \"good.wks\")\n");
        ASSERT_EQ(run.status, 0) << run.output;
        good_ = new Bytes(read_bytes(folder.path / "good.wks"));
    }
    static void TearDownTestSuite() {
        delete good_;
        good_ = nullptr;
    }

    struct Frame {
        Record continuation;
        uint32_t slot;  // of the %LOAD1 node
    };
    // Where the continuation refers to %LOAD1.
    static Frame load_frame(const Bytes& b) {
        uint32_t load1 = 0;
        for (const Record& r : records_of(b)) {
            if (r.tag == static_cast<uint8_t>(NodeType::CSubr) && (u32(b, r.contents + 4) & 0xFFFF) == BUILTIN_LOAD1) {
                load1 = r.offset;
            }
        }
        for (const Record& r : records_of(b)) {
            if (r.tag != static_cast<uint8_t>(NodeType::Continuation)) continue;
            for (uint32_t i = 0; i < r.count; ++i) {
                if (u32(b, r.contents + 4 * i) == load1) return {r, i};
            }
        }
        ADD_FAILURE() << "no continuation with a frame of %LOAD1";
        return {};
    }
    // The image of the first Fixnum node (BIG's value).
    static uint32_t boxed_fixnum(const Bytes& b) {
        for (const Record& r : records_of(b)) {
            if (r.tag == static_cast<uint8_t>(NodeType::Fixnum) && u32(b, r.contents) == 4000000) return r.offset;
        }
        ADD_FAILURE() << "no boxed fixnum";
        return 0;
    }

    static Bytes* good_;
};

Bytes* ContinuationImageTest::good_ = nullptr;

TEST_F(ContinuationImageTest, AFrameWithoutTheEntriesItsStepTakesIsABadImage) {
    const struct {
        const char* what;
        std::function<void(Bytes&)> make;
    } damages[] = {
        {"a boxed fixnum for the port",
         [](Bytes& b) {
             const Frame f = load_frame(b);
             set_u32(b, f.continuation.contents + 4 * (f.slot + 2), boxed_fixnum(b));
         }},
        {"an immediate for the port",
         [](Bytes& b) {
             const Frame f = load_frame(b);
             set_u32(b, f.continuation.contents + 4 * (f.slot + 2), 0x11);
         }},
        {"no private entries at all",
         [](Bytes& b) {
             const Frame f = load_frame(b);
             const size_t from = f.continuation.contents + 4 * (f.slot + 1);
             b.erase(b.begin() + static_cast<long>(from),
                     b.begin() + static_cast<long>(f.continuation.contents + 4 * f.continuation.count));
             set_u32(b, f.continuation.at + 1, f.slot + 1);
         }},
    };
    for (const auto& d : damages) {
        Bytes damaged = *good_;
        d.make(damaged);
        Folder folder;
        write_bytes(folder.path / "tolvane.wks", damaged);
        const ProgramRun start = run_tolvane(folder, "big\n");
        EXPECT_NE(start.output.find("error: bad workspace image tolvane.wks: continuation at "), std::string::npos)
            << d.what << "\n" << start.output;
        EXPECT_NE(start.output.find(" with a bad frame of %LOAD1 (move it away"), std::string::npos)
            << d.what << "\n" << start.output;
        EXPECT_EQ(start.status, 1) << d.what;
        std::filesystem::rename(folder.path / "tolvane.wks", folder.path / "bad.wks");
        const ProgramRun restore = run_tolvane(folder, "(define big 4)\n(restore \"bad.wks\")\nbig\n");
        EXPECT_NE(restore.output.find("Error: bad workspace image\n  \"bad.wks\"\n"), std::string::npos)
            << d.what << "\n" << restore.output;
        EXPECT_NE(restore.output.find("\n> 4\n"), std::string::npos) << d.what << "\n" << restore.output;
    }
    // The image as it was saved: the continuation resumes the load, whose
    // port came back closed, so the load ends; BIG keeps its value.
    Folder folder;
    write_bytes(folder.path / "tolvane.wks", *good_);
    const ProgramRun run = run_tolvane(folder, "(k 5)\nk\nbig\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n> 4000000\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace tolvane
