// The fresh workspace: the built-ins, aliases, standard settings and the
// three hand-assembled start-up procedures.
#include <gtest/gtest.h>

#include "builtins/builtin_table.h"
#include "compiler/opcodes.h"
#include "driver/standard_symbols.h"
#include "driver/workspace.h"
#include "host/host_file.h"
#include "memory/heap_verifier.h"
#include "memory/memory.h"
#include "memory/collector.h"
#include "memory/memory_testing.h"
#include "symbols/obarray.h"

namespace tolvane {
namespace {

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_testing = MemoryTesting{};
        build_fresh_workspace(FRESH_STACK_ENTRIES);
    }
    void TearDown() override { release_memory(); }

    static Value global(const char* name) { return vector_ref(intern(name), 0); }

    // The bytecode of a start-up procedure.
    static std::vector<int> bytes_of(const char* name) {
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
        ASSERT_TRUE(is_node(node)) << builtin_table[i].name;
        EXPECT_EQ(type_of(node), builtin_kind(i)) << builtin_table[i].name;
        EXPECT_EQ(subr_index(node), i);
        EXPECT_EQ(subr_function(node), i);
    }
    // Two names of one function are still two nodes.
    EXPECT_NE(global("CALL/CC"), global("CALL-WITH-CURRENT-CONTINUATION"));
}

TEST_F(WorkspaceTest, AliasesShareTheirNodes) {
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
    EXPECT_EQ(car(standard.eof_object), intern("**EOF**"));
    EXPECT_EQ(cdr(standard.eof_object), NIL);
    EXPECT_EQ(car(standard.default_object), intern("**DEFAULT**"));
    EXPECT_EQ(standard.unassigned, intern("#!UNASSIGNED"));
    EXPECT_EQ(type_of(standard.load1), NodeType::CSubr);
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
    EXPECT_EQ(vector_size(toplevel), 9);
    EXPECT_STREQ(string_text(vector_ref(toplevel, 3)), "\n> ");
    const char* names[] = {"DISPLAY", "READ", "EVAL", "WRITE", "*TOPLEVEL*"};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(vector_ref(toplevel, 4 + i), intern(names[i]));
    for (const char* name : {"EVAL", "*INITIALIZE*", "*TOPLEVEL*"}) {
        EXPECT_EQ(type_of(global(name)), NodeType::Closure) << name;
        EXPECT_EQ(cdr(global(name)), NIL) << name;
    }
}

TEST_F(WorkspaceTest, TheBuildSurvivesCollectionsAtEveryStep) {
    release_memory();
    memory_testing.stress = true;
    memory_testing.stress_every = 7;
    build_fresh_workspace(FRESH_STACK_ENTRIES);
    memory_testing.stress = false;
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
    EXPECT_EQ(global("NOT"), global("NULL?"));
    EXPECT_EQ(bytes_of("EVAL").size(), 18u);
}

}  // namespace
}  // namespace tolvane
