// What the interpreter loop does per second on hand-assembled code, on the
// shipped build:
//
//   make bench-vm
//
// fib: (define (fib n) (if (< n 2) n (+ (fib (- n 1)) (fib (- n 2))))) of 30,
// about 50 million instructions, a call in every 20.
// loop: a counting loop of frame variables and fixnum arithmetic, 16
// instructions a turn, 1 million turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "compiler/opcodes.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/console.h"
#include "memory/constructors.h"
#include "memory/memory.h"
#include "symbols/obarray.h"
#include "vm/apply.h"

using namespace tolvane;

namespace {

constexpr int op(Opcode o) { return static_cast<int>(o); }
const int FRAME = op(Opcode::FRAME), MVARG = op(Opcode::MVARG), ALAST = op(Opcode::ALAST), LIT = op(Opcode::LIT),
          PUSH = op(Opcode::PUSH), EREF = op(Opcode::EREF), ESET = op(Opcode::ESET), LESS = op(Opcode::LESS),
          BRF = op(Opcode::BRF), BR = op(Opcode::BR), RETURN = op(Opcode::RETURN), SAVE = op(Opcode::SAVE),
          SUB = op(Opcode::SUB), ADD = op(Opcode::ADD), GREF = op(Opcode::GREF), CALL = op(Opcode::CALL);

// A code object kept in a global of the given name.
Value assemble(const char* global, const std::vector<int>& bytes, const std::vector<Value>& literals, Value variables) {
    const Value symbol = intern(global);
    for (Value v : literals) push_value(v);
    push_value(variables);
    push_value(make_code(static_cast<uint32_t>(3 + literals.size())));
    const Value text = make_string(static_cast<uint32_t>(bytes.size()));
    const Value code = stack_entry(0);
    vector_set(code, 0, text);
    for (size_t i = 0; i < bytes.size(); ++i) string_bytes(text)[i] = static_cast<uint8_t>(bytes[i]);
    vector_set(code, 1, symbol);
    vector_set(code, 2, stack_entry(1));
    for (size_t k = 0; k < literals.size(); ++k) vector_set(code, static_cast<unsigned>(3 + k), stack_entry(static_cast<uint32_t>(1 + literals.size() - k)));
    vm.sp += 2 + literals.size();
    vector_set(symbol, 0, make_closure(code, NIL));
    return symbol;
}

template <class F>
double median_seconds(int runs, F f) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        f();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int run_benchmarks();

int main() {
    try {
        return run_benchmarks();
    } catch (...) {
        console_flush();
        std::fprintf(stderr, "the benchmark stopped at an error\n");
        return 1;
    }
}

int run_benchmarks() {
    memory_init(5000);
    create_obarray();
    standard.unbound = intern("*UNBOUND*");
    standard.true_symbol = intern("#T");
    vector_set(standard.true_symbol, 0, standard.true_symbol);
    const Value n_names = cons(intern("N"), NIL);
    push_value(n_names);
    const Value fib = assemble("FIB",
                               {FRAME, 2, MVARG, 1, ALAST, LIT, 3, PUSH, EREF, 0, 1, LESS, BRF, 0, 19, EREF, 0, 1, RETURN,
                                SAVE, 0, 34, LIT, 3, PUSH, EREF, 0, 1, SUB, PUSH, GREF, 4, CALL, 1,
                                PUSH, SAVE, 0, 50, LIT, 5, PUSH, EREF, 0, 1, SUB, PUSH, GREF, 4, CALL, 1, ADD, RETURN},
                               {make_fixnum(2), intern("FIB"), make_fixnum(1)}, n_names);
    const Value fib30 = assemble("FIB30", {LIT, 3, PUSH, GREF, 4, CALL, 1}, {make_fixnum(30), fib}, NIL);
    Value result = NIL;
    const double fib_seconds = median_seconds(5, [&] { result = call_from_host(vector_ref(fib30, 0)); });
    const double fib_instructions = 1346269.0 * 10 + 1346268.0 * 27;
    std::printf("fib 30 = %d: %.3f s, %.0f million instructions per second\n", fixnum_value(result), fib_seconds,
                fib_instructions / fib_seconds / 1e6);

    const Value ij = cons(intern("I"), cons(intern("J"), NIL));
    push_value(ij);
    constexpr int32_t TURNS = 1000000;
    const Value loop = assemble("LOOP",
                                {FRAME, 3, LIT, 3, ESET, 0, 1, LIT, 3, ESET, 0, 2,
                                 // 12: the test
                                 LIT, 4, PUSH, EREF, 0, 1, LESS, BRF, 0, 45,
                                 // j := j + 1, i := i + 1
                                 LIT, 5, PUSH, EREF, 0, 2, ADD, ESET, 0, 2,
                                 LIT, 5, PUSH, EREF, 0, 1, ADD, ESET, 0, 1, BR, 0, 12,
                                 // 45: the result
                                 EREF, 0, 2, RETURN},
                                {make_fixnum(0), make_fixnum(TURNS), make_fixnum(1)}, ij);
    const double loop_seconds = median_seconds(5, [&] { result = call_from_host(vector_ref(loop, 0)); });
    std::printf("loop of %d turns = %d: %.3f s, %.0f million instructions per second\n", TURNS, fixnum_value(result),
                loop_seconds, 16.0 * TURNS / loop_seconds / 1e6);
    return 0;
}
