// Assembled code objects run on the machine from the test.  The
// workspace has what the machine reads: the canonical objects, the handler
// symbols and the standard output and error ports (both on files, so a test
// reads back what was printed).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "compiler/assembler.h"
#include "compiler/disassembler.h"
#include "compiler/opcodes.h"
#include "core/builtin_table.h"
#include "driver/entry.h"
#include "read_print_fixture.h"
#include "vm/apply.h"
#include "vm/interpreter.h"

namespace tolvane {

// Opcode bytes by name, for assembling.
constexpr int op(Opcode o) { return static_cast<int>(o); }

class MachineTest : public ReadPrintTest {
public:
    void SetUp() override {
        ReadPrintTest::SetUp();
        standard.default_object = cons(intern("**DEFAULT**"), NIL);
        standard.eof_object = cons(intern("**EOF**"), NIL);
        standard.unassigned = intern("#!UNASSIGNED");
        standard.error_handler = intern("*ERROR-HANDLER*");
        vector_set(standard.error_handler, 0, NIL);
        standard.unbound_handler = intern("*UNBOUND-HANDLER*");
        vector_set(standard.unbound_handler, 0, NIL);
        standard.standard_output = intern("*STANDARD-OUTPUT*");
        output_name_ = temporary_file("");
        // The file stands in for the screen, also where a break sets the
        // ports back to the console.
        const Value output = make_port(host_open_text(output_name_.c_str(), "w"), PortOutput);
        standard.console_output = standard.console_error = output;
        vector_set(standard.standard_output, 0, output);
        vector_set(standard.error_output, 0, output);
        testing_builtins.clear();
        vm.trace_flag = 0;
    }
    void TearDown() override {
        testing_builtins.clear();
        vm.trace_flag = 0;
        host_close(port_file(standard_value(standard.standard_output)));
        std::remove(output_name_.c_str());
        ReadPrintTest::TearDown();
    }

    // Everything printed so far on the standard output and error ports.
    std::string output() {
        std::fflush(host_stream(port_file(standard_value(standard.standard_output))));
        return file_contents(output_name_);
    }

    // A code object: the bytes, the literals from element 3 on, the names of
    // its frame's variables and its name.  Raw bytes are for code no
    // assembler would write.
    static Value assemble(const std::vector<int>& bytes, const std::vector<Value>& literals = {},
                          Value variables = NIL, Value name = NIL) {
        return make_code_object(std::string(bytes.begin(), bytes.end()), literals, variables, name);
    }
    static Value assemble(const Assembly& assembly, const std::vector<Value>& literals = {}, Value variables = NIL,
                          Value name = NIL) {
        return make_code_object(finish(assembly), literals, variables, name);
    }

    static Value closure_of(Value code) { return make_closure(code, NIL); }

    struct Outcome {
        Value value;
        bool restarted;
        std::string printed;
    };

    // Runs a closure to its return, or to a return to the top level.
    Outcome run(Value closure) {
        Value* const base = vm.sp;
        Outcome outcome{NIL, false, ""};
        try {
            outcome.value = call_from_host(closure);
        } catch (const TopLevelRestart&) {
            outcome.restarted = true;
            vm.sp = base;
            vm.fun = vm.env = vm.val = NIL;
        }
        outcome.printed = output();
        return outcome;
    }
    Outcome run_code(Value code) { return run(closure_of(code)); }

    // The printed form of a value in write mode.
    std::string show(Value v) {
        const std::string name = temporary_file("");
        const Value port = make_port(host_open_text(name.c_str(), "w"), PortOutput);
        print_value(port, v, PrintMode::Write);
        host_close(port_file(port));
        std::string text = file_contents(name);
        std::remove(name.c_str());
        return text;
    }

    // A compact listing of a whole code object, one line per instruction:
    // the offset, the mnemonic and the operands in decimal, as compiler
    // tests read best (the disassembler's own format: disassembler_test).
    static std::string listing(Value code) {
        const Value bytes = vector_ref(code, CODE_BYTECODE);
        const uint32_t length = vector_size(bytes);
        const uint8_t* p = string_bytes(bytes);
        std::string text;
        char line[64];
        for (uint32_t offset = 0; offset < length;) {
            const OpcodeInfo& info = OPCODE_TABLE[p[offset]];
            const uint32_t operands = info.mnemonic == nullptr ? 0 : static_cast<uint32_t>(operand_length(info.kind));
            if (info.mnemonic == nullptr || offset + 1 + operands > length) {
                std::snprintf(line, sizeof line, "%04x <UNKNOWN>\n", offset);
            } else if (operands == 0) {
                std::snprintf(line, sizeof line, "%04x %s\n", offset, info.mnemonic);
            } else if (operands == 1) {
                std::snprintf(line, sizeof line, "%04x %s %u\n", offset, info.mnemonic, p[offset + 1]);
            } else {
                std::snprintf(line, sizeof line, "%04x %s %u %u\n", offset, info.mnemonic, p[offset + 1], p[offset + 2]);
            }
            text += line;
            offset += info.mnemonic == nullptr ? 1 : 1 + operands;
        }
        return text;
    }

    // Calls a built-in node with the arguments, first argument first, from a
    // code object named CALLER, and returns its value in write mode or what
    // it reported.
    std::string call_builtin(Value node, const std::vector<Value>& arguments) {
        Assembly a;
        std::vector<Value> literals = {node};
        for (size_t i = arguments.size(); i > 0; --i) {
            literals.push_back(arguments[i - 1]);
            emit(a, Opcode::LIT, static_cast<unsigned>(CODE_FIRST_LITERAL + literals.size() - 1));
            emit(a, Opcode::PUSH);
        }
        emit(a, Opcode::LIT, CODE_FIRST_LITERAL);
        emit(a, Opcode::CALL, static_cast<unsigned>(arguments.size()));
        StackRoot code(assemble(a, literals, NIL, intern("CALLER")));
        const std::string before = output();
        const Outcome outcome = run_code(code.get());
        if (outcome.restarted) return outcome.printed.substr(before.size());
        return show(outcome.value);
    }

    static Value symbol(const char* name) { return intern(name); }
    static Value subr(uint16_t index) { return make_subr(builtin_kind(index), index, index); }
    // A built-in that only this test has.
    static Value testing_subr(NodeType type, BuiltinEntry entry) {
        testing_builtins.push_back(entry);
        return make_subr(type, static_cast<uint32_t>(BUILTIN_COUNT + testing_builtins.size() - 1), 0);
    }

private:
    std::string output_name_;
};

}  // namespace tolvane
