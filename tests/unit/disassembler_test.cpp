// The instruction listing, byte by byte, on code objects no compiler would
// write: every operand format, bytes that are no instruction, and variables
// or literals that cannot be named.

#include <cstdio>

#include "machine_fixture.h"
#include "memory/constructors.h"

namespace tolvane {
namespace {

class DisassemblerTest : public MachineTest {
public:
    // What the listing of a whole procedure printed.
    std::string listing_of(Value procedure) {
        StackRoot kept(procedure);
        const size_t before = output().size();
        disassemble_procedure(standard_value(standard.standard_output), kept.get());
        return output().substr(before);
    }

    // One instruction: what it printed, and the length it returned.
    std::pair<std::string, uint32_t> instruction(Value code, uint32_t offset, Value env) {
        const size_t before = output().size();
        const uint32_t length = disassemble_instruction(standard_value(standard.standard_output), code, offset, env);
        return {output().substr(before), length};
    }

    // A list of symbols, kept for the rest of the test.
    static Value names(std::initializer_list<const char*> list) {
        Value built;
        {
            StackRoot result(NIL);
            std::vector<const char*> v(list);
            for (size_t i = v.size(); i > 0; --i) result.set(cons(intern(v[i - 1]), result.get()));
            built = result.get();
        }
        return keep(built);
    }

    // A frame whose slot 0 holds the names (kept), hung from the parent;
    // kept for the rest of the test.
    static Value frame(Value names_list, Value parent) {
        const Value env = keep(make_environment(3, parent));
        vector_set(car(env), 0, names_list);
        return env;
    }
};

TEST_F(DisassemblerTest, EveryFormatPrintsItsBytesMnemonicAndOperands) {
    constexpr int FRAME = op(Opcode::FRAME), LIT = op(Opcode::LIT), EREF = op(Opcode::EREF),
                  BRF = op(Opcode::BRF), NULL_P = op(Opcode::NULL_P), RETURN = op(Opcode::RETURN);
    const Value code = keep(assemble({FRAME, 0x0c, LIT, 3, EREF, 0, 2, BRF, 0x01, 0x2f, NULL_P, 0x19, RETURN},
                                     {keep(make_string_from("s"))}, names({"A", "B"}), symbol("Listed")));
    EXPECT_EQ(listing_of(keep(make_closure(code, NIL))),
              "Listed:0000 12 0c    FRAME 0c\n"
              "Listed:0002 04 03    LIT 03 ; \"s\"\n"
              "Listed:0004 09 00 02 EREF 00 02 ; b\n"
              "Listed:0007 02 01 2f BRF 012f\n"
              "Listed:000a 20       NULL?\n"
              "Listed:000b 19       ADROP\n"
              "Listed:000c 0d       RETURN\n");
    // The length of each instruction is what its format says.
    const std::pair<uint32_t, uint32_t> lengths[] = {{0, 2}, {2, 2}, {4, 3}, {7, 3}, {10, 1}, {11, 1}, {12, 1}};
    for (const auto& [offset, length] : lengths) EXPECT_EQ(instruction(code, offset, NIL).second, length) << offset;
}

TEST_F(DisassemblerTest, AByteThatIsNoInstructionListsAsUnknownOfOneByte) {
    struct Case {
        std::vector<int> bytes;
        const char* line;
    };
    const Case cases[] = {
        {{0x07}, "X:0000 07       <UNKNOWN>\n"},
        {{0x00}, "X:0000 00       <UNKNOWN>\n"},
        {{0x16}, "X:0000 16       <UNKNOWN>\n"},
        {{0x3f}, "X:0000 3f       <UNKNOWN>\n"},
        {{0x47}, "X:0000 47       <UNKNOWN>\n"},
        {{0xff}, "X:0000 ff       <UNKNOWN>\n"},
        // An instruction cut short by the end of the bytecode.
        {{op(Opcode::SAVE), 0x00}, "X:0000 0b       <UNKNOWN>\n"},
        {{op(Opcode::CALL)}, "X:0000 0c       <UNKNOWN>\n"},
        // The inline primitives are named as the integrable table names them.
        {{op(Opcode::EQ)}, "X:0000 1f       EQ?\n"},
        {{op(Opcode::GREATER)}, "X:0000 46       >\n"},
    };
    for (const Case& c : cases) {
        const Value code = keep(assemble(c.bytes, {}, NIL, symbol("X")));
        EXPECT_EQ(instruction(code, 0, NIL), std::make_pair(std::string(c.line), 1u)) << c.line;
    }
}

TEST_F(DisassemblerTest, AnAnonymousCodeObjectIsHeadedByItsReference) {
    const Value code = keep(assemble({op(Opcode::FRAME), 1, op(Opcode::RETURN)}));
    char reference[16];
    std::snprintf(reference, sizeof reference, "%x", code.bits);
    EXPECT_EQ(listing_of(keep(make_closure(code, NIL))),
              std::string(reference) + ":0000 12 01    FRAME 01\n" + reference + ":0002 0d       RETURN\n");
}

TEST_F(DisassemblerTest, WhatCannotBeNamedListsAsTheStandIn) {
    constexpr int EREF = op(Opcode::EREF), ESET = op(Opcode::ESET), LIT = op(Opcode::LIT);
    // The code's frame hangs from one frame that names one variable.
    const Value env = frame(names({"OUTER"}), NIL);
    const Value code = keep(assemble({EREF, 1, 1, EREF, 0, 0, EREF, 0, 3, EREF, 1, 2, ESET, 2, 1, EREF, 9, 1, LIT, 9},
                                     {}, names({"A", "B"}), symbol("X")));
    EXPECT_EQ(listing_of(keep(make_closure(code, env))),
              "X:0000 09 01 01 EREF 01 01 ; outer\n"
              "X:0003 09 00 00 EREF 00 00 ; <UNNAMED>\n"  // slot 0 holds the names
              "X:0006 09 00 03 EREF 00 03 ; <UNNAMED>\n"  // past the code's names
              "X:0009 09 01 02 EREF 01 02 ; <UNNAMED>\n"  // past the frame's names
              "X:000c 0a 02 01 ESET 02 01 ; <UNNAMED>\n"  // fewer frames than the depth
              "X:000f 09 09 01 EREF 09 01 ; <UNNAMED>\n"
              "X:0012 04 09    LIT 09 ; <UNNAMED>\n");  // past the literals
}

// A method's code runs with its own frame hung from a link for the
// receiver, in front of the class variables of its class: depth 1 names the
// receiver's instance variables, as the class lists them, depth 2 and up the
// class variables.
TEST_F(DisassemblerTest, AMethodNamesInstanceAndClassVariables) {
    constexpr int EREF = op(Opcode::EREF);
    constexpr unsigned CLASS_IVARS = 3;
    const Value klass = keep(make_object(NIL, 6));
    vector_set(klass, CLASS_IVARS, names({"%%CLASS", "COLOUR", "SIZE"}));
    const Value super_cvars = frame(names({"%%CLASS", "COUNT"}), NIL);
    const Value cvars = frame(names({"%%CLASS", "LIMIT"}), super_cvars);
    vector_set(car(cvars), 1, klass);
    const Value code = keep(assemble({EREF, 0, 1, EREF, 1, 2, EREF, 2, 2, EREF, 3, 2, EREF, 4, 1}, {},
                                     names({"SELF"}), symbol("GROW")));
    const char* expected =
        "GROW:0000 09 00 01 EREF 00 01 ; self\n"
        "GROW:0003 09 01 02 EREF 01 02 ; colour\n"
        "GROW:0006 09 02 02 EREF 02 02 ; limit\n"
        "GROW:0009 09 03 02 EREF 03 02 ; count\n"
        "GROW:000c 09 04 01 EREF 04 01 ; <UNNAMED>\n";
    EXPECT_EQ(listing_of(keep(make_method(code, cvars))), expected);
    // Running, the trace gives the environment the frame hangs from: the
    // receiver's link, whose class names the instance variables.
    const Value receiver = keep(make_object(klass, 2));
    const Value link = keep(cons(receiver, cvars));
    std::string traced;
    for (uint32_t offset = 0; offset < 15; offset += 3) traced += instruction(code, offset, link).first;
    EXPECT_EQ(traced, expected);
    // Without class variables (the classes of the base), the receiver's
    // variables cannot be named from the method alone.
    EXPECT_EQ(listing_of(keep(make_method(keep(assemble({EREF, 1, 2}, {}, NIL, symbol("M"))), NIL))),
              "M:0000 09 01 02 EREF 01 02 ; <UNNAMED>\n");
}

TEST_F(DisassemblerTest, DecompileListsAClosureOrAMethodAndNothingElse) {
    const Value decompile = keep(subr(BUILTIN_DECOMPILE));
    const Value code = keep(assemble({op(Opcode::RETURN)}, {}, NIL, symbol("M")));
    const size_t before = output().size();
    EXPECT_EQ(call_builtin(decompile, {keep(make_method(code, NIL))}), "()");
    EXPECT_EQ(output().substr(before), "M:0000 0d       RETURN\n");
    EXPECT_EQ(call_builtin(decompile, {code}), "Error: incorrect type\n  #<Code M>\nhappened in: #<Code CALLER>\n");
}

TEST_F(DisassemblerTest, AProcedureWithoutBytesListsNothing) {
    EXPECT_EQ(listing_of(keep(make_closure(keep(assemble(std::vector<int>{})), NIL))), "");
}

}  // namespace
}  // namespace tolvane
