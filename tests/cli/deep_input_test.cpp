// Input nested far deeper than any stack, through the real program: text
// read from the console and by LOAD, structure built by a program and
// printed, compared, compiled and collected, and structure arriving in a
// workspace image.  Each ends in its result or in one of the system's own
// reports, and the prompt goes on working after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "image_files.h"

namespace tolvane {
namespace {

constexpr size_t MILLION = 1000000;

// The report of an overflow, up to the code it happened in.
bool is_stack_abort(const std::string& answer) {
    return answer.rfind("Abort: value stack overflow\nhappened in: #<Code ", 0) == 0;
}

std::string repeated(const std::string& text, size_t n) {
    std::string all;
    all.reserve(text.size() * n);
    for (size_t i = 0; i < n; ++i) all += text;
    return all;
}

class DeepInputTest : public ::testing::Test {
protected:
    // The stress build's program collects before every allocation; a million
    // of them over a heap of millions of nodes would take hours.
    void SetUp() override { setenv("TOLVANE_STRESS_EVERY", "100000", 1); }
    void TearDown() override { unsetenv("TOLVANE_STRESS_EVERY"); }

    // Runs the input; a run must end normally and show no sanitizer report.
    ProgramRun run(const Folder& folder, const std::string& input) {
        const ProgramRun r = run_tolvane(folder, input);
        EXPECT_EQ(r.status, 0) << r.output.substr(0, 2000);
        EXPECT_EQ(r.output.find("Sanitizer"), std::string::npos) << r.output.substr(0, 2000);
        EXPECT_EQ(r.output.find("runtime error"), std::string::npos) << r.output.substr(0, 2000);
        return r;
    }

    // What a run in a folder of its own answers, which must be `count`
    // pieces (the last the empty one after the final prompt).
    std::vector<std::string> answers_to(const std::string& input, size_t count) {
        const Folder folder;
        const ProgramRun r = run(folder, input);
        std::vector<std::string> got = answers(r.output);
        EXPECT_EQ(got.size(), count) << r.output.substr(0, 2000);
        got.resize(std::max(got.size(), count));
        return got;
    }
};

// Text nested beyond the value stack, loaded from a file: the reader's
// frames fill the value stack, the load is abandoned and the next
// expression is read and answered.
TEST_F(DeepInputTest, DeepTextInAFileEndsTheLoadWithAStackOverflow) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a million open parentheses", repeated("(", MILLION)},
        {"a million quote marks", repeated("'", MILLION) + "a"},
        {"a hundred thousand nested vectors", repeated("#(", 100000) + repeated(")", 100000)},
    };
    for (const Case& c : cases) {
        Folder folder;
        std::ofstream(folder.path / "deep.scm") << c.text;
        const ProgramRun r = run(folder, "(load \"deep.scm\")\n(+ 1 2)\n");
        const std::vector<std::string> got = answers(r.output);
        ASSERT_EQ(got.size(), 3u) << c.what << "\n" << r.output.substr(0, 2000);
        EXPECT_TRUE(is_stack_abort(got[0])) << c.what << ": " << got[0];
        EXPECT_EQ(got[1], "3") << c.what;
    }
}

// On the console, the input left after an overflow goes on being read: the
// open parentheses overflow again and again until the input ends inside a
// list; the quote marks do until what is left of them quotes the symbol.
TEST_F(DeepInputTest, DeepTextOnTheConsoleIsReadOnAfterEachOverflow) {
    Folder folder;
    const ProgramRun parens = run(folder, repeated("(", MILLION) + "\n");
    std::vector<std::string> got = answers(parens.output);
    ASSERT_GE(got.size(), 3u) << parens.output.substr(0, 2000);
    for (size_t i = 0; i + 2 < got.size(); ++i) ASSERT_TRUE(is_stack_abort(got[i])) << i << ": " << got[i];
    EXPECT_EQ(got[got.size() - 2], "Error: unexpected EOF\nhappened in: #<Code *TOPLEVEL*>\n");

    const ProgramRun quotes = run(folder, repeated("'", MILLION) + "a\n(+ 1 2)\n");
    got = answers(quotes.output);
    ASSERT_GE(got.size(), 4u) << quotes.output.substr(0, 2000);
    for (size_t i = 0; i + 3 < got.size(); ++i) ASSERT_TRUE(is_stack_abort(got[i])) << i << ": " << got[i];
    const std::string& quoted = got[got.size() - 3];
    EXPECT_EQ(quoted.rfind("(quote (quote ", 0), 0u) << quoted.substr(0, 100);
    EXPECT_NE(quoted.find(" a))"), std::string::npos);
    EXPECT_EQ(got[got.size() - 2], "3");
}

// Nests ten levels a step, so the million levels cost a tenth of the
// procedure calls.
const char* const BUILDER =
    "(define (nest n x) (if (= n 0) x (nest (- n 1) (list (list (list (list (list (list (list (list (list (list "
    "x)))))))))))))\n";

// Two lists nested a million levels through their cars are compared and
// printed whole without host recursion, and collected while they are built
// and after.
TEST_F(DeepInputTest, AMillionLevelsArePrintedComparedAndCollected) {
    const std::vector<std::string> got = answers_to(std::string(BUILDER) +
                                                        "(define a (nest 100000 '()))\n"
                                                        "(define b (nest 100000 '()))\n"
                                                        "(list (equal? a b) (equal? a (list b)) (eq? a b))\n"
                                                        "(begin (write a) 'written)\n"
                                                        "(begin (gc) 'collected)\n"
                                                        "(equal? a b)\n",
                                                    8);
    EXPECT_EQ(got[3], "(#t () ())");
    EXPECT_EQ(got[4], repeated("(", MILLION) + "()" + repeated(")", MILLION) + "written");
    EXPECT_EQ(got[6], "#t");
}

// A vector chain a million deep built by a program is collected while it
// grows and after, and printed whole.
TEST_F(DeepInputTest, AMillionDeepVectorChainBuiltByAProgramIsCollected) {
    const std::vector<std::string> got =
        answers_to("(define (chain n x) (if (= n 0) x (chain (- n 1) (vector (vector (vector (vector "
                   "(vector (vector (vector (vector (vector (vector x)))))))))))))\n"
                   "(define v (chain 100000 'bottom))\n"
                   "(begin (gc) 'collected)\n"
                   "(begin (write v) 'written)\n",
                   5);
    EXPECT_EQ(got[2], "collected");
    EXPECT_EQ(got[3], repeated("#(", MILLION) + "bottom" + repeated(")", MILLION) + "written");
}

// A hundred thousand levels of an expression are refused by the compiler
// with the same overflow, whatever form nests; a thousand levels less one
// compile and run.
TEST_F(DeepInputTest, ExpressionsNestedTooDeeplyForTheCompilerAreAborted) {
    const std::vector<std::string> got =
        answers_to("(define (wrap n head x) (if (= n 0) x (wrap (- n 1) head (list head x))))\n"
                   "(define (sum n x) (if (= n 0) x (sum (- n 1) (list '+ 1 x))))\n"
                   "(eval (sum 100000 0))\n"
                   "(eval (wrap 100000 'car ''(1)))\n"
                   "(eval (wrap 100000 'begin 1))\n"
                   "(eval (wrap 100000 'f 1))\n"
                   "(eval (wrap 999 'begin 7))\n"
                   "(+ 1 2)\n",
                   9);
    for (int i = 2; i < 6; ++i) EXPECT_TRUE(is_stack_abort(got[i])) << i << ": " << got[i].substr(0, 200);
    EXPECT_EQ(got[6], "7");
    EXPECT_EQ(got[7], "3");
}

// The reference of the record of the symbol with that print name.
uint32_t symbol_offset(const Bytes& b, const std::string& name) {
    const std::vector<Record> records = records_of(b);
    for (const Record& r : records) {
        if (r.tag != static_cast<uint8_t>(NodeType::Symbol)) continue;
        const uint32_t text = u32(b, r.contents + 4);
        for (const Record& t : records) {
            if (t.tag == static_cast<uint8_t>(NodeType::String) && t.offset == text &&
                std::string(reinterpret_cast<const char*>(b.data() + t.contents)) == name) {
                return r.offset;
            }
        }
    }
    return 0;
}

// A vector chain a million deep arriving in an image: restored at start-up
// (the restore ends with a collection), printed, saved again (the save
// starts with one) and restored again.
TEST_F(DeepInputTest, AMillionDeepVectorChainArrivesInAnImage) {
    Folder folder;
    run(folder, "(define chain 0)\n(save \"small.wks\")\n");
    Bytes image = read_bytes(folder.path / "small.wks");
    const std::vector<Record> records = records_of(image);
    uint32_t next = 0;
    for (const Record& r : records) next = std::max(next, r.offset + 10);
    const uint32_t chain = symbol_offset(image, "CHAIN");
    ASSERT_NE(chain, 0u);
    // CHAIN's value slot names the first vector of the chain; the chain's
    // records follow the heap, before the end record.
    for (const Record& r : records) {
        if (r.offset == chain && r.tag == static_cast<uint8_t>(NodeType::Symbol)) set_u32(image, r.contents, next);
    }
    image.resize(image.size() - 5);
    Bytes tail = {0};
    tail.resize(5);
    set_u32(tail, 1, next);
    for (uint32_t i = 0; i < MILLION; ++i) {
        const uint32_t at = next + 10 * i;
        const uint8_t record[9] = {static_cast<uint8_t>(NodeType::Vector), 1, 0, 0, 0, 0, 0, 0, 0};
        tail.insert(tail.end(), record, record + 9);
        set_u32(tail, tail.size() - 4, i + 1 < MILLION ? at + 10 : 2 * 42 + 1);  // the last holds 42
    }
    tail.insert(tail.end(), {0, 0, 0, 0, 0});
    image.insert(image.end(), tail.begin(), tail.end());
    write_bytes(folder.path / "tolvane.wks", image);
    const ProgramRun r = run(folder,
                             "(begin (write chain) 'written)\n"
                             "(save \"again.wks\")\n"
                             "(restore \"again.wks\")\n"
                             "(vector? chain)\n");
    const std::vector<std::string> got = answers(r.output);
    ASSERT_EQ(got.size(), 5u) << r.output.substr(0, 2000);
    EXPECT_EQ(got[0], repeated("#(", MILLION) + "42" + repeated(")", MILLION) + "written");
    EXPECT_EQ(got[1], "#t");
    EXPECT_EQ(got[2], "[ returning to the top level ]\n");
    EXPECT_EQ(got[3], "#t");
}

}  // namespace
}  // namespace tolvane
