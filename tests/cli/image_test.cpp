// Workspace images through the real program: a heap saved by one run and
// restored by another, damaged images at start-up and at RESTORE, and a
// save that fails while writing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "child_output.h"
#include "image_files.h"
#include "core/builtin_table.h"
#include "memory/value.h"

namespace tolvane {
namespace {

// What a saved workspace must carry into a new run.  Each row defines
// something in the first run and asks about it in the second; the row's
// answer is what the second run prints for the question, one line a
// question, joined by the prompts between them.
struct Carried {
    const char* what;
    const char* definitions;
    const char* question;
    const char* answer;
};

const Carried CARRIED[] = {
    {"a definition", "(define (square x) (* x x))", "(square 12)", "144"},
    {"a property list", "(put 'apple 'colour 'red) (put 'apple 'count 3)",
     "(list (get 'apple 'colour) (get 'apple 'count))", "(red 3)"},
    {"identity within the heap", "(define shared (list 1 2)) (define both (cons shared shared))",
     "(list (eq? (car both) (cdr both)) (eq? shared (car both)))", "(#t #t)"},
    {"numbers of every size", "(define numbers (list 7 -1048576 2000000 -2000000 2.5 #\\a \"text\"))", "numbers",
     "(7 -1048576 2000000 -2000000 2.5 #\\a \"text\")"},
    {"a closure over its environment",
     "(define counter (let ((n 0)) (lambda () (set! n (+ n 1)) n))) (counter) (counter)", "(counter)", "3"},
    {"promises, forced and not", "(define forced (delay (+ 1 2))) (force forced) (define later (delay (* 6 7)))",
     "(list (force forced) (force later))", "(3 42)"},
    {"a first-class environment", "(define env (let ((hidden 'found)) (the-environment)))", "(access hidden env)",
     "found"},
    {"vectors and strings", "(define v (vector 1 \"two\" 'three (vector 4)))", "v", "#(1 \"two\" three #(4))"},
    {"built-ins, continuation steps included", "(define (twice f) (lambda (x) (f (f x))))",
     "(list (map (twice car) '(((a)) ((b)))) (apply + '(1 2)) (force (delay 'forced)))", "((a b) 3 forced)"},
    {"the other continuation steps", "(define seen '())",
     "(begin (for-each (lambda (x) (set! seen (cons x seen))) '(1 2)) (load \"part.scm\") "
     "(list seen loaded (call-with-output-file \"o.txt\" (lambda (port) (write 'x port) 'written))))",
     "((2 1) yes written)"},
    {"a continuation taken inside MAP",
     "(define k #f) (define taken (map (lambda (x) (if (= x 2) (call/cc (lambda (c) (set! k c) x)) x)) '(1 2 3)))",
     "(k 20)\ntaken", "taken\n> (1 20 3)"},
    {"classes, their methods, class variables and instances",
     "(define point (class 'new '(x y) '(made))) "
     "(point 'answer 'isnew '(a b) '((set! x a) (set! y b) (set! made (+ 1 (if (null? made) 0 made))) self)) "
     "(point 'answer 'sum '() '((+ x y))) "
     "(define point3 (class 'new '(z) '() point)) "
     "(point3 'answer 'isnew '(a b c) '((send-super 'isnew a b) (set! z c) self)) "
     "(point3 'answer 'sum '() '((+ (send-super 'sum) z))) "
     "(define p (point3 'new 1 2 3))",
     "(list (p 'sum) ((point 'new 10 20) 'sum) (eq? (p 'class) point3) (eq? ((p 'class) 'class) class))",
     "(6 30 #t #t)"},
};

// The second run starts from tolvane.wks, which the first saved.
TEST(ImageTest, ASavedWorkspaceRestoresInANewRun) {
    Folder folder;
    std::string first;
    for (const Carried& c : CARRIED) first += std::string(c.definitions) + "\n";
    first += "(save \"tolvane.wks\")\n";
    const ProgramRun saving = run_tolvane(folder, first);
    ASSERT_EQ(saving.status, 0) << saving.output;
    ASSERT_NE(saving.output.find("\n> #t\n"), std::string::npos) << saving.output;

    std::ofstream(folder.path / "part.scm") << "(define loaded 'yes)\n";
    std::string second;
    for (const Carried& c : CARRIED) second += std::string(c.question) + "\n";
    const ProgramRun restored = run_tolvane(folder, second);
    EXPECT_EQ(restored.status, 0) << restored.output;
    const std::vector<std::string> got = answers(restored.output);
    size_t next = 0;
    for (const Carried& c : CARRIED) {
        std::string answer;
        for (const char* p = c.question; p != nullptr; p = std::strchr(p + 1, '\n')) {
            if (!answer.empty()) answer += "\n> ";
            answer += next < got.size() ? got[next++] : "(nothing)";
        }
        EXPECT_EQ(answer, c.answer) << c.what;
    }

}

// A continuation taken at the prompt of one run goes on, in another run,
// with the rest of the expression it was taken in.
TEST(ImageTest, AContinuationResumesAfterRestoreInANewRun) {
    Folder folder;
    const ProgramRun saving =
        run_tolvane(folder, "(define k #f)\n(list 'resumed (call/cc (lambda (c) (set! k c) 0)))\n(save \"k.wks\")\n");
    ASSERT_EQ(saving.status, 0) << saving.output;
    const ProgramRun resumed = run_tolvane(folder, "(restore \"k.wks\")\n(k 5)\n");
    EXPECT_NE(resumed.output.find("[ returning to the top level ]\n\n> (resumed 5)\n"), std::string::npos)
        << resumed.output;
}

// --- damaged images, made from a good one ---

class DamagedImageTest : public ::testing::Test {
protected:
    // One good image for every row, of a workspace with something of every
    // kind the damage rows need.
    static void SetUpTestSuite() {
        Folder folder;
        const ProgramRun run = run_tolvane(folder,
                                    "(define env-closure (let ((a 1)) (lambda () a)))\n"
                                    "(define promise (delay 1))\n"
                                    "(define (f x) (if x 1 2))\n"
                                    "(save \"good.wks\")\n");
        ASSERT_EQ(run.status, 0) << run.output;
        good_ = new Bytes(read_bytes(folder.path / "good.wks"));
    }
    static void TearDownTestSuite() {
        delete good_;
        good_ = nullptr;
    }

    static const Record& first_of(const Bytes& b, NodeType type, const std::function<bool(const Record&)>& also = {}) {
        static std::vector<Record> records;
        records = records_of(b);
        for (const Record& r : records) {
            if (r.tag == static_cast<uint8_t>(type) && (!also || also(r))) return r;
        }
        ADD_FAILURE() << "no record of type " << int(type);
        return records.front();
    }
    static const Record& record_at(const Bytes& b, uint32_t offset) {
        static std::vector<Record> records;
        records = records_of(b);
        for (const Record& r : records) {
            if (r.tag != 0 && r.offset == offset) return r;
        }
        ADD_FAILURE() << "no record at " << offset;
        return records.front();
    }
    // The text of a symbol's print name.
    static std::string name_of(const Bytes& b, const Record& symbol) {
        const Record& text = record_at(b, u32(b, symbol.contents + 4));
        return std::string(reinterpret_cast<const char*>(b.data() + text.contents), text.count - 1);
    }
    // The file position of the bytecode of the start-up procedure named.
    static size_t bytecode_of(const Bytes& b, const char* name) {
        const Record& code = first_of(b, NodeType::Code, [&](const Record& r) {
            const uint32_t symbol = u32(b, r.contents + 4);
            return symbol != 0 && name_of(b, record_at(b, symbol)) == name;
        });
        return record_at(b, u32(b, code.contents)).contents;
    }

    static Bytes* good_;
};

Bytes* DamagedImageTest::good_ = nullptr;

struct Damage {
    const char* message;  // after "bad workspace image: ", up to its end or a number
    std::function<void(Bytes&)> make;
};

TEST_F(DamagedImageTest, EveryKindOfDamageIsFoundBeforeTheWorkspaceGoes) {
    const auto end_record = [](const Bytes& b) { return b.size() - 5; };
    const Damage damages[] = {
        {"header cut short", [](Bytes& b) { b.resize(10); }},
        {"value stack of 9 entries too small", [](Bytes& b) { set_u32(b, 0, 9); }},
        {"value stack of 20000 entries too large", [](Bytes& b) { set_u32(b, 0, 20000); }},
        {"position", [&](Bytes& b) {
             // A pair's record again at the end, at the pair's own position.
             const Record pair = first_of(b, NodeType::Pair);
             Bytes again = {0, 0, 0, 0, 0};
             set_u32(again, 1, pair.offset);
             again.insert(again.end(), b.begin() + static_cast<long>(pair.at), b.begin() + static_cast<long>(pair.at + 9));
             b.insert(b.begin() + static_cast<long>(end_record(b)), again.begin(), again.end());
         }},
        {"negative count", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Vector).at + 1, 0xFFFFFFFFu); }},
        {"count 16380 above the block limit",
         [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Vector).at + 1, 16380); }},
        {"count 65517 above the block limit",
         [&](Bytes& b) { set_u32(b, first_of(b, NodeType::String).at + 1, 65517); }},
        {"count longer than the file", [&](Bytes& b) {
             const std::vector<Record> records = records_of(b);
             const Record* last = nullptr;
             for (const Record& r : records) {
                 if (r.tag == static_cast<uint8_t>(NodeType::String)) last = &r;
             }
             set_u32(b, last->at + 1, 60000);
         }},
        {"bad type code 19", [&](Bytes& b) { b[first_of(b, NodeType::Pair).at] = 19; }},
        {"bad type code 255", [&](Bytes& b) { b[first_of(b, NodeType::Pair).at] = 255; }},
        {"built-in index 65535 outside the table",
         [&](Bytes& b) { b[first_of(b, NodeType::Subr).at + 5] = 0xFF, b[first_of(b, NodeType::Subr).at + 6] = 0xFF; }},
        {"built-in", [&](Bytes& b) { b[first_of(b, NodeType::Subr).at + 5] = 0, b[first_of(b, NodeType::Subr).at + 6] = 0; }},
        {"string at", [&](Bytes& b) {
             const Record& name = record_at(b, u32(b, first_of(b, NodeType::Symbol).contents + 4));
             b[name.contents + name.count - 1] = 'X';
         }},
        {"bad symbol", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Symbol).contents + 4, 1); }},
        {"bad code object", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Code).contents, 1); }},
        {"bad closure", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Closure).contents, 1); }},
        {"bad environment", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Environment).at + 5, 1); }},
        {"bad promise", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Promise).contents, 1); }},
        {"bad offset 4", [&](Bytes& b) { set_u32(b, first_of(b, NodeType::Pair).contents, 4); }},
        {"bad offset 7", [&](Bytes& b) {
             // A position record whose offset is no node's.
             const Record& p = first_of(b, NodeType::Free, [](const Record& r) { return r.offset != 0; });
             set_u32(b, p.at + 1, 7);
         }},
        {"position 4000000002 beyond node space", [&](Bytes& b) {
             const Record& p = first_of(b, NodeType::Free, [](const Record& r) { return r.offset != 0; });
             set_u32(b, p.at + 1, 4000000002u);
         }},
        {"reference", [&](Bytes& b) {
             // To the position after the last record: never described.
             const std::vector<Record> records = records_of(b);
             set_u32(b, first_of(b, NodeType::Pair).contents, records[records.size() - 2].offset + 10);
         }},
        {"bad *obarray* root", [](Bytes& b) { set_u32(b, 4, 1); }},
        {"bad eof object root", [&](Bytes& b) { set_u32(b, 8, first_of(b, NodeType::Symbol).offset); }},
        {"bad default object root", [](Bytes& b) { set_u32(b, 12, 0); }},
        // *TOPLEVEL* begins FRAME 1, ALAST, SAVE 0 13, LIT 3, PUSH, GREF 4;
        // *INITIALIZE* ends with CALL 0 at 15, which as a branch would need
        // a byte more than there is.
        {"bad instruction 7 in bytecode", [&](Bytes& b) { b[bytecode_of(b, "*TOPLEVEL*")] = 0x07; }},
        {"incomplete instruction in bytecode", [&](Bytes& b) { b[bytecode_of(b, "*INITIALIZE*") + 15] = 0x03; }},
        {"literal 200 outside its code object", [&](Bytes& b) { b[bytecode_of(b, "*TOPLEVEL*") + 10] = 200; }},
        {"branch to 1 off an instruction", [&](Bytes& b) { b[bytecode_of(b, "*TOPLEVEL*") + 5] = 1; }},
        {"branch to 60000 off an instruction", [&](Bytes& b) {
             const size_t save = bytecode_of(b, "*TOPLEVEL*") + 3;
             b[save + 1] = 0xEA, b[save + 2] = 0x60;
         }},
        {"record cut short", [&](Bytes& b) { b.resize(first_of(b, NodeType::Pair).at + 4); }},
        {"reference", [&](Bytes& b) {
             // Cut at a record's end, before the nodes earlier ones refer to.
             const Record& closure = first_of(b, NodeType::Closure);
             b.resize(closure.at);
         }},
    };
    for (const Damage& d : damages) {
        Bytes damaged = *good_;
        d.make(damaged);
        Folder folder;
        write_bytes(folder.path / "tolvane.wks", damaged);
        const ProgramRun start = run_tolvane(folder, "");
        const std::string expected = std::string("\nerror: bad workspace image tolvane.wks: ") + d.message;
        EXPECT_NE(start.output.find(expected), std::string::npos) << expected << "\n" << start.output;
        EXPECT_EQ(start.status, 1) << d.message;

        std::filesystem::rename(folder.path / "tolvane.wks", folder.path / "bad.wks");
        const ProgramRun restore = run_tolvane(folder, "(define kept 'still-here)\n(restore \"bad.wks\")\nkept\n");
        EXPECT_NE(restore.output.find("Error: bad workspace image\n  \"bad.wks\"\n"), std::string::npos)
            << d.message << "\n" << restore.output;
        EXPECT_NE(restore.output.find("\n> still-here\n"), std::string::npos) << d.message << "\n" << restore.output;
        EXPECT_EQ(restore.status, 0) << d.message;
    }
}

// Bytecode that would take from the stack more than it put there, or be
// resumed where it cannot run, is refused as the image is read: hand-made
// code in place of F's (FRAME 2, MVARG 1, ALAST, then the body; F's first
// literal is 1).
TEST_F(DamagedImageTest, BytecodeThatBreaksTheStackDisciplineIsRefused) {
    const Bytes prologue = {0x12, 0x02, 0x13, 0x01, 0x1a};
    const auto body = [&](std::initializer_list<uint8_t> rest) {
        Bytes code = prologue;
        code.insert(code.end(), rest);
        return code;
    };
    // 5010 EQ? over nothing pushed, then 5000 PUSH and RETURN.
    Bytes underflow = prologue;
    underflow.insert(underflow.end(), 5010, 0x1f);
    underflow.insert(underflow.end(), 5000, 0x10);
    underflow.push_back(0x0d);
    const struct {
        const char* message;
        Bytes code;
    } cases[] = {
        {"instruction at 5 takes more than the code pushed", underflow},
        {"instruction at 7 takes more than the code pushed", body({0x04, 0x03, 0x21, 0x0d})},  // LIT CONS
        {"instruction at 5 takes more than the code pushed", body({0x1d, 0x03, 0x0d})},        // ASET
        {"CALL 255 at 7 with fewer entries pushed", body({0x04, 0x03, 0x0c, 0xff})},
        {"CALL 2 at 8 with fewer entries pushed", body({0x04, 0x03, 0x10, 0x0c, 0x02})},
        {"RETURN at 6 over 1 entries of its own", body({0x10, 0x0d})},
        {"RETURN at 8 over 3 entries of its own", body({0x0b, 0x00, 0x09, 0x0d, 0x0d})},  // SAVE then RETURN
        {"paths meet at 9 with stack depths 1 and 0", body({0x02, 0x00, 0x09, 0x10, 0x0d})},
        {"code runs past its end", body({0x0f})},
        {"code runs past its end", {0x12, 0x02, 0x13, 0x01}},
        {"argument instruction at 6 after the prologue", body({0x0f, 0x13, 0x01, 0x0d})},
        {"branch to 2 inside the prologue", body({0x03, 0x00, 0x02})},
        // The elements before the first literal: the bytecode, the name, the
        // names of the frame.
        {"literal 0 outside its code object", body({0x04, 0x00, 0x0d})},
        {"literal 2 outside its code object", body({0x04, 0x02, 0x0d})},
        {"literal 1 outside its code object", body({0x05, 0x01, 0x0d})},
    };
    for (const auto& c : cases) {
        Bytes damaged = *good_;
        const Record& text = record_at(damaged, u32(damaged, first_of(damaged, NodeType::Code, [&](const Record& r) {
                                                          const uint32_t symbol = u32(damaged, r.contents + 4);
                                                          return symbol != 0 &&
                                                                 name_of(damaged, record_at(damaged, symbol)) == "F";
                                                      }).contents));
        const size_t at = text.contents, count = text.count;
        set_u32(damaged, text.at + 1, static_cast<uint32_t>(c.code.size()));
        damaged.erase(damaged.begin() + static_cast<long>(at), damaged.begin() + static_cast<long>(at + count));
        damaged.insert(damaged.begin() + static_cast<long>(at), c.code.begin(), c.code.end());
        Folder folder;
        write_bytes(folder.path / "tolvane.wks", damaged);
        const ProgramRun start = run_tolvane(folder, "(f 1)\n");
        const std::string expected = std::string("error: bad workspace image tolvane.wks: ") + c.message +
                                     " (move it away to start with a fresh workspace)\n";
        EXPECT_NE(start.output.find(expected), std::string::npos) << expected << start.output;
        EXPECT_EQ(start.status, 1) << c.message;
        std::filesystem::rename(folder.path / "tolvane.wks", folder.path / "bad.wks");
        const ProgramRun restore = run_tolvane(folder, "(restore \"bad.wks\")\n(+ 1 2)\n");
        EXPECT_NE(restore.output.find("Error: bad workspace image\n  \"bad.wks\"\n"), std::string::npos)
            << c.message << "\n" << restore.output;
        EXPECT_NE(restore.output.find("\n> 3\n"), std::string::npos) << c.message << "\n" << restore.output;
    }
    // The same bytes at their right depths run.
    Bytes fine = *good_;
    Folder folder;
    write_bytes(folder.path / "tolvane.wks", fine);
    EXPECT_NE(run_tolvane(folder, "(f #t)\n").output.find("\n> 1\n"), std::string::npos);
}

// Without its end record an image is accepted up to its end when all it
// describes is whole.
TEST_F(DamagedImageTest, AnImageWithoutItsEndRecordIsAcceptedWhenWhole) {
    Bytes cut = *good_;
    cut.resize(cut.size() - 5);
    Folder folder;
    write_bytes(folder.path / "tolvane.wks", cut);
    const ProgramRun run = run_tolvane(folder, "(f #t)\n(env-closure)\n");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\n> 1\n> 1\n"), std::string::npos) << run.output;
}

// --- saving never destroys a good image ---

TEST(ImageTest, ASaveThatCannotBeWrittenLeavesTheOldImage) {
    Folder folder;
    const ProgramRun first = run_tolvane(folder, "(define version 'old)\n(save \"w.wks\")\n");
    ASSERT_NE(first.output.find("\n> #t\n"), std::string::npos) << first.output;
    const Bytes old_image = read_bytes(folder.path / "w.wks");
    // No file of more than 1000 bytes can be written: the new image fails.
    const ProgramRun second = run_tolvane(folder, "(define version 'new)\n(save \"w.wks\")\n", 1000);
    EXPECT_NE(second.output.find("\n> ()\n"), std::string::npos) << second.output;
    EXPECT_EQ(read_bytes(folder.path / "w.wks"), old_image);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u) << "the half-written image is left behind";
    const ProgramRun third = run_tolvane(folder, "(restore \"w.wks\")\nversion\n");
    EXPECT_NE(third.output.find("\n> old\n"), std::string::npos) << third.output;
}

// Past the largest file the process may make, a port's write is lost as on
// a full disk: closing the port reports it, and the program goes on.
TEST(ImageTest, AWritePastTheFileSizeLimitIsALostWrite) {
    Folder folder;
    const ProgramRun run = run_tolvane(folder,
                                       "(define p (open-output-file \"big\"))\n"
                                       "(define (fill n) (if (> n 0) (begin (write-char #\\a p) (fill (- n 1)))))\n"
                                       "(fill 20000)\n"
                                       "(close-port p)\n"
                                       "(+ 1 2)\n",
                                       1000);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Error: can't write file\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("\n> 3\n"), std::string::npos) << run.output;
    EXPECT_LE(std::filesystem::file_size(folder.path / "big"), 1000u);
}

// A save through a symbolic link replaces the file it names and keeps the
// link; a file that may not be written is not replaced.
TEST(ImageTest, ASaveFollowsLinksAndRespectsReadOnlyFiles) {
    Folder folder;
    std::ofstream(folder.path / "real.wks") << "old";
    std::filesystem::create_symlink("real.wks", folder.path / "link.wks");
    std::ofstream(folder.path / "locked.wks") << "locked";
    std::filesystem::permissions(folder.path / "locked.wks", std::filesystem::perms::owner_read);
    const bool privileged = geteuid() == 0;  // root may write any file
    const ProgramRun run = run_tolvane(folder, "(save \"link.wks\")\n(save \"locked.wks\")\n");
    EXPECT_NE(run.output.find(privileged ? "\n> #t\n> #t\n" : "\n> #t\n> ()\n"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "link.wks"));
    EXPECT_GT(std::filesystem::file_size(folder.path / "real.wks"), 100u);
    if (!privileged) {
        EXPECT_EQ(read_bytes(folder.path / "locked.wks"), Bytes({'l', 'o', 'c', 'k', 'e', 'd'}));
    }
}

// A link to a file not there yet makes that file, in the folder the link
// points to, relative links counting from the link's own folder; the link
// stays a link.
TEST(ImageTest, ASaveThroughALinkToNoFileMakesTheFileItNames) {
    Folder folder;
    std::filesystem::create_directory(folder.path / "sub");
    std::filesystem::create_directory(folder.path / "other");
    std::filesystem::create_symlink("target.wks", folder.path / "link.wks");
    std::filesystem::create_symlink("../other/far.wks", folder.path / "sub" / "link.wks");
    std::filesystem::create_symlink("sub/link.wks", folder.path / "chain.wks");
    const ProgramRun run = run_tolvane(folder,
                                       "(define version 'linked)\n(save \"link.wks\")\n(save \"sub/link.wks\")\n"
                                       "(define version 'chained)\n(save \"chain.wks\")\n");
    EXPECT_NE(run.output.find("\n> version\n> #t\n> #t\n> version\n> #t\n"), std::string::npos) << run.output;
    for (const char* link : {"link.wks", "sub/link.wks", "chain.wks"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path / link)) << link;
    }
    EXPECT_GT(std::filesystem::file_size(folder.path / "target.wks"), 100u);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path / "other")) {
        files += entry.is_regular_file();
        EXPECT_EQ(entry.path().filename(), "far.wks");
    }
    EXPECT_EQ(files, 1u);
    const ProgramRun restored = run_tolvane(folder, "(restore \"other/far.wks\")\nversion\n");
    EXPECT_NE(restored.output.find("\n> chained\n"), std::string::npos) << restored.output;
}

// A folder that takes no new file still lets a writable image in it be
// saved over, in place.
TEST(ImageTest, AWritableImageInAClosedFolderIsSavedInPlace) {
    Folder folder;
    std::filesystem::create_directory(folder.path / "closed");
    std::ofstream(folder.path / "closed" / "w.wks") << "old";
    std::filesystem::permissions(folder.path / "closed",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const ProgramRun run = run_tolvane(folder, "(define version 'new)\n(save \"closed/w.wks\")\n");
    std::filesystem::permissions(folder.path / "closed", std::filesystem::perms::owner_all);
    EXPECT_NE(run.output.find("\n> #t\n"), std::string::npos) << run.output;
    const ProgramRun restored = run_tolvane(folder, "(restore \"closed/w.wks\")\nversion\n");
    EXPECT_NE(restored.output.find("\n> new\n"), std::string::npos) << restored.output;
}

}  // namespace
}  // namespace tolvane
