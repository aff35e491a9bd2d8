// Frames given back when their call returns: calls that nothing captured
// reuse their frames instead of reaching the collector, and every way a
// frame can escape (a closure, THE-ENVIRONMENT, a continuation, an error
// handler) keeps it alive and its variables right while later calls make
// and give back frames around it.
#include <string>
#include <vector>

#include "compiler/compiler.h"
#include "machine_fixture.h"
#include "memory/frame_cache.h"

namespace tolvane {
namespace {

class FrameCacheTest : public MachineTest {
public:
    void SetUp() override {
        MachineTest::SetUp();
        standard.optional_marker = intern("#!OPTIONAL");
        standard.rest_marker = intern("#!REST");
        for (const auto& [name, index] : {std::pair{"THE-ENVIRONMENT", BUILTIN_THE_ENVIRONMENT},
                                          std::pair{"CALL/CC", BUILTIN_CALL_CC}, std::pair{"LIST", BUILTIN_LIST}}) {
            StackRoot node(subr(index));
            vector_set(intern(name), 0, node.get());
        }
        // Frames of two, three and four slots made and given back by
        // non-tail and tail calls, to be made again around the ones kept.
        for (const char* text : {"(define (churn n) (if (= n 0) 0 (+ 1 (churn (- n 1)))))",
                                 "(define (spin a b c) (if (= a 0) (+ b c) (spin (- a 1) (+ b 1) c)))",
                                 "(define (stir n) (+ (churn n) (spin n 0 0)))"}) {
            value_of(text);
        }
    }
    void TearDown() override {
        vector_set(standard.error_handler, 0, NIL);
        MachineTest::TearDown();
    }

    // The value of each expression compiled and run in turn, in write mode,
    // the last one's returned; a report is returned as printed.
    std::string value_of(const std::string& text) {
        StackRoot expression(read_one(text));
        const size_t before = output().size();
        const Outcome outcome = run_code(compile_expression(expression.get(), NIL));
        if (outcome.restarted) return outcome.printed.substr(before);
        return show(outcome.value);
    }
};

TEST_F(FrameCacheTest, CallsThatCaptureNothingReuseTheirFramesAndNeverCollect) {
    NoStress quiet;  // the count of collections is the point here
    std::vector<Value> codes;
    for (const char* text : {"(churn 1000)", "(spin 100000 0 1)", "(stir 1000)"}) {
        codes.push_back(keep(compile_expression(keep(read_one(text)), NIL)));
    }
    ASSERT_EQ(value_of("(stir 1000)"), "2000");  // the pools are filled
    const uint32_t collections = memory_stats.collection_count;
    const uint32_t free_nodes = memory_stats.free_node_count;
    std::string values;
    for (Value code : codes) values += show(run_code(code).value) + " ";
    EXPECT_EQ(values, "1000 100001 2000 ");
    EXPECT_EQ(memory_stats.collection_count, collections);
    // Some 200000 calls; each run takes a closure and a return frame node.
    EXPECT_LE(free_nodes - memory_stats.free_node_count, 10u);
}

TEST_F(FrameCacheTest, FramesOfLetsAreGivenBackWithTheCallThatMadeThem) {
    NoStress quiet;
    // Each turn makes a frame for each LET below the one before, and the
    // innermost then calls WALK again: all three go back to the pools.
    value_of("(define (walk n acc) (if (= n 0) acc (let ((a (* n 2))) (let ((b (+ a 1))) "
             "(let ((c (+ b acc))) (walk (- n 1) (+ c n)))))))");
    value_of("(define (again k) (if (= k 0) 0 (begin (walk 300 0) (again (- k 1)))))");
    // Sums that stay immediate fixnums, which take no node.
    const Value code = keep(compile_expression(keep(read_one("(list (walk 300 0) (again 20))")), NIL));
    ASSERT_EQ(show(run_code(code).value), "(135750 0)");  // the pools are filled
    const uint32_t collections = memory_stats.collection_count;
    const uint32_t free_nodes = memory_stats.free_node_count;
    EXPECT_EQ(show(run_code(code).value), "(135750 0)");
    EXPECT_EQ(memory_stats.collection_count, collections);
    // Some 25000 frames.  A LET due to poll makes its closure the plain
    // way, which leaves the frames then recorded to the collector: a few
    // nodes every poll interval.
    EXPECT_LE(free_nodes - memory_stats.free_node_count, 400u);
}

TEST_F(FrameCacheTest, AFrameOfALetSeenByAnErrorHandlerStaysAliveAndRight) {
    value_of("(define got ())");
    value_of("(define (handler code env) (set! got env) 'handled)");
    value_of("(define (inner-fail n) (let ((x (* n 2))) (let ((y (car x))) y)))");
    value_of("(define (walk n acc) (if (= n 0) acc (let ((a (* n 2))) (let ((b (+ a 1))) "
             "(let ((c (+ b acc))) (walk (- n 1) (+ c n)))))))");
    // The handler gets the frame of the LET whose CAR failed; frames of the
    // same sizes are made and given back after it.
    const std::string report = value_of("(begin (set! *error-handler* handler) (inner-fail 21))");
    EXPECT_NE(report.find("handled"), std::string::npos) << report;
    vector_set(standard.error_handler, 0, NIL);
    EXPECT_EQ(value_of("(begin (walk 100 0) (list (access x got) (access n got) (walk 10 0)))"), "(42 21 175)");
}

TEST_F(FrameCacheTest, AnEscapedFrameStaysAliveAndRight) {
    value_of("(define saved ())");
    value_of("(define got ())");
    value_of("(define (counter n) (lambda () (set! n (+ n 1)) n))");
    value_of("(define (here x y z) (the-environment))");
    value_of("(define (same x) (eq? (the-environment) (the-environment)))");
    value_of("(define (receiver k) (set! saved k) 0)");
    value_of("(define (resumable x) (+ x (call/cc receiver)))");
    value_of("(define (handler code env) (set! got env) 'handled)");
    value_of("(define (fails x) (car x))");
    struct Case {
        const char* escape;
        const char* text;
        const char* expected;
    };
    // Frames of the sizes that CHURN and SPIN make and give back; nothing is
    // allocated between the return of the escaping call and the next STIR,
    // so a frame given back wrongly would be the one made next.
    const std::vector<Case> cases = {
        // The arguments of LIST are evaluated last first.
        {"a closure", "(begin (set! got (counter 10)) (stir 50) (got) (stir 50) (list (got) (stir 20) (got)))",
         "(13 40 12)"},
        {"THE-ENVIRONMENT", "(begin (set! got (here 7 8 9)) (stir 50) (list (access x got) (stir 5) (access z got)))",
         "(7 10 9)"},
        {"THE-ENVIRONMENT asked twice", "(same 1)", "#t"},
        // Each re-entry resumes the frame of RESUMABLE, whose X must still
        // be 5, long after its call first returned: 5, then 5 + 1, 5 + 2.
        {"a continuation", "(begin (set! got (resumable 5)) (stir 50) (if (< got 7) (saved (- got 4)) got))", "7"},
        {"an error handler", "(begin (set! *error-handler* handler) (fails 9) (stir 50) (access x got))", "9"},
    };
    for (const Case& c : cases) EXPECT_EQ(value_of(c.text), c.expected) << c.escape;
}

// The testing build's checks find what a stale cache or a wrong give-back
// would do: a cached slot that is not the one the plain walk finds, and a
// pooled frame that something still refers to.
TEST_F(FrameCacheTest, TheChecksFindAStaleSlotAndAReachablePooledFrame) {
    NoStress quiet;
    // Frames of two slots each: the environment ((slot) (slot) . ()).
    StackRoot outer(make_environment(2, NIL));
    StackRoot inner(make_environment(2, outer.get()));
    Value* const right = variable_slot(inner.get(), 1, 1);
    ASSERT_NE(right, nullptr);
    check_cached_slot(right, inner.get(), 1, 1);  // passes
    EXPECT_DEATH(check_cached_slot(variable_slot(inner.get(), 0, 1), inner.get(), 1, 1),
                 "frame cache fault: depth 1 slot 1\n");
    // A frame given back while a global still holds it.
    vector_set(intern("HELD"), 0, inner.get());
    const FrameRecord record{vm.sp, inner.get().bits, 2, 0};
    give_back_frame(record);
    EXPECT_DEATH(collect_garbage(), "frame pool fault: a pooled frame of 2 slots is reachable\n");
    vector_set(intern("HELD"), 0, NIL);
    empty_frame_pools();
}

}  // namespace
}  // namespace tolvane
