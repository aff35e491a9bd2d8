// The fresh workspace: the built-ins, aliases, standard settings and the
// three hand-assembled start-up procedures.
#include <gtest/gtest.h>

#include <algorithm>

#include "compiler/compiler.h"
#include "compiler/opcodes.h"
#include "compiler/stack_discipline.h"
#include "core/builtin_table.h"
#include "core/standard_symbols.h"
#include "driver/workspace.h"
#include "host/host_file.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/heap_verifier.h"
#include "memory/memory.h"
#include "memory/memory_testing.h"
#include "memory/roots.h"
#include "symbols/obarray.h"

namespace tolvane {
namespace {

// Builds a new workspace for each test and inspects it from the host, or runs its procedures in
// the machine. This fixture owns the build and the release; the fixtures derived from it send
// output to a file, call global procedures through assembled code and simulate a break key. Errors
// and breaks come back as text, because the calling helper catches the restart of the top level.
// The heap, the cached standard values and the machine registers are shared by the whole process,
// so a value needed after another allocation must be reachable from a symbol or a root.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before the build, so that stress settings left by an earlier test do not apply to
        // this one.
        memory_testing = MemoryTesting{};
        build_fresh_workspace(FRESH_STACK_ENTRIES);
    }
    void TearDown() override { release_memory(); }

    // Element 0 of a symbol is its value. Interning makes the symbol if it is new, so an unknown
    // name gives the unbound marker and not a failure.
    static Value global(const char* name) { return vector_ref(intern(name), 0); }

    // The bytecode of a start-up procedure.
    static std::vector<int> bytes_of(const char* name) {
        // The car of a closure is its code, and the bytecode is held as a string. Its length comes
        // from vector_size, since the bytes may include zeros.
        const Value code = car(global(name));
        const Value text = vector_ref(code, CODE_BYTECODE);
        std::vector<int> bytes;
        for (uint16_t i = 0; i < vector_size(text); ++i) bytes.push_back(string_bytes(text)[i]);
        return bytes;
    }
};

TEST_F(WorkspaceTest, EveryBuiltInIsBoundToItsName) {
    for (uint16_t i = 0; i < BUILTIN_COUNT; ++i) {
        const Value node = global(builtin_table[i].name);
        // This has to stop the test, because the checks below read the value as a node.
        ASSERT_TRUE(is_node(node)) << builtin_table[i].name;
        EXPECT_EQ(type_of(node), builtin_kind(i)) << builtin_table[i].name;
        // In a fresh workspace a built-in's index and its function number are both its position in
        // the table.
        EXPECT_EQ(subr_index(node), i);
        EXPECT_EQ(subr_function(node), i);
    }
    // Two names of one function are still two nodes.
    EXPECT_NE(global("CALL/CC"), global("CALL-WITH-CURRENT-CONTINUATION"));
}

// The hand-assembled start-up procedures pass the check every image's code
// passes, and may be resumed after each of their calls.
TEST_F(WorkspaceTest, TheStartUpProceduresKeepTheStackDiscipline) {
    for (const char* name : {"EVAL", "*INITIALIZE*", "*TOPLEVEL*"}) {
        const Value closure = vector_ref(intern(name), 0);
        ASSERT_EQ(type_of(closure), NodeType::Closure) << name;
        std::vector<uint16_t> depths;
        // An empty string means that no fault was found; the call also fills in the depths
        // examined below.
        EXPECT_EQ(code_stack_discipline_fault(car(closure), &depths), "") << name;
        EXPECT_EQ(depths[0], NOT_RESUMABLE) << name << ": its prologue";
        // At least one place must be resumable; otherwise a result that marked everything
        // NOT_RESUMABLE would pass unnoticed.
        EXPECT_NE(std::count_if(depths.begin(), depths.end(), [](uint16_t d) { return d != NOT_RESUMABLE; }), 0)
            << name;
    }
}

TEST_F(WorkspaceTest, AliasesShareTheirNodes) {
    // Values are compared by identity, so an alias bound to a second node for the same function
    // would fail here.
    EXPECT_EQ(global("NOT"), global("NULL?"));
    EXPECT_EQ(global("PRIN1"), global("WRITE"));
    EXPECT_EQ(global("PRINC"), global("DISPLAY"));
}

TEST_F(WorkspaceTest, StandardSettingsAndCanonicalObjects) {
    EXPECT_EQ(global("T"), standard.true_symbol);
    EXPECT_EQ(global("ELSE"), standard.true_symbol);
    EXPECT_EQ(global("#T"), standard.true_symbol);
    EXPECT_EQ(global("NIL"), NIL);
    EXPECT_EQ(global("*PRINT-CASE*"), intern("DOWNCASE"));
    EXPECT_STREQ(string_text(global("*FIXNUM-FORMAT*")), "%ld");
    EXPECT_STREQ(string_text(global("*FLONUM-FORMAT*")), "%.15g");
    EXPECT_EQ(global("*ERROR-HANDLER*"), NIL);
    EXPECT_EQ(global("*UNBOUND-HANDLER*"), NIL);
    // Made before the unbound marker existed: bound to the empty list.
    EXPECT_EQ(global("**EOF**"), NIL);
    EXPECT_EQ(global("**DEFAULT**"), NIL);
    EXPECT_EQ(global("*UNBOUND*"), NIL);
    // Made after: unbound.
    EXPECT_EQ(global("SOMETHING-NEW"), standard.unbound);
    // The end-of-file object is a list of one symbol, which is why READ at the end of a file shows
    // (**eof**).
    EXPECT_EQ(car(standard.eof_object), intern("**EOF**"));
    EXPECT_EQ(cdr(standard.eof_object), NIL);
    EXPECT_EQ(car(standard.default_object), intern("**DEFAULT**"));
    EXPECT_EQ(standard.unassigned, intern("#!UNASSIGNED"));
    EXPECT_EQ(type_of(standard.load1), NodeType::CSubr);
    // These indexes are positions in the built-in table, so reordering the table means changing
    // them here too.
    EXPECT_EQ(subr_index(standard.load1), 15);
    EXPECT_EQ(subr_index(standard.map1), 12);
    EXPECT_EQ(subr_index(standard.force1), 16);
}

TEST_F(WorkspaceTest, TheStandardPortsAreConsolePorts) {
    const Value in = global("*STANDARD-INPUT*");
    const Value out = global("*STANDARD-OUTPUT*");
    const Value err = global("*ERROR-OUTPUT*");
    EXPECT_EQ(port_file(in), HOST_STDIN);
    EXPECT_EQ(port_flags(in), PortInput);
    EXPECT_EQ(port_file(out), HOST_STDOUT);
    EXPECT_EQ(port_flags(out), PortOutput);
    EXPECT_EQ(port_file(err), HOST_STDERR);
    EXPECT_EQ(port_flags(err), PortOutput);
    // Binding again makes new ports, as after a restore.
    bind_standard_symbols();
    EXPECT_NE(global("*STANDARD-OUTPUT*"), out);
    EXPECT_EQ(port_file(global("*STANDARD-OUTPUT*")), HOST_STDOUT);
}

// Replacing *OBARRAY* drops every symbol from the old table's reach; the
// host's own references must keep theirs.
TEST_F(WorkspaceTest, CachedValuesSurviveACollectionAfterTheObarrayIsReplaced) {
    const bool stress = memory_testing.stress;
    // Stress is turned off so that the collections happen where the test asks for them; the old
    // setting is put back at the end.
    memory_testing.stress = false;
    // From here on, interning a standard name would make a new symbol in the empty table. The
    // checks below therefore go through the cached references and compare name text.
    vector_set(standard.obarray, 0, make_vector(OBARRAY_SIZE));
    for (int i = 0; i < 3; ++i) collect_garbage();  // the verifier walks the same roots
    EXPECT_EQ(check_heap(), "");
    for (size_t i = 0; i < STANDARD_VALUE_COUNT; ++i) {
        const Value v = standard_values()[i];
        // Immediates have no node to lose; for the others, a Free type would mean that the
        // collector had reclaimed a value the host still refers to.
        if (is_node(v)) {
            EXPECT_NE(type_of(v), NodeType::Free) << "standard value " << i;
        }
    }
    // Pairs a member of the cached symbols with the name its symbol must still carry.
    struct Case {
        Value StandardSymbols::*symbol;
        const char* name;
    };
    for (const Case c : {Case{&StandardSymbols::unbound, "*UNBOUND*"}, Case{&StandardSymbols::error_handler, "*ERROR-HANDLER*"},
                         Case{&StandardSymbols::toplevel, "*TOPLEVEL*"},
                         Case{&StandardSymbols::standard_output, "*STANDARD-OUTPUT*"}}) {
        // The type is checked first, because element 1 is the name string only if this is still a
        // symbol.
        ASSERT_EQ(type_of(standard.*c.symbol), NodeType::Symbol) << c.name;
        EXPECT_STREQ(string_text(vector_ref(standard.*c.symbol, 1)), c.name);
    }
    EXPECT_EQ(port_file(standard_value(standard.standard_output)), HOST_STDOUT);
    EXPECT_EQ(standard_value(standard.error_output), standard.console_error);
    // The compiler's context, which outlives a compilation cut short, is a
    // root as well.
    Value** const places_end = host_roots.places + host_roots.count;
    EXPECT_NE(std::find(host_roots.places, places_end, &compile_context), places_end);
    memory_testing.stress = stress;
}

TEST_F(WorkspaceTest, TheStartUpProceduresByteForByte) {
    EXPECT_EQ(bytes_of("EVAL"), std::vector<int>({0x12, 0x02, 0x13, 0x01, 0x1A, 0x0B, 0x00, 0x10, 0x09, 0x00, 0x01,
                                                  0x10, 0x05, 0x03, 0x0C, 0x01, 0x0C, 0x00}));
    EXPECT_EQ(bytes_of("*INITIALIZE*"), std::vector<int>({0x12, 0x01, 0x1A, 0x0B, 0x00, 0x0D, 0x04, 0x03, 0x10,
                                                          0x05, 0x04, 0x0C, 0x01, 0x05, 0x05, 0x0C, 0x00}));
    EXPECT_EQ(bytes_of("*TOPLEVEL*"),
              std::vector<int>({0x12, 0x01, 0x1A, 0x0B, 0x00, 0x0D, 0x04, 0x03, 0x10, 0x05, 0x04, 0x0C, 0x01, 0x0B,
                                0x00, 0x24, 0x0B, 0x00, 0x1F, 0x0B, 0x00, 0x1A, 0x05, 0x05, 0x0C, 0x00, 0x10, 0x05,
                                0x06, 0x0C, 0x01, 0x10, 0x05, 0x07, 0x0C, 0x01, 0x05, 0x08, 0x0C, 0x00}));
    const Value eval = car(global("EVAL"));
    // A code object has three fixed elements, the bytecode, name and variables, and its literals
    // start at element 3. EVAL has one literal, which makes four.
    EXPECT_EQ(vector_size(eval), 4);
    EXPECT_EQ(vector_ref(eval, CODE_NAME), intern("EVAL"));
    EXPECT_EQ(car(vector_ref(eval, CODE_VARIABLES)), intern("X"));
    EXPECT_EQ(vector_ref(eval, 3), intern("COMPILE"));
    const Value initialize = car(global("*INITIALIZE*"));
    EXPECT_EQ(vector_size(initialize), 6);
    EXPECT_EQ(vector_ref(initialize, CODE_VARIABLES), NIL);
    EXPECT_STREQ(string_text(vector_ref(initialize, 3)), "tolvane.ini");
    EXPECT_EQ(vector_ref(initialize, 4), intern("LOAD"));
    EXPECT_EQ(vector_ref(initialize, 5), intern("*TOPLEVEL*"));
    const Value toplevel = car(global("*TOPLEVEL*"));
    // Three fixed elements, the prompt string at 3 and the five names at 4 to 8 make nine.
    EXPECT_EQ(vector_size(toplevel), 9);
    EXPECT_STREQ(string_text(vector_ref(toplevel, 3)), "\n> ");
    const char* names[] = {"DISPLAY", "READ", "EVAL", "WRITE", "*TOPLEVEL*"};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(vector_ref(toplevel, 4 + i), intern(names[i]));
    for (const char* name : {"EVAL", "*INITIALIZE*", "*TOPLEVEL*"}) {
        EXPECT_EQ(type_of(global(name)), NodeType::Closure) << name;
        // The cdr of a closure is its environment; the start-up procedures close over nothing.
        EXPECT_EQ(cdr(global(name)), NIL) << name;
    }
}

TEST_F(WorkspaceTest, TheBuildSurvivesCollectionsAtEveryStep) {
    // SetUp has already built a workspace, so that one is released first and TearDown releases the
    // one built here.
    release_memory();
    // Set after SetUp, which would have reset it, so that the second build is the one under
    // stress.
    memory_testing.stress = true;
    memory_testing.stress_every = 7;
    build_fresh_workspace(FRESH_STACK_ENTRIES);
    memory_testing.stress = false;
    // A plain collection after the build, so that the heap is checked once more with the stress
    // turned off.
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
    EXPECT_EQ(global("NOT"), global("NULL?"));
    EXPECT_EQ(bytes_of("EVAL").size(), 18u);
}

}  // namespace
}  // namespace tolvane

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/arguments.h"
#include "core/errors.h"
#include "driver/entry.h"
#include "machine_fixture.h"
#include "vm/apply.h"

namespace tolvane {
namespace {

// Binds a global to the value, which is kept while the symbol is made.
Value bind_global(const char* name, Value value) {
    StackRoot keep(value);
    vector_set(intern(name), 0, keep.get());
    return keep.get();
}

// A fresh workspace whose standard output and error output go to a file.
class FreshWorkspaceTest : public WorkspaceTest {
protected:
    void SetUp() override {
        // The workspace has to exist before a port can be made in it and the standard symbols
        // rebound.
        WorkspaceTest::SetUp();
        output_name_ = ReadPrintTest::temporary_file("");
        // The file stands in for the screen, also where a break sets the
        // ports back to the console.
        const Value port = make_port(host_open_text(output_name_.c_str(), "w"), PortOutput);
        standard.console_output = standard.console_error = port;
        // Both symbols share one port, so ordinary output and error reports land in one file in
        // the order they were written.
        vector_set(standard.standard_output, 0, port);
        vector_set(standard.error_output, 0, port);
    }
    void TearDown() override {
        // The port lives in the heap, so its file is closed before the base class releases the
        // memory. One close serves both symbols, as they share the port.
        host_close(port_file(standard_value(standard.standard_output)));
        std::remove(output_name_.c_str());
        // The list outlives the workspace, so entries left in it would be seen by the next test.
        testing_builtins.clear();
        WorkspaceTest::TearDown();
    }
    std::string output() {
        // The file is read back by name, so whatever the stream still buffers has to be written
        // out first.
        std::fflush(host_stream(port_file(standard_value(standard.standard_output))));
        return ReadPrintTest::file_contents(output_name_);
    }
    // Calls the global procedure with the arguments; its value printed, or
    // what it reported.
    std::string call(const char* procedure, const std::vector<Value>& arguments) {
        std::vector<int> bytes;
        std::vector<Value> literals = {intern(procedure)};
        // Arguments are pushed last first. For arguments a and b the literals are the procedure, b
        // and a at elements 3, 4 and 5, and the code is LIT 4, PUSH, LIT 5, PUSH, GREF 3, CALL 2.
        for (size_t i = arguments.size(); i > 0; --i) {
            literals.push_back(arguments[i - 1]);
            bytes.insert(bytes.end(), {static_cast<int>(Opcode::LIT), static_cast<int>(2 + literals.size()),
                                       static_cast<int>(Opcode::PUSH)});
        }
        bytes.insert(bytes.end(), {static_cast<int>(Opcode::GREF), 3, static_cast<int>(Opcode::CALL),
                                   static_cast<int>(arguments.size())});
        const Value code = MachineTest::assemble(bytes, literals, NIL, intern("CALLER"));
        // The output file grows through the whole test, so its length before the call marks where
        // this call's text begins.
        const std::string before = output();
        // The stack pointer is put back on both ways out, so a call cut short leaves nothing on
        // the stack for the next one.
        Value* const base = vm.sp;
        try {
            const Value v = call_from_host(make_closure(code, NIL));
            vm.sp = base;
            // Keeps the value alive while the port below is made, and lets a test fetch the value
            // itself after the call.
            bind_global("RESULT", v);
            // The value goes to a file of its own, so it does not become part of the workspace's
            // output.
            const std::string name = ReadPrintTest::temporary_file("");
            const Value port = make_port(host_open_text(name.c_str(), "w"), PortOutput);
            print_value(port, v, PrintMode::Write);
            host_close(port_file(port));
            std::string shown = output().substr(before.size()) + ReadPrintTest::file_contents(name);
            std::remove(name.c_str());
            return shown;
        } catch (const TopLevelRestart&) {
            vm.sp = base;
            // The registers may still refer to the abandoned call, so they are cleared.
            vm.fun = vm.env = vm.val = NIL;
            return output().substr(before.size());
        }
    }
    std::string output_name_;
};

// An EVAL that gives back the expression, so LOAD can be seen at work
// before anything compiles.
Value identity_eval() {
    const Value v = arg_next();
    arg_last();
    return v;
}

TEST_F(FreshWorkspaceTest, LoadEvaluatesEveryExpressionThroughTheGlobalEval) {
    testing_builtins.push_back({"EVAL", identity_eval, nullptr});
    // BUILTIN_COUNT is the first index past the built-in table and reaches the entry just added to
    // testing_builtins.
    vector_set(standard.eval, 0, make_subr(NodeType::Subr, BUILTIN_COUNT, 0));
    const std::string source = ReadPrintTest::temporary_file("(define x 1)\n(+ x 1)\n\"text\" ; the end");
    const Value name = bind_global("FILE-NAME", make_string_from(source.c_str()));
    // The noisy form writes each result on a line of its own. The closing #t is the value of the
    // call itself, which has no newline after it.
    EXPECT_EQ(call("LOAD-NOISILY", {name}), "(define x 1)\n(+ x 1)\n\"text\"\n#t");
    EXPECT_EQ(call("LOAD", {name}), "#t");
    const Value missing = bind_global("MISSING", make_string_from("/nonexistent/file.scm"));
    // A file that cannot be opened gives the empty list and not an error.
    EXPECT_EQ(call("LOAD", {missing}), "()");
    EXPECT_EQ(call("LOAD", {intern("FILE")}), "Error: incorrect type\n  file\nhappened in: #<Code CALLER>\n");
    EXPECT_EQ(call("LOAD", {}), "Error: too few arguments\nhappened in: #<Code CALLER>\n");
    EXPECT_EQ(call("LOAD", {name, name}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    std::remove(source.c_str());
    // A read error in the file is reported like any other.
    const std::string broken = ReadPrintTest::temporary_file("1 )");
    const Value broken_name = bind_global("BROKEN", make_string_from(broken.c_str()));
    // The first expression is evaluated and shown before the reader reaches the stray parenthesis,
    // so 1 comes ahead of the report.
    EXPECT_EQ(call("LOAD-NOISILY", {broken_name}), "1\nError: misplaced right paren\nhappened in: #<Code CALLER>\n");
    std::remove(broken.c_str());
}

TEST_F(FreshWorkspaceTest, WritingProceduresAndTheirPorts) {
    const Value b = bind_global("B-STRING", make_string_from("b"));
    const Value a = intern("A");
    const Value tail = bind_global("TAIL", cons(b, NIL));
    const Value list = bind_global("DATUM", cons(a, tail));
    // One call and the text its result must begin with.
    struct Case {
        const char* procedure;
        std::vector<Value> arguments;
        const char* expected;
    };
    // The datum is the list of the symbol A and the string "b". Write mode puts the symbol in
    // lower case and quotes the string, while display mode does neither. An explicit () as the
    // port is a wrong type and does not select the default port.
    const Case cases[] = {
        {"WRITE", {list}, "(a \"b\")#t"},
        {"DISPLAY", {list}, "(A b)#t"},
        {"PRIN1", {list}, "(a \"b\")#t"},
        {"PRINC", {list}, "(A b)#t"},
        {"PRINT", {intern("A")}, "a\n#t"},
        {"NEWLINE", {}, "\n#t"},
        {"WRITE", {}, "Error: too few arguments\nhappened in: #<Code CALLER>\n"},
        {"WRITE", {list, make_fixnum(1)}, "Error: incorrect type\n  1\nhappened in: #<Code CALLER>\n"},
        {"WRITE", {list, NIL}, "Error: incorrect type\n  ()\nhappened in: #<Code CALLER>\n"},
        {"WRITE", {list, standard_value(standard.standard_input)},
         "Error: incorrect type\n  #<Port #"},
        {"NEWLINE", {standard_value(standard.standard_output), NIL}, "Error: too many arguments\nhappened in: #<Code CALLER>\n"},
        {"READ", {standard_value(standard.standard_output)}, "Error: incorrect type\n  #<Port #"},
    };
    for (const Case& c : cases) {
        const std::string result = call(c.procedure, c.arguments);
        // Searching backwards from position 0 can match just at the start, so this compares a
        // prefix. The reports that show a port contain an address, which cannot be known
        // beforehand.
        EXPECT_EQ(result.rfind(c.expected, 0), 0u) << c.procedure << ": " << result;
    }
}

TEST_F(FreshWorkspaceTest, ReadFromAFileAndAtItsEnd) {
    const std::string source = ReadPrintTest::temporary_file("(1 2) foo");
    const Value port = bind_global("IN", make_port(host_open_text(source.c_str(), "r"), PortInput));
    EXPECT_EQ(call("READ", {port}), "(1 2)");
    EXPECT_EQ(call("READ", {port}), "foo");
    // Reading past the last expression is not an error: it gives the end-of-file object.
    EXPECT_EQ(call("READ", {port}), "(**eof**)");
    // TearDown closes just the standard output, so the test closes this file itself.
    host_close(port_file(port));
    std::remove(source.c_str());
}

TEST_F(FreshWorkspaceTest, GetargErrorResetAndTheRest) {
    char program[] = "tolvane";
    char first[] = "first";
    char* argv[] = {program, first, nullptr};
    // The count leaves out the closing null pointer, so arguments 0 and 1 exist and 2 is already
    // past the end.
    parse_command_line(2, argv);
    EXPECT_EQ(call("GETARG", {make_fixnum(0)}), "\"tolvane\"");
    EXPECT_EQ(call("GETARG", {make_fixnum(1)}), "\"first\"");
    EXPECT_EQ(call("GETARG", {make_fixnum(2)}), "()");
    EXPECT_EQ(call("GETARG", {make_fixnum(-1)}), "()");
    EXPECT_EQ(call("GETARG", {make_fixnum(65537)}), "\"first\"");  // the low 16 bits
    EXPECT_EQ(call("GETARG", {intern("X")}), "Error: incorrect type\n  x\nhappened in: #<Code CALLER>\n");
    const Value message = bind_global("MESSAGE", make_string_from("bad"));
    // The message is written in display form after a lower-case "error:", and each further
    // argument gets an indented line.
    EXPECT_EQ(call("ERROR", {message, make_fixnum(1), make_fixnum(2)}),
              "error: bad\n  1\n  2\nhappened in: #<Code CALLER>\n");
    EXPECT_EQ(call("ERROR", {intern("BAD")}), "Error: incorrect type\n  bad\nhappened in: #<Code CALLER>\n");
    // RESET restarts the top level without reporting anything, so neither a message nor a value is
    // shown.
    EXPECT_EQ(call("RESET", {}), "");
    EXPECT_EQ(call("RESET", {make_fixnum(1)}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    // EXIT takes a status from 0 to 255, an immediate fixnum.
    for (const Value status : {make_fixnum(-1), make_fixnum(256), make_fixnum(1 << 24), intern("X"), NIL}) {
        EXPECT_EQ(call("EXIT", {status}).rfind("Error: incorrect type\n  ", 0), 0u);
    }
    EXPECT_EQ(call("EXIT", {make_fixnum(1), make_fixnum(2)}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    // EVAL is a closure with code of its own, so the report names EVAL; an error inside a built-in
    // is reported against CALLER.
    EXPECT_EQ(call("EVAL", {make_fixnum(1), make_fixnum(2)}), "Error: too many arguments\nhappened in: #<Code EVAL>\n");
    // EXPECT_EXIT runs the call in a child process, so the test program itself goes on. Without an
    // argument the status is 0.
    EXPECT_EXIT(call("EXIT", {}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(call("EXIT", {make_fixnum(255)}), ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace tolvane

#include "host/console_device.h"

namespace tolvane {
namespace {

// READ without a port uses the standard input, which SetUp leaves on the console device. The
// device is altered in the child process that EXPECT_EXIT starts, so nothing has to be put back
// here.
TEST_F(FreshWorkspaceTest, ReadEndsTheProgramWhenAnInteractiveKeyboardHasEnded) {
    // A terminal that has hung up reports the end at every read; the top
    // level would otherwise read and fail for ever.
    EXPECT_EXIT(
        {
            console_device.interactive = true;
            console_device.read_key = [] { return KEY_END; };
            console_device.poll_key = [] { return KEY_NONE; };
            call("READ", {});
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tolvane

#include "small_stack.h"

namespace tolvane {
namespace {

TEST_F(FreshWorkspaceTest, MapAndForEachOfABuiltInKeepTheHostStackFlat) {
    NoStress quiet;  // 100000 steps: a collection at each would take minutes
    constexpr int N = 100000;
    const Value list = keep(make_list(N));
    const Value eq = keep(global("EQ?"));
    std::string mapped;
    // On a small host stack, a MAP that recursed in the host for each element would run out of
    // stack at this length.
    on_small_stack([&] { mapped = call("MAP", {eq, list, list}); });
    // Each #t takes two characters, and there are N - 1 spaces and two parentheses: 2N + N - 1 + 2
    // = 3N + 1, here 300001.
    ASSERT_EQ(mapped.size(), 3u * N + 1);  // (#t #t ... #t)
    EXPECT_EQ(mapped.substr(0, 7), "(#t #t ");
    uint32_t length = 0;
    // Counted now, because the FOR-EACH below binds RESULT to its own value.
    for (Value v = global("RESULT"); has_type(v, NodeType::Pair); v = cdr(v)) ++length;
    std::string walked;
    on_small_stack([&] { walked = call("FOR-EACH", {eq, list, list}); });
    EXPECT_EQ(walked, "()");
    EXPECT_EQ(length, static_cast<uint32_t>(N));
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// Lives outside the fixture because the polling function captures nothing and has to find its
// counter here.
int polls_until_break = 0;

// Calls with a keyboard that answers control-B at a given poll.
class BreakableWorkspaceTest : public FreshWorkspaceTest {
protected:
    // What the call of the global procedure showed; a break at the
    // poll-th poll must have ended it.
    std::string call_until_break(int polls, const char* procedure, const std::vector<Value>& arguments) {
        // The device is shared by the whole process, so it is saved and put back. The restart that
        // a break causes is caught inside call, so the line that restores it is still reached.
        const ConsoleDevice saved = console_device;
        polls_until_break = polls;
        // Counts down before comparing: with 3 the polls see 2, 1 and 0, and the third answers
        // control-B. Later polls go below zero and answer no key, so the break is sent once.
        console_device.poll_key = [] { return --polls_until_break == 0 ? CONTROL_B : KEY_NONE; };
        const std::string shown = call(procedure, arguments);
        console_device = saved;
        // A count still above zero would mean that the call ended before the break key was ever
        // delivered.
        EXPECT_LE(polls_until_break, 0);
        EXPECT_NE(shown.find("[ back to top level ]"), std::string::npos) << shown;
        return shown;
    }
};

// A circular list of one pair, whose car is the value or the pair itself.
Value ring_of_one(Value element, bool through_car) {
    StackRoot ring(cons(element, NIL));
    if (through_car) {
        set_car(ring.get(), ring.get());
    } else {
        set_cdr(ring.get(), ring.get());
    }
    return ring.get();
}

TEST_F(BreakableWorkspaceTest, BuiltInStepsOverACircularListStayBreakableAndBounded) {
    const Value ring = keep(ring_of_one(make_fixnum(1), false));
    const Value eq = keep(global("EQ?"));
    // APPLY counts no further than the stack could hold.
    EXPECT_EQ(call("APPLY", {eq, ring}), "Abort: value stack overflow\nhappened in: #<Code CALLER>\n");
    // FOR-EACH of a built-in never enters the interpreter loop, yet a break
    // key still reaches it.
    call_until_break(50, "FOR-EACH", {eq, ring, ring});
}

TEST_F(BreakableWorkspaceTest, EqualOfTwoCircularListsStaysBreakable) {
    // Two separate pairs, so that comparing addresses cannot settle the question and the walk has
    // to go round.
    const Value one = keep(ring_of_one(make_fixnum(1), false));
    const Value other = keep(ring_of_one(make_fixnum(1), false));
    call_until_break(5, "EQUAL?", {one, other});
}

TEST_F(FreshWorkspaceTest, EqualOfStructuresCircularThroughTheirCarsIsReported) {
    const Value one = keep(ring_of_one(NIL, true));
    const Value other = keep(ring_of_one(NIL, true));
    // Here the structure nests without end instead of running on, and EQUAL? has to report that
    // itself: no break key is sent.
    EXPECT_EQ(call("EQUAL?", {one, other}), "Error: circular list\nhappened in: #<Code CALLER>\n");
}

}  // namespace
}  // namespace tolvane

#include "objects/message.h"

namespace tolvane {
namespace {

// What the printer writes for a value in write mode.
std::string printed(Value v) {
    const std::string name = ReadPrintTest::temporary_file("");
    const Value port = make_port(host_open_text(name.c_str(), "w"), PortOutput);
    print_value(port, v, PrintMode::Write);
    host_close(port_file(port));
    std::string text = ReadPrintTest::file_contents(name);
    std::remove(name.c_str());
    return text;
}

// Builds the form in which the printer shows an object, with the bits of the value in hexadecimal,
// so that expected texts can contain addresses known only at run time.
std::string object_text(Value v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "#<Object #%x>", v.bits);
    return buffer;
}

TEST_F(WorkspaceTest, ObjectAndClassAreBuiltWithTheirMethods) {
    const Value object = global("OBJECT");
    const Value klass = global("CLASS");
    ASSERT_EQ(type_of(object), NodeType::Object);
    ASSERT_EQ(type_of(klass), NodeType::Object);
    EXPECT_EQ(vector_size(object), CLASS_SIZE);
    EXPECT_EQ(vector_size(klass), CLASS_SIZE);
    EXPECT_EQ(vector_ref(object, 0), NIL);
    EXPECT_EQ(vector_ref(object, OBJECT_CLASS), klass);
    // CLASS is an instance of itself, so the chain of classes ends in a loop here and not in NIL.
    EXPECT_EQ(vector_ref(klass, OBJECT_CLASS), klass);
    EXPECT_EQ(printed(vector_ref(object, CLASS_MESSAGES)),
              "((show . #<Subr %OBJECT-SHOW>) (class . #<Subr %OBJECT-CLASS>) (isnew . #<Subr %OBJECT-ISNEW>))");
    EXPECT_EQ(printed(vector_ref(klass, CLASS_MESSAGES)),
              "((answer . #<Subr %CLASS-ANSWER>) (isnew . #<Subr %CLASS-ISNEW>) (new . #<Subr %CLASS-NEW>))");
    // The message table holds the very node bound to the global name, not a second one for the
    // same function.
    EXPECT_EQ(cdr(car(vector_ref(klass, CLASS_MESSAGES))), global("%CLASS-ANSWER"));
    EXPECT_EQ(printed(vector_ref(object, CLASS_IVARS)), "(%%class)");
    EXPECT_EQ(printed(vector_ref(klass, CLASS_IVARS)), "(%%class messages ivars cvars superclass ivarcnt ivartotal)");
    EXPECT_EQ(vector_ref(object, CLASS_CVARS), NIL);
    EXPECT_EQ(vector_ref(klass, CLASS_CVARS), NIL);
    EXPECT_EQ(vector_ref(object, CLASS_SUPERCLASS), NIL);
    EXPECT_EQ(vector_ref(klass, CLASS_SUPERCLASS), object);
    EXPECT_EQ(vector_ref(object, CLASS_IVARCNT), immediate_fixnum(0));
    EXPECT_EQ(vector_ref(object, CLASS_IVARTOTAL), immediate_fixnum(0));
    // The list above has seven names, but %%class is not counted, which leaves six.
    EXPECT_EQ(vector_ref(klass, CLASS_IVARCNT), immediate_fixnum(6));
    EXPECT_EQ(vector_ref(klass, CLASS_IVARTOTAL), immediate_fixnum(6));
    // The cached references, renewed from the symbols.
    EXPECT_EQ(standard.self, intern("SELF"));
    EXPECT_EQ(standard.isnew, intern("ISNEW"));
    EXPECT_EQ(standard.object_class, object);
    EXPECT_EQ(standard.class_class, klass);
    // The two elements left out of the count are element 0 and the class, so the new object is as
    // large as a class.
    const Value other = make_object(klass, CLASS_SIZE - 2);
    vector_set(intern("OBJECT"), 0, other);
    bind_standard_symbols();
    // Binding again takes the class from the symbol's present value, so the cached reference
    // follows the replacement.
    EXPECT_EQ(standard.object_class, other);
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
}

// SHOW on the console, exactly, with the addresses it prints; and the
// method ANSWER makes: its code is named by the selector and binds SELF
// and the formals, and it hangs from the class's class variables.
TEST_F(FreshWorkspaceTest, ShowOnTheConsoleAndTheMethodAnswerMakes) {
    const Value x = intern("X"), y = intern("Y");
    // Bound to a global because the calls that follow allocate while the list is still in use.
    const Value names = bind_global("NAMES", cons(x, cons(y, NIL)));
    call("CLASS", {intern("NEW"), names});
    // The next call binds RESULT again, so the new class gets a name of its own first.
    const Value point = bind_global("POINT", global("RESULT"));
    call("POINT", {intern("NEW")});
    const Value p = bind_global("P", global("RESULT"));
    // SHOW writes the object, its class and its variables, both still (), and returns the object.
    // That value is why the object's text appears again at the end.
    EXPECT_EQ(call("P", {intern("SHOW")}),
              "Object is " + object_text(p) + ", Class is " + object_text(point) + "\n  x = ()\n  y = ()\n" + object_text(p));

    const Value a = intern("A"), set = intern("SET!");
    const Value formals = bind_global("FORMALS", cons(a, NIL));
    // The formals list (a) also serves as the tail of the expression, which gives (set! x a).
    const Value assignment = bind_global("ASSIGNMENT", cons(set, cons(x, formals)));
    const Value body = bind_global("BODY", cons(assignment, NIL));
    call("POINT", {intern("ANSWER"), intern("ISNEW"), formals, body});
    // The new method is expected at the head of the class's message list.
    const Value entry = car(vector_ref(point, CLASS_MESSAGES));
    EXPECT_EQ(car(entry), intern("ISNEW"));
    const Value method = cdr(entry);
    ASSERT_EQ(type_of(method), NodeType::Method);
    // A method is laid out like a closure, with the code in its car and the environment in its
    // cdr.
    EXPECT_EQ(cdr(method), vector_ref(point, CLASS_CVARS));
    ASSERT_EQ(type_of(cdr(method)), NodeType::Environment);
    // The car of an environment is its frame, and element 0 of the frame lists the variable names.
    EXPECT_EQ(printed(vector_ref(car(cdr(method)), 0)), "(%%class)");
    EXPECT_EQ(vector_ref(car(cdr(method)), CVARS_CLASS), point);
    const Value code = car(method);
    ASSERT_EQ(type_of(code), NodeType::Code);
    EXPECT_EQ(vector_ref(code, CODE_NAME), intern("ISNEW"));
    EXPECT_EQ(printed(vector_ref(code, CODE_VARIABLES)), "(self a)");
    EXPECT_EQ(printed(method), "#<Method ISNEW>");
    // (set! x a): x is the receiver's element 2, one link out.
    const Value text = vector_ref(code, CODE_BYTECODE);
    // The length is passed explicitly, because the bytecode contains zeros that would end a C
    // string early.
    const std::vector<int> bytes(string_bytes(text), string_bytes(text) + vector_size(text));
    EXPECT_EQ(bytes, (std::vector<int>{0x12, 3, 0x13, 1, 0x13, 2, 0x1A, 0x09, 0, 2, 0x0A, 1, 2, 0x0D}));
    // NEW hands its argument on to the ISNEW just defined and gives back what that returned, so
    // the value of the assignment is shown and not the new object.
    EXPECT_EQ(call("POINT", {intern("NEW"), make_fixnum(7)}), "7");
}

// A lookup that walks a long chain of classes lets the break keys in.
TEST_F(BreakableWorkspaceTest, AMessageLookedUpAlongALongChainStaysBreakable) {
    const Value klass = global("CLASS");
    const bool stress = memory_testing.stress;
    memory_testing.stress = false;  // a collection a class would take minutes
    // Rooted because each make_object may collect, and the classes made so far are reachable from
    // nowhere else.
    StackRoot chain(NIL);
    for (int i = 0; i < 20000; ++i) {
        const Value c = make_object(klass, CLASS_SIZE - 2);
        // Each class takes the previous one as its superclass, so the lookup starts at the last
        // one made and passes through all 20000. The new class needs no root of its own, since
        // nothing is allocated before it joins the chain.
        vector_set(c, CLASS_SUPERCLASS, chain.get());
        vector_set(c, CLASS_IVARTOTAL, immediate_fixnum(0));
        chain.set(c);
    }
    bind_global("INSTANCE", make_object(chain.get(), 0));
    // Put back before the call, so the lookup itself runs under the setting the test began with.
    memory_testing.stress = stress;
    // No class in the chain was given a method for FOO, so the lookup keeps climbing and the third
    // poll has to end it.
    call_until_break(3, "INSTANCE", {intern("FOO")});
}

}  // namespace
}  // namespace tolvane
