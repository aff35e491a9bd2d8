// The interpreter loop, calls, returns and continuations, on hand-assembled
// code objects.

#include "core/arguments.h"
#include "host/console.h"
#include "host/console_device.h"
#include "memory/collector.h"
#include "machine_fixture.h"
#include "objects/message.h"
#include "small_stack.h"
#include "vm/continuation.h"
#include "vm/translation.h"

namespace tolvane {
namespace {

// Runs small byte programs through the interpreter and checks the value left, the text printed and
// whether the machine went back to the top level. The opcodes are plain ints so that they can
// stand beside operand bytes in one list, and NIL_ has its underscore because NIL is already the
// empty list. A program goes through assemble into a code object and then run_code, whose Outcome
// is examined. Literal operands count from 3, the first literal given, and branch targets are
// absolute offsets of two bytes, high byte first.
constexpr int BRT = op(Opcode::BRT), BRF = op(Opcode::BRF), BR = op(Opcode::BR), LIT = op(Opcode::LIT),
              GREF = op(Opcode::GREF), GSET = op(Opcode::GSET), EREF = op(Opcode::EREF), ESET = op(Opcode::ESET),
              SAVE = op(Opcode::SAVE), CALL = op(Opcode::CALL), RETURN = op(Opcode::RETURN), T = op(Opcode::T),
              NIL_ = op(Opcode::NIL), PUSH = op(Opcode::PUSH), CLOSE = op(Opcode::CLOSE), FRAME = op(Opcode::FRAME),
              MVARG = op(Opcode::MVARG), MVOARG = op(Opcode::MVOARG), MVRARG = op(Opcode::MVRARG),
              ALAST = op(Opcode::ALAST), DELAY = op(Opcode::DELAY), AREF = op(Opcode::AREF), ASET = op(Opcode::ASET),
              ATOM = op(Opcode::ATOM), EQ = op(Opcode::EQ), NULL_P = op(Opcode::NULL_P), CONS = op(Opcode::CONS),
              CAR = op(Opcode::CAR), CDR = op(Opcode::CDR), SET_CAR = op(Opcode::SET_CAR),
              SET_CDR = op(Opcode::SET_CDR), ADD = op(Opcode::ADD), SUB = op(Opcode::SUB), MUL = op(Opcode::MUL),
              QUOTIENT = op(Opcode::QUOTIENT), LESS = op(Opcode::LESS), EQUAL = op(Opcode::EQUAL_NUMBERS),
              GREATER = op(Opcode::GREATER);

using InterpreterTest = MachineTest;

// A fixnum; a boxed one is kept on the stack for the rest of the test.
Value fix(int32_t n) {
    // Small numbers are immediate and take no node. A boxed one is a heap node that the vectors of
    // literals in these tests don't protect, so without the push a collection during a later
    // allocation could free it before its code object is assembled.
    const Value v = make_fixnum(n);
    if (is_node(v)) push_value(v);
    return v;
}

std::string hex_of(Value v) {
    // Code without a name is printed by its bits in hex, and this lets a test build that exact
    // text. A 32-bit word takes at most eight digits and the zero, so the buffer has room to
    // spare.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%x", v.bits);
    return buffer;
}

// A list of symbols, for variable-name lists.
Value names(std::initializer_list<const char*> list) {
    // The unfinished list is rooted because intern and cons may both allocate. Consing from the
    // last name to the first leaves the names in the order given: for B, C it makes (C) and then
    // (B C). An empty list gives NIL.
    StackRoot result(NIL);
    std::vector<const char*> v(list);
    for (size_t i = v.size(); i > 0; --i) result.set(cons(intern(v[i - 1]), result.get()));
    return result.get();
}

// All the cases are built before the first one runs, so each literal that is a node has to be
// rooted by keep or fix until its own turn comes.
TEST_F(InterpreterTest, EveryInstructionDoesWhatItSays) {
    struct Case {
        const char* what;
        std::vector<int> bytes;
        std::vector<Value> literals;
        // Only the beginning of the printed value, because procedures and promises print with an
        // address that changes from run to run.
        const char* expected;
    };
    const Value x = keep(intern("X"));
    // Slot 0 of a frame holds the list of variable names and the values start at slot 1. This
    // environment therefore binds X to 5, and AREF finds it by looking for the symbol among the
    // names.
    const Value env = keep(make_environment(2, NIL));
    vector_set(car(env), 0, names({"X"}));
    vector_set(car(env), 1, fix(5));
    const Value pair = keep(cons(fix(1), fix(2)));
    const Value code_literal = keep(assemble({RETURN}));
    // For a two-operand instruction the left operand is in the value register and the right one
    // was pushed before it. In the "-" case LIT 4 pushes 3, LIT 3 loads 10, and SUB gives 10 - 3 =
    // 7. In "BRT taken", T is at 0, BRT at 1 to 3, the first arm at 4 to 6 and the second at 7, so
    // the operand 0, 7 lands on LIT 4 and gives 2. Arithmetic wraps at 32 bits: 65536 * 65536 is
    // 2^32, which leaves 0.
    const std::vector<Case> cases = {
        {"LIT", {LIT, 3, RETURN}, {fix(5)}, "5"},
        {"T", {T, RETURN}, {}, "#t"},
        {"NIL", {T, NIL_, RETURN}, {}, "()"},
        {"BRT taken", {T, BRT, 0, 7, LIT, 3, RETURN, LIT, 4, RETURN}, {fix(1), fix(2)}, "2"},
        {"BRT not taken", {NIL_, BRT, 0, 7, LIT, 3, RETURN, LIT, 4, RETURN}, {fix(1), fix(2)}, "1"},
        {"BRF taken", {NIL_, BRF, 0, 7, LIT, 3, RETURN, LIT, 4, RETURN}, {fix(1), fix(2)}, "2"},
        {"BRF not taken", {T, BRF, 0, 7, LIT, 3, RETURN, LIT, 4, RETURN}, {fix(1), fix(2)}, "1"},
        {"BR", {BR, 0, 6, LIT, 3, RETURN, LIT, 4, RETURN}, {fix(1), fix(2)}, "2"},
        {"GSET GREF", {LIT, 3, GSET, 4, NIL_, GREF, 4, RETURN}, {fix(7), x}, "7"},
        {"FRAME ESET EREF", {FRAME, 3, LIT, 3, ESET, 0, 2, NIL_, EREF, 0, 2, RETURN}, {fix(8)}, "8"},
        {"FRAME names", {FRAME, 2, LIT, 3, AREF, 4, RETURN}, {env, x}, "5"},
        {"PUSH CONS", {LIT, 4, PUSH, LIT, 3, CONS, RETURN}, {fix(1), fix(2)}, "(1 . 2)"},
        {"CAR", {LIT, 3, CAR, RETURN}, {pair}, "1"},
        {"CDR", {LIT, 3, CDR, RETURN}, {pair}, "2"},
        {"CAR of ()", {NIL_, CAR, RETURN}, {}, "()"},
        {"CDR of ()", {NIL_, CDR, RETURN}, {}, "()"},
        {"SET-CAR!", {LIT, 4, PUSH, LIT, 3, SET_CAR, RETURN}, {keep(cons(fix(1), fix(2))), fix(9)}, "(9 . 2)"},
        {"SET-CDR!", {LIT, 4, PUSH, LIT, 3, SET_CDR, RETURN}, {keep(cons(fix(1), fix(2))), fix(9)}, "(1 . 9)"},
        {"ATOM of a pair", {LIT, 3, ATOM, RETURN}, {pair}, "()"},
        {"ATOM of ()", {NIL_, ATOM, RETURN}, {}, "#t"},
        {"EQ? same", {LIT, 3, PUSH, LIT, 3, EQ, RETURN}, {pair}, "#t"},
        {"EQ? other", {LIT, 3, PUSH, LIT, 4, EQ, RETURN}, {pair, keep(cons(fix(1), fix(2)))}, "()"},
        {"NULL?", {NIL_, NULL_P, RETURN}, {}, "#t"},
        {"NULL? of #t", {T, NULL_P, RETURN}, {}, "()"},
        {"+", {LIT, 4, PUSH, LIT, 3, ADD, RETURN}, {fix(10), fix(3)}, "13"},
        {"-", {LIT, 4, PUSH, LIT, 3, SUB, RETURN}, {fix(10), fix(3)}, "7"},
        {"*", {LIT, 4, PUSH, LIT, 3, MUL, RETURN}, {fix(-10), fix(3)}, "-30"},
        {"+ boxes", {LIT, 4, PUSH, LIT, 3, ADD, RETURN}, {fix(1048575), fix(1)}, "1048576"},
        {"+ of boxed", {LIT, 4, PUSH, LIT, 3, ADD, RETURN}, {fix(2147483647), fix(1)}, "-2147483648"},
        {"* wraps", {LIT, 4, PUSH, LIT, 3, MUL, RETURN}, {fix(65536), fix(65536)}, "0"},
        {"- of boxed", {LIT, 4, PUSH, LIT, 3, SUB, RETURN}, {fix(-2147483647 - 1), fix(1)}, "2147483647"},
        {"QUOTIENT", {LIT, 4, PUSH, LIT, 3, QUOTIENT, RETURN}, {fix(-7), fix(2)}, "-3"},
        {"QUOTIENT of the most negative by -1", {LIT, 4, PUSH, LIT, 3, QUOTIENT, RETURN},
         {fix(-2147483647 - 1), fix(-1)}, "-2147483648"},
        {"<", {LIT, 4, PUSH, LIT, 3, LESS, RETURN}, {fix(1), fix(2)}, "#t"},
        {"< false", {LIT, 4, PUSH, LIT, 3, LESS, RETURN}, {fix(2), fix(1)}, "()"},
        {"=", {LIT, 4, PUSH, LIT, 3, EQUAL, RETURN}, {fix(2000000), fix(2000000)}, "#t"},
        {">", {LIT, 4, PUSH, LIT, 3, GREATER, RETURN}, {fix(1), fix(2)}, "()"},
        {"> boxed", {LIT, 4, PUSH, LIT, 3, GREATER, RETURN}, {fix(3000000), fix(-3000000)}, "#t"},
        {"CLOSE", {LIT, 3, CLOSE, RETURN}, {code_literal}, "#<Procedure #"},
        {"DELAY", {LIT, 3, DELAY, RETURN}, {code_literal}, "#<Promise #"},
        {"AREF found", {LIT, 3, AREF, 4, RETURN}, {env, x}, "5"},
        {"AREF missing", {LIT, 3, AREF, 4, RETURN}, {env, keep(intern("Y"))}, "#!unassigned"},
        {"ASET", {LIT, 3, PUSH, LIT, 5, ASET, 4, LIT, 3, AREF, 4, RETURN}, {env, x, fix(9)}, "9"},
    };
    for (const Case& c : cases) {
        // The root keeps the code alive while it runs and is released at the end of the turn, so
        // the cases don't pile up on the value stack.
        StackRoot code(assemble(c.bytes, c.literals));
        const Outcome outcome = run_code(code.get());
        EXPECT_FALSE(outcome.restarted) << c.what << ": " << outcome.printed;
        // rfind with position 0 can match only at the start, which makes this a test for a prefix.
        EXPECT_EQ(show(outcome.value).rfind(c.expected, 0), 0u) << c.what << " gave " << show(outcome.value);
    }
    // Checked once after the loop: none of the programs may have printed anything, not even one
    // that gave the right value.
    EXPECT_EQ(output(), "");
}

// The callee conses from the back: the rest list in slot 3 is pushed, B is consed on it, then A.
// CONS takes its car from the value register and its cdr from the stack. With the arguments 1 to 5
// the rest list is (3 4 5), which becomes (2 3 4 5) and then (1 2 3 4 5). With one argument B
// holds the default object, shown as (**default**), and the rest list is empty.
TEST_F(InterpreterTest, ArgumentsMoveIntoTheFrame) {
    // (lambda (a #!optional b #!rest c) (list a b c)) as three reads.
    const Value callee = keep(assemble({FRAME, 4, MVARG, 1, MVOARG, 2, MVRARG, 3, ALAST, EREF, 0, 3, PUSH, EREF, 0, 2,
                                        CONS, PUSH, EREF, 0, 1, CONS, RETURN},
                                       {}, names({"A", "B", "C"})));
    struct Case {
        std::vector<int32_t> arguments;
        const char* expected;
    };
    const Case cases[] = {
        {{1}, "(1 (**default**))"},
        {{1, 2}, "(1 2)"},
        {{1, 2, 3}, "(1 2 3)"},
        {{1, 2, 3, 4, 5}, "(1 2 3 4 5)"},
    };
    for (const Case& c : cases) {
        std::vector<int> bytes;
        std::vector<Value> literals = {callee};
        // Arguments are pushed last first, so that the first ends on top, where MVARG takes it.
        // The callee is literal 3, so for the arguments 1 and 2 the number 2 becomes literal 4 and
        // is pushed first, then 1 becomes literal 5.
        for (size_t i = c.arguments.size(); i > 0; --i) {
            literals.push_back(fix(c.arguments[i - 1]));
            bytes.insert(bytes.end(), {LIT, static_cast<int>(3 + literals.size() - 1), PUSH});
        }
        // CLOSE makes a procedure of the callee's code and leaves it in the value register, where
        // CALL expects it. There is no SAVE, so this is a tail call and the callee's RETURN ends
        // the run.
        bytes.insert(bytes.end(), {LIT, 3, CLOSE, CALL, static_cast<int>(c.arguments.size())});
        StackRoot code(assemble(bytes, literals));
        const Outcome outcome = run_code(code.get());
        ASSERT_FALSE(outcome.restarted) << outcome.printed;
        // (a . (b . c)) where c is the rest list.
        EXPECT_EQ(show(outcome.value), c.expected);
    }
}

TEST_F(InterpreterTest, ArgumentsGoToTheSlotsTheirInstructionsName) {
    // Prologues whose arguments fill a frame out of turn, beside ones in
    // turn: each argument lands in the slot its MVARG names, the first
    // argument (on top) taken first.  The callee lists slots 1, 2 and 3.
    const std::vector<int> list_slots = {NIL_, PUSH, EREF, 0, 3, CONS, PUSH, EREF, 0, 2, CONS,
                                         PUSH, EREF, 0, 1, CONS, RETURN};
    struct Case {
        const char* what;
        std::vector<int> prologue;
        const char* expected;
    };
    // The arguments are 10, 20 and 30. Rotated, 10 goes to slot 2, 20 to slot 3 and 30 to slot 1,
    // which lists as (30 10 20). In the last case 20 overwrites 10 in slot 1 and nothing writes
    // slot 2, so the () there also requires that a frame used again shows no value of an earlier
    // call.
    const Case cases[] = {
        {"in turn", {FRAME, 4, MVARG, 1, MVARG, 2, MVARG, 3, ALAST}, "(10 20 30)"},
        {"reversed", {FRAME, 4, MVARG, 3, MVARG, 2, MVARG, 1, ALAST}, "(30 20 10)"},
        {"rotated", {FRAME, 4, MVARG, 2, MVARG, 3, MVARG, 1, ALAST}, "(30 10 20)"},
        {"twice into one slot", {FRAME, 4, MVARG, 1, MVARG, 1, MVARG, 3, ALAST}, "(20 () 30)"},
    };
    for (const Case& c : cases) {
        std::vector<int> callee_bytes = c.prologue;
        callee_bytes.insert(callee_bytes.end(), list_slots.begin(), list_slots.end());
        const Value callee = keep(assemble(callee_bytes, {}, names({"A", "B", "C"})));
        // Twice, so that the second call takes the frame the first gave back.
        for (int round = 0; round < 2; ++round) {
            // The callee is literal 3 and the numbers are literals 4 to 6. Pushing 6, 5 and 4
            // leaves 10 on top as the first argument.
            StackRoot code(assemble({LIT, 6, PUSH, LIT, 5, PUSH, LIT, 4, PUSH, LIT, 3, CLOSE, CALL, 3},
                                    {callee, fix(10), fix(20), fix(30)}));
            const Outcome outcome = run_code(code.get());
            ASSERT_FALSE(outcome.restarted) << c.what << ": " << outcome.printed;
            EXPECT_EQ(show(outcome.value), c.expected) << c.what << ", round " << round;
        }
    }
}

// Runs a program expected to fail and returns what it printed.
struct ErrorCase {
    const char* what;
    // May end at the failing instruction without a RETURN, since the error goes back to the top
    // level before another byte is fetched.
    std::vector<int> bytes;
    std::vector<Value> literals;
    // The start of the report. A case may stop early where the rest can't be known, such as the
    // address of a code object without a name.
    const char* expected;
};

// Runs each program, named name, and checks that what it printed begins
// with the expected report.
void expect_errors(MachineTest& t, const std::vector<ErrorCase>& cases, Value name) {
    for (const ErrorCase& c : cases) {
        // The printed text holds everything since the test began, not just this run's part, so its
        // length beforehand is used to cut out the new report.
        const std::string before = t.output();
        // The name given here is what the "happened in" line of the report shows. A callee that is
        // to fail under the same name must be assembled with it too, as the "too many arguments"
        // case does.
        StackRoot code(MachineTest::assemble(c.bytes, c.literals, NIL, name));
        const MachineTest::Outcome outcome = t.run_code(code.get());
        EXPECT_TRUE(outcome.restarted) << c.what;
        EXPECT_EQ(outcome.printed.substr(before.size()).rfind(c.expected, 0), 0u)
            << c.what << ": " << outcome.printed.substr(before.size());
    }
}

// The second line of a report shows the value at fault. For a bad opcode it is the byte in
// decimal, so 0x19 appears as 25 and 0x47 as 71. Errors about argument counts and division by zero
// have no such line.
TEST_F(InterpreterTest, EveryErrorWithItsValueLine) {
    const Value name = keep(intern("TEST"));
    const Value string = keep(make_string_from("str"));
    const Value object = keep(make_object(NIL, 0));
    const Value env = keep(make_environment(1, NIL));
    // A CSubr runs as the step of a continuation, not as a procedure, so applying it directly has
    // to be refused as a bad function type.
    const Value map1 = keep(subr(BUILTIN_MAP1));
    // In "bad continuation" the three pushes lay down a whole return frame made of the number 4.
    // RETURN finds 4 where the frame's code should be and reports it. QUOTIENT names the operand
    // at fault: the pushed divisor in the first flonum case, the dividend in the second.
    const std::vector<ErrorCase> cases = {
        {"byte 19", {0x19}, {}, "Error: bad opcode\n  25\nhappened in: #<Code TEST>\n"},
        {"byte 07", {NIL_, 0x07}, {}, "Error: bad opcode\n  7\nhappened in: #<Code TEST>\n"},
        {"byte 00", {0x00}, {}, "Error: bad opcode\n  0\nhappened in: #<Code TEST>\n"},
        {"byte 47", {0x47}, {}, "Error: bad opcode\n  71\nhappened in: #<Code TEST>\n"},
        {"CAR of 5", {LIT, 3, CAR}, {fix(5)}, "Error: incorrect type\n  5\nhappened in: #<Code TEST>\n"},
        {"CDR of a string", {LIT, 3, CDR}, {string}, "Error: incorrect type\n  \"str\"\nhappened in: #<Code TEST>\n"},
        {"SET-CAR! of ()", {NIL_, PUSH, SET_CAR}, {}, "Error: incorrect type\n  ()\nhappened in: #<Code TEST>\n"},
        {"SET-CDR! of 1", {NIL_, PUSH, LIT, 3, SET_CDR}, {fix(1)}, "Error: incorrect type\n  1\nhappened in: #<Code TEST>\n"},
        {"CLOSE of 5", {LIT, 3, CLOSE}, {fix(5)}, "Error: incorrect type\n  5\nhappened in: #<Code TEST>\n"},
        {"DELAY of ()", {NIL_, DELAY}, {}, "Error: incorrect type\n  ()\nhappened in: #<Code TEST>\n"},
        {"AREF of 5", {LIT, 3, AREF, 3}, {fix(5)}, "Error: incorrect type\n  5\nhappened in: #<Code TEST>\n"},
        {"ASET of 5", {LIT, 3, PUSH, ASET, 3}, {fix(5)}, "Error: incorrect type\n  5\nhappened in: #<Code TEST>\n"},
        {"ASET unbound", {LIT, 3, PUSH, ASET, 4}, {env, keep(intern("X"))},
         "Error: no binding for variable\n  x\nhappened in: #<Code TEST>\n"},
        {"QUOTIENT by a flonum", {LIT, 3, PUSH, LIT, 4, QUOTIENT}, {keep(make_flonum(2.0)), fix(7)},
         "Error: incorrect type\n  2\nhappened in: #<Code TEST>\n"},
        {"QUOTIENT of a flonum", {LIT, 3, PUSH, LIT, 4, QUOTIENT}, {fix(2), keep(make_flonum(7.5))},
         "Error: incorrect type\n  7.5\nhappened in: #<Code TEST>\n"},
        {"QUOTIENT by zero", {LIT, 3, PUSH, LIT, 4, QUOTIENT}, {fix(0), fix(1)},
         "Error: division by zero\nhappened in: #<Code TEST>\n"},
        {"unbound variable", {GREF, 3}, {keep(intern("NOWHERE"))},
         "Error: unbound variable\n  nowhere\nhappened in: #<Code TEST>\n"},
        {"too few arguments", {FRAME, 2, MVARG, 1}, {}, "Error: too few arguments\nhappened in: #<Code TEST>\n"},
        {"too many arguments", {LIT, 3, PUSH, LIT, 4, CLOSE, CALL, 1}, {fix(1), keep(assemble({FRAME, 1, ALAST}, {}, NIL, name))},
         "Error: too many arguments\nhappened in: #<Code TEST>\n"},
        {"apply 5", {LIT, 3, CALL, 0}, {fix(5)}, "Error: bad function type\n  5\nhappened in: #<Code TEST>\n"},
        {"apply ()", {NIL_, CALL, 0}, {}, "Error: bad function type\n  ()\nhappened in: #<Code TEST>\n"},
        {"apply a string", {LIT, 3, CALL, 0}, {string}, "Error: bad function type\n  \"str\"\nhappened in: #<Code TEST>\n"},
        {"apply %MAP1", {LIT, 3, CALL, 0}, {map1}, "Error: bad function type\n  #<CSubr %MAP1>\nhappened in: #<Code TEST>\n"},
        {"bad continuation", {LIT, 3, PUSH, PUSH, PUSH, RETURN}, {fix(4)},
         "Error: bad continuation\n  4\nhappened in: #<Code TEST>\n"},
        {"object without a selector", {LIT, 3, CALL, 0}, {object}, "Error: too few arguments\nhappened in: #<Code TEST>\n"},
        {"object with a string", {LIT, 4, PUSH, LIT, 3, CALL, 1}, {object, string},
         "Error: incorrect type\n  \"str\"\nhappened in: #<Code TEST>\n"},
        {"object without the method", {LIT, 4, PUSH, LIT, 3, CALL, 1}, {object, keep(intern("FOO"))},
         "Error: no method for this message\n  foo\nhappened in: #<Code TEST>\n"},
        {"generic fallback", {LIT, 3, PUSH, LIT, 4, ADD}, {keep(intern("A")), fix(1)},
         "Error: incorrect type\n  a\nhappened in: #<Code TEST>\n"},
    };
    expect_errors(*this, cases, name);
}

TEST_F(InterpreterTest, ContinuationArgumentCounts) {
    // An empty continuation is enough here, because the number of arguments is checked before
    // anything in it is used. If the check came later, the report would be about the missing frame
    // instead.
    const Value k = keep(make_continuation(0));
    const Value name = keep(intern("K"));
    StackRoot none(assemble({LIT, 3, CALL, 0}, {k}, NIL, name));
    EXPECT_EQ(run_code(none.get()).printed, "Error: too few arguments\nhappened in: #<Code K>\n");
    StackRoot two(assemble({LIT, 4, PUSH, PUSH, LIT, 3, CALL, 2}, {k, fix(1)}, NIL, name));
    // The first report is still in the output, so the second is compared from here on.
    const std::string before = output();
    EXPECT_EQ(run_code(two.get()).printed.substr(before.size()), "Error: too many arguments\nhappened in: #<Code K>\n");
}

TEST_F(InterpreterTest, OperandsThatDoNotFitAreErrorsNotStrayAccesses) {
    const Value name = keep(intern("BAD"));
    const Value not_frame = keep(cons(fix(1), NIL));
    // The number in a "bad operand" report is the byte offset of the instruction. FRAME 2 fills
    // bytes 0 and 1, so an EREF after it is reported at 2. SAVE 1, 0 means offset 256, far outside
    // the code. MVARG without a frame reports the missing argument, since that is found first. In
    // the last case the offset 500, the code and the environment are pushed in that order, which
    // is the layout RETURN expects, with the environment on top.
    const std::vector<ErrorCase> cases = {
        {"EREF too deep", {EREF, 3, 1}, {}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"EREF slot outside", {FRAME, 2, EREF, 0, 9}, {}, "Error: bad operand\n  2\nhappened in: #<Code BAD>\n"},
        {"ESET too deep", {FRAME, 2, ESET, 1, 1}, {}, "Error: bad operand\n  2\nhappened in: #<Code BAD>\n"},
        {"MVARG slot outside", {LIT, 3, PUSH, LIT, 4, CLOSE, CALL, 1}, {fix(1), keep(assemble({FRAME, 2, MVARG, 5}, {}, NIL, name))},
         "Error: bad operand\n  2\nhappened in: #<Code BAD>\n"},
        {"MVARG without a frame", {MVARG, 1}, {}, "Error: too few arguments\nhappened in: #<Code BAD>\n"},
        {"LIT beyond the literals", {LIT, 40}, {}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"GREF of a number", {GREF, 3}, {fix(3)}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"GSET of a pair", {GSET, 3}, {not_frame}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"branch outside", {BR, 0, 99}, {}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"SAVE outside", {SAVE, 1, 0}, {}, "Error: bad operand\n  0\nhappened in: #<Code BAD>\n"},
        {"return to a bad offset", {LIT, 3, PUSH, LIT, 4, PUSH, NIL_, PUSH, RETURN}, {fix(500), keep(assemble({RETURN}))},
         "Error: bad function type\n  #<Code #"},
    };
    expect_errors(*this, cases, name);
}

// A return into code checks that the stack holds what the code may take
// where it resumes: a continuation made by hand with nothing under its
// frame cannot resume the addition after a call, which takes the 2 pushed
// before it.
TEST_F(InterpreterTest, CodeIsResumedOnlyOverTheEntriesItTakes) {
    const Value name = keep(intern("ADDS"));
    // LIT 2, PUSH, SAVE 10, LIT 2, CALL 0, then at 10: +, RETURN.
    const Value adds = keep(assemble({LIT, 3, PUSH, SAVE, 0, 10, LIT, 3, CALL, 0, ADD, RETURN}, {fix(2)}, NIL, name));
    const auto continuation_into = [&](int32_t offset) {
        // Slot 0 of a continuation is the top of the copied stack. One return frame is therefore
        // the environment, the code and the offset in slots 0 to 2, and deeper entries would
        // follow from slot 3.
        const Value k = keep(make_continuation(3));
        vector_set(k, 0, NIL);
        vector_set(k, 1, adds);
        vector_set(k, 2, fix(offset));
        return k;
    };
    const Value bare = continuation_into(10);
    // Both reports name the code that was to be resumed, ADDS. The expected text ends there,
    // before the "happened in" line.
    const std::vector<ErrorCase> cases = {
        {"resumed at + over nothing", {LIT, 3, PUSH, LIT, 4, CALL, 1}, {fix(40), bare},
         "Error: bad continuation\n  #<Code ADDS>\n"},
        {"resumed inside an instruction", {LIT, 3, PUSH, LIT, 4, CALL, 1}, {fix(40), continuation_into(9)},
         "Error: bad continuation\n  #<Code ADDS>\n"},
    };
    expect_errors(*this, cases, keep(intern("RESUMES")));
    // Over one entry of its own the same frame resumes the addition, whose
    // RETURN then finds no frame under it.
    const Value k = keep(make_continuation(4));
    vector_set(k, 0, NIL);
    vector_set(k, 1, adds);
    vector_set(k, 2, fix(10));
    vector_set(k, 3, fix(2));
    const std::string before = output();
    StackRoot code(assemble({LIT, 3, PUSH, LIT, 4, CALL, 1}, {fix(40), k}));
    const Outcome outcome = run_code(code.get());
    EXPECT_EQ(outcome.printed.substr(before.size()), "Error: bad continuation\n  ()\nhappened in: #<Code ADDS>\n");
}

// A translated form is made at the first run of its code, kept while the
// code object lives and dropped when the collector frees it or the memory
// is made anew.
TEST_F(InterpreterTest, ATranslatedFormLivesAsLongAsItsCodeObject) {
    // Made anew for this test: what earlier tests translated is gone.
    EXPECT_EQ(translation_count(), 0u);
    // Taken before any code of this test has run, as the count to which the last collection must
    // return.
    const uint32_t before = translation_count();
    {
        // The block ends the life of this root, so the second collection below finds no reference
        // from the stack. The program adds its one literal to itself, 2 + 2.
        StackRoot code(assemble({LIT, 3, PUSH, LIT, 3, ADD, RETURN}, {fix(2)}));
        const Outcome outcome = run_code(code.get());
        ASSERT_FALSE(outcome.restarted) << outcome.printed;
        EXPECT_EQ(show(outcome.value), "4");
        EXPECT_GT(translation_count(), before);
        const uint32_t running = translation_count();
        collect_garbage();
        EXPECT_EQ(translation_count(), running) << "the code object is still kept";
    }
    // Either register would be enough to keep the code object, and its translated form with it,
    // through the collection.
    vm.fun = vm.val = NIL;  // the registers still hold the code after its return
    collect_garbage();
    EXPECT_LE(translation_count(), before);
}

// Fused instructions stop where the plain ones would: a push without room,
// a variable the environment does not have.
TEST_F(InterpreterTest, FusedInstructionsFailWhereThePlainOnesWould) {
    const Value name = keep(intern("FUSED"));
    const std::vector<ErrorCase> cases = {
        {"LIT PUSH EREF + with a variable too deep", {LIT, 3, PUSH, EREF, 4, 1, ADD, RETURN}, {fix(1)},
         "Error: bad operand\n  3\nhappened in: #<Code FUSED>\n"},
        {"EREF PUSH EREF < with the first too deep", {EREF, 4, 1, PUSH, EREF, 0, 1, LESS, RETURN}, {},
         "Error: bad operand\n  0\nhappened in: #<Code FUSED>\n"},
        {"EREF PUSH EREF - with the second too deep", {FRAME, 2, EREF, 0, 1, PUSH, EREF, 5, 1, SUB, RETURN}, {},
         "Error: bad operand\n  6\nhappened in: #<Code FUSED>\n"},
        {"EREF RETURN with a slot outside", {FRAME, 2, EREF, 0, 9, RETURN}, {},
         "Error: bad operand\n  2\nhappened in: #<Code FUSED>\n"},
        {"< BRF of a string", {LIT, 3, PUSH, LIT, 4, LESS, BRF, 0, 0}, {fix(1), keep(make_string_from("s"))},
         "Error: incorrect type\n  \"s\"\nhappened in: #<Code FUSED>\n"},
    };
    expect_errors(*this, cases, name);
}

// (define (loop n) (if (= n 0) 'done (loop (- n 1)))), with the call in tail
// position or, when `tail` is false, as (+ 1 (loop (- n 1))).
Value counting_loop(bool tail) {
    // The code calls itself through the global value of this symbol, so both the recursion and the
    // callers reach it with GREF. The symbol is returned, not the closure.
    const Value loop_symbol = keep(intern("LOOP"));
    // The value at n = 0. The version that isn't a tail call adds 1 on each return, so it must
    // start from a number and ends with n itself.
    const Value done = tail ? intern("DONE") : fix(0);
    keep(done);
    Assembly a;
    // Labels are placed later; emit takes them where the offset isn't known yet. The second is
    // placed only when there is a call to return from.
    const Label recurse = new_label(a), added = new_label(a);
    emit(a, Opcode::FRAME, 2);
    emit(a, Opcode::MVARG, 1);
    emit(a, Opcode::ALAST);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::EQUAL_NUMBERS);
    emit(a, Opcode::BRF, recurse);
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::RETURN);
    place(a, recurse);
    // The return frame has to go on the stack before the argument. Then the callee takes its
    // argument off the top and finds the frame directly under it when it returns.
    if (!tail) emit(a, Opcode::SAVE, added);
    emit(a, Opcode::LIT, 5);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::SUB);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::GREF, 6);
    emit(a, Opcode::CALL, 1);
    if (!tail) {
        place(a, added);
        // The value of the inner call arrives in the value register and is pushed as the right
        // operand, then 1 is loaded and added.
        emit(a, Opcode::PUSH);
        emit(a, Opcode::LIT, 5);
        emit(a, Opcode::ADD);
        emit(a, Opcode::RETURN);
    }
    const Value code = MachineTest::assemble(a, {fix(0), done, fix(1), loop_symbol}, names({"N"}), loop_symbol);
    // Slot 0 of a symbol is its global value. It is set only after the code is assembled, as the
    // loop refers to itself by name.
    vector_set(loop_symbol, 0, make_closure(code, NIL));
    return loop_symbol;
}

// The same count of 100000 overflows the stack in the next test, where each call leaves a frame.
// Reaching the end here shows that a tail call leaves nothing behind.
TEST_F(InterpreterTest, TailCallsTakeNoStack) {
    const Value loop_symbol = counting_loop(true);
    StackRoot start(assemble({LIT, 3, PUSH, GREF, 4, CALL, 1}, {fix(100000), loop_symbol}));
    const Outcome outcome = run_code(start.get());
    EXPECT_FALSE(outcome.restarted) << outcome.printed;
    EXPECT_EQ(show(outcome.value), "done");
}

TEST_F(InterpreterTest, NonTailCallsReturnAndDeepRecursionAborts) {
    const Value loop_symbol = counting_loop(false);
    // 1000 calls wait at once, each with its return frame of three entries, and every return adds
    // 1 to the 0 at the bottom.
    StackRoot shallow(assemble({LIT, 3, PUSH, GREF, 4, CALL, 1}, {fix(1000), loop_symbol}));
    const Outcome small = run_code(shallow.get());
    EXPECT_FALSE(small.restarted) << small.printed;
    EXPECT_EQ(show(small.value), "1000");
    StackRoot deep(assemble({LIT, 3, PUSH, GREF, 4, CALL, 1}, {fix(100000), loop_symbol}));
    const Outcome overflow = run_code(deep.get());
    EXPECT_TRUE(overflow.restarted);
    // The abort is reported against LOOP, where the stack ran out, not the code that started it.
    // The run of 1000 printed nothing, so the whole output can be compared.
    EXPECT_EQ(overflow.printed, "Abort: value stack overflow\nhappened in: #<Code LOOP>\n");
    // The machine works again after the abort.
    EXPECT_EQ(show(run_code(shallow.get()).value), "1000");
}

// A test-only CALL/CC: pops the procedure, copies the stack (whose top frame
// is the one the call itself would return through) and applies the
// procedure to that continuation.
Transfer testing_call_cc() {
    vm.val = arg_next();  // kept in a register while the stack is copied
    // Checks that no argument is left over. It has to come before the copy, so that the return
    // frame is on top of the stack and no argument becomes part of the continuation.
    arg_last();
    const Value k = copy_stack_to_continuation();
    push_value(k);
    // The procedure is already in the value register, so with one argument on the stack
    // Transfer::Apply lets the interpreter loop make the call. This function doesn't call back
    // into the interpreter.
    vm.argc = 1;
    return Transfer::Apply;
}

TEST_F(InterpreterTest, AContinuationIsReenteredAgainAndAfterARestart) {
    const Value call_cc = keep(testing_subr(NodeType::ControlSubr, {"CALL/CC", nullptr, testing_call_cc}));
    const Value saved = keep(intern("SAVED"));
    // (lambda (k) (set! saved k) (k 41))
    const Value receiver = keep(assemble({FRAME, 2, MVARG, 1, ALAST, EREF, 0, 1, GSET, 3, LIT, 4, PUSH, EREF, 0, 1, CALL, 1},
                                         {saved, fix(41)}, names({"K"})));
    // (+ 1 (call/cc receiver))
    Assembly a;
    const Label called = new_label(a);
    // Without this frame the continuation would have no place to return to. It is copied with its
    // offset at the addition, so each use of the continuation continues there.
    emit(a, Opcode::SAVE, called);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::CLOSE);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::CALL, 1);
    place(a, called);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 5);
    emit(a, Opcode::ADD);
    emit(a, Opcode::RETURN);
    StackRoot start(assemble(a, {receiver, call_cc, fix(1)}));
    const Outcome first = run_code(start.get());
    ASSERT_FALSE(first.restarted) << first.printed;
    // The receiver stores the continuation and calls it with 41, which arrives at the label as the
    // value of CALL/CC, and 41 + 1 is 42.
    EXPECT_EQ(show(first.value), "42");
    // (saved 1), three times: the addition runs again each time.  The code
    // is kept in a global: applying the continuation replaces the whole
    // stack, this test's own entries included.
    const Value again = intern("AGAIN");
    vector_set(again, 0, assemble({LIT, 3, PUSH, GREF, 4, CALL, 1}, {fix(1), saved}));
    for (int i = 0; i < 3; ++i) {
        const Outcome o = run_code(vector_ref(again, 0));
        EXPECT_FALSE(o.restarted) << o.printed;
        EXPECT_EQ(show(o.value), "2");
    }
    // After a return to the top level, which empties the stack.
    StackRoot failing(assemble({LIT, 3, CAR}, {fix(5)}));
    EXPECT_TRUE(run_code(failing.get()).restarted);
    EXPECT_EQ(show(run_code(vector_ref(again, 0)).value), "2");
}

TEST_F(InterpreterTest, TheErrorHandlerGetsTheCodeAndTheEnvironment) {
    const Value seen_code = keep(intern("SEEN-CODE"));
    const Value seen_env = keep(intern("SEEN-ENV"));
    // (lambda (code env) (set! seen-code code) (set! seen-env env) 99)
    const Value handler = keep(assemble({FRAME, 3, MVARG, 1, MVARG, 2, ALAST, EREF, 0, 1, GSET, 3, EREF, 0, 2, GSET, 4,
                                         LIT, 5, RETURN},
                                        {seen_code, seen_env, fix(99)}, names({"CODE", "ENV"})));
    vector_set(standard.error_handler, 0, make_closure(handler, NIL));
    // A frame, then (car 5) in a call whose value is returned.
    const Value name = keep(intern("FAILS"));
    Assembly a;
    const Label failed = new_label(a);
    // Makes an environment for the failing code, so that there is a real one to hand to the
    // handler.
    emit(a, Opcode::FRAME, 1);
    // The handler is called in place of the rest of the failing instruction, and its RETURN uses
    // this frame. CAR fails first, so CALL 0 is never reached and the 99 arrives at the label.
    emit(a, Opcode::SAVE, failed);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::CAR);
    emit(a, Opcode::CALL, 0);
    place(a, failed);
    emit(a, Opcode::RETURN);
    StackRoot failing(assemble(a, {fix(5)}, NIL, name));
    const Outcome outcome = run_code(failing.get());
    ASSERT_FALSE(outcome.restarted) << outcome.printed;
    // The report is printed even though the handler then supplies a value and the program goes on.
    EXPECT_EQ(outcome.printed, "Error: incorrect type\n  5\nhappened in: #<Code FAILS>\n");
    // The handler returned through the frame of SAVE, and FAILS returned its value.
    EXPECT_EQ(show(outcome.value), "99");
    // The handler must get the same code object, not a copy of it.
    EXPECT_EQ(vector_ref(seen_code, 0), failing.get());
    EXPECT_EQ(type_of(vector_ref(seen_env, 0)), NodeType::Environment);
}

TEST_F(InterpreterTest, TheUnboundHandlerDefinesTheVariable) {
    const Value y = keep(intern("Y"));
    const Value seen = keep(intern("SEEN"));
    const Value seen_k = keep(intern("SEEN-K"));
    // (lambda (symbol k) (set! seen symbol) (set! seen-k k) (set! y 7))
    const Value handler = keep(assemble({FRAME, 3, MVARG, 1, MVARG, 2, ALAST, EREF, 0, 1, GSET, 3, EREF, 0, 2, GSET, 4,
                                         LIT, 5, GSET, 6, RETURN},
                                        {seen, seen_k, fix(7), y}, names({"SYMBOL", "K"})));
    vector_set(standard.unbound_handler, 0, make_closure(handler, NIL));
    StackRoot reference(assemble({GREF, 3, PUSH, LIT, 4, ADD, RETURN}, {y, fix(1)}));
    // GREF finds Y unbound and calls the handler, which sets it to 7. The reference is then made
    // again, so the addition gives 7 + 1 = 8. The 7 left as the handler's own value isn't what
    // counts, as the second handler shows.
    const Outcome outcome = run_code(reference.get());
    ASSERT_FALSE(outcome.restarted) << outcome.printed;
    EXPECT_EQ(show(outcome.value), "8");
    EXPECT_EQ(vector_ref(seen, 0), y);
    EXPECT_EQ(type_of(vector_ref(seen_k, 0)), NodeType::Continuation);
    // A handler that calls the continuation resumes at the reference too.
    vector_set(y, 0, standard.unbound);
    const Value via_k = keep(assemble({FRAME, 3, MVARG, 1, MVARG, 2, ALAST, LIT, 3, GSET, 4, NIL_, PUSH, EREF, 0, 2, CALL, 1},
                                      {fix(20), y}, names({"SYMBOL", "K"})));
    vector_set(standard.unbound_handler, 0, make_closure(via_k, NIL));
    // This handler sets Y to 20 and passes () to the continuation. Had that argument been taken as
    // the value of the reference, the addition would fail; the variable is read again instead,
    // giving 20 + 1.
    EXPECT_EQ(show(run_code(reference.get()).value), "21");
}

// A global because the key poll below is a lambda that captures nothing.
int polls_until_break = 0;

TEST_F(InterpreterTest, AnUnboundHandlerThatDefinesNothingRunsUntilABreak) {
    const ConsoleDevice saved = console_device;
    polls_until_break = 50;
    // Gives the break key once, at the fiftieth poll. After that the count is negative and there
    // is no key again, so going back to the top level isn't interrupted a second time.
    console_device.poll_key = [] { return --polls_until_break == 0 ? CONTROL_B : KEY_NONE; };
    const Value ignoring = keep(assemble({FRAME, 3, MVARG, 1, MVARG, 2, ALAST, NIL_, RETURN}, {}, names({"S", "K"})));
    // The handler returns without defining the variable, so the reference fails and calls it again
    // without end. Only a poll made inside this cycle can stop the program.
    vector_set(standard.unbound_handler, 0, make_closure(ignoring, NIL));
    StackRoot reference(assemble({GREF, 3, RETURN}, {keep(intern("NEVER"))}));
    const Outcome outcome = run_code(reference.get());
    console_flush();  // the line end the break wrote
    // The device is shared by all tests, so it is put back before the checks.
    console_device = saved;
    EXPECT_TRUE(outcome.restarted);
    EXPECT_LE(polls_until_break, 0);
    EXPECT_NE(outcome.printed.find("[ back to top level ]\n"), std::string::npos) << outcome.printed;
}

TEST_F(InterpreterTest, AnObjectAnswersWithItsClassMethod) {
    // A class whose MESSAGES hold (GET . method); the method returns the
    // receiver's first instance variable, reached through the object link.
    const Value klass = keep(make_object(NIL, CLASS_SIZE - 2));
    const Value get = keep(intern("GET"));
    // Depth 0 is the method's own frame with SELF. Depth 1 is the object itself, whose slot 2 is
    // its first variable, so EREF 1 2 reads the 33 stored below.
    const Value method_code = keep(assemble({FRAME, 2, MVARG, 1, ALAST, EREF, 1, 2, RETURN}, {}, names({"SELF"})));
    const Value method = keep(make_method(method_code, NIL));
    const Value entry = keep(cons(get, method));
    vector_set(klass, CLASS_MESSAGES, cons(entry, NIL));
    const Value object = keep(make_object(klass, 1));
    vector_set(object, 2, fix(33));
    StackRoot send(assemble({LIT, 4, PUSH, LIT, 3, CALL, 1}, {object, get}));
    const Outcome outcome = run_code(send.get());
    ASSERT_FALSE(outcome.restarted) << outcome.printed;
    EXPECT_EQ(show(outcome.value), "33");
    // Through a superclass too.
    const Value subclass = keep(make_object(NIL, CLASS_SIZE - 2));
    vector_set(subclass, CLASS_SUPERCLASS, klass);
    // Slot 1 of an object is its class. The new class has no messages of its own, so GET can be
    // found only by going on to its superclass.
    vector_set(object, 1, subclass);
    EXPECT_EQ(show(run_code(send.get()).value), "33");
}

TEST_F(InterpreterTest, BuiltInsAreCalledAndReturnTheirValue) {
    const Value eq = keep(subr(BUILTIN_EQ_P));
    EXPECT_EQ(show(eq), "#<Subr EQ?>");
    // A Subr in tail position returns straight to the caller's frame.
    StackRoot same(assemble({LIT, 3, PUSH, PUSH, LIT, 4, CALL, 2}, {fix(5), eq}));
    EXPECT_EQ(show(run_code(same.get()).value), "#t");
    Assembly a;
    const Label compared = new_label(a);
    emit(a, Opcode::SAVE, compared);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 5);
    emit(a, Opcode::CALL, 2);
    place(a, compared);
    // EQ? of 1 and 2 gives (), which NULL? turns into #t. The result shows both that the call
    // returned to the label and that its value came with it.
    emit(a, Opcode::NULL_P);
    emit(a, Opcode::RETURN);
    StackRoot nested(assemble(a, {fix(1), fix(2), eq}));
    EXPECT_EQ(show(run_code(nested.get()).value), "#t");
    StackRoot too_few(assemble({LIT, 3, PUSH, LIT, 4, CALL, 1}, {fix(1), eq}));
    EXPECT_EQ(run_code(too_few.get()).printed, "Error: too few arguments\nhappened in: #<Code #" + hex_of(too_few.get()) + ">\n");
}

// A test-only control built-in that applies EQ? to (1 1) n times, each time
// through a continuation step, as MAP does over a list: (repeat n).
Value repeat_step_node;
// Globals because the step functions are plain functions and can't be given these nodes. The test
// sets them and keeps the nodes alive before the first call.
Value eq_node;

Transfer push_repeat_step(int32_t left) {
    // One check covers the five pushes below, which don't check for themselves. A push added here
    // must raise the count.
    check_stack_room(5);
    // The step's frame: its private entry (how many are left), the step
    // itself and the environment; then EQ?'s two arguments.
    push_unchecked(immediate_fixnum(left));
    // The step's node stands where a return frame holds its code, and the count where it holds the
    // offset. When EQ? returns, the frame's node and environment are taken off, the step is run,
    // and the count is left on top for it to pop.
    push_unchecked(repeat_step_node);
    push_unchecked(vm.env);
    push_unchecked(immediate_fixnum(1));
    push_unchecked(immediate_fixnum(1));
    vm.val = eq_node;
    vm.argc = 2;
    // Hands EQ? to the interpreter loop instead of calling it, so the host stack is unwound before
    // each application.
    return Transfer::Apply;
}

Transfer start_repeat() {
    const Value n = arg_typed(NodeType::Fixnum);
    arg_last();
    return push_repeat_step(fixnum_value(n));
}

Transfer repeat_step() {
    // The count includes the application that has just returned. With n = 2 the first return
    // leaves 1 and starts another, the second leaves 0 and stops, which makes two applications of
    // EQ?.
    const int32_t left = fixnum_value(pop_value()) - 1;
    if (left == 0) return Transfer::Return;  // with EQ?'s last value
    return push_repeat_step(left);
}

TEST_F(InterpreterTest, ABuiltInAppliedOverAndOverKeepsTheHostStackFlat) {
    eq_node = keep(subr(BUILTIN_EQ_P));
    repeat_step_node = keep(testing_subr(NodeType::CSubr, {"%REPEAT1", nullptr, repeat_step}));
    const Value repeat = keep(testing_subr(NodeType::ControlSubr, {"REPEAT", nullptr, start_repeat}));
    StackRoot code(assemble({LIT, 3, PUSH, LIT, 4, CALL, 1}, {fix(100000), repeat}));
    // Starts out as a restart, so the check below fails if the lambda never fills it in.
    Outcome outcome{NIL, true, ""};
    // One host frame per step would overflow the small stack.
    on_small_stack([&] { outcome = run_code(code.get()); });
    EXPECT_FALSE(outcome.restarted) << outcome.printed;
    EXPECT_EQ(show(outcome.value), "#t");
}

TEST_F(InterpreterTest, TracingListsEveryInstructionBeforeItRunsWithTheNamesItReaches) {
    // The code's own frame (A) hangs from two frames of its closure: (B C),
    // then (D).
    const Value outer = keep(make_environment(2, NIL));
    vector_set(car(outer), 0, names({"D"}));
    const Value inner = keep(make_environment(3, outer));
    vector_set(car(inner), 0, names({"B", "C"}));
    const Value own_names = keep(names({"A"}));
    const Value name = keep(symbol("TRACED"));
    StackRoot code(assemble({FRAME, 2, LIT, 3, ESET, 0, 1, EREF, 1, 2, EREF, 2, 1, PUSH, EREF, 0, 1, ADD, RETURN},
                            {fix(2)}, own_names, name));
    vector_set(car(inner), 2, fix(5));
    vector_set(car(outer), 1, fix(7));
    // A closure is run here, not the bare code, so that the code starts with the two outer frames
    // as its environment.
    StackRoot closure(make_closure(code.get(), inner));
    vm.trace_flag = 1;
    // Makes a poll due at once. The listing has to begin with the instruction at offset 0.
    poll_countdown = 1;
    const Outcome outcome = run(closure.get());
    vm.trace_flag = 0;
    // A is set to 2, C is read and dropped, then D = 7 is pushed and A added: 9.
    EXPECT_EQ(show(outcome.value), "9");  // d + a
    // Each line gives the offset in hex, the instruction's bytes, its name and its operands, with
    // the literal or variable name after the semicolon. The names come from the name list of the
    // frame at that depth, so A, C and D each come from a different frame. The line for FRAME has
    // no such note.
    EXPECT_EQ(outcome.printed,
              "TRACED:0000 12 02    FRAME 02\n"
              "TRACED:0002 04 03    LIT 03 ; 2\n"
              "TRACED:0004 0a 00 01 ESET 00 01 ; a\n"
              "TRACED:0007 09 01 02 EREF 01 02 ; c\n"
              "TRACED:000a 09 02 01 EREF 02 01 ; d\n"
              "TRACED:000d 10       PUSH\n"
              "TRACED:000e 09 00 01 EREF 00 01 ; a\n"
              "TRACED:0011 40       +\n"
              "TRACED:0012 0d       RETURN\n");
}

}  // namespace
}  // namespace tolvane
