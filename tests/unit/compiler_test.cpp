// The compiler: the bytes and literals of expressions, calls, inline
// primitives, lambda lists and every special form, the limits of the
// operands, hostile input, and compiled code run on the machine.
#include "compiler/compiler.h"

#include <functional>
#include <string>
#include <vector>

#include "compiler/special_forms.h"
#include "machine_fixture.h"

namespace tolvane {
namespace {

// A fixnum; a boxed one is kept on the stack for the rest of the test.
Value fix(int32_t n) {
    // A small number comes back as an immediate value and pushes nothing; only a boxed one moves
    // vm.sp. A caller that records vm.sp in order to restore it later must therefore do so after
    // its calls of fix, or the restore drops the boxed number.
    const Value v = make_fixnum(n);
    if (is_node(v)) push_value(v);
    return v;
}

// A proper list of the values, which must be reachable already.
Value list_of(std::initializer_list<Value> values) {
    const std::vector<Value> v(values);
    // The stack holds the values while cons allocates, since a collection during the loop would
    // not see the copies in v. Restoring this pointer at the end drops the working entries in one
    // step.
    Value* const base = vm.sp;
    for (Value x : v) push_value(x);
    push_value(NIL);
    // The top entry is the list built so far and is overwritten in place, so the depth of the
    // stack stays fixed. For a, b, c the stack reads NIL, c, b, a from the top: i = 0 takes entry
    // 1 and makes (c), i = 1 takes entry 2 and makes (b c), i = 2 takes entry 3 and makes (a b c).
    for (size_t i = 0; i < v.size(); ++i) *vm.sp = cons(stack_entry(static_cast<uint32_t>(1 + i)), stack_entry(0));
    // Read before the pointer goes back. Once the function returns nothing here roots the list any
    // more, so the caller has to keep it or hand it on before the next allocation.
    const Value result = stack_entry(0);
    vm.sp = base;
    return result;
}

// The text of a report up to its "happened in:" line.
std::string report_part(const std::string& printed) {
    const size_t end = printed.find("happened in: ");
    // A report without that line is returned whole, so a comparison that fails shows everything
    // that was printed.
    return end == std::string::npos ? printed : printed.substr(0, end);
}

// An expression, the bytes it compiles to, its literals and its variables.
struct CompiledCase {
    const char* text;
    std::vector<int> bytes;
    // In the form literals_of gives, which is the order of first use in the code. Operands are
    // compiled from the last to the first, so (+ 1 2) lists "2 1".
    const char* literals;
    // The CODE_VARIABLES list in write form. It is "()" for a top-level expression, which binds
    // nothing in its own frame.
    const char* names;
};

// An expression, the listing of its code, its literals and its variables.
struct ListedCase {
    const char* text;
    // Offsets are in hexadecimal but operands in decimal, and a branch target is an absolute
    // offset in two bytes, high byte first. "BRF 0 10" therefore goes to the line marked 000a.
    const char* listing;
    const char* literals;
    const char* names;
};

// An expression whose compilation reports the message with the value.
struct ErrorCase {
    const char* text;
    const char* message;
    // The part of the source the report names, in write form. Depending on the error it is the
    // offending item itself, as in "1", or what was left of the form at that point, as in "(3 4)".
    const char* value;
};

// An expression and its value, or "error: " and what its run reported.
struct ValueCase {
    const char* text;
    // Errors are in the one-line form that value_of makes, so a message and its value are
    // separated by a space, as in "error: incorrect type 5".
    const char* expected;
};

// Drives the compiler along two paths. compile_text reads and compiles a text for inspection of
// the code object, while value_of and error_of catch the restart that a report ends in and return
// what was printed. The machine, its globals and the output are shared by the cases of a test, so
// a definition in one case is visible to the later ones, and output is always cut at the length it
// had before the case.
class CompilerTest : public MachineTest {
public:
    void SetUp() override {
        MachineTest::SetUp();
        // Symbols are interned in upper case here, while the texts are written in lower case:
        // intern("CAR") is the symbol a test writes as car. The markers have to be spelled the
        // same way, or a #!optional in a lambda list would be a different symbol from the one
        // stored here.
        standard.optional_marker = intern("#!OPTIONAL");
        standard.rest_marker = intern("#!REST");
    }

    // Reads a text and compiles it; the datum and the code stay kept.
    Value compile_text(const std::string& text) {
        // The datum is kept before compiling because the compiler allocates, and the literals of
        // the code may be parts of the datum.
        const Value datum = keep(read_one(text));
        return keep(compile_expression(datum, NIL));
    }

    static std::vector<int> bytes_of(Value code) {
        // The instructions are a string object inside the code object, and its size is a count of
        // bytes. They are widened to int so that a failed comparison prints numbers and not
        // characters.
        const Value text = vector_ref(code, CODE_BYTECODE);
        std::vector<int> bytes;
        for (uint16_t i = 0; i < vector_size(text); ++i) bytes.push_back(string_bytes(text)[i]);
        return bytes;
    }

    // The literals of a code object in write form, separated by spaces.
    std::string literals_of(Value code) {
        std::string text;
        // Elements before CODE_FIRST_LITERAL hold the bytecode, the name and the variables, so the
        // literals begin at element 3. That is also why the first literal of a code object is
        // addressed as LIT 3 or GREF 3.
        for (unsigned i = CODE_FIRST_LITERAL; i < vector_size(code); ++i) {
            text += (text.empty() ? "" : " ") + show(vector_ref(code, i));
        }
        return text;
    }

    // The nested code object that is literal i of a code object.
    static Value literal(Value code, unsigned i) { return vector_ref(code, CODE_FIRST_LITERAL + i); }

    // The value of an expression compiled and run, or "error: " with the
    // message and value its report printed.
    std::string value_of(Value expression) {
        // The argument may be a list fresh from the reader or from list_of, with no other root,
        // and compiling allocates.
        StackRoot kept(expression);
        const size_t before = output().size();
        // Taken after the root was made, so that restoring it drops what the failed compilation
        // left behind but not the expression.
        Value* const base = vm.sp;
        // Starts out as restarted, because a report raised while compiling skips the assignment
        // below and must still be treated as an error.
        Outcome outcome{NIL, true, ""};
        try {
            // Compiling and running fail in different ways: a report from the compiler arrives
            // here as an exception, one from the running code comes back in the outcome with
            // restarted set.
            outcome = run_code(compile_expression(kept.get(), NIL));
        } catch (const TopLevelRestart&) {
            vm.sp = base;
            // The whole output is stored, as the substr below cuts both kinds of outcome at the
            // same starting length.
            outcome.printed = output();
        }
        if (!outcome.restarted) return show(outcome.value);
        // Turns a report into one line. "Error: incorrect type\n  5\n" loses its 7-character
        // prefix to become "error: incorrect type\n  5\n", then the newline and two spaces before
        // the value become one space, and the last newline goes: "error: incorrect type 5". A
        // report that starts with "Abort: " keeps that prefix.
        std::string report = report_part(outcome.printed.substr(before));
        if (report.rfind("Error: ", 0) == 0) report = "error: " + report.substr(7);
        for (size_t at; (at = report.find("\n  ")) != std::string::npos;) report.replace(at, 3, " ");
        while (!report.empty() && report.back() == '\n') report.pop_back();
        return report;
    }
    std::string value_of(const std::string& text) { return value_of(read_one(text)); }

    // What compiling an expression reported, up to its "happened in:" line.
    std::string error_of(Value expression) {
        StackRoot kept(expression);
        const size_t before = output().size();
        Value* const base = vm.sp;
        try {
            compile_expression(kept.get(), NIL);
            // Reached only if the compiler returned normally. The failure is not fatal, so the
            // function goes on and returns whatever was printed.
            ADD_FAILURE() << "no report";
        } catch (const TopLevelRestart&) {
            // The exception unwinds the host stack but not the machine's, so the entries the
            // compiler had pushed are dropped by hand.
            vm.sp = base;
        }
        return report_part(output().substr(before));
    }
    std::string error_text(const std::string& text) { return error_of(read_one(text)); }

    void expect_cases(const std::vector<CompiledCase>& cases) {
        for (const CompiledCase& c : cases) {
            const Value code = compile_text(c.text);
            // The bytes, the literals and the variables are compared separately because an operand
            // is just an index: a literal in the wrong place leaves the bytes unchanged and shows
            // up only in the second comparison.
            EXPECT_EQ(bytes_of(code), c.bytes) << c.text;
            EXPECT_EQ(literals_of(code), c.literals) << c.text;
            EXPECT_EQ(show(vector_ref(code, CODE_VARIABLES)), c.names) << c.text;
        }
    }
    void expect_listed_cases(const std::vector<ListedCase>& cases) {
        for (const ListedCase& c : cases) {
            const Value code = compile_text(c.text);
            EXPECT_EQ(listing(code), c.listing) << c.text;
            EXPECT_EQ(literals_of(code), c.literals) << c.text;
            EXPECT_EQ(show(vector_ref(code, CODE_VARIABLES)), c.names) << c.text;
        }
    }
    void expect_errors(const std::vector<ErrorCase>& cases) {
        for (const ErrorCase& c : cases) {
            // The full report is rebuilt, so a missing value line or further text before "happened
            // in:" fails the case as well.
            EXPECT_EQ(error_text(c.text), std::string("Error: ") + c.message + "\n  " + c.value + "\n") << c.text;
        }
    }
    void expect_values(const std::vector<ValueCase>& cases) {
        // The cases run in order on one machine, and some lists rely on that: a case may define a
        // global that the next one reads.
        for (const ValueCase& c : cases) EXPECT_EQ(value_of(c.text), c.expected) << c.text;
    }
};

// Covers the basic shapes. (+ 1 2) is FRAME 1, LIT 3, PUSH, LIT 4, ADD, RETURN. With one or three
// operands + is called as an ordinary global instead. A call in tail position ends in CALL with
// neither SAVE nor RETURN, while in (BEGIN (F) 1) the call is preceded by SAVE 0 9, where offset 9
// is the instruction that loads the 1. Equal literals share a slot, so the two (quote (1))
// operands both use LIT 3.
TEST_F(CompilerTest, ExamplesCompileToTheirExactBytes) {
    const std::vector<CompiledCase> cases = {
        {"(+ 1 2)", {0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x40, 0x0D}, "2 1", "()"},
        {"(BEGIN (F) 1)", {0x12, 0x01, 0x0B, 0x00, 0x09, 0x05, 0x03, 0x0C, 0x00, 0x04, 0x04, 0x0D}, "f 1", "()"},
        {"(f 1 2)", {0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x10, 0x05, 0x05, 0x0C, 0x02}, "2 1 f", "()"},
        {"(define x 10)", {0x12, 0x01, 0x04, 0x03, 0x06, 0x04, 0x04, 0x04, 0x0D}, "10 x", "()"},
        {"x", {0x12, 0x01, 0x05, 0x03, 0x0D}, "x", "()"},
        {"#t", {0x12, 0x01, 0x0E, 0x0D}, "", "()"},
        {"()", {0x12, 0x01, 0x0F, 0x0D}, "", "()"},
        {"\"s\"", {0x12, 0x01, 0x04, 0x03, 0x0D}, "\"s\"", "()"},
        {"(car x)", {0x12, 0x01, 0x05, 0x03, 0x22, 0x0D}, "x", "()"},
        {"(not x)", {0x12, 0x01, 0x05, 0x03, 0x20, 0x0D}, "x", "()"},
        {"(cons 1 2)", {0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x21, 0x0D}, "2 1", "()"},
        {"(+ 1)", {0x12, 0x01, 0x04, 0x03, 0x10, 0x05, 0x04, 0x0C, 0x01}, "1 +", "()"},
        {"(+ 1 2 3)",
         {0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x10, 0x04, 0x05, 0x10, 0x05, 0x06, 0x0C, 0x03},
         "3 2 1 +",
         "()"},
        {"(f 1 1 (quote (1)) (quote (1)))",
         {0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04, 0x10, 0x04, 0x04, 0x10, 0x05, 0x05, 0x0C, 0x04},
         "(1) 1 f",
         "()"},
        {"((g) x)", {0x12, 0x01, 0x05, 0x03, 0x10, 0x0B, 0x00, 0x0C, 0x05, 0x04, 0x0C, 0x00, 0x0C, 0x01}, "x g", "()"},
        {"(quasiquote x)", {0x12, 0x01, 0x05, 0x03, 0x10, 0x05, 0x04, 0x0C, 0x01}, "x quasiquote", "()"},
    };
    expect_cases(cases);
}

// The frame size is the number of variables plus one, and the variables count from slot 1, so (a
// b) gives FRAME 3. Each parameter has an instruction of its own: 0x13 for a required, 0x14 for an
// optional and 0x15 for a rest one. Without a rest parameter 0x1A follows, which ends the list.
// Definitions in the body get slots after the parameters, and a definition that repeats a
// parameter's name still adds a slot, though the assignment goes to the first slot of that name.
TEST_F(CompilerTest, LambdaCodeObjectsCarryNamesAndArgumentInstructions) {
    struct LambdaCase {
        const char* text;
        // The bytes of the lambda's own code object. The enclosing code is the same for each case
        // and is checked in the loop.
        std::vector<int> inner;
        const char* names;
    };
    const std::vector<LambdaCase> cases = {
        {"(lambda (a b) a)", {0x12, 0x03, 0x13, 0x01, 0x13, 0x02, 0x1A, 0x09, 0x00, 0x01, 0x0D}, "(a b)"},
        {"(lambda (a #!optional b #!rest r) b)",
         {0x12, 0x04, 0x13, 0x01, 0x14, 0x02, 0x15, 0x03, 0x09, 0x00, 0x02, 0x0D},
         "(a b r)"},
        {"(lambda (a . b) b)", {0x12, 0x03, 0x13, 0x01, 0x15, 0x02, 0x09, 0x00, 0x02, 0x0D}, "(a b)"},
        {"(lambda args args)", {0x12, 0x02, 0x15, 0x01, 0x09, 0x00, 0x01, 0x0D}, "(args)"},
        {"(lambda (#!optional a) a)", {0x12, 0x02, 0x14, 0x01, 0x1A, 0x09, 0x00, 0x01, 0x0D}, "(a)"},
        {"(lambda () 1)", {0x12, 0x01, 0x1A, 0x04, 0x03, 0x0D}, "()"},
        {"(lambda (x) (define (g) 1) (define y 1) y)",
         {0x12, 0x04, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x11, 0x0A, 0x00, 0x02, 0x04, 0x04, 0x04, 0x05, 0x0A, 0x00, 0x03,
          0x04, 0x06, 0x09, 0x00, 0x03, 0x0D},
         "(x g y)"},
        {"(lambda (x) (define x 1))", {0x12, 0x03, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x0A, 0x00, 0x01, 0x04, 0x04, 0x0D},
         "(x x)"},
    };
    for (const LambdaCase& c : cases) {
        const Value code = compile_text(c.text);
        // The enclosing code loads the inner code object as its single literal, makes a closure of
        // it with 0x11 and returns that.
        EXPECT_EQ(bytes_of(code), (std::vector<int>{0x12, 0x01, 0x04, 0x03, 0x11, 0x0D})) << c.text;
        ASSERT_EQ(vector_size(code), CODE_FIRST_LITERAL + 1) << c.text;
        const Value inner = vector_ref(code, CODE_FIRST_LITERAL);
        EXPECT_EQ(bytes_of(inner), c.inner) << c.text;
        EXPECT_EQ(show(vector_ref(inner, CODE_VARIABLES)), c.names) << c.text;
        EXPECT_TRUE(is_nil(vector_ref(inner, CODE_NAME))) << c.text;
    }
    const Value plain = vector_ref(compile_text("(lambda (a b) a)"), CODE_FIRST_LITERAL);
    EXPECT_EQ(vector_size(plain), CODE_FIRST_LITERAL) << "a code object without literals has 3 elements";
}

TEST_F(CompilerTest, PrimitiveNamesAreFoundByNameOnly) {
    const Value code = compile_text("(lambda (car) (car x))");
    const Value inner = vector_ref(code, CODE_FIRST_LITERAL);
    // The parameter named car does not shadow the primitive: the call still becomes 0x22. The x is
    // free here and so is fetched as a global with 0x05.
    EXPECT_EQ(bytes_of(inner), (std::vector<int>{0x12, 0x02, 0x13, 0x01, 0x1A, 0x05, 0x03, 0x22, 0x0D}));
    vector_set(intern("CAR"), 0, fix(99));
    EXPECT_EQ(value_of("(car (quote (1 2)))"), "1") << "a global CAR does not change the primitive";
    EXPECT_EQ(literals_of(compile_text("(if 1 2)")), "1 2") << "IF as a special form";
    // A parameter named if does not hide the special form either. The branch goes to offset 13,
    // the last RETURN, which is where a false test without an else clause ends.
    EXPECT_EQ(bytes_of(literal(compile_text("(lambda (if) (if 1 2))"), 0)),
              (std::vector<int>{0x12, 0x02, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x02, 0x00, 0x0D, 0x04, 0x04, 0x0D, 0x0D}));
}

// The generic built-in an inline instruction falls back on is the built-in
// of the primitive's own name, so that an inline (+ 1 "a") ends as a call of
// + would; the arithmetic and the comparisons have one, the other
// instructions take every operand themselves.
TEST(IntegrableTableTest, EachFallbackIsTheBuiltInOfTheSameName) {
    std::vector<Opcode> falling_back;
    for (const IntegrableEntry& entry : integrable_table) {
        // Comparing addresses also proves that no name occurs twice in the table, because a search
        // by name would return the same entry for both.
        EXPECT_EQ(find_integrable(entry.name), &entry) << entry.name;
        if (entry.generic == NO_GENERIC) continue;
        falling_back.push_back(entry.opcode);
        EXPECT_STREQ(builtin_name(entry.generic), entry.name);
        EXPECT_EQ(builtin_kind(entry.generic), NodeType::Subr) << entry.name;
    }
    // The order is that of the table, so moving these entries in the table means changing this
    // list too.
    EXPECT_EQ(falling_back, (std::vector<Opcode>{Opcode::ADD, Opcode::SUB, Opcode::MUL, Opcode::LESS,
                                                 Opcode::EQUAL_NUMBERS, Opcode::GREATER}));
    ASSERT_NE(find_integrable("NOT"), nullptr);
    // NOT has no instruction of its own: false and the empty list are the same value, so a test
    // for NIL answers both questions.
    EXPECT_EQ(find_integrable("NOT")->opcode, Opcode::NULL_P);
    EXPECT_EQ(find_integrable("NOT")->count, 1);
    EXPECT_EQ(find_integrable("ATOM?"), nullptr) << "ATOM? is an ordinary built-in";
}

TEST_F(CompilerTest, CompileFunctionNamesTheCodeAndBindsTheFormals) {
    const Value formals = keep(read_one("(a #!optional b)"));
    // The body is a list of expressions, hence the second pair of parentheses.
    const Value body = keep(read_one("((cons a b))"));
    const Value code = keep(compile_function(intern("PAIR-UP"), formals, body, NIL));
    EXPECT_EQ(bytes_of(code), (std::vector<int>{0x12, 0x03, 0x13, 0x01, 0x14, 0x02, 0x1A, 0x09, 0x00, 0x02, 0x10,
                                                0x09, 0x00, 0x01, 0x21, 0x0D}));
    EXPECT_EQ(show(vector_ref(code, CODE_NAME)), "pair-up");
    EXPECT_EQ(show(vector_ref(code, CODE_VARIABLES)), "(a b)");
    vector_set(intern("PAIR-UP"), 0, make_closure(code, NIL));
    EXPECT_EQ(value_of("(pair-up 1 2)"), "(1 . 2)");
    // The missing optional argument is filled with a default marker that is itself a one-element
    // list. That is why the pair prints as (1 **default**) and not with a dot.
    EXPECT_EQ(value_of("(pair-up 1)"), "(1 **default**)");
}

// The names stored in a frame tell the compiler which slot each variable has, and the closure must
// then run in the same environment. The compiled code has a frame of its own, so a variable of env
// is one frame out: y is 0x09 0x01 0x02 and x is 0x09 0x01 0x01.
TEST_F(CompilerTest, AnEnvironmentGivesItsFramesToTheCompiledCode) {
    const Value env = keep(make_environment(3, NIL));
    vector_set(car(env), FRAME_NAMES, read_one("(x y)"));
    vector_set(car(env), 1, fix(40));
    vector_set(car(env), 2, fix(2));
    const Value code = keep(compile_expression(read_one("(+ x y)"), env));
    EXPECT_EQ(bytes_of(code), (std::vector<int>{0x12, 0x01, 0x09, 0x01, 0x02, 0x10, 0x09, 0x01, 0x01, 0x40, 0x0D}));
    EXPECT_EQ(show(run(make_closure(code, env)).value), "42");
    const Value set = keep(compile_expression(read_one("(set! y 5)"), env));
    run(make_closure(set, env));
    EXPECT_EQ(show(vector_ref(car(env), 2)), "5");
}

// Two kinds of value occur. A parameter that is no symbol is reported by itself, while a bad tail
// is reported as the remaining list, so (a #!rest b d) gives "(d)". Inline primitives count their
// operands at compile time, and surplus ones are shown as written and not evaluated.
TEST_F(CompilerTest, CoreErrorsReportTheirMessageAndValue) {
    const std::vector<ErrorCase> cases = {
        {"(lambda (a 1) a)", "variable must be a symbol", "1"},
        {"(lambda (#!optional 1) 1)", "#!optional variable must be a symbol", "1"},
        {"(lambda (a #!rest) 1)", "expecting the #!rest variable", "()"},
        {"(lambda (#!rest #!optional) 1)", "expecting the #!rest variable", "(#!optional)"},
        {"(lambda (#!rest 1) 1)", "#!rest variable must be a symbol", "1"},
        {"(lambda (a #!rest b d) 1)", "bad argument list tail", "(d)"},
        {"(lambda (a ()) 1)", "bad argument list tail", "(())"},
        {"(lambda (a . 5) 1)", "bad argument list tail", "5"},
        {"(lambda (a #!optional b #!optional c) 1)", "bad argument list tail", "(#!optional c)"},
        {"(car)", "too few arguments", "()"},
        {"(cons 1)", "too few arguments", "()"},
        {"(car a b)", "too many arguments", "(b)"},
        {"(eq? 1 2 3 4)", "too many arguments", "(3 4)"},
    };
    expect_errors(cases);
}

// False prints as (), since it is the empty list. An argument count error from a closure has no
// value line, unlike one the compiler reports for a primitive.
TEST_F(CompilerTest, CompiledCodeRunsOnTheMachine) {
    vector_set(intern("ELSE"), 0, standard.true_symbol);
    const std::vector<ValueCase> cases = {
        {"(+ 1 2)", "3"},
        {"(- 10 3)", "7"},
        {"(< 1 2)", "#t"},
        {"(> 1 2)", "()"},
        {"(quotient -7 2)", "-3"},
        {"(car (quote (1 2)))", "1"},
        {"(cdr (quote ()))", "()"},
        {"(eq? (quote a) (quote a))", "#t"},
        {"(atom 5)", "#t"},
        {"((lambda (a b) (- a b)) 5 3)", "2"},
        {"((lambda (a #!optional b #!rest r) (cons a (cons b r))) 1 2 3 4)", "(1 2 3 4)"},
        {"((lambda (a #!optional b #!rest r) (cons a (cons b r))) 1)", "(1 (**default**))"},
        {"((lambda (a . b) b) 1 2 3)", "(2 3)"},
        {"((lambda (x) (define (sq y) (* y y)) (define z 3) (+ (sq x) z)) 4)", "19"},
        {"(((lambda (x) (lambda (y) (cons x y))) 1) 2)", "(1 . 2)"},
        {"(car 5)", "error: incorrect type 5"},
        {"((lambda (a) a))", "error: too few arguments"},
        {"((lambda (a) a) 1 2)", "error: too many arguments"},
    };
    expect_values(cases);
    // Runs after the case that defines sq inside a lambda, so a definition that leaked into the
    // global would be found here.
    EXPECT_EQ(value_of("sq"), "error: unbound variable sq") << "internal definitions stay local";
}

// Counts and indexes take one byte in the code, which sets the limits tested here: 255 arguments,
// literal indexes up to 255 and frames of up to 255. Each limit is tried at its last permitted
// value and at the next one.
TEST_F(CompilerTest, OperandLimitsAreReported) {
    // A call of f with n arguments, each made by argument(i).
    auto call_of = [&](int n, const std::function<Value(int)>& argument) {
        StackRoot form(NIL);
        // Built from the last argument to the first, as each cons puts its element in front. The
        // operator goes on last.
        for (int i = n - 1; i >= 0; --i) form.set(cons(argument(i), form.get()));
        form.set(cons(intern("F"), form.get()));
        return form.get();
    };
    auto one = [](int) { return make_fixnum(1); };
    const Value widest = keep(call_of(255, one));
    // The call is in tail position, so no RETURN follows and the last byte is the argument count.
    EXPECT_EQ(bytes_of(keep(compile_expression(widest, NIL))).back(), 0xFF) << "CALL 255";
    // The first 36 characters are the message line. The value that follows it is left out of the
    // comparison.
    EXPECT_EQ(error_of(call_of(256, one)).substr(0, 36), "Error: too many arguments in a call\n");
    EXPECT_EQ(error_of(call_of(100000, one)).substr(0, 36), "Error: too many arguments in a call\n");

    auto distinct = [](int i) { return make_fixnum(i); };
    // 252 different numbers and f make 253 literals, which fill indexes 3 to 255. One more number
    // leaves no index for f, and since the operator is compiled after the operands, f is the one
    // reported.
    EXPECT_EQ(vector_size(keep(compile_expression(keep(call_of(252, distinct)), NIL))), CODE_FIRST_LITERAL + 253);
    EXPECT_EQ(error_of(call_of(253, distinct)), "Error: too many literals\n  f\n");

    // A lambda with n parameters.
    auto lambda_of = [&](int n) {
        StackRoot formals(NIL);
        for (int i = n; i > 0; --i) {
            const Value name = intern(("P" + std::to_string(i)).c_str());
            formals.set(cons(name, formals.get()));
        }
        return list_of({intern("LAMBDA"), formals.get(), intern("P1")});
    };
    const Value widest_frame = keep(compile_expression(keep(lambda_of(254)), NIL));
    // Byte 0 is the FRAME instruction and byte 1 its size: 254 parameters plus one give 255, the
    // largest a byte can hold.
    EXPECT_EQ(bytes_of(vector_ref(widest_frame, CODE_FIRST_LITERAL))[1], 255) << "FRAME 255";
    EXPECT_EQ(error_of(lambda_of(255)).substr(0, 26), "Error: too many variables\n");
    const Value defines = keep(read_one("((define a 1) (define b 2))"));
    const Value full = keep(lambda_of(253));
    // Replaces the body P1 with the two definitions. The 253 parameters and a make 254 variables,
    // which still fit, so b is the first one too many and its definition is what the report shows.
    set_cdr(cdr(full), defines);
    EXPECT_EQ(error_of(full), "Error: too many variables\n  (define b 2)\n");
}

TEST_F(CompilerTest, FramesDeeperThanAnOperandCanNameAreReported) {
    // (lambda (x) (lambda () ... x)) with the reference n frames out.
    auto nested = [&](int n) {
        StackRoot form(intern("X"));
        // Each round wraps the form in one more lambda without parameters, and so moves the x one
        // frame further from its binding. The outermost lambda, added below, binds it.
        for (int i = 0; i < n; ++i) form.set(list_of({intern("LAMBDA"), NIL, form.get()}));
        return list_of({intern("LAMBDA"), keep(read_one("(x)")), form.get()});
    };
    // The frame distance is a single byte as well, so a distance of 255 compiles and 256 does not.
    EXPECT_NO_FATAL_FAILURE(keep(compile_expression(keep(nested(255)), NIL)));
    EXPECT_EQ(error_of(nested(256)), "Error: variable nested too deeply\n  x\n");
}

// The compiler must stop deep input by its own limit, before the host stack runs out. Quoted data
// is a different matter: it is not compiled as code, so its depth does not count against
// MAX_NESTING.
TEST_F(CompilerTest, HostileNestingEndsInAReport) {
    // Nests an expression n levels deep in forms (head inner), quickly: no
    // stress collections and no heap checks while it is built.
    auto nest = [&](const char* name, int n, Value innermost) {
        // With 100000 levels, a collection or a heap check at each cons would take time in
        // proportion to what is already built, and the total would grow with the square of n. The
        // guard lasts until the lambda returns, so the compilation itself runs under the usual
        // settings.
        const NoStress quick;
        memory_testing.verify = false;
        StackRoot form(innermost);
        const StackRoot head(intern(name));
        for (int i = 0; i < n; ++i) form.set(cons(head.get(), cons(form.get(), NIL)));
        memory_testing.verify = true;
        return form.get();
    };
    // The deepest nesting that must still work; the 7 passes unchanged through each BEGIN.
    EXPECT_EQ(value_of(nest("BEGIN", MAX_NESTING - 1, fix(7))), "7");
    EXPECT_EQ(error_of(nest("BEGIN", 100000, fix(7))), "Abort: value stack overflow\n");
    EXPECT_EQ(error_of(nest("CAR", 100000, NIL)), "Abort: value stack overflow\n");
    EXPECT_EQ(error_of(nest("F", 100000, NIL)), "Abort: value stack overflow\n");

    const Value deep = keep(nest("QUOTE", 1, nest("X", 100000, NIL)));
    // A second structure, equal to the first but built separately, so that sharing a literal
    // requires comparing the contents. Both operands then load LIT 3.
    const Value twin = keep(nest("QUOTE", 1, nest("X", 100000, NIL)));
    const Value both = keep(list_of({intern("CONS"), deep, twin}));
    const Value code = keep(compile_expression(both, NIL));
    EXPECT_EQ(bytes_of(code), (std::vector<int>{0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x03, 0x21, 0x0D}))
        << "equal literals of any depth share one literal";
}

// A copy of a small form with the symbol HOLE replaced by the value, which
// the caller keeps.
Value substitute(Value form, Value value) {
    // Returned as it is, without a walk through it. The cost of a call depends on the small form
    // alone, and the recursion stays shallow however deep the value has become.
    if (form == intern("HOLE")) return value;
    if (!has_type(form, NodeType::Pair)) return form;
    // The new head has no other root while the tail is substituted, which may allocate. The tail
    // needs none, as it goes straight into cons.
    const StackRoot head(substitute(car(form), value));
    const Value tail = substitute(cdr(form), value);
    return cons(head.get(), tail);
}

// Each form is nested in itself just below and just above MAX_NESTING and is only compiled, never
// run. A compilation may succeed only below the limit; otherwise it must end in one of the two
// abort reports. Below the limit an abort is accepted too, because some forms use more code space
// than others at each level.
TEST_F(CompilerTest, EveryFormNestedToTheLimitEndsWithinTheHostStack) {
    const char* forms[] = {
        "(begin hole)", "(car hole)", "(+ 1 hole)", "(f hole)", "(if hole 1)", "(cond (hole))", "(and hole 1)",
        "(or hole 1)", "(while hole)", "(define x hole)", "(set! x hole)", "(set! (access x e) hole)",
        "(access x hole)", "(delay hole)", "(lambda () hole)", "(let ((x hole)) 1)", "(let loop ((x hole)) 1)",
        "(let* ((x hole)) 1)", "(letrec ((x hole)) 1)", "(let () hole)", "(let* ((x 1)) hole)", "(letrec () hole)",
        "(define (f) hole)",
    };
    for (const char* form : forms) {
        const Value shape = keep(read_one(form));
        for (unsigned n : {MAX_NESTING - 1, MAX_NESTING + 1}) {
            StackRoot datum(fix(1));
            {
                const NoStress quick;
                // Each round puts the datum so far into the place of HOLE. With (car hole), two
                // rounds starting from 1 give (car (car 1)).
                for (unsigned i = 0; i < n; ++i) datum.set(substitute(shape, datum.get()));
            }
            const size_t before = output().size();
            // Recorded after shape and datum are rooted, so restoring it after an abort leaves
            // both in place for the next round.
            Value* const base = vm.sp;
            bool compiled = true;
            try {
                keep(compile_expression(datum.get(), NIL));
            } catch (const TopLevelRestart&) {
                vm.sp = base;
                compiled = false;
            }
            const std::string report = report_part(output().substr(before));
            if (compiled) {
                EXPECT_LT(n, MAX_NESTING) << form;
            } else {
                EXPECT_TRUE(report == "Abort: value stack overflow\n" ||
                            report == "Abort: insufficient code space\n")
                    << form << " " << n << ": " << report.substr(0, 60);
            }
        }
    }
}

// The buffer holds code that is still being compiled, and a finished code object no longer takes
// room in it. What counts is therefore how much is open at one time and not the total size of the
// program.
TEST_F(CompilerTest, UnfinishedCodeBeyondTheBufferAborts) {
    std::string text = "(lambda () ";
    std::string close = ")";
    // Each inner call needs 8 bytes: 3 for SAVE, 1 for PUSH, 2 for GREF and 2 for CALL. At 700
    // levels that is about 5600 bytes, all belonging to one unfinished lambda.
    for (int i = 0; i < 700; ++i) {
        text += "(f ";
        close += ")";
    }
    EXPECT_EQ(error_text(text + "1" + close), "Abort: insufficient code space\n");
    std::string lambda = "(lambda ()";
    for (int i = 0; i < 400; ++i) lambda += " (car x)";
    lambda += ")";
    std::string wide = "(begin";
    // Five lambdas of 1204 bytes each are more code in total than the nested calls above, yet they
    // compile, because each is finished before the next one begins.
    for (int i = 0; i < 5; ++i) wide += " " + lambda;
    const Value code = compile_text(wide + ")");
    // Each (car x) takes 3 bytes, and FRAME 1, the 0x1A and the final RETURN add 4. Index 4 is the
    // fifth lambda: code objects made from the same text still get a literal each.
    EXPECT_EQ(bytes_of(literal(code, 4)).size(), 4u + 400u * 3u) << "finished code leaves the buffer";
    // The abort above left a compilation half done, and nothing of it may remain in the buffer for
    // the next one.
    EXPECT_EQ(value_of("(+ 1 2)"), "3") << "the next compilation starts afresh";
}

TEST_F(CompilerTest, ValuesSurviveCollectionsDuringCompilation) {
    // Stays on while reading, compiling and running, so a value that some step forgot to root is
    // likely to be lost and to show up as a wrong result.
    memory_testing.stress = true;
    // Gives else a true value as a global variable, so that a cond clause headed by it is taken.
    vector_set(intern("ELSE"), 0, standard.true_symbol);
    const std::vector<ValueCase> cases = {
        {"((lambda (n) (define (f k acc) (if (= k 0) acc (f (- k 1) (cons k acc)))) (f n (quote ()))) 5)",
         "(1 2 3 4 5)"},
        {"(let loop ((i 0) (acc (quote ()))) (if (= i 3) acc (loop (+ i 1) (cons \"s\" acc))))",
         "(\"s\" \"s\" \"s\")"},
        {"(let* ((a (cons 1 2)) (b (cons a \"x\"))) (define c (cons b #(1 2))) c)", "(((1 . 2) . \"x\") . #(1 2))"},
        {"(letrec ((f (lambda (x) (cons x (quote (9)))))) (f (f 1)))", "((1 9) 9)"},
        {"(define ((curried a) b) (cons a b))", "curried"},
        {"((curried 1) 2)", "(1 . 2)"},
        {"(cond ((eq? 1 2) 1) (else (car 7)))", "error: incorrect type 7"},
    };
    expect_values(cases);
}

// --- Special forms ---

TEST_F(CompilerTest, SpecialFormsCompileToTheirInstructionSequences) {
    const std::vector<ListedCase> cases = {
        {"(quote (a b))",
         "0000 FRAME 1\n"
         "0002 LIT 3\n"
         "0004 RETURN\n",
         "(a b)",
         "()"},
        {"(quote ())",
         "0000 FRAME 1\n"
         "0002 NIL\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(quote #t)",
         "0000 FRAME 1\n"
         "0002 T\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(quote x y)",
         "0000 FRAME 1\n"
         "0002 LIT 3\n"
         "0004 RETURN\n",
         "x",
         "()"},
        {"(if a b)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 10\n"
         "0007 GREF 4\n"
         "0009 RETURN\n"
         "000a RETURN\n",
         "a b",
         "()"},
        {"(if a b c)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 10\n"
         "0007 GREF 4\n"
         "0009 RETURN\n"
         "000a GREF 5\n"
         "000c RETURN\n",
         "a b c",
         "()"},
        {"(begin (if a b c) d)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 12\n"
         "0007 GREF 4\n"
         "0009 BR 0 14\n"
         "000c GREF 5\n"
         "000e GREF 6\n"
         "0010 RETURN\n",
         "a b c d",
         "()"},
        {"(cond)",
         "0000 FRAME 1\n"
         "0002 NIL\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(cond (a 1) (b))",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 10\n"
         "0007 LIT 4\n"
         "0009 RETURN\n"
         "000a GREF 5\n"
         "000c BRF 0 16\n"
         "000f RETURN\n"
         "0010 RETURN\n",
         "a 1 b",
         "()"},
        {"(begin (cond (a 1) (b)) c)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 12\n"
         "0007 LIT 4\n"
         "0009 BR 0 20\n"
         "000c GREF 5\n"
         "000e BRF 0 20\n"
         "0011 BR 0 20\n"
         "0014 GREF 6\n"
         "0016 RETURN\n",
         "a 1 b c",
         "()"},
        {"(and)",
         "0000 FRAME 1\n"
         "0002 T\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(or)",
         "0000 FRAME 1\n"
         "0002 NIL\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(and a b)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRF 0 10\n"
         "0007 GREF 4\n"
         "0009 RETURN\n"
         "000a RETURN\n",
         "a b",
         "()"},
        {"(or a b)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 BRT 0 10\n"
         "0007 GREF 4\n"
         "0009 RETURN\n"
         "000a RETURN\n",
         "a b",
         "()"},
        {"(sequence a b)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 GREF 4\n"
         "0006 RETURN\n",
         "a b",
         "()"},
        {"(begin)",
         "0000 FRAME 1\n"
         "0002 NIL\n"
         "0003 RETURN\n",
         "",
         "()"},
        {"(while a (f))",
         "0000 FRAME 1\n"
         "0002 BR 0 12\n"
         "0005 SAVE 0 12\n"
         "0008 GREF 3\n"
         "000a CALL 0\n"
         "000c GREF 4\n"
         "000e BRT 0 5\n"
         "0011 RETURN\n",
         "f a",
         "()"},
        {"(while #f)",
         "0000 FRAME 1\n"
         "0002 BR 0 6\n"
         "0005 NIL\n"
         "0006 NIL\n"
         "0007 BRT 0 5\n"
         "000a RETURN\n",
         "",
         "()"},
        {"(access x e)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 AREF 4\n"
         "0006 RETURN\n",
         "e x",
         "()"},
        {"(set! x 1)",
         "0000 FRAME 1\n"
         "0002 LIT 3\n"
         "0004 GSET 4\n"
         "0006 RETURN\n",
         "1 x",
         "()"},
        {"(set! (access x e) 5)",
         "0000 FRAME 1\n"
         "0002 GREF 3\n"
         "0004 PUSH\n"
         "0005 LIT 4\n"
         "0007 ASET 5\n"
         "0009 RETURN\n",
         "e 5 x",
         "()"},
        {"(define x 1 2)",
         "0000 FRAME 1\n"
         "0002 LIT 3\n"
         "0004 LIT 4\n"
         "0006 GSET 5\n"
         "0008 LIT 5\n"
         "000a RETURN\n",
         "1 2 x",
         "()"},
        {"(define x)",
         "0000 FRAME 1\n"
         "0002 NIL\n"
         "0003 GSET 3\n"
         "0005 LIT 3\n"
         "0007 RETURN\n",
         "x",
         "()"},
        {"(let* () 5)",
         "0000 FRAME 1\n"
         "0002 LIT 3\n"
         "0004 RETURN\n",
         "5",
         "()"},
    };
    expect_listed_cases(cases);
}

// A form whose code object calls nested code objects: the bytes of each,
// found by following the first code literal of each in turn.
struct NestedCase {
    const char* text;
    // One list of bytes for each level, beginning with the outermost code object. names must have
    // as many entries, because both are read with the same index.
    std::vector<std::vector<int>> levels;
    std::vector<const char*> names;
};

// A let is a call of a closure: the values are pushed from the last to the first, and a binding
// without a value pushes NIL. A let* makes one code object for each binding, nested in the one
// before. A letrec starts its variables as NIL and assigns them inside the new frame, so the
// procedures can refer to each other. A define below another form, as in (if a (define z 1)), gets
// no slot and sets the global.
TEST_F(CompilerTest, BindingFormsCompileToNestedCodeObjects) {
    const std::vector<NestedCase> cases = {
        {"(let ((x 1)) x)",
         {{0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x11, 0x0C, 0x01}, {0x12, 0x02, 0x13, 0x01, 0x1A, 0x09, 0x00, 0x01, 0x0D}},
         {"()", "(x)"}},
        {"(let ((x 1) (y 2)) y)",
         {{0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x10, 0x04, 0x05, 0x11, 0x0C, 0x02},
          {0x12, 0x03, 0x13, 0x01, 0x13, 0x02, 0x1A, 0x09, 0x00, 0x02, 0x0D}},
         {"()", "(x y)"}},
        {"(let ((x 1) y) (define z 2) y)",
         {{0x12, 0x01, 0x0F, 0x10, 0x04, 0x03, 0x10, 0x04, 0x04, 0x11, 0x0C, 0x02},
          {0x12, 0x04, 0x13, 0x01, 0x13, 0x02, 0x1A, 0x04, 0x03, 0x0A, 0x00, 0x03, 0x04, 0x04, 0x09, 0x00, 0x02, 0x0D}},
         {"()", "(x y z)"}},
        {"(let loop ((i 0)) (if (< i 3) (loop (+ i 1)) i))",
         {{0x12, 0x01, 0x04, 0x03, 0x11, 0x0C, 0x01},
          {0x12, 0x02, 0x04, 0x03, 0x10, 0x04, 0x04, 0x11, 0x0A, 0x00, 0x01, 0x0C, 0x01},
          {0x12, 0x02, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x10, 0x09, 0x00, 0x01, 0x44, 0x02, 0x00, 0x1C, 0x04, 0x04, 0x10,
           0x09, 0x00, 0x01, 0x40, 0x10, 0x09, 0x01, 0x01, 0x0C, 0x01, 0x09, 0x00, 0x01, 0x0D}},
         {"()", "(loop)", "(i)"}},
        {"(let* ((a 1) (b a)) b)",
         {{0x12, 0x01, 0x04, 0x03, 0x10, 0x04, 0x04, 0x11, 0x0C, 0x01},
          {0x12, 0x02, 0x13, 0x01, 0x1A, 0x09, 0x00, 0x01, 0x10, 0x04, 0x03, 0x11, 0x0C, 0x01},
          {0x12, 0x02, 0x13, 0x01, 0x1A, 0x09, 0x00, 0x01, 0x0D}},
         {"()", "(a)", "(b)"}},
        {"(letrec ((f (lambda () 1))) (f))",
         {{0x12, 0x01, 0x0F, 0x10, 0x04, 0x03, 0x11, 0x0C, 0x01},
          {0x12, 0x02, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x11, 0x0A, 0x00, 0x01, 0x09, 0x00, 0x01, 0x0C, 0x00},
          {0x12, 0x01, 0x1A, 0x04, 0x03, 0x0D}},
         {"()", "(f)", "()"}},
        {"(begin (let () 1) 2)",
         {{0x12, 0x01, 0x0B, 0x00, 0x0A, 0x04, 0x03, 0x11, 0x0C, 0x00, 0x04, 0x04, 0x0D}, {0x12, 0x01, 0x1A, 0x04, 0x03, 0x0D}},
         {"()", "()"}},
        {"(letrec () 1)", {{0x12, 0x01, 0x04, 0x03, 0x11, 0x0C, 0x00}, {0x12, 0x01, 0x1A, 0x04, 0x03, 0x0D}}, {"()", "()"}},
        {"(delay 1)", {{0x12, 0x01, 0x04, 0x03, 0x1B, 0x0D}, {0x12, 0x01, 0x04, 0x03, 0x0D}}, {"()", "()"}},
        {"(define (f . args) args)",
         {{0x12, 0x01, 0x04, 0x03, 0x11, 0x06, 0x04, 0x04, 0x04, 0x0D}, {0x12, 0x02, 0x15, 0x01, 0x09, 0x00, 0x01, 0x0D}},
         {"()", "(args)"}},
        {"(lambda () (define y 1) y)",
         {{0x12, 0x01, 0x04, 0x03, 0x11, 0x0D},
          {0x12, 0x02, 0x1A, 0x04, 0x03, 0x0A, 0x00, 0x01, 0x04, 0x04, 0x09, 0x00, 0x01, 0x0D}},
         {"()", "(y)"}},
        {"(lambda (x) (set! x 1) (set! y 2))",
         {{0x12, 0x01, 0x04, 0x03, 0x11, 0x0D},
          {0x12, 0x02, 0x13, 0x01, 0x1A, 0x04, 0x03, 0x0A, 0x00, 0x01, 0x04, 0x04, 0x06, 0x05, 0x0D}},
         {"()", "(x)"}},
        {"(lambda () (if a (define z 1)))",
         {{0x12, 0x01, 0x04, 0x03, 0x11, 0x0D},
          {0x12, 0x01, 0x1A, 0x05, 0x03, 0x02, 0x00, 0x0F, 0x04, 0x04, 0x06, 0x05, 0x04, 0x05, 0x0D, 0x0D}},
         {"()", "()"}},
    };
    for (const NestedCase& c : cases) {
        Value code = compile_text(c.text);
        for (size_t level = 0; level < c.levels.size(); ++level) {
            EXPECT_EQ(bytes_of(code), c.levels[level]) << c.text << " level " << level;
            EXPECT_EQ(show(vector_ref(code, CODE_VARIABLES)), c.names[level]) << c.text << " level " << level;
            // Stops before the search, as the last level need not contain any code literal.
            if (level + 1 == c.levels.size()) break;
            // Other literals may stand before the nested code: in (let ((x 1)) x) the 1 is at
            // index 3 and the code at index 4.
            unsigned i = CODE_FIRST_LITERAL;
            while (i < vector_size(code) && !has_type(vector_ref(code, i), NodeType::Code)) ++i;
            ASSERT_LT(i, vector_size(code)) << c.text << " has no code literal at level " << level;
            code = vector_ref(code, i);
        }
    }
}

// In a template such as ((f a) b) the outermost code takes (a) and returns a closure that takes
// (b). The name f goes to the outer code object alone. A lambda given directly as the value of a
// define is named in the same way, while a lambda on its own has no name.
TEST_F(CompilerTest, DefinitionsNameTheirCodeAndPeelTemplates) {
    const Value simple = compile_text("(define (f x) x)");
    EXPECT_EQ(show(vector_ref(literal(simple, 0), CODE_NAME)), "f");
    const Value curried = compile_text("(define ((f a) b) x)");
    const Value outer = literal(curried, 0);
    EXPECT_EQ(show(vector_ref(outer, CODE_NAME)), "f");
    EXPECT_EQ(show(vector_ref(outer, CODE_VARIABLES)), "(a)");
    const Value inner = literal(outer, 0);
    EXPECT_TRUE(is_nil(vector_ref(inner, CODE_NAME))) << "the inner lambda is anonymous";
    EXPECT_EQ(show(vector_ref(inner, CODE_VARIABLES)), "(b)");
    EXPECT_EQ(show(vector_ref(literal(compile_text("(define g (lambda (y) y))"), 0), CODE_NAME)), "g");
    EXPECT_TRUE(is_nil(vector_ref(literal(compile_text("(lambda (y) y)"), 0), CODE_NAME)));
}

// Where something is missing, the value is what remains of the form, so a form that ends too early
// reports "()". A bad element in the middle is reported together with what follows it, as in "(5
// (b 2))" for the cond, but a bad binding is shown alone.
TEST_F(CompilerTest, SpecialFormErrorsReportTheirMessageAndValue) {
    const std::vector<ErrorCase> cases = {
        {"(quote)", "expecting quoted expression", "()"},
        {"(lambda)", "expecting argument list", "()"},
        {"(delay)", "expecting delay expression", "()"},
        {"(let 5)", "expecting binding list", "(5)"},
        {"(let)", "expecting binding list", "()"},
        {"(let loop 5)", "expecting binding list", "(5)"},
        {"(let* 5)", "expecting binding list", "(5)"},
        {"(letrec x)", "expecting binding list", "(x)"},
        {"(let ((1 2)) 0)", "invalid binding", "(1 2)"},
        {"(let (5) 0)", "invalid binding", "5"},
        {"(let* ((a 1) (\"b\" 2)) 0)", "invalid binding", "(\"b\" 2)"},
        {"(letrec (() ((1) 2)) 0)", "compiler error -- can't find", "(1)"},
        {"(define)", "expecting symbol or function template", "()"},
        {"(define 5 1)", "expecting a symbol", "5"},
        {"(define (5 a) 1)", "expecting a symbol", "5"},
        {"(define f (lambda))", "expecting argument list", "()"},
        {"(set! 5 1)", "expecting symbol or ACCESS form", "(5 1)"},
        {"(set!)", "expecting symbol or ACCESS form", "()"},
        {"(set! x)", "expecting value expression", "()"},
        {"(set! (foo x e) 1)", "expecting an ACCESS form", "(foo x e)"},
        {"(set! (access 5 e) 1)", "expecting symbol", "(5 e)"},
        {"(set! (access x) 1)", "expecting environment expression", "()"},
        {"(set! (access x e))", "expecting value expression", "()"},
        {"(access 5 e)", "expecting symbol", "(5 e)"},
        {"(access)", "expecting symbol", "()"},
        {"(access x)", "expecting environment expression", "()"},
        {"(if)", "expecting test expression", "()"},
        {"(if a)", "expecting then clause", "()"},
        {"(cond (a 1) 5 (b 2))", "expecting a cond clause", "(5 (b 2))"},
        {"(while)", "expecting test expression", "()"},
        {"(let ((x (car))) x)", "too few arguments", "()"},
    };
    expect_errors(cases);
}

// The order of the cases matters, because d1, d2, f, adder and z1 are globals that one case
// defines and a later one reads. The loop to 100000 needs its tail call to reuse the stack. The
// last let* cases show the difference a binding makes: without bindings there is no new frame, so
// z1 becomes a global, whereas z2 stays local and is unbound afterwards.
TEST_F(CompilerTest, SpecialFormsBehaveWhenRun) {
    // The else clauses in the list depend on this global being true, as => is no keyword either
    // and is looked up as a variable.
    vector_set(intern("ELSE"), 0, standard.true_symbol);
    const std::vector<ValueCase> cases = {
        {"(if #f 1)", "()"},
        {"(if 1 2 3)", "2"},
        {"(cons (if #f 1 2) (if 1 3))", "(2 . 3)"},
        {"(cond)", "()"},
        {"(cond (5))", "5"},
        {"(cond (#f 1))", "()"},
        {"(cond ((= 1 2) (quote a)) ((= 1 1) (quote b) (quote c)) (else (quote d)))", "c"},
        {"(cons (cond (#f 1) (2)) (cond (#f 1) (else 3)))", "(2 . 3)"},
        {"(cond (1 => 2))", "error: unbound variable =>"},  // => is no keyword: a variable of the body
        {"(and)", "#t"},
        {"(or)", "()"},
        {"(and 1 2)", "2"},
        {"(and 1 #f 3)", "()"},
        {"(or #f 3)", "3"},
        {"(cons (and 1 2) (or #f #f))", "(2)"},
        {"(while #f)", "()"},
        {"(let ((i 0) (s 0)) (while (< i 5) (set! s (+ s i)) (set! i (+ i 1))) (cons i s))", "(5 . 10)"},
        {"(let ((x 1) y) y)", "()"},
        {"(let ((x 1) (y 2)) (- x y))", "-1"},
        {"(let ((x 1)) (let ((x 2) (y x)) (cons x y)))", "(2 . 1)"},
        {"(let () (define z 7) z)", "7"},
        {"(let loop ((i 0)) (if (< i 3) (loop (+ i 1)) i))", "3"},
        {"(let loop ((i 0) (s 0)) (if (= i 10) s (loop (+ i 1) (+ s i))))", "45"},
        {"(let loop ((i 0)) (if (= i 100000) i (loop (+ i 1))))", "100000"},
        {"(cons (let loop ((i 3)) (if (= i 0) (quote done) (loop (- i 1)))) 1)", "(done . 1)"},
        {"(let* ((a 1) (b (+ a 1)) (c (* b 3))) (cons a (cons b c)))", "(1 2 . 6)"},
        {"(letrec ((ev (lambda (n) (if (= n 0) #t (od (- n 1))))) (od (lambda (n) (if (= n 0) #f (ev (- n 1))))))"
         " (cons (ev 100) (od 7)))",
         "(#t . #t)"},
        {"(letrec ((x 1) (y (+ x 1))) (cons x y))", "(1 . 2)"},
        {"(letrec ((f (lambda (n) (if (= n 0) 1 (* n (f (- n 1))))))) (f 5))", "120"},
        {"(cons (define d1 3) 0)", "(d1 . 0)"},
        {"d1", "3"},
        {"(define d2 1 2)", "d2"},
        {"d2", "2"},
        {"(begin (set! d2 (+ d2 1)) d2)", "3"},
        {"((lambda (x) (set! x (+ x 1)) x) 4)", "5"},
        {"(define (f . args) args)", "f"},
        {"(f 1 2)", "(1 2)"},
        {"(define ((adder a) b) (+ a b))", "adder"},
        {"((adder 2) 3)", "5"},
        {"(let* () (define z1 1))", "z1"},
        {"z1", "1"},
        {"(let* ((a 1)) (define z2 a) z2)", "1"},
        {"z2", "error: unbound variable z2"},
        {"(let ((car 5)) (car (quote (1 2))))", "1"},
        {"(quasiquote 1)", "error: unbound variable quasiquote"},
    };
    expect_values(cases);
}

// The operands of cons run from the last to the first, so in the pair case the old 6 is read
// before the assignment stores 1. An unknown name behaves differently in the two directions:
// reading gives the unassigned marker, assigning is an error.
TEST_F(CompilerTest, AccessReadsAndAssignsEnvironmentVariables) {
    const Value env = keep(make_environment(3, NIL));
    vector_set(car(env), FRAME_NAMES, read_one("(x y)"));
    vector_set(car(env), 1, fix(5));
    vector_set(car(env), 2, fix(6));
    vector_set(intern("E"), 0, env);
    const std::vector<ValueCase> cases = {
        {"(access x e)", "5"},
        {"(access y e)", "6"},
        {"(access w e)", "#!unassigned"},
        {"(set! (access x e) 9)", "9"},
        {"(access x e)", "9"},
        {"(cons (set! (access y e) 1) (access y e))", "(1 . 6)"},
        {"(access y e)", "1"},
        {"(set! (access w e) 1)", "error: no binding for variable w"},
        {"(access x 5)", "error: incorrect type 5"},
    };
    expect_values(cases);
    // Looks into the frame itself, to show that the assignment changed this environment and not
    // some copy of it.
    EXPECT_EQ(show(vector_ref(car(env), 1)), "9");
}

TEST_F(CompilerTest, DelayMakesAPromiseOfItsExpression) {
    // N is 1 while the promise is made and 40 when its closure runs. An expression evaluated too
    // early would give 3 and not 42.
    vector_set(intern("N"), 0, fix(1));
    const Value code = compile_text("(delay (+ n 2))");
    const Outcome made = run_code(code);
    ASSERT_FALSE(made.restarted);
    const Value promise = keep(made.value);
    ASSERT_TRUE(has_type(promise, NodeType::Promise));
    // The car of the promise holds the closure to run; the cdr is still empty at this point.
    EXPECT_TRUE(is_nil(cdr(promise))) << "not forced yet";
    vector_set(intern("N"), 0, fix(40));
    EXPECT_EQ(show(run(car(promise)).value), "42") << "the expression runs only when the promise's closure does";
    const Value in_lambda = compile_text("(((lambda (x) (lambda () (delay x))) 7))");
    const Value inner_promise = keep(run_code(in_lambda).value);
    ASSERT_TRUE(has_type(inner_promise, NodeType::Promise));
    // The call that bound x to 7 has returned by now, so the value can come only from the
    // environment the closure holds.
    EXPECT_EQ(show(run(car(inner_promise)).value), "7") << "the promise closes over its environment";
}

// The variables of a let or letrec share one frame, so the limit is 254 bindings, the same as for
// parameters. The report must be the same for 100000 bindings as for 255.
TEST_F(CompilerTest, BindingListsLongerThanAFrameAreReported) {
    // (head (b1 ... bn) 0), the names repeating after the first 300.
    auto bindings_of = [&](const char* head, int n) {
        const NoStress quick;
        StackRoot bindings(NIL);
        for (int i = n; i > 0; --i) {
            // The names repeat to keep the number of symbols small in the long lists. Up to 255
            // bindings they are all different, so the cases at the limit do not depend on how
            // repeated names are handled.
            const Value name = intern(("B" + std::to_string(i % 300)).c_str());
            bindings.set(cons(name, bindings.get()));
        }
        return list_of({intern(head), bindings.get(), fix(0)});
    };
    for (const char* head : {"LET", "LETREC"}) {
        EXPECT_EQ(value_of(bindings_of(head, 254)), "0") << head;
        EXPECT_EQ(error_of(bindings_of(head, 255)).substr(0, 26), "Error: too many variables\n") << head;
        EXPECT_EQ(error_of(bindings_of(head, 100000)).substr(0, 26), "Error: too many variables\n") << head;
    }
    // Each binding of a let* has a small frame of its own, so the variable limit is never reached.
    // The code objects are nested in one another, however, and their unfinished code fills the
    // buffer.
    EXPECT_EQ(error_of(bindings_of("LET*", 2000)), "Abort: insufficient code space\n");
}

TEST_F(CompilerTest, DeepProcedureTemplatesEndInAReport) {
    const NoStress quick;
    StackRoot target(intern("F"));
    // Wraps the target once more in each round: (f a), then ((f a) a), and so on, to MAX_NESTING +
    // 1 levels. Each level stands for one more nested lambda when the define takes the template
    // apart.
    for (int i = 0; i <= static_cast<int>(MAX_NESTING); ++i) target.set(list_of({target.get(), intern("A")}));
    EXPECT_EQ(error_of(list_of({intern("DEFINE"), target.get(), fix(1)})), "Abort: value stack overflow\n");
}

}  // namespace
}  // namespace tolvane
