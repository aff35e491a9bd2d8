// The builtin table, the argument protocol, equivalence and the tracing
// built-ins.
#include <cstring>

#include "builtins/lists.h"
#include "core/arguments.h"
#include "memory/collector.h"
#include "host/console_device.h"
#include "machine_fixture.h"
#include "memory/equivalence.h"

namespace tolvane {
namespace {

// Compares the table of built-in functions with a fixed list, then runs single built-ins on the
// machine and checks what they return, print or do to its state. Several tests go through
// call_with, which gives the printed result or the error report as one string. Built-ins made for
// these tests are wrapped by testing_subr and fetch their arguments from the machine's stack with
// the arg_ functions, the first argument lying on top. vm, poll_countdown and console_device are
// global state, so the order of steps within a test matters.
constexpr int RETURN = op(Opcode::RETURN);

using BuiltinTest = MachineTest;

TEST(BuiltinTableTest, EveryEntryByNameInItsPlace) {
    // The index in this array has to be the index in builtin_table, so a new name must go in at
    // the same place in both. The kind test below depends on the order too: APPLY to FORCE are the
    // first twelve, %MAP1 to %FORCE1 the next five.
    static const char* const golden[] = {
        "APPLY",
        "CALL-WITH-CURRENT-CONTINUATION",
        "CALL/CC",
        "MAP",
        "FOR-EACH",
        "CALL-WITH-INPUT-FILE",
        "CALL-WITH-OUTPUT-FILE",
        "LOAD",
        "LOAD-NOISILY",
        "SEND-SUPER",
        "%CLASS-NEW",
        "FORCE",
        "%MAP1",
        "%FOR-EACH1",
        "%WITH-FILE1",
        "%LOAD1",
        "%FORCE1",
        "%CLASS-ISNEW",
        "%CLASS-ANSWER",
        "%OBJECT-ISNEW",
        "%OBJECT-CLASS",
        "%OBJECT-SHOW",
        "CONS",
        "CAR",
        "CDR",
        "CAAR",
        "CADR",
        "CDAR",
        "CDDR",
        "CAAAR",
        "CAADR",
        "CADAR",
        "CADDR",
        "CDAAR",
        "CDADR",
        "CDDAR",
        "CDDDR",
        "CAAAAR",
        "CAAADR",
        "CAADAR",
        "CAADDR",
        "CADAAR",
        "CADADR",
        "CADDAR",
        "CADDDR",
        "CDAAAR",
        "CDAADR",
        "CDADAR",
        "CDADDR",
        "CDDAAR",
        "CDDADR",
        "CDDDAR",
        "CDDDDR",
        "LIST",
        "LIST*",
        "APPEND",
        "REVERSE",
        "LAST-PAIR",
        "LENGTH",
        "MEMBER",
        "MEMV",
        "MEMQ",
        "ASSOC",
        "ASSV",
        "ASSQ",
        "LIST-REF",
        "LIST-TAIL",
        "SET-CAR!",
        "SET-CDR!",
        "BOUND?",
        "SYMBOL-VALUE",
        "SET-SYMBOL-VALUE!",
        "SYMBOL-PLIST",
        "SET-SYMBOL-PLIST!",
        "GENSYM",
        "GET",
        "PUT",
        "THE-ENVIRONMENT",
        "PROCEDURE-ENVIRONMENT",
        "ENVIRONMENT?",
        "ENVIRONMENT-BINDINGS",
        "ENVIRONMENT-PARENT",
        "VECTOR",
        "MAKE-VECTOR",
        "VECTOR-LENGTH",
        "VECTOR-REF",
        "VECTOR-SET!",
        "MAKE-ARRAY",
        "ARRAY-REF",
        "ARRAY-SET!",
        "SYMBOL->STRING",
        "STRING->SYMBOL",
        "VECTOR->LIST",
        "LIST->VECTOR",
        "STRING->LIST",
        "LIST->STRING",
        "CHAR->INTEGER",
        "INTEGER->CHAR",
        "NULL?",
        "ATOM?",
        "LIST?",
        "NUMBER?",
        "BOOLEAN?",
        "PAIR?",
        "SYMBOL?",
        "COMPLEX?",
        "REAL?",
        "RATIONAL?",
        "INTEGER?",
        "CHAR?",
        "STRING?",
        "VECTOR?",
        "PROCEDURE?",
        "PORT?",
        "INPUT-PORT?",
        "OUTPUT-PORT?",
        "OBJECT?",
        "EOF-OBJECT?",
        "DEFAULT-OBJECT?",
        "EQ?",
        "EQV?",
        "EQUAL?",
        "ZERO?",
        "POSITIVE?",
        "NEGATIVE?",
        "ODD?",
        "EVEN?",
        "EXACT?",
        "INEXACT?",
        "TRUNCATE",
        "FLOOR",
        "CEILING",
        "ROUND",
        "1+",
        "-1+",
        "ABS",
        "GCD",
        "RANDOM",
        "+",
        "-",
        "*",
        "/",
        "QUOTIENT",
        "REMAINDER",
        "MIN",
        "MAX",
        "SIN",
        "COS",
        "TAN",
        "ASIN",
        "ACOS",
        "ATAN",
        "EXP",
        "SQRT",
        "EXPT",
        "LOG",
        "LOGAND",
        "LOGIOR",
        "LOGXOR",
        "LOGNOT",
        "<",
        "<=",
        "=",
        ">=",
        ">",
        "STRING-LENGTH",
        "STRING-NULL?",
        "STRING-APPEND",
        "STRING-REF",
        "SUBSTRING",
        "STRING<?",
        "STRING<=?",
        "STRING=?",
        "STRING>=?",
        "STRING>?",
        "STRING-CI<?",
        "STRING-CI<=?",
        "STRING-CI=?",
        "STRING-CI>=?",
        "STRING-CI>?",
        "CHAR<?",
        "CHAR<=?",
        "CHAR=?",
        "CHAR>=?",
        "CHAR>?",
        "CHAR-CI<?",
        "CHAR-CI<=?",
        "CHAR-CI=?",
        "CHAR-CI>=?",
        "CHAR-CI>?",
        "READ",
        "READ-CHAR",
        "READ-BYTE",
        "READ-SHORT",
        "READ-LONG",
        "WRITE",
        "WRITE-CHAR",
        "WRITE-BYTE",
        "WRITE-SHORT",
        "WRITE-LONG",
        "DISPLAY",
        "PRINT",
        "NEWLINE",
        "PRINT-BREADTH",
        "PRINT-DEPTH",
        "OPEN-INPUT-FILE",
        "OPEN-OUTPUT-FILE",
        "OPEN-APPEND-FILE",
        "OPEN-UPDATE-FILE",
        "CLOSE-PORT",
        "CLOSE-INPUT-PORT",
        "CLOSE-OUTPUT-PORT",
        "GET-FILE-POSITION",
        "SET-FILE-POSITION!",
        "CURRENT-INPUT-PORT",
        "CURRENT-OUTPUT-PORT",
        "TRANSCRIPT-ON",
        "TRANSCRIPT-OFF",
        "GETARG",
        "EXIT",
        "COMPILE",
        "DECOMPILE",
        "GC",
        "SAVE",
        "RESTORE",
        "RESET",
        "ERROR",
        "TRACE-ON",
        "TRACE-OFF",
        "%CAR",
        "%CDR",
        "%SET-CAR!",
        "%SET-CDR!",
        "%VECTOR-LENGTH",
        "%VECTOR-REF",
        "%VECTOR-SET!",
        "INT86",
        "INBYTE",
        "OUTBYTE",
        "SYSTEM",
        "GET-KEY"
    };
    // With equal lengths the loop below can index both arrays; a name added to or dropped from one
    // side alone does not compile.
    static_assert(sizeof golden / sizeof golden[0] == BUILTIN_COUNT);
    for (uint16_t i = 0; i < BUILTIN_COUNT; ++i) EXPECT_STREQ(builtin_table[i].name, golden[i]) << i;
    // The first index past the table gives a null name and no read beyond the end.
    EXPECT_EQ(builtin_name(BUILTIN_COUNT), nullptr);
}

// The kind boundaries are computed from the list; images record them.
static_assert(builtin_kind_counts[0] == 12 && builtin_kind_counts[1] == 17);

TEST(BuiltinTableTest, ThePositionDecidesTheKind) {
    // The counts are running totals, not sizes: the second kind has 17 - 12 = 5 entries. Thus
    // FORCE at 11 is a ControlSubr, %MAP1 at 12 a CSubr and %CLASS-ISNEW at 17 the first Subr.
    EXPECT_EQ(builtin_kind_counts[0], 12);
    EXPECT_EQ(builtin_kind_counts[1], 17);
    for (uint16_t i = 0; i < BUILTIN_COUNT; ++i) {
        const NodeType kind = builtin_kind(i);
        const NodeType expected = i < 12 ? NodeType::ControlSubr : i < 17 ? NodeType::CSubr : NodeType::Subr;
        EXPECT_EQ(kind, expected) << i;
        // Each entry has the one function its kind calls.
        if (kind == NodeType::Subr) {
            EXPECT_NE(builtin_table[i].subr, nullptr) << builtin_table[i].name;
            EXPECT_EQ(builtin_table[i].control, nullptr) << builtin_table[i].name;
        } else {
            EXPECT_NE(builtin_table[i].control, nullptr) << builtin_table[i].name;
            EXPECT_EQ(builtin_table[i].subr, nullptr) << builtin_table[i].name;
        }
    }
    // Two names share each of three functions.
    EXPECT_EQ(builtin_table[1].control, builtin_table[2].control);
    EXPECT_EQ(std::strcmp(builtin_table[105].name, "COMPLEX?"), 0);
}

std::string call_with(BuiltinTest& t, Value node, const std::vector<Value>& arguments) {
    return t.call_builtin(node, arguments);
}

TEST_F(BuiltinTest, EquivalenceRelations) {
    const Value eq = keep(subr(BUILTIN_EQ_P));
    const Value eqv = keep(subr(BUILTIN_EQV_P));
    const Value equal = keep(subr(BUILTIN_EQUAL_P));
    const Value a = keep(intern("A"));
    // Unlike 100, a number of this size is not held in the Value itself, so two calls make two
    // objects: EQ? tells them apart while EQV? compares the numbers.
    const Value big1 = keep(make_fixnum(2000000));
    const Value big2 = keep(make_fixnum(2000000));
    const Value flo1 = keep(make_flonum(1.5));
    const Value flo2 = keep(make_flonum(1.5));
    const Value char1 = keep(make_character('a'));
    const Value char2 = keep(make_character('a'));
    const Value list1 = keep(cons(make_fixnum(1), NIL));
    const Value list2 = keep(cons(make_fixnum(1), NIL));
    // (list 1 (vector 2 #\c)) twice, (vector 1 2) and (vector 1 2 3).
    auto nested = [&]() {
        // The vector needs a root because the calls that follow allocate, and a collection then
        // would free it before the list refers to it.
        StackRoot v(make_vector(2));
        vector_set(v.get(), 0, make_fixnum(2));
        vector_set(v.get(), 1, make_character('c'));
        const Value tail = cons(v.get(), NIL);
        return cons(make_fixnum(1), tail);
    };
    const Value nested1 = keep(nested());
    const Value nested2 = keep(nested());
    // Neither vector is filled in; the case that compares them rests on their lengths, 2 against
    // 3.
    const Value v12 = keep(make_vector(2));
    const Value v123 = keep(make_vector(3));
    const Value s1 = keep(make_string_from("abc"));
    const Value s2 = keep(make_string(10));
    // The fourth byte copied is the terminator. EQUAL? is expected to compare the text up to it,
    // so a string made with size 10 still equals one made with size 3.
    std::memcpy(string_bytes(s2), "abc", 4);  // a longer string with the same text
    const Value code = keep(assemble({RETURN}));
    // Both closures have the same code and environment, yet EQUAL? must answer no: it does not
    // look inside procedures and accepts only the same object. The two separately made CAR nodes
    // below differ for the same reason.
    const Value closure1 = keep(make_closure(code, NIL));
    const Value closure2 = keep(make_closure(code, NIL));
    struct Case {
        Value relation;
        Value x;
        Value y;
        const char* expected;
    };
    // EQV? keeps number types apart, so 2 and 2.0 differ, and it does not compare the contents of
    // lists. The empty list is tried on either side of a pair, since each order could take another
    // path.
    const Case cases[] = {
        {eq, a, a, "#t"}, {eq, NIL, NIL, "#t"}, {eq, make_fixnum(100), make_fixnum(100), "#t"},
        {eq, big1, big2, "()"}, {eqv, big1, big2, "#t"}, {eqv, flo1, flo2, "#t"},
        {eqv, make_fixnum(2), keep(make_flonum(2.0)), "()"}, {eqv, char1, char2, "#t"}, {eqv, list1, list2, "()"},
        {eqv, NIL, list1, "()"}, {equal, nested1, nested2, "#t"}, {equal, v12, v123, "()"},
        {equal, a, keep(intern("B")), "()"}, {equal, keep(subr(BUILTIN_CAR)), keep(subr(BUILTIN_CAR)), "()"}, {equal, eq, eq, "#t"},
        {equal, closure1, closure2, "()"}, {equal, s1, s2, "#t"}, {equal, big1, big2, "#t"},
        {equal, list1, list2, "#t"}, {equal, NIL, list1, "()"}, {equal, list1, NIL, "()"},
        {equal, flo1, make_fixnum(1), "()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call_with(*this, c.relation, {c.x, c.y}), c.expected)
            << show(c.relation) << " " << show(c.x) << " " << show(c.y);
    }
    // None, one and three arguments: each relation takes exactly two, and the count is reported
    // whatever the values are.
    for (const Value relation : {eq, eqv, equal}) {
        EXPECT_EQ(call_with(*this, relation, {}), "Error: too few arguments\nhappened in: #<Code CALLER>\n");
        EXPECT_EQ(call_with(*this, relation, {a}), "Error: too few arguments\nhappened in: #<Code CALLER>\n");
        EXPECT_EQ(call_with(*this, relation, {a, a, a}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    }
}

TEST_F(BuiltinTest, EqualityOfLongAndDeepStructureNeedsNoHostRecursion) {
    NoStress quiet;
    memory_testing.verify = false;  // building is not what is tested
    constexpr int N = 100000;
    auto long_list = [] {
        StackRoot list(NIL);
        // The list grows at its front, so it runs from 99999 down to 0. Setting the root on every
        // round keeps the part built so far alive through the next cons.
        for (int i = 0; i < N; ++i) list.set(cons(make_fixnum(i), list.get()));
        return list.get();
    };
    auto deep = [](int leaf) {
        StackRoot d(make_fixnum(leaf));
        // Each round wraps the value so far in a pair and that in a one-slot vector, so a
        // comparison has to go down through a slot and a car 100000 times to reach the leaf.
        for (int i = 0; i < N; ++i) {
            StackRoot v(make_vector(1));
            const Value cell = cons(d.get(), NIL);
            vector_set(v.get(), 0, cell);
            d.set(v.get());
        }
        return d.get();
    };
    const Value l1 = keep(long_list());
    const Value l2 = keep(long_list());
    const Value d1 = keep(deep(1));
    const Value d2 = keep(deep(1));
    const Value d3 = keep(deep(2));
    EXPECT_TRUE(equal_values(l1, l2));
    EXPECT_TRUE(equal_values(d1, d2));
    // d1 and d3 differ only in the innermost number, 1 against 2, so the answer is right only if
    // the whole depth is walked.
    EXPECT_FALSE(equal_values(d1, d3));
    // Only the first element changes, from 99999 to -1; everything behind it is still equal.
    set_car(l2, make_fixnum(-1));
    EXPECT_FALSE(equal_values(l1, l2));
    EXPECT_TRUE(equal_vectors(d1, d2));
}

// A test-only built-in that takes a fixnum, a list and an optional argument.
Value typed_arguments() {
    // Each arg_ call takes the next argument off the stack, so the order of these lines is the
    // order in which faults are reported.
    const Value n = arg_typed(NodeType::Fixnum);
    const Value list = arg_list();
    const Value extra = arg_optional() ? arg_next() : make_fixnum(0);
    // Anything still left is an error of too many arguments. This has to follow the optional
    // fetch, or a legal third argument would be refused.
    arg_last();
    (void)list;
    return make_fixnum(fixnum_value(n) + fixnum_value(extra));
}

TEST_F(BuiltinTest, ArgumentsAreCheckedInOrderAsTheyAreFetched) {
    const Value f = keep(testing_subr(NodeType::Subr, {"TYPED", typed_arguments, nullptr}));
    const Value pair = keep(cons(NIL, NIL));
    const Value s = keep(make_string_from("s"));
    struct Case {
        std::vector<Value> arguments;
        const char* expected;
    };
    // The empty list passes as a list but not as a number. 3000000 shows that the type check also
    // accepts a number too large to sit in the Value itself.
    const Case cases[] = {
        {{make_fixnum(1), NIL}, "1"},
        {{make_fixnum(1), pair, make_fixnum(2)}, "3"},
        {{keep(make_fixnum(3000000)), NIL}, "3000000"},
        {{}, "Error: too few arguments\nhappened in: #<Code CALLER>\n"},
        {{make_fixnum(1)}, "Error: too few arguments\nhappened in: #<Code CALLER>\n"},
        {{s, NIL}, "Error: incorrect type\n  \"s\"\nhappened in: #<Code CALLER>\n"},
        {{NIL, NIL}, "Error: incorrect type\n  ()\nhappened in: #<Code CALLER>\n"},
        {{make_fixnum(1), s}, "Error: incorrect type\n  \"s\"\nhappened in: #<Code CALLER>\n"},
        {{make_fixnum(1), NIL, make_fixnum(2), make_fixnum(3)}, "Error: too many arguments\nhappened in: #<Code CALLER>\n"},
        // The type of the first is checked before the count of the rest.
        {{s, NIL, NIL, NIL}, "Error: incorrect type\n  \"s\"\nhappened in: #<Code CALLER>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(call_with(*this, f, c.arguments), c.expected);
}

TEST_F(BuiltinTest, TraceOnAndOffTakeNoArguments) {
    const Value on = keep(subr(BUILTIN_TRACE_ON));
    const Value off = keep(subr(BUILTIN_TRACE_OFF));
    EXPECT_EQ(call_with(*this, on, {make_fixnum(1)}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    // The refused call must not have switched tracing on: arguments are checked before the flag
    // changes.
    EXPECT_EQ(vm.trace_flag, 0);
    EXPECT_EQ(call_with(*this, on, {}), "()");
    EXPECT_EQ(vm.trace_flag, 1);
    // From now on every instruction is listed before the report.
    const std::string traced = call_with(*this, off, {make_fixnum(1)});
    // rfind from position 0 compares only the start of the text, so whatever follows the error's
    // first line is left open. The listing shows how the call is made: the argument is literal 4
    // and is pushed, the built-in is literal 3 and is called with a count of 1.
    EXPECT_EQ(traced.rfind("CALLER:0000 04 04    LIT 04 ; 1\n"
                           "CALLER:0002 10       PUSH\n"
                           "CALLER:0003 04 03    LIT 03 ; #<Subr TRACE-OFF>\n"
                           "CALLER:0005 0c 01    CALL 01\n"
                           "Error: too many arguments",
                           0),
              0u)
        << traced;
    EXPECT_EQ(vm.trace_flag, 1);
    // The result is not compared because tracing is still on during this call and its listing
    // would be part of the text.
    call_with(*this, off, {});
    EXPECT_EQ(vm.trace_flag, 0);
}

// At namespace scope because the poll_key replacement captures nothing and can count only in a
// static variable.
int polls = 0;

// Passes of a loop that counts in the global N up to `limit`, going round
// by a backward branch or by a tail call of itself (through the global
// SELF); a forward branch leaves it.
Value counting_pass(bool by_call, int limit) {
    const Value n = keep(intern("N"));
    const Value self = keep(intern("SELF"));
    // Slot 0 of a symbol holds its global value, the one GREF reads and GSET writes, so this
    // starts the count at 0.
    vector_set(n, 0, make_fixnum(0));
    Assembly a;
    const Label pass = new_label(a), done = new_label(a);
    place(a, pass);
    // The literals are N at 3, the step 1 at 4, the limit at 5 and SELF at 6, in the order given
    // to assemble below.
    emit(a, Opcode::GREF, 3);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::ADD);
    emit(a, Opcode::GSET, 3);
    // GSET leaves the stored number as the current value, so it can be pushed for the comparison
    // without reading N again.
    emit(a, Opcode::PUSH);
    emit(a, Opcode::LIT, 5);
    emit(a, Opcode::EQUAL_NUMBERS);
    emit(a, Opcode::BRT, done);
    if (by_call) {
        emit(a, Opcode::GREF, 6);
        // There is no SAVE before this call, so no return point piles up however many passes are
        // made.
        emit(a, Opcode::CALL, 0);
    } else {
        emit(a, Opcode::BR, pass);
    }
    place(a, done);
    emit(a, Opcode::RETURN);
    const Value code = MachineTest::assemble(a, {n, make_fixnum(1), make_fixnum(limit), self});
    // The code refers to the symbol and not to the closure, which can therefore be made
    // afterwards; GREF finds it when the loop runs. It also keeps the code reachable through SELF.
    vector_set(self, 0, make_closure(code, NIL));
    return code;
}

TEST_F(BuiltinTest, TheKeyboardIsPolledEveryThousandCallsAndBackwardBranches) {
    const ConsoleDevice saved = console_device;
    console_device.poll_key = [] {
        ++polls;
        return KEY_NONE;
    };
    struct Case {
        const char* name;
        bool by_call;
        int limit;
        int polls;
    };
    // The last pass leaves by the forward branch, which is not counted:
    // `limit` passes make limit - 1 backward branches or calls.
    for (const Case& c : {Case{"branches", false, 5001, 5}, Case{"branches short of a poll", false, 1000, 0},
                          Case{"calls", true, 3001, 3}}) {
        polls = 0;
        // A full interval at the start of each case makes the count exact: 5001 passes make 5000
        // branches and 5 polls, 1000 passes make 999 and none, and 3001 passes make 3000 calls and
        // 3 polls.
        poll_countdown = POLL_INTERVAL;
        StackRoot code(counting_pass(c.by_call, c.limit));
        const Outcome outcome = run_code(code.get());
        EXPECT_FALSE(outcome.restarted) << c.name << ": " << outcome.printed;
        EXPECT_EQ(polls, c.polls) << c.name;
    }
    console_device = saved;
}

// A list built while arguments are still to be fetched: its root lies under
// them, so they come in their order, the list lives through collections
// between its pairs, and vm.val and the stack are left as they were.
TEST_F(BuiltinTest, AResultListKeepsItsListUnderThePendingArguments) {
    const Value marker = keep(symbol("MARKER"));
    vm.val = marker;
    Value* const base = vm.sp;
    // Pushed last to first, so that "one" lies on top and is fetched first.
    for (const char* text : {"three", "two", "one"}) push_value(make_string_from(text));
    // No CALL instruction has run, so the count that the arg_ functions work from is set by hand.
    vm.argc = 3;
    Value list;
    {
        ResultList result(3);
        while (arg_optional()) {
            // The pair handed to add becomes the next link of the list itself, not an element in
            // it; hence the result holds the strings and not lists of one string.
            result.add(cons(arg_next(), NIL));
            collect_garbage();
            cons(make_string_from("garbage"), NIL);  // takes any pair the collection freed
        }
        // The stack grows downwards: the three arguments are gone, and one entry below base
        // remains.
        EXPECT_EQ(vm.sp, base - 1) << "only the root is left";
        // The argument becomes the cdr of the last pair, which gives the dotted 4 at the end.
        list = result.finish(make_fixnum(4));
    }
    // Nothing allocates between the end of the block and this line, so the list needs no root
    // until now.
    keep(list);
    EXPECT_EQ(show(list), "(\"one\" \"two\" \"three\" . 4)");
    EXPECT_EQ(vm.sp, base - 1) << "only what the test kept";
    EXPECT_EQ(vm.val, marker);
}

Value leaves_an_entry() {
    while (arg_optional()) arg_next();
    // The arguments have all been taken by now, so this entry is one more than the caller expects
    // to find.
    push_value(NIL);
    return NIL;
}

Value overwrites_the_entry_under_its_arguments() {
    // Once the single argument is fetched, vm.sp points at the entry that was beneath it. Writing
    // there leaves the depth right, so only a check of the content can notice it.
    arg_next();
    arg_last();
    *vm.sp = make_fixnum(1);
    return NIL;
}

Transfer takes_an_entry_too_many() {
    // Adding to vm.sp removes entries: with one argument it moves by two and takes one that
    // belongs to the caller.
    vm.sp += vm.argc + 1;
    vm.argc = 0;
    vm.val = NIL;
    return Transfer::Return;
}

// The testing build checks the stack around every built-in it runs: an
// ordinary one takes exactly its arguments, a control one no more than them.
TEST_F(BuiltinTest, ABuiltInThatUnbalancesTheStackStopsTheProgram) {
    const Value leaky = keep(testing_subr(NodeType::Subr, {"LEAKY", leaves_an_entry, nullptr}));
    const Value scribbler =
        keep(testing_subr(NodeType::Subr, {"SCRIBBLER", overwrites_the_entry_under_its_arguments, nullptr}));
    // A control built-in goes in the third field and leaves the second null, the reverse of the
    // two ordinary ones above.
    const Value greedy = keep(testing_subr(NodeType::ControlSubr, {"GREEDY", nullptr, takes_an_entry_too_many}));
    const Value one = make_fixnum(1);
    // EXPECT_DEATH runs the call in a child process, so the stack of this one stays as it was and
    // the next case can follow.
    EXPECT_DEATH(call_builtin(leaky, {one, one}), "stack balance fault: LEAKY left 1 entries too many\n");
    EXPECT_DEATH(call_builtin(scribbler, {one}), "stack balance fault: SCRIBBLER overwrote the entry under its arguments\n");
    EXPECT_DEATH(call_builtin(greedy, {one}), "stack balance fault: GREEDY took 1 entries too many\n");
}

}  // namespace
}  // namespace tolvane
