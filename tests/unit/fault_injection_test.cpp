// Injected failures swept over the operations that obtain memory or files:
// for every operation, every kind of event (host block, node, vector block,
// host file operation) and both plans (the K-th event fails once, or from
// then on), K runs from 1 to the number of such events the operation makes.
// Each point runs in a fresh workspace through the real prompt loop on a
// scripted console: set-up lines, then the line (run), then a follow-up
// line.  RUN, defined by the set-up, arms the plan with the testing
// built-in %ARM and does the operation; the plan is off again when the
// follow-up line is typed.  (An operation typed on its line with the plan
// armed would be cut short while it is read, and the rest of the line read
// after the abort, as piped input is.)  The operation must print its
// result or exactly one report (an abort for exhausted memory, the error
// the failure calls for otherwise), the follow-up must work, and the heap
// verifier must find the heap sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/arguments.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/fault_plan.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "driver/entry.h"
#include "driver/workspace.h"
#include "host/console.h"
#include "host/console_device.h"
#include "host/host_file.h"
#include "image/image.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "memory/heap_verifier.h"
#include "memory/host_memory.h"
#include "memory/memory.h"
#include "memory/memory_testing.h"
#include "memory/node_space.h"
#include "memory/vector_space.h"
#include "symbols/obarray.h"
#include "vm/interpreter.h"

namespace tolvane {
namespace {

// What the scripted console of one session has typed and shown.
struct Session {
    std::string keys;
    size_t next_key = 0;
    int lines_typed = 0;
    int armed_line = 0;  // the line (run), while which the plan is armed
    FaultPlan plan;      // armed by %ARM
    std::string screen;  // descriptors 1 and 2 in the order written
    size_t operation_start = std::string::npos;
    size_t operation_end = std::string::npos;
    FaultPlan seen;  // the plan as it stood when the operation ended
};
Session session;

// Thrown by the keyboard when the script is done, out of the prompt loop.
struct SessionDone : ReportUnwinding {};

// %ARM: the plan goes on, the operation's output starts, and %ARM itself
// is unbound, so that no image holds this test's built-in.
Value builtin_arm() {
    arg_last();
    session.operation_start = session.screen.size();
    vector_set(intern("%ARM"), 0, standard.unbound);
    fault_plan = session.plan;
    return NIL;
}

int session_read_key() {
    if (session.lines_typed == session.armed_line + 1 && session.operation_end == std::string::npos) {
        session.seen = fault_plan;
        fault_plan = FaultPlan{};
        session.operation_end = session.screen.size();
    }
    if (session.next_key == session.keys.size()) throw SessionDone{};
    const int key = static_cast<unsigned char>(session.keys[session.next_key++]);
    if (key == '\n') ++session.lines_typed;
    return key;
}
int session_poll_key() { return KEY_NONE; }
// A death test's child shows the screen on its error output too, where the
// parent reads what a fatal stop wrote.
bool screen_to_error_output = false;
void session_write_screen(int, const char* bytes, size_t count) {
    session.screen.append(bytes, count);
    if (screen_to_error_output && write(2, bytes, count) < 0) std::abort();
}
bool session_screen_is_terminal(int) { return false; }

const std::string PROMPT = "\n> ";
const char* const KIND_NAMES[] = {"no", "host block", "node", "vector", "file"};

// A printed piece without the prompt that follows it.
std::string before_prompt(const std::string& text) {
    if (text.size() >= PROMPT.size() && text.compare(text.size() - PROMPT.size(), PROMPT.size(), PROMPT) == 0) {
        return text.substr(0, text.size() - PROMPT.size());
    }
    return text;
}

// One operation: the lines typed before it, the body of RUN, what it
// prints when nothing fails.
struct Operation {
    const char* name;
    std::vector<std::string> setup;
    std::string body;
    std::string result;
    // Files the set-up writes into the session's folder, name and contents.
    std::vector<std::pair<std::string, std::string>> files = {};
    // Checks of the folder after a point that printed the result, given
    // what the follow-up printed.
    std::function<void(const std::string& folder, const std::string& follow_up)> when_done = nullptr;
    // A report the follow-up may print before its result: a failure found
    // only at the next line end.
    std::string late_report = "";
};

struct Outcome {
    std::string printed;    // what the operation's line printed
    std::string follow_up;  // what the follow-up printed
    FaultPlan plan;         // the plan when the operation ended
};

const char* const FOLLOW_UP = "(list (+ 1 2) (string-append \"o\" \"k\") (vector-length (make-vector 5)))";
const char* const FOLLOW_UP_RESULT = "(3 \"ok\" 5)";

std::string file_text(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_device_ = console_device;
        char folder[] = "/tmp/tolvane-faults-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        folder_ = folder;
        ASSERT_EQ(getcwd(saved_cwd_, sizeof saved_cwd_), saved_cwd_);
        ASSERT_EQ(chdir(folder), 0);
        // The plans make their own collections; collecting before every
        // allocation as well would make each point a stress run.
        memory_testing = MemoryTesting{};
        memory_testing.stress = false;
    }
    void TearDown() override {
        fault_plan = FaultPlan{};
        transcript_close();
        console_device = saved_device_;
        console_reset_line();
        memory_testing = MemoryTesting{};
        if (chdir(saved_cwd_) != 0) ADD_FAILURE() << "cannot go back to " << saved_cwd_;
        std::string command = "rm -rf " + folder_;
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << folder_;
    }

    // One session in a fresh workspace; the plan is armed for the
    // operation's line only.
    Outcome run(const Operation& op, const FaultPlan& plan) {
        for (const auto& [name, contents] : op.files) std::ofstream(name, std::ios::binary) << contents;
        session = Session{};
        for (const std::string& line : op.setup) session.keys += line + "\n";
        session.keys += "(define (run) (%arm) " + op.body + ")\n";
        session.armed_line = static_cast<int>(op.setup.size()) + 1;
        session.keys += "(run)\n";
        session.keys += std::string(FOLLOW_UP) + "\n";
        session.plan = plan;
        console_device = {session_read_key, session_read_key, session_poll_key, session_write_screen,
                          session_screen_is_terminal, false, false};
        console_reset_line();
        // Small segments, so that every operation makes the spaces grow and
        // host blocks are asked for where they would be on a larger heap.
        const bool small_segments = plan.kind == FaultKind::HostBlock;
        memory_testing.node_segment_nodes = small_segments ? 400 : NODE_SEGMENT_NODES;
        memory_testing.vector_segment_words = small_segments ? 1000 : VECTOR_SEGMENT_WORDS;
        build_fresh_workspace(FRESH_STACK_ENTRIES);
        testing_builtins = {{"%ARM", builtin_arm, nullptr}};
        // The node names CAR's table entry, so that an image saved while it
        // is bound is a whole one.
        uint16_t car_index = 0;
        while (std::string(builtin_table[car_index].name) != "CAR") ++car_index;
        vector_set(intern("%ARM"), 0, make_subr(NodeType::Subr, BUILTIN_COUNT, car_index));
        int restarts = 0;
        for (bool done = false; !done;) {
            try {
                const Value start = start_procedure(standard.toplevel);
                vm.val = vm.env = vm.fun = NIL;
                vm.sp = vm.stack_top;
                forget_frame_records();
                execute(start);
            } catch (const TopLevelRestart&) {
                // Each line can restart the loop once; more is a loop that
                // cannot get going.
                if (++restarts > 10 + static_cast<int>(op.setup.size())) {
                    ADD_FAILURE() << op.name << ": the prompt loop keeps restarting; the screen:\n"
                                  << session.screen.substr(0, 2000);
                    done = true;
                }
            } catch (const SessionDone&) {
                done = true;
            }
        }
        fault_plan = FaultPlan{};
        console_flush();
        testing_builtins.clear();
        Outcome outcome;
        outcome.plan = session.seen;
        const size_t start = session.operation_start, end = session.operation_end;
        EXPECT_NE(start, std::string::npos) << op.name << ": the operation never started";
        if (start != std::string::npos && end != std::string::npos) {
            outcome.printed = before_prompt(session.screen.substr(start, end - start));
            outcome.follow_up = before_prompt(session.screen.substr(end));
        }
        // The heap as the session leaves it, checked by the verifier around
        // one more collection; then everything given back.
        vm.val = vm.env = vm.fun = NIL;
        vm.sp = vm.stack_top;
        forget_frame_records();
        collect_garbage();
        EXPECT_EQ(check_heap(), "") << op.name;
        transcript_close();
        release_memory();
        EXPECT_EQ(host_memory_in_use, 0u) << op.name;
        EXPECT_EQ(host_open_file_count(), 0u) << op.name << ": a file left open";
        return outcome;
    }

    // Whether a printed piece is exactly one report: an abort or an error,
    // its value line if any, and where it happened.
    static bool is_one_report(const std::string& printed, const std::string& first_words) {
        static const std::regex report(R"(^(Abort|Error): [^\n]*\n(  [^\n]*\n)?happened in: [^\n]*\n$)");
        return std::regex_match(printed, report) && printed.compare(0, first_words.size(), first_words) == 0;
    }

    // The reports a kind of failure may give.
    static std::vector<std::string> reports_for(FaultKind kind) {
        switch (kind) {
        case FaultKind::Node: return {"Abort: insufficient node space"};
        case FaultKind::Vector: return {"Abort: insufficient vector space"};
        case FaultKind::HostBlock: return {"Abort: insufficient node space", "Abort: insufficient vector space"};
        default: return {"Error: "};
        }
    }

    // Whether a point's printing is the result or the one report allowed.
    static bool acceptable(const Operation& op, FaultKind kind, const std::vector<std::string>& other_results,
                           const std::string& printed) {
        // The result, or one report, or the result and then one report when
        // the failure met the prompt loop after it.
        std::vector<std::string> results = other_results;
        results.push_back(op.result);
        for (const std::string& result : results) {
            if (printed == result) return true;
            if (printed.compare(0, result.size(), result) != 0) continue;
            // A report may cut the prompt short after its line end.
            std::string rest = printed.substr(result.size());
            if (!rest.empty() && rest[0] == '\n') rest.erase(0, 1);
            for (const std::string& r : reports_for(kind)) {
                if (is_one_report(rest, r)) return true;
            }
        }
        for (const std::string& r : reports_for(kind)) {
            if (is_one_report(printed, r)) return true;
        }
        return false;
    }

    // Sweeps one kind over an operation in both plans; returns the number
    // of points tried.
    uint64_t sweep(const Operation& op, FaultKind kind, const std::vector<std::string>& other_results = {}) {
        FaultPlan counting;
        counting.kind = kind;
        const Outcome clean = run(op, counting);
        EXPECT_EQ(clean.printed, op.result) << op.name;
        EXPECT_EQ(clean.follow_up, FOLLOW_UP_RESULT) << op.name;
        const uint64_t events = clean.plan.events;
        uint64_t points = 0;
        // The stress build runs every test with collections everywhere; a
        // sample of the points is enough there.
        const uint64_t stride = TOLVANE_STRESS ? std::max<uint64_t>(1, events / 8) : 1;
        for (const bool from_then_on : {false, true}) {
            for (uint64_t k = 1; k <= events; k += stride) {
                FaultPlan plan;
                plan.kind = kind;
                plan.fail_at = k;
                plan.from_then_on = from_then_on;
                const Outcome outcome = run(op, plan);
                ++points;
                const std::string where = std::string(op.name) + ", " + KIND_NAMES[static_cast<int>(kind)] + " event " + std::to_string(k) + " of " +
                                          std::to_string(events) + (from_then_on ? " and on" : " once");
                EXPECT_TRUE(acceptable(op, kind, other_results, outcome.printed)) << where << " printed:\n" << outcome.printed;
                const std::string late = op.late_report + PROMPT + FOLLOW_UP_RESULT;
                if (op.late_report.empty() || outcome.follow_up != late) {
                    EXPECT_EQ(outcome.follow_up, FOLLOW_UP_RESULT) << where;
                }
                if (outcome.printed == op.result && op.when_done) op.when_done(folder_, outcome.follow_up);
                if (::testing::Test::HasFailure()) return points;
            }
        }
        return points;
    }

    void sweep_all(const Operation& op, const std::vector<std::string>& file_results = {},
                   std::vector<FaultKind> kinds = {FaultKind::HostBlock, FaultKind::Node, FaultKind::Vector,
                                                   FaultKind::File}) {
        uint64_t points = 0;
        std::string by_kind;
        for (const FaultKind kind : kinds) {
            const uint64_t n = sweep(op, kind, kind == FaultKind::File ? file_results : std::vector<std::string>{});
            points += n;
            by_kind += std::string(by_kind.empty() ? "" : ", ") + KIND_NAMES[static_cast<int>(kind)] + " " +
                       std::to_string(n);
            if (HasFailure()) break;
        }
        RecordProperty("fault_points", static_cast<int>(points));
        std::printf("%s: %llu fault points (%s)\n", op.name, static_cast<unsigned long long>(points), by_kind.c_str());
    }

    std::string folder_;

private:
    ConsoleDevice saved_device_{};
    char saved_cwd_[4096] = {};
};

std::string long_list_text(int n) {
    std::string text = "(";
    for (int i = 0; i < n; ++i) {
        text += i % 3 == 0 ? std::to_string(i) : i % 3 == 1 ? "sym" + std::to_string(i) : "\"s" + std::to_string(i) + "\"";
        text += i % 10 == 9 ? "\n" : " ";
    }
    return text + ")\n";
}

TEST_F(FaultInjectionTest, Load) {
    sweep_all({"load",
               {},
               "(load \"prog.scm\")",
               "#t",
               {{"prog.scm",
                 "(define (sq x) (* x x))\n(define squares (map sq '(1 2 3 4 5)))\n"
                 "(define text (string-append \"ab\" \"cd\"))\n(define v (make-vector 20 'v))\n"}}},
              // A file that cannot be opened loads nothing.
              {"()"});
}

TEST_F(FaultInjectionTest, ReadingALongList) {
    sweep_all({"reading a long list",
               {"(define port (open-input-file \"long.scm\"))"},
               "(let ((l (read port))) (close-port port) (length l))",
               "120",
               {{"long.scm", long_list_text(120)}}});
}

TEST_F(FaultInjectionTest, CompilingALambda) {
    sweep_all({"compiling a lambda",
               {"(define source '(lambda (x y) (let ((z (+ x y))) (if (> z 10) (list x y z) (vector z 'small)))))"},
               "((eval source) 3 4)",
               "#(7 small)"});
}

TEST_F(FaultInjectionTest, MakeVector) {
    sweep_all({"make-vector", {}, "(vector-length (make-vector 12000 'a))", "12000"});
}

TEST_F(FaultInjectionTest, StringAppend) {
    sweep_all({"string-append",
               {"(define a (list->string (vector->list (make-vector 500 #\\a))))"},
               "(string-length (string-append a \"middle\" a))",
               "1006"});
}

TEST_F(FaultInjectionTest, CallCc) {
    sweep_all({"call/cc",
               {},
               "(+ 1 (call/cc (lambda (k) (for-each (lambda (x) (if (> x 2) (k x))) '(1 2 3 4)) 0)))",
               "4"});
}

// Enough nodes and blocks that both spaces must grow: refused host blocks
// are met where a collection frees too little.
TEST_F(FaultInjectionTest, GrowingBothSpaces) {
    sweep_all({"growing both spaces",
               {},
               "(let loop ((i 0) (l '())) (if (= i 8000) (length l) (loop (+ i 1) (cons (make-vector 2 i) l))))",
               "8000"},
              {}, {FaultKind::HostBlock});
}

TEST_F(FaultInjectionTest, Map) {
    sweep_all({"map", {}, "(map (lambda (x y) (* x y)) '(1 2 3 4 5) '(5 4 3 2 1))", "(5 8 9 8 5)"});
}

TEST_F(FaultInjectionTest, NewOfAClass) {
    sweep_all({"new of a class",
               {"(define point (class 'new '(x y)))", "(point 'answer 'isnew '(a b) '((set! x a) (set! y b) self))"},
               "(begin (point 'answer 'sum '() '((+ x y)))"
               " (+ ((point 'new 3 4) 'sum) (((class 'new '(z) '() point) 'new 1 2) 'sum)))",
               "10"});
}

// Built-ins that build in several steps: a new symbol with a property, a
// vector from a list, a promise forced, an array, a gensym, a captured
// environment, a large fixnum, a flonum.
TEST_F(FaultInjectionTest, AMixOfBuiltIns) {
    sweep_all({"a mix of built-ins",
               {},
               "(let* ((s (string->symbol \"fresh-name\")) (v (list->vector (append '(1 2) (reverse '(3 4)))))"
               " (p (delay (apply + (vector->list v)))) (a (make-array 2 3)))"
               " (put s 'color (substring \"redgreen\" 0 3))"
               " (array-set! a 1 2 (* 1.5 (force p)))"
               " (list (get s 'color) (list->string (reverse (string->list \"abc\"))) (equal? v #(1 2 4 3))"
               " (array-ref a 1 2) (* 1000 3000) (symbol? (gensym))"
               " (length (environment-bindings (let ((q 1)) (the-environment))))))",
               "(\"red\" \"cba\" #t 15 3000000 #t 1)"});
}

// A save that says #t has written a whole image; one that fails leaves the
// image saved before it whole.
TEST_F(FaultInjectionTest, Save) {
    const auto image_whole = [](const std::string& folder) {
        const std::string text = file_text(folder + "/w.wks");
        EXPECT_EQ(image_damage(std::vector<uint8_t>(text.begin(), text.end())), "");
    };
    Operation op{"save", {"(save \"w.wks\")", "(define later 'saved)"}, "(save \"w.wks\")", "#t"};
    op.when_done = [=](const std::string& folder, const std::string&) { image_whole(folder); };
    sweep_all(op, {"()"});
}

TEST_F(FaultInjectionTest, CallWithOutputFile) {
    Operation op{"call-with-output-file",
                 {},
                 "(call-with-output-file \"out.txt\" (lambda (p) (write '(a \"b\" 3) p) (newline p) 'done))",
                 "done"};
    op.when_done = [](const std::string& folder, const std::string&) { EXPECT_EQ(file_text(folder + "/out.txt"), "(a \"b\" 3)\n"); };
    sweep_all(op);
}

// A transcript that said #t and reported nothing holds the follow-up; one
// that lost a write says so, at the latest at the next line end.
TEST_F(FaultInjectionTest, TranscriptOn) {
    Operation op{"transcript-on", {}, "(transcript-on \"t.txt\")", "#t"};
    op.late_report = "Error: can't write transcript\nhappened in: #<Code *TOPLEVEL*>\n";
    op.when_done = [](const std::string& folder, const std::string& follow_up) {
        if (follow_up == FOLLOW_UP_RESULT) {
            EXPECT_NE(file_text(folder + "/t.txt").find(std::string(FOLLOW_UP) + "\n" + FOLLOW_UP_RESULT), std::string::npos);
        }
    };
    sweep_all(op, {"()"});
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

const Operation RESTORE_OPERATION{"restore",
                                  {"(define kept 42)", "(save \"r.wks\")", "(define kept 0)"},
                                  "(restore \"r.wks\")",
                                  "[ returning to the top level ]\n"};

// A restore that fails before it releases the running workspace leaves it
// as it was (the empty list, or the report of a damaged image); memory
// refused once it has released it, until the restored workspace is whole,
// is a fatal stop with its message; after that the restored workspace goes
// on.  Fatal stops end the process, so each point runs in a child.
TEST_F(FaultInjectionTest, Restore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::string> other_results = {
        "()", "Error: bad workspace image\n  \"r.wks\"\nhappened in: #<Code RUN>\n"};
    uint64_t points = 0;
    for (const FaultKind kind : {FaultKind::HostBlock, FaultKind::Node, FaultKind::Vector, FaultKind::File}) {
        FaultPlan counting;
        counting.kind = kind;
        const Outcome clean = run(RESTORE_OPERATION, counting);
        ASSERT_EQ(clean.printed, RESTORE_OPERATION.result);
        const uint64_t events = clean.plan.events;
        for (const bool from_then_on : {false, true}) {
            for (uint64_t k = 1; k <= events; ++k) {
                FaultPlan plan;
                plan.kind = kind;
                plan.fail_at = k;
                plan.from_then_on = from_then_on;
                ++points;
                EXPECT_EXIT(
                    {
                        screen_to_error_output = true;
                        const Outcome outcome = run(RESTORE_OPERATION, plan);
                        const bool fine = acceptable(RESTORE_OPERATION, kind, other_results, outcome.printed) &&
                                          outcome.follow_up == FOLLOW_UP_RESULT && !HasFailure();
                        std::fprintf(stderr, fine ? "\nsurvived\n" : "\nfailed\n");
                        std::_Exit(fine ? 1 : 2);
                    },
                    ::testing::ExitedWithCode(1),
                    "(error: insufficient memory\n|error: insufficient memory - segment\n|"
                    "error: insufficient vector space\n|error: insufficient node space\n|survived\n)$")
                    << KIND_NAMES[static_cast<int>(kind)] << " event " << k << (from_then_on ? " and on" : " once");
            }
        }
    }
    std::printf("restore: %llu fault points\n", static_cast<unsigned long long>(points));
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The plans on the host file layer: the K-th operation fails once, or it
// and every one after it; a lost write is told at the flush and the close.
TEST(FaultPlanTest, FileOperationsFailOnceOrFromThenOn) {
    char name[] = "/tmp/tolvane-plan-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    struct Case {
        bool from_then_on;
        const char* outcome;  // per put: . written, x refused; then the flush and the close
    };
    for (const Case& c : {Case{false, ".x.. lost lost"}, Case{true, ".xxx lost lost"}}) {
        const HostFile f = host_open_text(name, "w");
        ASSERT_NE(f, NO_HOST_FILE);
        fault_plan = FaultPlan{FaultKind::File, 2, c.from_then_on};
        std::string seen;
        for (int i = 0; i < 4; ++i) {
            const uint64_t failures = fault_plan.failures;
            host_put_byte(f, 'a');
            seen += fault_plan.failures > failures ? 'x' : '.';
        }
        fault_plan = FaultPlan{};
        seen += host_flush(f, false) ? " kept" : " lost";
        seen += host_close(f) ? " kept" : " lost";
        EXPECT_EQ(seen, c.outcome);
    }
    // Counting only: nothing fails, and what was written is whole.
    fault_plan = FaultPlan{FaultKind::File, 0, false};
    const HostFile f = host_open_text(name, "w");
    host_put_byte(f, 'a');
    EXPECT_TRUE(host_close(f));
    EXPECT_EQ(fault_plan.events, 3u);
    EXPECT_EQ(fault_plan.failures, 0u);
    fault_plan = FaultPlan{};
    // A read the host refuses is no end of the file.
    const HostFile r = host_open_text(name, "r");
    fault_plan = FaultPlan{FaultKind::File, 1, false};
    EXPECT_EQ(host_get_byte(r), HOST_READ_FAILED);
    EXPECT_EQ(host_get_byte(r), 'a');
    EXPECT_EQ(host_get_byte(r), -1);
    fault_plan = FaultPlan{};
    EXPECT_TRUE(host_close(r));
    std::remove(name);
}

}  // namespace
}  // namespace tolvane
