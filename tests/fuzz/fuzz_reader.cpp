// The reader on arbitrary bytes: every datum read is printed in both modes,
// and where the printed text is reader syntax for the same datum (no
// flonums, whose printed digits are rounded; no strings holding control
// characters, which the printer escapes and the reader does not unescape;
// no dot symbol inside a list, where it reads as the dot; no symbol whose
// name is no token and no character 0, below) the text written
// must read back as one datum EQUAL? to it, which prints the same again.
#include <cstring>

#include "fuzz_harness.h"
#include "memory/constructors.h"
#include "memory/equivalence.h"
#include "symbols/obarray.h"
#include "syntax/reader.h"

using namespace tolvane;
using namespace tolvane::fuzz;

namespace {

constexpr int MAX_DATA = 200;

// The printed form of a value, through a port on a file.
std::string printed(Value v, PrintMode mode) {
    StackRoot keep(v);
    const HostFile file = host_open_binary("printed.txt", "w");
    check(file != NO_HOST_FILE, "cannot open printed.txt");
    const Value port = make_port(file, PortOutput);
    print_value(port, keep.get(), mode);
    host_close(file);
    return read_file("printed.txt");
}

// Reads one datum from a text, which must hold exactly one.
Value read_back(const std::string& text) {
    write_file("echo.scm", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    const HostFile file = host_open_binary("echo.scm", "r");
    StackRoot port(make_port(file, PortInput));
    Value datum = NIL;
    must_succeed([&] { check(read_expression(port.get(), datum), "the printed text " + text + " reads as nothing"); },
                 ("reading back " + text).c_str());
    StackRoot keep(datum);
    Value after = NIL;
    must_succeed([&] { check(!read_expression(port.get(), after), "the printed text " + text + " holds two data"); },
                 ("reading after " + text).c_str());
    host_close(file);
    return keep.get();
}

struct Reading {
    bool round_trips = true;  // the write form reads back EQUAL?
    bool has_flonum = false;
};

void look_at(Value v, Reading& r) {
    if (!is_node(v)) return;
    switch (type_of(v)) {
    case NodeType::Flonum: r.has_flonum = true; return;
    case NodeType::Symbol: {
        // Print names end at their first zero byte, and a zero byte cannot
        // be pushed back: a token that begins with one names the symbol of
        // the rest of it (which may begin with a quotation mark) or of no
        // characters, and such a name is no token when read again.
        const Value name = vector_ref(v, 1);
        if (has_type(name, NodeType::String)) {
            const uint8_t first = string_bytes(name)[0];
            if (first == 0 || std::strchr("'`,\"#;()", first) != nullptr) r.round_trips = false;
        }
        return;
    }
    case NodeType::Character:
        // Written as #\ and a zero byte, which is lost when pushed back.
        if (char_code(v) == 0) r.round_trips = false;
        return;
    case NodeType::String: {
        const uint8_t* bytes = string_bytes(v);
        const uint32_t n = vector_size(v);
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if (bytes[i] < 32) r.round_trips = false;
        }
        return;
    }
    case NodeType::Vector:
        for (uint32_t i = 0; i < vector_size(v); ++i) look_at(vector_ref(v, i), r);
        return;
    case NodeType::Pair:
        for (bool first = true; is_pair(v); v = cdr(v), first = false) {
            if (!first && car(v) == standard.dot) r.round_trips = false;
            look_at(car(v), r);
        }
        look_at(v, r);
        return;
    default: return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4000 || !nesting_within(data, size)) return 0;
    start_workspace();
    type_keys(nullptr, 0);
    write_file("input.scm", data, size);
    StackRoot input(make_port(host_open_binary("input.scm", "r"), PortInput));
    Value* const base = vm.sp;
    for (int n = 0; n < MAX_DATA; ++n) {
        Value datum = NIL;
        bool more = false;
        if (!survives([&] { more = read_expression(input.get(), datum); })) {
            vm.sp = base;
            continue;
        }
        if (!more) break;
        StackRoot keep(datum);
        const std::string written = printed(keep.get(), PrintMode::Write);
        printed(keep.get(), PrintMode::Display);
        Reading r;
        look_at(keep.get(), r);
        if (!r.round_trips || r.has_flonum) continue;
        StackRoot again(read_back(written));
        check(equal_values(keep.get(), again.get()), "written as " + written + ", it reads back as another datum");
        check(printed(again.get(), PrintMode::Write) == written, "written as " + written + ", it reads back printed otherwise");
    }
    return 0;
}
