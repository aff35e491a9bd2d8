// The printer: every form, the limits, the settings and hostile formats.
#include "read_print_fixture.h"

namespace tolvane {
namespace {

// Builds values either by reading text or directly in the workspace, prints them, and compares the
// exact characters written. Tests that start from text go through read_print of the base fixture,
// while tests that need nodes no text can produce call printed, which lends a fresh temporary file
// to the one port made in SetUp. The print case, the number formats and the two limits are shared
// state that the printer consults while it prints, so a test sets them before printing. SetUp and
// TearDown of the base fixture put the limits back to -1, meaning no limit.
class PrinterTest : public ReadPrintTest {
protected:
    void SetUp() override {
        ReadPrintTest::SetUp();
        port_ = keep(make_port(NO_HOST_FILE, PortOutput));
    }
    // What print_value writes for v.  Nothing is allocated here, so nodes
    // made unfit for a collection can be printed too.
    std::string printed(Value v, PrintMode mode = PrintMode::Write) {
        // The port is made once and kept, so only its host file changes from call to call. The
        // file must be closed before file_contents reads it, or buffered text could be absent from
        // the result. Between calls the port holds NO_HOST_FILE.
        const std::string name = temporary_file("");
        set_port_file(port_, host_open_text(name.c_str(), "w"));
        print_value(port_, v, mode);
        host_close(port_file(port_));
        set_port_file(port_, NO_HOST_FILE);
        std::string text = file_contents(name);
        std::remove(name.c_str());
        return text;
    }
    static std::string hex(Value v) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%x", v.bits);
        return buffer;
    }
    Value port_;
    void set_fixnum_format(const char* format) {
        // Slot 0 of a symbol is its value, so this rebinds the setting. Storing the new string
        // there at once also keeps it reachable from the symbol.
        vector_set(standard.fixnum_format, 0, make_string_from(format));
    }
    void set_flonum_format(const char* format) {
        vector_set(standard.flonum_format, 0, make_string_from(format));
    }
};

TEST_F(PrinterTest, DataInWriteAndDisplayMode) {
    struct Case {
        const char* text;
        const char* write;
        const char* display;
    };
    // The reader folds abc to ABC, which Display shows as stored and Write turns to lower case
    // under the DOWNCASE setting. In Display a newline character is written raw, so the third
    // datum gives two line ends, its own and the one read_print adds.
    const Case cases[] = {
        {"abc", "abc\n", "ABC\n"},
        {"(1 \"two\" #\\3 (4 . 5) #(6 \"7\"))", "(1 \"two\" #\\3 (4 . 5) #(6 \"7\"))\n", "(1 two 3 (4 . 5) #(6 7))\n"},
        {"(1 2 . 3)", "(1 2 . 3)\n", "(1 2 . 3)\n"},
        {"#\\a #\\space #\\newline", "#\\a\n#\\Space\n#\\Newline\n", "a\n \n\n\n"},
        {"\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"\n", "a\"b\\c\n"},
        {"2.5 -0.125 1E21 100.", "2.5\n-0.125\n1e+21\n100\n", "2.5\n-0.125\n1e+21\n100\n"},
        {"-2147483648 1048576", "-2147483648\n1048576\n", "-2147483648\n1048576\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_print(c.text, PrintMode::Write), c.write) << c.text;
        EXPECT_EQ(read_print(c.text, PrintMode::Display), c.display) << c.text;
    }
}

TEST_F(PrinterTest, StringsAreEscapedInWriteMode) {
    // The literal is split after \x1b and \x01 because the letters that follow, e and f, are hex
    // digits and would be taken into the escape. In Write mode tab, newline, return and escape get
    // letters, other control characters get three octal digits (0x1f becomes \037), and 0xe9
    // passes unchanged.
    const Value s = keep(make_string_from("a\tb\nc\rd\x1b" "e\x01" "f\x1fg\xe9h"));
    EXPECT_EQ(printed(s), "\"a\\tb\\nc\\rd\\ee\\001f\\037g\xe9h\"");
    EXPECT_EQ(printed(s, PrintMode::Display), "a\tb\nc\rd\x1b" "e\x01" "f\x1fg\xe9h");
    // The characters end at the first zero byte.
    const Value z = keep(make_string(6));
    // Copied with memcpy because a C string would end at the zero byte. The bytes c and d lie
    // behind it in the node and must not show.
    std::memcpy(string_bytes(z), "ab\0cd", 5);
    EXPECT_EQ(printed(z), "\"ab\"");
    EXPECT_EQ(printed(z, PrintMode::Display), "ab");
}

TEST_F(PrinterTest, SymbolsFollowThePrintCase) {
    const Value mixed = keep(make_symbol("Ab-c\xe9"));
    EXPECT_EQ(printed(mixed), "ab-c\xe9");
    vector_set(standard.print_case, 0, standard.upcase);
    EXPECT_EQ(printed(mixed), "AB-C\xe9");
    vector_set(standard.print_case, 0, make_fixnum(3));  // anything but DOWNCASE
    EXPECT_EQ(printed(mixed), "AB-C\xe9");
    // Display ignores the print case and gives the name as it was made.
    EXPECT_EQ(printed(mixed, PrintMode::Display), "Ab-c\xe9");
}

TEST_F(PrinterTest, NamedAndAnonymousForms) {
    const Value name = intern("F");
    const Value code = keep(make_code(3));
    const Value anonymous_code = keep(make_code(3));
    // Slot 1 of a code object holds its name. Closures and methods print the name of their code,
    // and a closure over unnamed code prints the number of the code, not its own.
    vector_set(code, 1, name);
    const Value closure = keep(make_closure(code, NIL));
    const Value anonymous = keep(make_closure(anonymous_code, NIL));
    const Value method = keep(make_method(code, NIL));
    const Value promise = keep(make_promise(anonymous_code, NIL));
    const Value continuation = keep(make_continuation(2));
    const Value environment = keep(make_environment(2, NIL));
    const Value object = keep(make_object(NIL, 1));
    const Value port = keep(make_port(HOST_STDOUT, PortOutput));
    const Value car_subr = keep(make_subr(NodeType::Subr, 0, 23));
    const Value apply_subr = keep(make_subr(NodeType::ControlSubr, 0, 0));
    const Value map1_subr = keep(make_subr(NodeType::CSubr, 0, 12));
    const Value unknown_subr = keep(make_subr(NodeType::Subr, 0, 999));
    // Made last, as no collection may meet them: nothing allocates from here on.
    const Value free_node = keep(make_vector(1));
    const Value odd = keep(cons(NIL, NIL));
    node_of(free_node).type = NodeType::Free;
    node_of(odd).type = static_cast<NodeType>(40);
    struct Case {
        Value v;
        std::string expected;
    };
    const Case cases[] = {
        {closure, "#<Procedure F>"},
        {anonymous, "#<Procedure #" + hex(anonymous_code) + ">"},
        {method, "#<Method F>"},
        {code, "#<Code F>"},
        {anonymous_code, "#<Code #" + hex(anonymous_code) + ">"},
        {car_subr, "#<Subr CAR>"},
        {apply_subr, "#<Subr APPLY>"},
        {map1_subr, "#<CSubr %MAP1>"},
        {unknown_subr, "#<Subr #"},
        {promise, "#<Promise #" + hex(promise) + ">"},
        {continuation, "#<Escape-procedure #" + hex(continuation) + ">"},
        {environment, "#<Environment #" + hex(environment) + ">"},
        {object, "#<Object #" + hex(object) + ">"},
        {port, "#<Port #" + hex(port) + ">"},
        {free_node, "#<Free #" + hex(free_node) + ">"},
        {odd, "#<Foo #" + hex(odd) + ">"},
        {Value(0x7FFFFFF0), "#<Foo #7ffffff0>"},
    };
    // Only the start of the output is compared, as rfind from position 0 can match nowhere else.
    // This lets the unknown subr be checked as far as "#<Subr #" without fixing what follows.
    for (const Case& c : cases) {
        EXPECT_EQ(printed(c.v).rfind(c.expected, 0), 0u) << printed(c.v) << " for " << c.expected;
        EXPECT_EQ(printed(c.v, PrintMode::Display).rfind(c.expected, 0), 0u);
    }
    // The printer tells the two kinds of promise by the car, so clearing it changes the label
    // while the number stays the same.
    set_car(promise, NIL);  // forced
    EXPECT_EQ(printed(promise), "#<Forced-promise #" + hex(promise) + ">");
    // Both nodes get back the types they were made with, so that a later collection meets nothing
    // odd.
    node_of(free_node).type = NodeType::Vector;
    node_of(odd).type = NodeType::Pair;
}

TEST_F(PrinterTest, BreadthAndDepthLimits) {
    struct Case {
        int16_t breadth;
        int16_t depth;
        const char* text;
        const char* expected;
    };
    // Breadth counts list elements: exactly as many as the limit print without dots, and neither a
    // dotted tail nor a vector's elements count. Depth counts lists and vectors alike, and one
    // beyond the limit prints as (...). With both at 2, ((1 2 3) (4 (5)) 6) loses the 3 to
    // breadth, (5) to depth as it lies on the third level, and 6 to breadth again. The empty list
    // is exempt.
    const Case cases[] = {
        {2, -1, "(1 2 3)", "(1 2 ...)\n"},
        {3, -1, "(1 2 3)", "(1 2 3)\n"},
        {0, -1, "(1 2 3)", "(...)\n"},
        {0, -1, "()", "()\n"},
        {1, -1, "(1 . 2)", "(1 . 2)\n"},
        {-1, 1, "((1) 2)", "((...) 2)\n"},
        {-1, 0, "(1)", "(...)\n"},
        {-1, 1, "#((1) 2)", "#((...) 2)\n"},
        {-1, 2, "(1 #((2 (3))))", "(1 #((...)))\n"},
        {2, 2, "((1 2 3) (4 (5)) 6)", "((1 2 ...) (4 (...)) ...)\n"},
        {1, -1, "#(1 2 3)", "#(1 2 3)\n"},
    };
    for (const Case& c : cases) {
        print_breadth_limit = c.breadth;
        print_depth_limit = c.depth;
        EXPECT_EQ(read_print(c.text), c.expected) << c.text << " breadth " << c.breadth << " depth " << c.depth;
    }
}

TEST_F(PrinterTest, NumberFormatsFromTheSettings) {
    const Value n = make_fixnum(255);
    keep(n);
    const Value big = keep(make_fixnum(-3000000));
    const Value d = keep(make_flonum(3.25));
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case fixnum_cases[] = {
        {"%lx", "ff"}, {"%ld", "255"}, {"%d", "255"}, {"%5ld|", "  255|"}, {"%-5d|", "255  |"},
        {"%#lo", "0377"}, {"%%%ld%%", "%255%"}, {"[%+08ld]", "[+0000255]"},
        // Formats without exactly one suitable conversion fall back to "%ld".
        {"%s", "255"}, {"%n", "255"}, {"%ld%ld", "255"}, {"%999999d", "255"}, {"%.999d", "255"},
        {"%*d", "255"}, {"%lld", "255"}, {"%hd", "255"}, {"%f", "255"}, {"no conversion", "255"},
        {"%", "255"}, {"%l", "255"}, {"%%", "255"}, {"%5", "255"},
    };
    for (const Case& c : fixnum_cases) {
        set_fixnum_format(c.format);
        EXPECT_EQ(printed(n), c.expected) << c.format;
    }
    // A fixnum is 32 bits under every length modifier.
    for (const char* format : {"%lx", "%x", "%llx", "%hx", "%hhx", "%jx", "%zx", "%tx", "%Lx"}) {
        set_fixnum_format(format);
        EXPECT_EQ(printed(big), "ffd23940") << format;
    }
    vector_set(standard.fixnum_format, 0, make_fixnum(1));  // not a string
    EXPECT_EQ(printed(n), "255");
    // Literal text around the conversion is not cut: all 403 characters must come out.
    const std::string long_literal = std::string(400, 'z') + "%ld";
    set_fixnum_format(long_literal.c_str());
    EXPECT_EQ(printed(n), std::string(400, 'z') + "255");

    // A width or precision of two digits is accepted and one of three falls back to 3.25. The null
    // entry is checked by length: 3.25 under %99.99f is one digit, the point and 99 decimals, 101
    // characters, so the width of 99 adds no padding.
    const Case flonum_cases[] = {
        {"%.15g", "3.25"}, {"%f", "3.250000"}, {"%08.3f", "0003.250"}, {"%e", "3.250000e+00"},
        {"%G", "3.25"}, {"%lf", "3.250000"}, {"%a", "0x1.ap+1"},
        {"%d", "3.25"}, {"%ld", "3.25"}, {"%s", "3.25"}, {"%n", "3.25"}, {"%f%f", "3.25"},
        {"%99.99f", nullptr}, {"%100f", "3.25"}, {"%Lf", "3.25"}, {"", "3.25"},
    };
    for (const Case& c : flonum_cases) {
        set_flonum_format(c.format);
        if (c.expected == nullptr) {
            EXPECT_EQ(printed(d).size(), 101u) << c.format;
        } else {
            EXPECT_EQ(printed(d), c.expected) << c.format;
        }
    }
}

TEST_F(PrinterTest, DeeplyNestedListsPrintWithoutHostRecursion) {
    NoStress quiet;  // building the structure is not what is tested
    constexpr int N = 100000;
    StackRoot deep(NIL);
    // Each step wraps the list so far as the only element of a new one, starting from NIL, so the
    // text is N opening brackets, the innermost () and N closing ones. The root keeps the growing
    // structure reachable while cons allocates.
    for (int i = 0; i < N; ++i) deep.set(cons(deep.get(), NIL));
    const std::string text = printed(deep.get());
    EXPECT_TRUE(text == std::string(N, '(') + "()" + std::string(N, ')'));
    StackRoot vectors(NIL);
    for (int i = 0; i < N; ++i) {
        const Value v = make_vector(1);
        vector_set(v, 0, vectors.get());
        vectors.set(v);
    }
    // Each vector adds three characters, #( and ), around the innermost (), hence 3 * N + 2.
    EXPECT_EQ(printed(vectors.get()).size(), static_cast<size_t>(3 * N + 2));
    print_depth_limit = 3;
    // Three levels open normally and the fourth is replaced by (...), which makes four brackets on
    // each side.
    EXPECT_EQ(printed(deep.get()), "((((...))))");
}

TEST_F(PrinterTest, ACircularListEndsAtTheBreadthLimitOrAfterAboutOneTurn) {
    // A ring of three: 1 2 3 1 2 3 ...
    StackRoot ring(cons(make_fixnum(3), NIL));
    // The first pair made becomes the end of the chain. It needs no root of its own because the
    // list held by ring leads to it, and closing the ring waits until the other two pairs stand
    // before it.
    Value last = ring.get();
    ring.set(cons(make_fixnum(2), ring.get()));
    ring.set(cons(make_fixnum(1), ring.get()));
    set_cdr(last, ring.get());
    struct Case {
        int16_t breadth;
        const char* shown;
    };
    // Without a limit the printer must notice the circle itself, which here happens after five
    // elements. Limits of 4 and 2 are reached earlier and decide the output.
    for (const Case c : {Case{-1, "(1 2 3 1 2 ...)"}, Case{4, "(1 2 3 1 ...)"}, Case{2, "(1 2 ...)"}}) {
        print_breadth_limit = c.breadth;
        EXPECT_EQ(printed(ring.get()), c.shown) << c.breadth;
    }
    // The loop leaves a breadth of 2 behind. Lifting it means the pair that is its own cdr is
    // ended by the check for circles alone.
    print_breadth_limit = -1;
    const Value cell = keep(cons(make_fixnum(1), NIL));
    set_cdr(cell, cell);
    EXPECT_EQ(printed(cell), "(1 ...)");
}

}  // namespace
}  // namespace tolvane
