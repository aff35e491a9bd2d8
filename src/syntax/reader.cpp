// The reader keeps nothing on the host stack per level of nesting: every
// list, vector and quotation being read is a frame of three entries on the
// value stack (kind, first pair, last pair), so the partial structure is
// protected from the collector and text nested deeper than the value stack
// allows ends in "value stack overflow" instead of overrunning the host.
#include "syntax/reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "memory/constructors.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

constexpr int END_OF_INPUT = -1;

bool is_white(int c) { return (c >= 9 && c <= 13) || c == ' '; }
bool is_delimiter(int c) { return is_white(c) || c == '(' || c == ')' || c == '\'' || c == ';'; }
int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// A token as read: its first TOKEN_BUFFER_CHARS characters, NUL-terminated.
struct Token {
    char text[TOKEN_BUFFER_CHARS + 1];
    int length;
};

// The next character of a token, or -1 when the token has ended: at the end
// of input, or at a delimiter, which is pushed back.
int next_token_char(Value port) {
    const int c = read_char(port);
    if (c == END_OF_INPUT || !is_delimiter(c)) return c;
    unread_char(port, c);
    return END_OF_INPUT;
}

// Reads characters up to a delimiter or the end of input, upper-casing.
void read_token(Value port, Token& token) {
    token.length = 0;
    for (int c; (c = next_token_char(port)) != END_OF_INPUT;) {
        if (token.length < TOKEN_BUFFER_CHARS) token.text[token.length++] = static_cast<char>(upper(c));
    }
    token.text[token.length] = '\0';
}

// Skips white space and comments; returns the next character or -1.
int skip_white_and_comments(Value port) {
    for (;;) {
        int c = read_char(port);
        while (is_white(c)) c = read_char(port);
        if (c != ';') return c;
        while (c != '\n' && c != END_OF_INPUT) c = read_char(port);
        if (c == '\n') unread_char(port, c);
    }
}

// True when the whole token has the form of a number; sets is_float.
bool number_syntax(const char* text, bool& is_float) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    int digits = 0;
    while (is_digit(*p)) ++p, ++digits;
    is_float = false;
    if (*p == '.') {
        is_float = true;
        ++p;
        while (is_digit(*p)) ++p, ++digits;
    }
    if (digits > 0 && *p == 'E') {
        is_float = true;
        ++p;
        if (*p == '+' || *p == '-') ++p;
        while (is_digit(*p)) ++p;
    }
    return digits > 0 && *p == '\0';
}

// A decimal integer of the number syntax, or false when it lies outside
// the 32-bit range.
bool decimal_value(const char* text, int32_t& result) {
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; is_digit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return false;
    result = static_cast<int32_t>(value);
    return true;
}

// A token as a number or a symbol.
Value token_datum(Token& token) {
    if (token.length == 0) report_error("expecting symbol name");
    bool is_float = false;
    if (number_syntax(token.text, is_float)) {
        // An integer too large for a fixnum reads as a flonum rather than
        // wrapping into a different number.
        int32_t integer = 0;
        if (!is_float && decimal_value(token.text, integer)) return make_fixnum(integer);
        char* text = token.text;
        if (*text == '+') ++text;
        const size_t n = std::strlen(text);
        if (n > 0 && text[n - 1] == '.') text[n - 1] = '\0';
        return make_flonum(std::strtod(text, nullptr));
    }
    return intern(token.text);
}

Value read_string(Value port) {
    char text[TOKEN_BUFFER_CHARS];
    int length = 0;
    for (;;) {
        int c = read_char(port);
        if (c == END_OF_INPUT) report_error("unexpected EOF");
        if (c == '"') break;
        if (c == '\\') {
            c = read_char(port);
            if (c == END_OF_INPUT) report_error("unexpected EOF");
        }
        if (length < TOKEN_BUFFER_CHARS) text[length++] = static_cast<char>(c);
    }
    const Value s = make_string(static_cast<uint32_t>(length) + 1);
    std::memcpy(string_bytes(s), text, static_cast<size_t>(length));
    return s;
}

Value read_radix_integer(Value port, uint32_t radix) {
    uint32_t value = 0;
    for (int c; (c = next_token_char(port)) != END_OF_INPUT;) {
        const int u = upper(c);
        uint32_t digit = radix;
        if (is_digit(u)) digit = static_cast<uint32_t>(u - '0');
        if (u >= 'A' && u <= 'F') digit = static_cast<uint32_t>(u - 'A' + 10);
        if (digit >= radix) report_error_value("invalid digit", make_character(static_cast<uint16_t>(c)));
        value = value * radix + digit;
    }
    return make_fixnum(static_cast<int32_t>(value));
}

Value read_character(Value port) {
    const int c = read_char(port);
    if (c == END_OF_INPUT) report_error("unexpected EOF");
    unread_char(port, c);
    Token token;
    read_token(port, token);
    if (token.length == 0) return make_character(static_cast<uint16_t>(read_char(port)));
    if (std::strcmp(token.text, "NEWLINE") == 0) return make_character('\n');
    if (std::strcmp(token.text, "SPACE") == 0) return make_character(' ');
    if (token.length == 1) return make_character(static_cast<uint16_t>(c));
    report_error_value("unexpected symbol after '#\\'", make_string_from(token.text));
}

// Frames on the value stack.  Each is three entries: the kind (a fixnum) on
// top, then the first pair, then the last pair of what has been read; a
// quotation keeps its symbol where a list keeps its first pair.
enum FrameKind : int32_t { LIST_FRAME, VECTOR_FRAME, QUOTE_FRAME, TAIL_FRAME };

struct Reading {
    Value port;
    Value* base;  // vm.sp when the read began: frames lie below it

    bool in_frame() const { return vm.sp < base; }
    FrameKind kind() const { return static_cast<FrameKind>(fixnum_value(stack_entry(0))); }
    Value first() const { return stack_entry(1); }
    Value last() const { return stack_entry(2); }
    void set_kind(FrameKind k) { vm.sp[0] = immediate_fixnum(k); }
    void set_first(Value v) { vm.sp[1] = v; }
    void set_last(Value v) { vm.sp[2] = v; }

    void open(FrameKind k, Value first_value) {
        check_stack_room(3);
        push_unchecked(NIL);
        push_unchecked(first_value);
        push_unchecked(immediate_fixnum(k));
    }
    void close() { vm.sp += 3; }
};

// Appends v to the list of the frame on top.
void append(Reading& r, Value v) {
    const Value pair = cons(v, NIL);
    if (is_nil(r.first())) {
        r.set_first(pair);
    } else {
        set_cdr(r.last(), pair);
    }
    r.set_last(pair);
}

// The elements of a list as a Vector of exactly that many slots.
Value list_to_vector(Value list) {
    uint32_t n = 0;
    for (Value p = list; !is_nil(p); p = cdr(p)) ++n;
    StackRoot keep_list(list);
    const Value v = make_vector(n);
    uint32_t i = 0;
    for (Value p = keep_list.get(); !is_nil(p); p = cdr(p)) vector_set(v, i++, car(p));
    return v;
}

}  // namespace

bool read_expression(Value port, Value& out) {
    StackRoot keep_port(port);
    Reading r{port, vm.sp};
    for (;;) {
        // Read until one datum is complete or a frame is opened.
        Value datum;
        bool have_datum = false;
        bool is_dot = false;  // the datum is the token made of one full stop
        const int c = skip_white_and_comments(port);
        if (c == END_OF_INPUT) {
            if (!r.in_frame()) return false;
            report_error("unexpected EOF");
        }
        switch (c) {
        case '(':
            r.open(LIST_FRAME, NIL);
            break;
        case ')':
            if (!r.in_frame() || (r.kind() != LIST_FRAME && r.kind() != VECTOR_FRAME)) {
                report_error("misplaced right paren");
            }
            datum = r.kind() == VECTOR_FRAME ? list_to_vector(r.first()) : r.first();
            r.close();
            have_datum = true;  // a list just closed is never the dot
            break;
        case '\'':
            r.open(QUOTE_FRAME, intern("QUOTE"));
            break;
        case '`':
            r.open(QUOTE_FRAME, intern("QUASIQUOTE"));
            break;
        case ',': {
            const int next = read_char(port);
            if (next == '@') {
                r.open(QUOTE_FRAME, intern("UNQUOTE-SPLICING"));
            } else {
                if (next != END_OF_INPUT) unread_char(port, next);
                r.open(QUOTE_FRAME, intern("UNQUOTE"));
            }
            break;
        }
        case '"':
            datum = read_string(port);
            have_datum = true;
            break;
        case '#': {
            const int h = read_char(port);
            if (h == END_OF_INPUT) report_error("unexpected EOF");
            Token token;
            switch (h) {
            case '!':
                read_token(port, token);
                if (token.length == 0) report_error("expecting symbol after '#!'");
                if (std::strcmp(token.text, "TRUE") == 0) {
                    datum = standard.true_symbol;
                } else if (std::strcmp(token.text, "FALSE") == 0 || std::strcmp(token.text, "NULL") == 0) {
                    datum = NIL;
                } else {
                    char name[TOKEN_BUFFER_CHARS + 3] = "#!";
                    std::strcat(name, token.text);
                    datum = intern(name);
                }
                break;
            case '(':
                r.open(VECTOR_FRAME, NIL);
                continue;
            case 'b': case 'B': datum = read_radix_integer(port, 2); break;
            case 'o': case 'O': datum = read_radix_integer(port, 8); break;
            case 'd': case 'D': datum = read_radix_integer(port, 10); break;
            case 'x': case 'X': datum = read_radix_integer(port, 16); break;
            case '\\':
                datum = read_character(port);
                break;
            default:
                unread_char(port, h);
                read_token(port, token);
                if (token.length == 0) {
                    report_error_value("unexpected character after '#'",
                                       make_character(static_cast<uint16_t>(read_char(port) & 0xFFFF)));
                }
                if (std::strcmp(token.text, "T") == 0) {
                    datum = standard.true_symbol;
                } else if (std::strcmp(token.text, "F") == 0) {
                    datum = NIL;
                } else {
                    report_error_value("unexpected symbol after '#'", make_string_from(token.text));
                }
            }
            have_datum = true;
            break;
        }
        default: {
            unread_char(port, c);
            Token token;
            read_token(port, token);
            datum = token_datum(token);
            is_dot = std::strcmp(token.text, ".") == 0;
            have_datum = true;
        }
        }
        if (!have_datum) continue;

        // Hand the datum to the frames it completes.
        for (;;) {
            if (!r.in_frame()) {
                out = datum;
                return true;
            }
            switch (r.kind()) {
            case QUOTE_FRAME: {
                // The quotation symbol is interned, so it stays reachable
                // once its frame is closed.
                const Value symbol = r.first();
                r.close();
                const Value tail = cons(datum, NIL);
                datum = cons(symbol, tail);
                is_dot = false;
                continue;
            }
            case LIST_FRAME:
                if (is_dot) {
                    if (is_nil(r.first())) report_error("misplaced dot");
                    r.set_kind(TAIL_FRAME);
                } else {
                    append(r, datum);
                }
                break;
            case VECTOR_FRAME:
                append(r, datum);
                break;
            case TAIL_FRAME: {
                set_cdr(r.last(), datum);
                const int close = skip_white_and_comments(port);
                if (close == END_OF_INPUT) report_error("unexpected EOF");
                if (close != ')') report_error("missing right paren");
                datum = r.first();
                r.close();
                is_dot = false;
                continue;
            }
            }
            break;
        }
    }
}

}  // namespace tolvane
