// The reader, through the read-print loop: text in, each datum printed back.
#include "read_print_fixture.h"

namespace tolvane {
namespace {

// Feeds source text to the reader and compares what the printer writes back, error reports
// included. A case pairs a text with its whole expected output, so the order of data and errors is
// checked too, as is where reading resumes after an error. Where two different values would print
// alike, the tests fetch the datum itself and look at its type, size or identity. A few go below
// the loop to the port's pushed-back character, the value stack and collections in the middle of a
// read.
struct Case {
    const char* text;
    const char* printed;
};


class ReaderTest : public ReadPrintTest {
public:
    std::string run(const std::string& text, PrintMode mode) { return read_print(text, mode); }
};

// A case gets its own input and output files, so an error in one text cannot disturb the next. The
// obarray is shared between them.
void expect_cases(ReaderTest& t, std::initializer_list<Case> cases, PrintMode mode = PrintMode::Write) {
    for (const Case& c : cases) EXPECT_EQ(t.run(c.text, mode), c.printed) << "text: " << c.text;
}

TEST_F(ReaderTest, ListsAndDots) {
    // After an error the read is given up and the next one starts wherever the port stands. In (a
    // . b c) the c is already consumed when the missing paren is reported, so just the final paren
    // is left to complain about. In ( . a) reading resumes behind the dot, which makes a a datum
    // of its own.
    expect_cases(*this, {
        {"()", "()\n"},
        {"(a b c)", "(a b c)\n"},
        {"(a . b)", "(a . b)\n"},
        {"(a b . c)", "(a b . c)\n"},
        {"(a . (b c))", "(a b c)\n"},
        {"(a .b)", "(a .b)\n"},
        {"(a '.)", "(a (quote .))\n"},
        {"((a) (b (c)))", "((a) (b (c)))\n"},
        {"( a ; a comment\n b )", "(a b)\n"},
        {"(a . ; tail next\n b ; close next\n )", "(a . b)\n"},
        {"(a . b c)", "Error: missing right paren\nhappened in: ()\nError: misplaced right paren\nhappened in: ()\n"},
        {"( . a)", "Error: misplaced dot\nhappened in: ()\na\nError: misplaced right paren\nhappened in: ()\n"},
        {"(a . )", "Error: misplaced right paren\nhappened in: ()\n"},
        {")", "Error: misplaced right paren\nhappened in: ()\n"},
        {"(a b", "Error: unexpected EOF\nhappened in: ()\n"},
        {"(a . ", "Error: unexpected EOF\nhappened in: ()\n"},
        {"(a . b", "Error: unexpected EOF\nhappened in: ()\n"},
    });
}

TEST_F(ReaderTest, Vectors) {
    expect_cases(*this, {
        {"#()", "#()\n"},
        {"#(1 2 3)", "#(1 2 3)\n"},
        {"#(1 . 2)", "#(1 . 2)\n"},
        {"#(a #(b) (c))", "#(a #(b) (c))\n"},
        {"#(1 2", "Error: unexpected EOF\nhappened in: ()\n"},
    });
    // The printed text would be the same for a dotted form, so the node is inspected: the dot is
    // an ordinary element, giving three in all with the symbol "." in slot 1.
    const Value v = read_one("#(1 . 2)");
    ASSERT_EQ(type_of(v), NodeType::Vector);
    EXPECT_EQ(vector_size(v), 3);
    EXPECT_EQ(vector_ref(v, 1), intern("."));
}

TEST_F(ReaderTest, Quotations) {
    // A prefix reads the next datum, skipping blanks, and wraps it in a two-element list. If a
    // paren or the end of input comes instead, that is an error, even though the end of input
    // between data is not.
    expect_cases(*this, {
        {"'a", "(quote a)\n"},
        {"`(a ,b ,@c)", "(quasiquote (a (unquote b) (unquote-splicing c)))\n"},
        {"''a", "(quote (quote a))\n"},
        {"'(a . b)", "(quote (a . b))\n"},
        {"(a ')", "Error: misplaced right paren\nhappened in: ()\n"},
        {"'", "Error: unexpected EOF\nhappened in: ()\n"},
        {",", "Error: unexpected EOF\nhappened in: ()\n"},
        {", a", "(unquote a)\n"},
    });
}

TEST_F(ReaderTest, SymbolsAndNumbers) {
    // A token that does not parse as a number becomes a symbol, so 1- and 1.2.3 are symbols while
    // 1E reads as 1. Quotes, commas and hashes inside a token do not end it. 1e400 is beyond a
    // double and becomes infinity.
    expect_cases(*this, {
        {"abc", "abc\n"},
        {"AbC", "abc\n"},
        {"a,b ab#x a\"b", "a,b\nab#x\na\"b\n"},
        {"1 -1 +5 0", "1\n-1\n5\n0\n"},
        {".5 1. 1E3 -2.5E-3 1E 12.", "0.5\n1\n1000\n-0.0025\n1\n12\n"},
        {"+ - . E5 1.2.3 1- 1+ -.", "+\n-\n.\ne5\n1.2.3\n1-\n1+\n-.\n"},
        {"1048575 1048576 -1048577", "1048575\n1048576\n-1048577\n"},
        // Beyond the 32-bit range an integer reads as a flonum.
        {"2147483647 -2147483648 2147483648 -2147483649 4294967297 12345678901234567890",
         "2147483647\n-2147483648\n2147483648\n-2147483649\n4294967297\n1.23456789012346e+19\n"},
        {"1e400", "inf\n"},
        {"\xe9t\xe9", "\xe9t\xe9\n"},
    });
    // 12. and 12 both print as 12, so the types have to be checked directly. The same goes for
    // 2147483648, one past the largest fixnum.
    EXPECT_EQ(type_of(read_one("12.")), NodeType::Flonum);
    EXPECT_EQ(type_of(read_one("12")), NodeType::Fixnum);
    EXPECT_EQ(type_of(read_one("-2147483648")), NodeType::Fixnum);
    EXPECT_EQ(type_of(read_one("2147483648")), NodeType::Flonum);
    EXPECT_EQ(type_of(read_one("1+")), NodeType::Symbol);
    // Equality here means the same node: the name was folded to upper case and found in the
    // obarray, not made anew.
    EXPECT_EQ(read_one("abc"), intern("ABC"));
}

TEST_F(ReaderTest, TokensKeepTheirFirstHundredCharacters) {
    const std::string long_name(150, 'a');
    const std::string kept(100, 'a');
    // The 50 characters beyond the limit are consumed and dropped. Were they left in the port,
    // they would come back as a second symbol ahead of b.
    EXPECT_EQ(read_print(long_name + " b"), kept + "\nb\n");
    EXPECT_EQ(read_one(long_name), intern(std::string(100, 'A').c_str()));
}

TEST_F(ReaderTest, Strings) {
    // A backslash just takes the next character literally, so \n in the text gives the letter n. A
    // real line break is kept and printed as \n.
    expect_cases(*this, {
        {"\"abc\"", "\"abc\"\n"},
        {"\"ab\\\"c\"", "\"ab\\\"c\"\n"},
        {"\"a\\\\b\"", "\"a\\\\b\"\n"},
        {"\"a\\nb\"", "\"anb\"\n"},
        {"\"\"", "\"\"\n"},
        {"\"line\nbreak\"", "\"line\\nbreak\"\n"},
        {"\"open", "Error: unexpected EOF\nhappened in: ()\n"},
        {"\"open\\", "Error: unexpected EOF\nhappened in: ()\n"},
    });
    const Value s = read_one("\"ab\\\"c\"");
    // The size counts the closing zero byte: four characters and the zero make 5, and a string cut
    // to 100 characters has size 101.
    EXPECT_EQ(vector_size(s), 5);
    EXPECT_STREQ(string_text(s), "ab\"c");
    const Value long_string = read_one("\"" + std::string(150, 'x') + "\"");
    EXPECT_EQ(vector_size(long_string), 101);
    // The excess is skipped up to the closing quote, so the 7 behind it is read as a number and
    // not as part of the string.
    EXPECT_EQ(read_print("\"" + std::string(150, 'x') + "\" 7"), "\"" + std::string(100, 'x') + "\"\n7\n");
}

TEST_F(ReaderTest, HashSyntax) {
    // Radix numbers keep their low 32 bits: #xffffffff is -1 and #x100000000 wraps to 0, unlike
    // decimal integers, which turn into flonums. A radix letter without digits gives 0. The
    // character rejected after # is consumed, so #) yields one error and no misplaced paren.
    expect_cases(*this, {
        {"#t #T #!true #!TRUE", "#t\n#t\n#t\n#t\n"},
        {"#f #F #!false #!null", "()\n()\n()\n()\n"},
        {"#!eof #!optional #!rest", "#!eof\n#!optional\n#!rest\n"},
        {"#x1f #X1F #b101 #o17 #d99 #x", "31\n31\n5\n15\n99\n0\n"},
        {"#xffffffff #x100000000", "-1\n0\n"},
        {"#b102", "Error: invalid digit\n  #\\2\nhappened in: ()\n"},
        {"#x1g", "Error: invalid digit\n  #\\g\nhappened in: ()\n"},
        {"#!", "Error: expecting symbol after '#!'\nhappened in: ()\n"},
        {"#! a", "Error: expecting symbol after '#!'\nhappened in: ()\na\n"},
        {"#true", "Error: unexpected symbol after '#'\n  \"TRUE\"\nhappened in: ()\n"},
        {"#)", "Error: unexpected character after '#'\n  #\\)\nhappened in: ()\n"},
        {"# a", "Error: unexpected character after '#'\n  #\\Space\nhappened in: ()\na\n"},
        {"#", "Error: unexpected EOF\nhappened in: ()\n"},
    });
}

TEST_F(ReaderTest, Characters) {
    // The first character after the backslash is taken whatever it is, even a paren or a blank,
    // and a single letter keeps its case. Longer names are matched without regard to case. A
    // delimiter after the character stays in the port, hence the error for the paren in the fourth
    // case.
    expect_cases(*this, {
        {"#\\a #\\A #\\(", "#\\a\n#\\A\n#\\(\n"},
        {"#\\space #\\SPACE #\\ ", "#\\Space\n#\\Space\n#\\Space\n"},
        {"#\\newline #\\Newline", "#\\Newline\n#\\Newline\n"},
        {"#\\a)", "#\\a\nError: misplaced right paren\nhappened in: ()\n"},
        {"#\\ab", "Error: unexpected symbol after '#\\'\n  \"AB\"\nhappened in: ()\n"},
        {"#\\", "Error: unexpected EOF\nhappened in: ()\n"},
    });
    EXPECT_EQ(char_code(read_one("#\\a")), 'a');
}

TEST_F(ReaderTest, CommentsAndTheEndOfInput) {
    // Input that ends in blanks or within a comment ends quietly, with no EOF error. A semicolon
    // also ends the token before it, so a;b gives just a.
    expect_cases(*this, {
        {"; only a comment", ""},
        {"a ; comment without a line end", "a\n"},
        {"; one\n; two\n b", "b\n"},
        {"   \t\n  ", ""},
        {"a;b\nc", "a\nc\n"},
    });
}

TEST_F(ReaderTest, TheCharacterEndingATokenIsPushedBack) {
    const std::string name = temporary_file("abc(d)");
    const Value input = keep(make_port(host_open_text(name.c_str(), "r"), PortInput));
    Value datum;
    ASSERT_TRUE(read_expression(input, datum));
    EXPECT_EQ(datum, intern("ABC"));
    // The reader finds the end of abc by reading one character too many, and the paren must be
    // back in the port for whoever reads next.
    EXPECT_EQ(read_char(input), '(');
    host_close(port_file(input));
    std::remove(name.c_str());
}

TEST_F(ReaderTest, AZeroByteCannotBePushedBack) {
    // The zero byte that starts a token is lost when it is pushed back, so a
    // delimiter after it leaves the token empty.
    EXPECT_EQ(read_print(std::string("\0 a", 3)), "Error: expecting symbol name\nhappened in: ()\na\n");
    EXPECT_EQ(read_print(std::string("\0ab", 3)), "ab\n");
}

TEST_F(ReaderTest, APushedBackCharacterComesBeforeTheConsole) {
    const Value console = keep(make_port(HOST_STDIN, PortInput));
    unread_char(console, 'x');
    unread_char(console, 'y');  // a second push replaces the first
    EXPECT_EQ(read_char(console), 'y');
    // Zero in the saved slot means that nothing is pushed back, which is why a zero byte cannot be
    // returned to a port.
    unread_char(console, 0);  // pushes nothing
    EXPECT_EQ(port_saved_char(console), 0);
    EXPECT_EQ(read_char(NIL), -1);
}

TEST_F(ReaderTest, DeepNestingEndsInAnAbortNotACrash) {
    NoStress quiet;
    // Each read that overflows is abandoned; reading goes on with the rest of
    // the text, as the top level would, until the input ends.
    const std::string text(100000, '(');
    // The loop resets the stack pointer after an abort; otherwise the next read would start on a
    // full stack. How many aborts occur depends on the stack size, so just the first and last
    // reports are compared.
    const std::string printed = read_print(text);
    const std::string abort = "Abort: value stack overflow\nhappened in: ()\n";
    const std::string end = "Error: unexpected EOF\nhappened in: ()\n";
    EXPECT_EQ(printed.rfind(abort, 0), 0u);
    // Without this check a shorter text would make the unsigned subtraction below wrap around and
    // substr throw.
    ASSERT_GE(printed.size(), end.size());
    EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
    // Nesting the stack can hold reads fine, and so does what follows.
    const std::string nested = std::string(1000, '(') + std::string(1000, ')');
    // The innermost pair of parens reads as the empty list, which leaves 999 levels around it.
    EXPECT_TRUE(read_print(nested + " 5") == std::string(999, '(') + "()" + std::string(999, ')') + "\n5\n");
}

TEST_F(ReaderTest, CollectionsWhileReadingKeepThePartialDatum) {
    // With stress on, collections strike while the list is half built, so whatever the reader
    // holds must be reachable. The elements mix new symbols, strings, flonums and vectors to cover
    // several kinds of node.
    memory_testing.stress = true;
    std::string text = "(";
    for (int i = 0; i < 300; ++i) text += "(x" + std::to_string(i) + " \"s\" 1.5 #(v)) ";
    text += ")";
    std::string expected = "(";
    // The input has a blank after the last element too, but the printer puts blanks between
    // elements alone, so the first one gets none in front.
    for (int i = 0; i < 300; ++i) expected += std::string(i ? " " : "") + "(x" + std::to_string(i) + " \"s\" 1.5 #(v))";
    expected += ")\n";
    EXPECT_EQ(read_print(text), expected);
}

}  // namespace
}  // namespace tolvane
