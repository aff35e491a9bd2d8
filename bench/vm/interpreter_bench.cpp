// What the interpreter loop does per second on assembled code, on the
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

#include "compiler/assembler.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/console.h"
#include "memory/constructors.h"
#include "memory/memory.h"
#include "symbols/obarray.h"
#include "vm/apply.h"

using namespace tolvane;

namespace {

// A code object kept in a global of the given name.
Value define_code(const char* global, const Assembly& assembly, const std::vector<Value>& literals, Value variables) {
    StackRoot symbol(intern(global));
    const Value code = make_code_object(finish(assembly), literals, variables, symbol.get());
    vector_set(symbol.get(), 0, make_closure(code, NIL));
    return symbol.get();
}

// (fib n): literal 3 is 2, 4 the symbol FIB, 5 the fixnum 1.
Assembly fib_code() {
    Assembly a;
    const Label recurse = new_label(a), first = new_label(a), second = new_label(a);
    emit(a, Opcode::FRAME, 2);
    emit(a, Opcode::MVARG, 1);
    emit(a, Opcode::ALAST);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::LESS);
    emit(a, Opcode::BRF, recurse);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::RETURN);
    place(a, recurse);
    // (fib (- n literal)), returning to the label.
    auto call_fib = [&](unsigned decrement, Label after) {
        emit(a, Opcode::SAVE, after);
        emit(a, Opcode::LIT, decrement);
        emit(a, Opcode::PUSH);
        emit(a, Opcode::EREF, 0, 1);
        emit(a, Opcode::SUB);
        emit(a, Opcode::PUSH);
        emit(a, Opcode::GREF, 4);
        emit(a, Opcode::CALL, 1);
        place(a, after);
    };
    call_fib(3, first);
    emit(a, Opcode::PUSH);
    call_fib(5, second);
    emit(a, Opcode::ADD);
    emit(a, Opcode::RETURN);
    return a;
}
// i := 0, j := 0, then while i < literal 4: j := j + 1, i := i + 1; the
// value is j.  Literal 3 is 0, 5 the fixnum 1.
Assembly loop_code() {
    Assembly a;
    const Label test = new_label(a), done = new_label(a);
    emit(a, Opcode::FRAME, 3);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::ESET, 0, 1);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::ESET, 0, 2);
    place(a, test);
    emit(a, Opcode::LIT, 4);
    emit(a, Opcode::PUSH);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::LESS);
    emit(a, Opcode::BRF, done);
    for (unsigned slot : {2u, 1u}) {
        emit(a, Opcode::LIT, 5);
        emit(a, Opcode::PUSH);
        emit(a, Opcode::EREF, 0, slot);
        emit(a, Opcode::ADD);
        emit(a, Opcode::ESET, 0, slot);
    }
    emit(a, Opcode::BR, test);
    place(a, done);
    emit(a, Opcode::EREF, 0, 2);
    emit(a, Opcode::RETURN);
    return a;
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
    const Value fib = define_code("FIB", fib_code(), {make_fixnum(2), intern("FIB"), make_fixnum(1)}, n_names);
    Assembly fib30_code;
    emit(fib30_code, Opcode::LIT, 3);
    emit(fib30_code, Opcode::PUSH);
    emit(fib30_code, Opcode::GREF, 4);
    emit(fib30_code, Opcode::CALL, 1);
    const Value fib30 = define_code("FIB30", fib30_code, {make_fixnum(30), fib}, NIL);
    Value result = NIL;
    const double fib_seconds = median_seconds(5, [&] { result = call_from_host(vector_ref(fib30, 0)); });
    const double fib_instructions = 1346269.0 * 10 + 1346268.0 * 27;
    std::printf("fib 30 = %d: %.3f s, %.0f million instructions per second\n", fixnum_value(result), fib_seconds,
                fib_instructions / fib_seconds / 1e6);

    const Value ij = cons(intern("I"), cons(intern("J"), NIL));
    push_value(ij);
    constexpr int32_t TURNS = 1000000;
    const Value loop = define_code("LOOP", loop_code(), {make_fixnum(0), make_fixnum(TURNS), make_fixnum(1)}, ij);
    const double loop_seconds = median_seconds(5, [&] { result = call_from_host(vector_ref(loop, 0)); });
    std::printf("loop of %d turns = %d: %.3f s, %.0f million instructions per second\n", TURNS, fixnum_value(result),
                loop_seconds, 16.0 * TURNS / loop_seconds / 1e6);
    return 0;
}
