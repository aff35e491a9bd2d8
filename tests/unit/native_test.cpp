// The native tier's memory: code entered often gets machine code, which
// lies in pages that are never writable and executable at once, runs the
// calls and returns between such code itself, and goes with its code
// object when the collector frees it.
#include <fstream>
#include <stdexcept>
#include <vector>
#include <unistd.h>
#include <sstream>
#include <string>

#include "compiler/assembler.h"
#include "compiler/compiler.h"
#include "machine_fixture.h"
#include "memory/collector.h"
#include "host/console.h"
#include "vm/native.h"
#include "vm/translation.h"

namespace tolvane {
namespace {

class NativeTest : public MachineTest {
public:
    Value evaluate(const std::string& text) {
        StackRoot expression(read_one(text));
        return run_code(compile_expression(expression.get(), NIL)).value;
    }
    Value code_of(const char* name) { return car(vector_ref(intern(name), 0)); }
};

// The mappings of this process that are writable and executable at once.
std::string writable_and_executable_mappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line, found;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        if (permissions.size() >= 3 && permissions[1] == 'w' && permissions[2] == 'x') found += line + "\n";
    }
    return found;
}

TEST_F(NativeTest, CodeEnteredOftenGetsMachineCodeInPagesNeverWritableAndExecutable) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    evaluate("(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))");
    evaluate("(define (once x) x)");
    EXPECT_EQ(show(evaluate("(fib 20)")), "6765");
    EXPECT_EQ(show(evaluate("(once 1)")), "1");
    EXPECT_NE(native_of_code(code_of("FIB")), nullptr);
    EXPECT_EQ(native_of_code(code_of("ONCE")), nullptr);  // entered once: the loop's
    EXPECT_EQ(writable_and_executable_mappings(), "");
}

TEST_F(NativeTest, EveryInstructionTheTierTakesIsMade) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    for (const auto& [name, index] : {std::pair{"VECTOR-REF", BUILTIN_VECTOR_REF}, std::pair{"VECTOR-SET!", BUILTIN_VECTOR_SET},
                                      std::pair{"<=", BUILTIN_LESS_EQUAL}, std::pair{">=", BUILTIN_GREATER_EQUAL},
                                      std::pair{"MAKE-VECTOR", BUILTIN_MAKE_VECTOR}}) {
        StackRoot node(subr(index));
        vector_set(intern(name), 0, node.get());
    }
    // A code object the generator refuses runs on the loop alone, with no
    // sign of it but this.
    evaluate("(define (fill v i n) (if (<= i n) (begin (vector-set! v i (>= i 2)) (fill v (+ i 1) n)) v))");
    evaluate("(define (count v i acc) (if (< i 0) acc (count v (- i 1) (if (vector-ref v i) (+ acc 1) acc))))");
    evaluate("(define (lets a) (let ((b (car a))) (let ((c (cdr a))) (if (eq? b c) (atom? c) (null? b)))))");
    evaluate("(define (outer x) (let ((y (+ x 1))) (let ((z (- y 2))) (set! x (> z y)) (= x y))))");
    EXPECT_EQ(show(evaluate("(count (fill (make-vector 10 #f) 0 9) 9 0)")), "8");
    EXPECT_EQ(show(evaluate("(count (fill (make-vector 5 #f) 0 4) 4 0)")), "3");
    evaluate("(lets '(1 . 2))");
    evaluate("(lets '(1 . 2))");
    evaluate("(outer 1)");
    evaluate("(outer 1)");
    for (const char* name : {"FILL", "COUNT", "LETS", "OUTER"}) {
        EXPECT_NE(native_of_code(code_of(name)), nullptr) << name;
    }
}

// Machine code answering VECTOR-REF in place takes the node its global
// held for it; once the collector frees that node and another built-in's
// Subr node is made where it was, the global holding that one calls it.
TEST_F(NativeTest, AFreedBuiltInNodeMadeAnotherBuiltInIsCalledAsThatOne) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    if (TOLVANE_STRESS) GTEST_SKIP() << "every allocation collects: no node is found again by allocating";
    vector_set(intern("VECTOR-REF"), 0, subr(BUILTIN_VECTOR_REF));
    vector_set(intern("MAKE-VECTOR"), 0, subr(BUILTIN_MAKE_VECTOR));
    vector_set(intern("LIST"), 0, subr(BUILTIN_LIST));
    evaluate("(define v (make-vector 3 20))");
    evaluate("(define (get i) (list (vector-ref v i)))");
    evaluate("(define (spin k) (if (= k 0) (get 1) (begin (get 1) (spin (- k 1)))))");
    EXPECT_EQ(show(evaluate("(spin 3000)")), "(20)");
    ASSERT_NE(native_of_code(code_of("GET")), nullptr);
    const uint32_t freed = vector_ref(intern("VECTOR-REF"), 0).bits;
    evaluate("(define vector-ref 0)");
    collect_garbage();
    Value made = NIL;
    for (uint32_t tries = 0; tries < memory_stats.total_node_count && made.bits != freed; ++tries) {
        made = subr(BUILTIN_CONS);
    }
    ASSERT_EQ(made.bits, freed);
    vector_set(intern("VECTOR-REF"), 0, made);
    EXPECT_EQ(show(evaluate("(get 1)")), "((#(20 20 20) . 1))");
    EXPECT_EQ(show(evaluate("(spin 10)")), "((#(20 20 20) . 1))");
}

TEST_F(NativeTest, MachineCodeCallsAndReturnsWithoutTheLoop) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    evaluate("(define (tak x y z) (if (not (< y x)) z (tak (tak (- x 1) y z) (tak (- y 1) z x) (tak (- z 1) x y))))");
    EXPECT_EQ(show(evaluate("(tak 6 4 2)")), "3");  // the machine code is made
#if TOLVANE_TESTING
    const uint64_t entries = native_entries;
    EXPECT_EQ(show(evaluate("(tak 18 12 6)")), "7");
    // Some 63000 calls, entered from the loop again only after the polls,
    // one every POLL_INTERVAL calls, which the loop makes.
    EXPECT_LE(native_entries - entries, 63000u / POLL_INTERVAL + 20);
#endif
}

TEST_F(NativeTest, MachineCodeThatStopsAtEveryTurnIsNoLongerEntered) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    // A quotient of a fixnum node: every one is handed to the loop.
    evaluate("(define big 2000000)");
    evaluate("(define (ffib n) (if (< n (quotient big 1000000)) n (+ (ffib (- n 1)) (ffib (- n (quotient big 1000000))))))");
    evaluate("(define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2)))))");
    EXPECT_EQ(show(evaluate("(ffib 2)")), "1");
    EXPECT_EQ(show(evaluate("(fib 2)")), "1");
    ASSERT_NE(native_of_code(code_of("FFIB")), nullptr);
    EXPECT_EQ(show(evaluate("(ffib 18)")), "2584");
    EXPECT_EQ(show(evaluate("(fib 18)")), "2584");
    EXPECT_TRUE(native_of_code(code_of("FFIB"))->retired);
    EXPECT_FALSE(native_of_code(code_of("FIB"))->retired);
    EXPECT_EQ(show(evaluate("(+ (ffib 10) (fib 10))")), "110");
}

// Code that calls a control built-in at every turn leaves the machine code
// there each time, at the GREF of the callee: those are calls, not stops,
// and the code stays in machine code.
TEST_F(NativeTest, MachineCodeThatCallsTheLoopAtEveryTurnIsStillEntered) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    StackRoot node(subr(BUILTIN_APPLY));
    vector_set(intern("APPLY"), 0, node.get());
    evaluate("(define (id x) x)");
    // Nothing in the loop allocates: the stress build leaves every
    // allocation to the loop.
    evaluate("(define (spin n) (if (= n 0) 'done (begin (apply id '(1)) (spin (- n 1)))))");
    EXPECT_EQ(show(evaluate("(spin 3)")), "done");
    ASSERT_NE(native_of_code(code_of("SPIN")), nullptr);
    EXPECT_EQ(show(evaluate("(spin 5000)")), "done");
    EXPECT_FALSE(native_of_code(code_of("SPIN"))->retired);
}

// A return frame whose code is the empty list (an image's continuation
// may hold one past the frames its reader checks) is the loop's to report:
// machine code that returns through it finds no machine code there.
TEST_F(NativeTest, AReturnThroughAFrameOfNoCodeIsTheLoops) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    evaluate("(define (one) 1)");
    EXPECT_EQ(show(evaluate("(+ (one) (one))")), "2");
    ASSERT_NE(native_of_code(code_of("ONE")), nullptr);
    // The frame (env (), code (), offset 5), then a tail call of ONE.
    Assembly a;
    emit(a, Opcode::LIT, CODE_FIRST_LITERAL);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::NIL);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::GREF, CODE_FIRST_LITERAL + 1);
    emit(a, Opcode::CALL, 0);
    StackRoot code(assemble(a, {immediate_fixnum(5), intern("ONE")}, NIL, intern("FAKE")));
    const Outcome outcome = run_code(code.get());
    EXPECT_TRUE(outcome.restarted);
    EXPECT_NE(outcome.printed.find("Error"), std::string::npos) << outcome.printed;
}

// The inner loop of a sieve: the built-ins answered and returned from in
// place, the loop's frame kept from turn to turn, the variables of the
// frames around it remembered, all without the loop.
TEST_F(NativeTest, AVectorLoopInOuterFramesStaysInMachineCode) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    for (const auto& [name, index] : {std::pair{"VECTOR-SET!", BUILTIN_VECTOR_SET}, std::pair{"<=", BUILTIN_LESS_EQUAL},
                                      std::pair{"MAKE-VECTOR", BUILTIN_MAKE_VECTOR}}) {
        StackRoot node(subr(index));
        vector_set(intern(name), 0, node.get());
    }
    evaluate("(define (clear v n i) (let ((z 0)) (let mark ((j i)) (if (<= j n) (begin (vector-set! v j z) "
             "(mark (+ j i))) v))))");
    EXPECT_EQ(show(evaluate("(clear (make-vector 7 1) 6 2)")), "#(1 1 0 1 0 1 0)");
#if TOLVANE_TESTING
    const uint64_t entries = native_entries, answered = native_paths[NATIVE_ANSWERED_IN_PLACE],
                   kept = native_paths[NATIVE_FRAME_KEPT], hits = native_paths[NATIVE_OUTER_SITE_HIT];
    evaluate("(clear (make-vector 3001 1) 3000 1)");
    // All but the turns the loop runs, where the code is made and at polls.
    EXPECT_GE(native_paths[NATIVE_ANSWERED_IN_PLACE] - answered, 2 * 2990u);
    EXPECT_GE(native_paths[NATIVE_FRAME_KEPT] - kept, 2990u);
    EXPECT_GE(native_paths[NATIVE_OUTER_SITE_HIT] - hits, 3 * 2990u);
    EXPECT_LE(native_entries - entries, 3000u / POLL_INTERVAL + 20);
#endif
}

// Machine code tests a node's type without testing for the empty list
// first: the empty list is node 0, never handed out, so always Free.
TEST_F(NativeTest, TheEmptyListIsANodeOfNoType) {
    for (int round = 0; round < 3; ++round) {
        evaluate("(define (build n l) (if (= n 0) l (build (- n 1) (cons n l))))");
        evaluate("(define kept (build 3000 '()))");
        collect_garbage();
        evaluate("(define kept '())");
        collect_garbage();
        EXPECT_EQ(node_of(NIL).type, NodeType::Free);
    }
}

// The machine code of a code object and of the code objects among its
// literals, as far down as they go.
void collect_native(Value code, std::vector<const NativeCode*>& found) {
    if (!has_type(code, NodeType::Code)) return;
    try {
        if (const NativeCode* const native = native_of_code(code); native != nullptr) found.push_back(native);
    } catch (const std::out_of_range&) {
        // no translated form
    }
    for (uint32_t i = CODE_FIRST_LITERAL; i < vector_size(code); ++i) collect_native(vector_ref(code, i), found);
}

// What machine code remembers of its outer frames, which it writes, lies
// in pages of its own, apart from all code: the processor fetches code
// ahead of itself, and stores into lines it has fetched cost as much as
// code that writes itself.
TEST_F(NativeTest, OuterFramesLieApartFromAllCode) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    evaluate("(define (reach v n) (let ((k 2)) (let loop ((i 0) (s 0)) (if (< i n) (loop (+ i 1) (+ s k)) (cons v s)))))");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(show(evaluate("(reach 'v 10)")), "(v . 20)");
    std::vector<const NativeCode*> found;
    collect_native(code_of("REACH"), found);
    ASSERT_FALSE(found.empty());
    bool some_frames = false;
    for (const NativeCode* const native : found) {
        if (native->outer_frames == nullptr) continue;
        some_frames = true;
        for (const NativeCode* const other : found) {
            const auto* const code = static_cast<const uint8_t*>(other->memory);
            const auto* const frames = reinterpret_cast<const uint8_t*>(native->outer_frames);
            EXPECT_TRUE(frames + native->outer_frames_bytes + (1 << 20) <= code ||
                        code + other->size + (1 << 20) <= frames);
        }
    }
    EXPECT_TRUE(some_frames);
}

TEST_F(NativeTest, MachineCodeGoesWithItsCodeObject) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    evaluate("(define (spin n) (if (= n 0) 7 (spin (- n 1))))");
    EXPECT_EQ(show(evaluate("(+ (spin 10) (spin 10))")), "14");
    const uint32_t translated = translation_count();
    evaluate("(define spin 0)");
    collect_garbage();
    EXPECT_LT(translation_count(), translated);
    // Code made afterwards, which may lie where SPIN's did, runs its own.
    evaluate("(define (spun n) (if (= n 0) 5 (spun (- n 1))))");
    EXPECT_EQ(show(evaluate("(+ (+ (spun 10) (spun 10)) (spun 3))")), "15");
}

// The permissions /proc/self/maps gives the page holding `address`, or "".
std::string permissions_at(const void* address) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        const size_t dash = range.find('-');
        if (std::stoull(range.substr(0, dash), nullptr, 16) <= at && at < std::stoull(range.substr(dash + 1), nullptr, 16)) {
            return permissions;
        }
    }
    return "";
}

// The machine code of small code objects is packed into shared pages: a
// piece written after another on its page leaves the earlier one running,
// and dropping one leaves the others on the page executable.
TEST_F(NativeTest, PiecesOfMachineCodeShareTheirPages) {
    if (!native_tier_available()) GTEST_SKIP() << "no native tier in this build or on this machine";
    const char* const names[] = {"p1", "p2", "p3"};
    const char* const interned[] = {"P1", "P2", "P3"};
    for (const char* const name : names) {
        evaluate(std::string("(define (") + name + " n) (if (= n 0) '" + name + " (" + name + " (- n 1))))");
        EXPECT_EQ(show(evaluate(std::string("(") + name + " 20)")), name);
    }
    const NativeCode* pieces[3];
    for (int i = 0; i < 3; ++i) {
        pieces[i] = native_of_code(code_of(interned[i]));
        ASSERT_NE(pieces[i], nullptr);
    }
    const auto start = [](const NativeCode* piece) { return reinterpret_cast<uintptr_t>(piece->memory); };
    for (int i = 0; i + 1 < 3; ++i) EXPECT_LE(start(pieces[i]) + pieces[i]->size, start(pieces[i + 1]));
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    EXPECT_EQ((start(pieces[1]) + pieces[1]->size - 1) / page, start(pieces[2]) / page);
    EXPECT_EQ(writable_and_executable_mappings(), "");
    // The earlier pieces run after the later ones were written beside them.
    for (const char* const name : names) EXPECT_EQ(show(evaluate(std::string("(") + name + " 30)")), name);
    // P2 dropped: the page it shared with P3 stays executable, and P3 and
    // code made later run.
    const void* const third = pieces[2]->memory;
    evaluate("(define p2 0)");
    evaluate("(define (p2 n) 0)");
    collect_garbage();
    EXPECT_EQ(permissions_at(third).substr(0, 3), "r-x");
    EXPECT_EQ(show(evaluate("(p3 40)")), "p3");
    evaluate("(define (p4 n) (if (= n 0) 'p4 (p4 (- n 1))))");
    for (const char* const call : {"(p4 20)", "(p4 20)", "(p3 5)", "(p1 5)"}) {
        EXPECT_EQ(show(evaluate(call)), std::string(call).substr(1, 2));
    }
    EXPECT_EQ(writable_and_executable_mappings(), "");
}

}  // namespace
}  // namespace tolvane
