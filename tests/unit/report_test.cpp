// The three kinds of report and where they are written.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/entry.h"
#include "host/host_file.h"
#include "memory_fixture.h"
#include "vm/apply.h"

namespace tolvane {
namespace {

using ReportTest = MemoryTest;

// A named code object, as the running procedure of a report.
Value named_code(const char* name) {
    // Rooted because make_symbol allocates and may collect while nothing else refers to the code.
    StackRoot code(make_code(3));
    const Value symbol = make_symbol(name);
    // Element 1 is the name the printer shows, so FOO prints as #<Code FOO>.
    vector_set(code.get(), 1, symbol);
    return code.get();
}

TEST_F(ReportTest, ErrorWithAValuePrintsThreeLines) {
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    vm.fun = named_code("FOO");
    const std::string text = expect_top_level_restart([] { report_error_value("incorrect type", make_fixnum(5)); });
    EXPECT_EQ(text, "Error: incorrect type\n  5\nhappened in: #<Code FOO>\n");
    vm.fun = NIL;
}

// With no running procedure vm.fun is NIL, and the last line prints it as the empty list.
// report_error leaves out the value line altogether, while report_error_value prints it even for
// NIL.
TEST_F(ReportTest, ErrorWithoutAValuePrintsTwoLines) {
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    const std::string text = expect_top_level_restart([] { report_error("too few arguments"); });
    EXPECT_EQ(text, "Error: too few arguments\nhappened in: ()\n");
    // The empty list is a value like any other.
    const std::string with_nil = expect_top_level_restart([] { report_error_value("bad function type", NIL); });
    EXPECT_EQ(with_nil, "Error: bad function type\n  ()\nhappened in: ()\n");
}

TEST_F(ReportTest, AbortPrintsItsMessageAndWhereItHappened) {
    vm.fun = named_code("BAR");
    const std::string text = expect_top_level_restart([] { report_abort("insufficient code space"); });
    EXPECT_EQ(text, "Abort: insufficient code space\nhappened in: #<Code BAR>\n");
    vm.fun = NIL;
}

TEST_F(ReportTest, ReportsGoWhereTheErrorOutputSymbolSaysAtTheTime) {
    char name[] = "/tmp/tolvane-report-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    // Only the unique name is wanted from mkstemp; the port opens the file again by that name.
    close(fd);
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    standard.error_output = keep(make_symbol("*ERROR-OUTPUT*"));
    const Value port = make_port(host_open_text(name, "w"), PortOutput);
    // Element 0 of a symbol is its value. From here on the symbol keeps the port reachable, and
    // nothing allocates between making the port and storing it.
    vector_set(standard.error_output, 0, port);
    const std::string screen = expect_top_level_restart([] { report_error_value("incorrect type", make_fixnum(-7)); });
    EXPECT_EQ(screen, "");
    // Closing writes out what is still buffered; without it the file could be read back short.
    host_close(port_file(port));
    std::ifstream in(name);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), "Error: incorrect type\n  -7\nhappened in: ()\n");
    // Rebinding the symbol to a non-port sends reports to the screen again.
    vector_set(standard.error_output, 0, NIL);
    EXPECT_EQ(expect_top_level_restart([] { report_error("too many arguments"); }),
              "Error: too many arguments\nhappened in: ()\n");
    std::remove(name);
}

// What *ERROR-OUTPUT* holds is checked at every report: a closed port or an
// input port is reported once, in place of the error, and the console port
// takes its place.
TEST_F(ReportTest, AnErrorOutputThatIsNoOpenOutputPortIsReportedOnceAndSetBack) {
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    standard.error_output = keep(make_symbol("*ERROR-OUTPUT*"));
    standard.console_error = keep(make_port(HOST_STDERR, PortOutput));
    // The first round has the right direction but no host file behind it, as after a close; the
    // second has an open file that can only be read.
    for (const uint16_t flags : {PortOutput, PortInput}) {
        const Value unusable = make_port(flags == PortOutput ? NO_HOST_FILE : HOST_STDIN, flags);
        vector_set(standard.error_output, 0, unusable);
        const std::string first = expect_top_level_restart([] { report_error("too few arguments"); });
        // Only the start is compared, because the port prints with an address that can differ from
        // run to run. The report names the port and not the missing arguments: the original error
        // is dropped.
        EXPECT_EQ(first.rfind("Error: incorrect type\n  #<Port #", 0), 0u) << first;
        EXPECT_EQ(standard_value(standard.error_output), standard.console_error);
        // The second report finds the console port in place, so the same call now gives its own
        // message.
        EXPECT_EQ(expect_top_level_restart([] { report_error("too few arguments"); }),
                  "Error: too few arguments\nhappened in: ()\n");
    }
}

// The break keys give the keyboard and the screen back; other ways to the
// top level leave the ports alone.
TEST_F(ReportTest, ABreakSetsTheStandardPortsBackToTheConsole) {
    // One port stands in for all three symbols. Being none of the console ports, it shows whether
    // a symbol was left alone or set back.
    const Value port = keep(make_port(HOST_STDERR, PortInput | PortOutput));
    struct Case {
        Value StandardSymbols::*symbol;
        Value StandardSymbols::*console;
        const char* name;
    };
    const Case cases[] = {{&StandardSymbols::standard_input, &StandardSymbols::console_input, "*STANDARD-INPUT*"},
                          {&StandardSymbols::standard_output, &StandardSymbols::console_output, "*STANDARD-OUTPUT*"},
                          {&StandardSymbols::error_output, &StandardSymbols::console_error, "*ERROR-OUTPUT*"}};
    for (const Case& c : cases) {
        standard.*c.symbol = keep(make_symbol(c.name));
        standard.*c.console = keep(make_port(HOST_STDERR, PortOutput));
        vector_set(standard.*c.symbol, 0, port);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(top_level_restart(), TopLevelRestart);
    for (const Case& c : cases) EXPECT_EQ(standard_value(standard.*c.symbol), port) << c.name;
    EXPECT_THROW(break_request("BREAK", NIL), TopLevelRestart);
    console_flush();
    ::testing::internal::GetCapturedStderr();
    for (const Case& c : cases) EXPECT_EQ(standard_value(standard.*c.symbol), standard.*c.console) << c.name;
}

TEST_F(ReportTest, ReturnToTheTopLevelIsAnnouncedOnStandardOutput) {
    ::testing::internal::CaptureStdout();
    EXPECT_THROW(top_level_restart(), TopLevelRestart);
    EXPECT_THROW(break_request("BREAK", NIL), TopLevelRestart);
    console_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[ back to top level ]\n[ back to top level ]\n");
}

TEST_F(ReportTest, AHandlerThatCannotBeAppliedEndsInAnAbort) {
    // Each failed application is itself an error that calls the handler again,
    // two stack entries deeper, until the stack is full.
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    standard.error_handler = keep(make_symbol("*ERROR-HANDLER*"));
    vector_set(standard.error_handler, 0, make_fixnum(5));
    // The handler is applied from the loop's restart point, as here: each
    // failure to apply it comes back to that point instead of nesting on the
    // host's stack.
    int applications = 0;
    const std::string text = expect_top_level_restart([&applications] {
        bool apply = false;
        try {
            report_error("too few arguments");
        } catch (const VmRestart& restart) {
            apply = restart.apply_handler;
        }
        while (apply) {
            ++applications;
            apply = false;
            try {
                apply_procedure();
            } catch (const VmRestart& restart) {
                apply = restart.apply_handler;
            }
        }
    });
    EXPECT_GT(applications, 1000);
    EXPECT_EQ(text.rfind("Error: too few arguments\nhappened in: ()\nError: bad function type\n  5\n", 0), 0u);
    const std::string tail = "Abort: value stack overflow\nhappened in: ()\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    vm.sp = vm.stack_top;
}

TEST(FatalStopTest, PrintsOnStandardOutputAndEndsWithStatusOne) {
    EXPECT_EXIT(FATAL_STOP(fatal_exit("bad object type %d\n", 25)), ::testing::ExitedWithCode(1),
                "^error: bad object type 25\n\n$");
    const std::string long_text(300, 'x');
    EXPECT_EXIT(FATAL_STOP(fatal_exit("%s", long_text.c_str())), ::testing::ExitedWithCode(1),
                "^error: x{199}\n$");
    // On a line of its own: after text the console wrote, and after the
    // banner, which the column does not count.
    EXPECT_EXIT(FATAL_STOP({
                    console_write_char('>');
                    console_write_char(' ');
                    fatal_exit("insufficient memory");
                }),
                ::testing::ExitedWithCode(1), "^> \nerror: insufficient memory\n$");
    EXPECT_EXIT(FATAL_STOP({
                    console_write_char('\n');
                    fatal_exit("insufficient memory");
                }),
                ::testing::ExitedWithCode(1), "^\nerror: insufficient memory\n$");
    EXPECT_EXIT(FATAL_STOP({
                    host_start("Banner 1.0");
                    fatal_exit("insufficient memory");
                }),
                ::testing::ExitedWithCode(1), "^Banner 1.0\nerror: insufficient memory\n$");
}

TEST(ConsolePrintfTest, FormatsIntoAHundredCharacters) {
    ::testing::internal::CaptureStdout();
    console_printf("usage: %s [-t]\n", "tolvane");
    console_printf("%s", std::string(150, 'y').c_str());
    console_flush();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "usage: tolvane [-t]\n" + std::string(99, 'y'));
    // The first call ended its line, so the column counts just the 99 characters that were left of
    // the 150.
    EXPECT_EQ(console_column, 99);
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// NIL as the result means that there is nothing to start, for an unbound symbol and for one bound
// to the empty list alike. A closure is given back as it is, and a fixnum is reported before the
// program ends with status 1.
TEST_F(ReportTest, AStartProcedureThatIsNoClosureEndsTheProgram) {
    const Value start = keep(make_symbol("*TOPLEVEL*"));
    EXPECT_EQ(start_procedure(start), NIL);  // unbound
    vector_set(start, 0, NIL);
    EXPECT_EQ(start_procedure(start), NIL);
    const Value closure = keep(make_closure(make_code(3), NIL));
    vector_set(start, 0, closure);
    EXPECT_EQ(start_procedure(start), closure);
    vector_set(start, 0, make_fixnum(5));
    EXPECT_EXIT(start_procedure(start), ::testing::ExitedWithCode(1),
                "^Error: bad function type\n  5\nhappened in: \\(\\)\n$");
}

}  // namespace
}  // namespace tolvane
