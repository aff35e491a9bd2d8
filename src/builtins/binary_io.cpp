#include "builtins/binary_io.h"

#include "builtins/port_io.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "memory/constructors.h"

namespace tolvane {

namespace {

// The port of a read: the optional input port, or the current one.
Value input_port() {
    const Value port = arg_optional_port(PortInput);
    arg_last();
    return port;
}

// `count` bytes, least significant first, as an unsigned number; false at
// the end of input, when the bytes already read are gone.
bool read_little_endian(Value port, int count, uint32_t& bits) {
    bits = 0;
    for (int i = 0; i < count; ++i) {
        const int c = read_char(port);
        if (c < 0) return false;
        bits |= static_cast<uint32_t>(c & 0xFF) << (8 * i);
    }
    return true;
}

// The shape of the writes: a value of the type, then the optional output
// port; the integer's `count` low bytes go out least significant first.
Value write_little_endian(uint32_t bits, int count) {
    const Value port = last_output_port();
    for (int i = 0; i < count; ++i) write_char(port, static_cast<int>((bits >> (8 * i)) & 0xFF));
    return standard.true_symbol;
}

uint32_t fixnum_bits() { return static_cast<uint32_t>(fixnum_value(arg_typed(NodeType::Fixnum))); }

}  // namespace

Value builtin_read_char() {
    const int c = read_char(input_port());
    return c < 0 ? standard.eof_object : make_character(static_cast<uint16_t>(c));
}

Value builtin_read_byte() {
    const int c = read_char(input_port());
    return c < 0 ? standard.eof_object : make_fixnum(c & 0xFF);
}

Value builtin_read_short() {
    uint32_t bits;
    if (!read_little_endian(input_port(), 2, bits)) return standard.eof_object;
    return make_fixnum(static_cast<int16_t>(bits));
}

Value builtin_read_long() {
    uint32_t bits;
    if (!read_little_endian(input_port(), 4, bits)) return standard.eof_object;
    return make_fixnum(static_cast<int32_t>(bits));
}

Value builtin_write_char() {
    const uint16_t code = char_code(arg_typed(NodeType::Character));
    const Value port = last_output_port();
    write_char(port, code);
    return standard.true_symbol;
}

Value builtin_write_byte() { return write_little_endian(fixnum_bits(), 1); }

Value builtin_write_short() { return write_little_endian(fixnum_bits(), 2); }

Value builtin_write_long() { return write_little_endian(fixnum_bits(), 4); }

}  // namespace tolvane
