// The hand assembler: operands sized and checked by the instruction list,
// labels placed before and after their use, and the code objects it makes
// run on the machine.
#include "compiler/assembler.h"

#include <functional>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "memory/memory_testing.h"

namespace tolvane {
namespace {

// Builds small programs instruction by instruction with the hand assembler and checks them as
// bytes, as a listing and by running them. A test fills an Assembly through emit and place; finish
// gives the raw bytes with the label references filled in, which hex makes readable, while
// assemble adds the literals and gives a code object for run_code. A label must come from
// new_label on the same Assembly, and one that is referred to must have been placed by the time
// finish runs. Misuse is reported as an AssemblyError.
std::string hex(const std::string& bytes) {
    std::string text;
    char two[4];
    for (unsigned char b : bytes) {
        // b is unsigned so that a byte from 0x80 up prints as two digits and is not sign-extended;
        // two has room for just the space, both digits and the terminator.
        std::snprintf(two, sizeof two, "%s%02x", text.empty() ? "" : " ", b);
        text += two;
    }
    return text;
}

class AssemblerTest : public MachineTest {};

// Sums n .. 1 (the literals n, 0 and 1 from the given index on): a backward branch to the test, a forward one out of the loop.
Assembly sum_to(unsigned n_literal) {
    Assembly a;
    const Label test = new_label(a), done = new_label(a);
    // Slot 1 of the frame holds the number still to add, slot 2 the running sum; nothing here
    // touches slot 0.
    emit(a, Opcode::FRAME, 3);
    emit(a, Opcode::LIT, n_literal);
    emit(a, Opcode::ESET, 0, 1);
    emit(a, Opcode::LIT, n_literal + 1);
    emit(a, Opcode::ESET, 0, 2);
    place(a, test);
    emit(a, Opcode::LIT, n_literal + 1);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::EQUAL_NUMBERS);
    // done has no offset yet, so the address can be filled in only once the label is placed; with
    // n_literal 3 it becomes 00 2e.
    emit(a, Opcode::BRT, done);
    emit(a, Opcode::EREF, 0, 2);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::ADD);
    emit(a, Opcode::ESET, 0, 2);
    // SUB takes the pushed value from the current one, so 1 is pushed first and n loaded after it.
    // The other way round the counter would go 10, -9, 10 and never reach the 0 that ends the
    // loop.
    emit(a, Opcode::LIT, n_literal + 2);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::SUB);
    emit(a, Opcode::ESET, 0, 1);
    emit(a, Opcode::BR, test);
    place(a, done);
    emit(a, Opcode::EREF, 0, 2);
    emit(a, Opcode::RETURN);
    return a;
}

TEST_F(AssemblerTest, LabelsBeforeAndAfterTheirUseResolveToTheirOffsets) {
    const Assembly a = sum_to(3);
    EXPECT_EQ(hex(finish(a)),
              "12 03 04 03 0a 00 01 04 04 0a 00 02 04 04 10 09 00 01 45 01 00 2e 09 00 02 10 09 00 01 40 0a 00 02 "
              "04 05 10 09 00 01 41 0a 00 01 03 00 0c 09 00 02 0d");
    const Value code = keep(assemble(a, {make_fixnum(10), make_fixnum(0), make_fixnum(1)}));
    // Offsets are listed in hexadecimal but operands in decimal, and a branch address as its two
    // bytes: BRT 0 46 goes to 0x002e.
    EXPECT_EQ(listing(code),
              "0000 FRAME 3\n"
              "0002 LIT 3\n"
              "0004 ESET 0 1\n"
              "0007 LIT 4\n"
              "0009 ESET 0 2\n"
              "000c LIT 4\n"
              "000e PUSH\n"
              "000f EREF 0 1\n"
              "0012 =\n"
              "0013 BRT 0 46\n"
              "0016 EREF 0 2\n"
              "0019 PUSH\n"
              "001a EREF 0 1\n"
              "001d +\n"
              "001e ESET 0 2\n"
              "0021 LIT 5\n"
              "0023 PUSH\n"
              "0024 EREF 0 1\n"
              "0027 -\n"
              "0028 ESET 0 1\n"
              "002b BR 0 12\n"
              "002e EREF 0 2\n"
              "0031 RETURN\n");
    EXPECT_EQ(show(run_code(code).value), "55");
}

TEST_F(AssemblerTest, ALabelServesEveryReferenceAndAddressesUseBothBytes) {
    Assembly a;
    const Label far = new_label(a);
    emit(a, Opcode::SAVE, far);
    emit(a, Opcode::BR, far);
    for (int i = 0; i < 300; ++i) emit(a, Opcode::T);
    // SAVE and BR take three bytes each and the 300 T one each, so far lies at 306, which is
    // 0x0132: an address whose high byte is not zero.
    place(a, far);
    emit(a, Opcode::NIL);
    const std::string bytes = finish(a);
    EXPECT_EQ(hex(bytes.substr(0, 6)), "0b 01 32 03 01 32") << "both references patched with 0x0132";
    EXPECT_EQ(bytes.size(), 307u);
}

TEST_F(AssemblerTest, MisusesAreRejected) {
    struct Misuse {
        const char* what;
        std::function<void(Assembly&)> write;
    };
    const std::vector<Misuse> cases = {
        {"a count for an instruction without operand", [](Assembly& a) { emit(a, Opcode::PUSH, 1); }},
        {"no operand for CALL", [](Assembly& a) { emit(a, Opcode::CALL); }},
        {"a number for a branch", [](Assembly& a) { emit(a, Opcode::BR, 3); }},
        {"a label for a count", [](Assembly& a) { emit(a, Opcode::FRAME, new_label(a)); }},
        {"one operand for a variable", [](Assembly& a) { emit(a, Opcode::EREF, 1); }},
        {"two operands for a literal", [](Assembly& a) { emit(a, Opcode::LIT, 3, 1); }},
        {"an opcode that is no instruction", [](Assembly& a) { emit(a, static_cast<Opcode>(0x30)); }},
        {"a count beyond a byte", [](Assembly& a) { emit(a, Opcode::CALL, 256); }},
        {"a negative count", [](Assembly& a) { emit(a, Opcode::MVARG, static_cast<unsigned>(-1)); }},
        {"a literal below the first", [](Assembly& a) { emit(a, Opcode::LIT, CODE_FIRST_LITERAL - 1); }},
        {"a literal beyond a byte", [](Assembly& a) { emit(a, Opcode::GREF, 256); }},
        {"a slot beyond a byte", [](Assembly& a) { emit(a, Opcode::ESET, 0, 256); }},
        {"a depth beyond a byte", [](Assembly& a) { emit(a, Opcode::EREF, 256, 1); }},
        {"a label placed twice",
         [](Assembly& a) {
             const Label l = new_label(a);
             place(a, l);
             place(a, l);
         }},
        {"a label used and never placed",
         [](Assembly& a) {
             // The reference alone is legal, since a label may be placed later; only finish can
             // tell that it never was.
             emit(a, Opcode::BRF, new_label(a));
             finish(a);
         }},
        {"a label of another assembly",
         [](Assembly& a) {
             Assembly other;
             new_label(other);
             emit(a, Opcode::BR, new_label(other));
         }},
        {"an address beyond 16 bits",
         [](Assembly& a) {
             // The branch takes 3 bytes and the T instructions 65536, so end would lie at 65539,
             // beyond the 65535 that two bytes can hold. finish is not called here: the error has
             // to come by the time the label is placed.
             const Label end = new_label(a);
             emit(a, Opcode::BR, end);
             for (int i = 0; i < 0x10000; ++i) emit(a, Opcode::T);
             place(a, end);
         }},
    };
    for (const Misuse& c : cases) {
        Assembly a;
        EXPECT_THROW(c.write(a), AssemblyError) << c.what;
    }
    Assembly unused;
    new_label(unused);
    emit(unused, Opcode::RETURN);
    EXPECT_EQ(hex(finish(unused)), "0d") << "a label never used need not be placed";
}

TEST_F(AssemblerTest, ACodeObjectKeepsItsValuesWhileItIsMade) {
    memory_testing.stress = true;
    StackRoot text(make_string_from("kept"));
    StackRoot names(cons(intern("X"), NIL));
    Assembly a;
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::RETURN);
    // The two literals take indices 3 and 4, so LIT 4 loads the string. text and names are rooted
    // because making the code object allocates.
    const Value code = keep(assemble(a, {make_fixnum(7), text.get()}, names.get(), intern("NAMED")));
    memory_testing.stress = false;
    EXPECT_EQ(vector_size(code), CODE_FIRST_LITERAL + 2);
    EXPECT_EQ(show(vector_ref(code, CODE_NAME)), "named");
    EXPECT_EQ(show(vector_ref(code, CODE_VARIABLES)), "(x)");
    EXPECT_EQ(show(vector_ref(code, CODE_FIRST_LITERAL)), "7");
    EXPECT_EQ(show(run_code(code).value), "\"kept\"");
}

}  // namespace
}  // namespace tolvane
