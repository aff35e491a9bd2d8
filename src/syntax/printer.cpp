// The printer as far as the object memory needs it: every node type has its
// form, lists and vectors nest, numbers use the standard formats.  The
// print-case, number-format and breadth/depth settings come with the reader
// and printer proper.
#include "syntax/printer.h"

#include <cstdio>

#include "host/character_stream.h"
#include "memory/node_space.h"

namespace tolvane {

namespace {

// Where the characters go: a port, or the screen directly.
struct Output {
    Value port;
    int screen;  // 0: the port; otherwise a Screen
};

void put(const Output& out, int c) {
    if (out.screen != 0) {
        console_write_char(c, static_cast<Screen>(out.screen));
    } else {
        write_char(out.port, c);
    }
}

void put_text(const Output& out, const char* text) {
    for (; *text != '\0'; ++text) put(out, static_cast<unsigned char>(*text));
}

const char* type_word(NodeType t) {
    switch (t) {
    case NodeType::Closure: return "Procedure";
    case NodeType::Method: return "Method";
    case NodeType::Code: return "Code";
    case NodeType::Subr:
    case NodeType::ControlSubr: return "Subr";
    case NodeType::CSubr: return "CSubr";
    case NodeType::Continuation: return "Escape-procedure";
    case NodeType::Promise: return "Promise";
    case NodeType::Environment: return "Environment";
    case NodeType::Object: return "Object";
    case NodeType::Port: return "Port";
    case NodeType::Free: return "Free";
    default: return "Foo";
    }
}

void put_anonymous(const Output& out, const char* word, Value v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "#<%s #%lx>", word, static_cast<unsigned long>(v.bits));
    put_text(out, buffer);
}

void put_string(const Output& out, Value s, PrintMode mode) {
    const uint8_t* bytes = string_bytes(s);
    const uint16_t size = vector_size(s);
    if (mode == PrintMode::Write) put(out, '"');
    for (uint16_t i = 0; i < size && bytes[i] != 0; ++i) {
        const int c = bytes[i];
        if (mode == PrintMode::Display) {
            put(out, c);
            continue;
        }
        switch (c) {
        case '\t': put_text(out, "\\t"); break;
        case '\n': put_text(out, "\\n"); break;
        case '\r': put_text(out, "\\r"); break;
        case 27: put_text(out, "\\e"); break;
        case '"': put_text(out, "\\\""); break;
        case '\\': put_text(out, "\\\\"); break;
        default:
            if (c < 32) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\%03o", c);
                put_text(out, buffer);
            } else {
                put(out, c);
            }
        }
    }
    if (mode == PrintMode::Write) put(out, '"');
}

// Nesting beyond this is shown as "..." rather than risking the host stack.
constexpr int MAX_PRINT_NESTING = 1000;

void print(const Output& out, Value v, PrintMode mode, int depth) {
    if (is_nil(v)) {
        put_text(out, "()");
        return;
    }
    if (depth > MAX_PRINT_NESTING) {
        put_text(out, "...");
        return;
    }
    if (is_node(v) && !refers_into_node_space(v)) {
        put_anonymous(out, "Foo", v);  // not a node: show it, never follow it
        return;
    }
    const NodeType t = type_of(v);
    char buffer[64];
    switch (t) {
    case NodeType::Fixnum:
        std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(fixnum_value(v)));
        put_text(out, buffer);
        return;
    case NodeType::Flonum:
        std::snprintf(buffer, sizeof buffer, "%.15g", flonum_value(v));
        put_text(out, buffer);
        return;
    case NodeType::Pair:
        put(out, '(');
        for (;;) {
            print(out, car(v), mode, depth + 1);
            v = cdr(v);
            if (is_nil(v)) break;
            if (type_of(v) != NodeType::Pair) {
                put_text(out, " . ");
                print(out, v, mode, depth + 1);
                break;
            }
            put(out, ' ');
        }
        put(out, ')');
        return;
    case NodeType::Vector:
        put_text(out, "#(");
        for (uint16_t i = 0; i < vector_size(v); ++i) {
            if (i > 0) put(out, ' ');
            print(out, vector_ref(v, i), mode, depth + 1);
        }
        put(out, ')');
        return;
    case NodeType::Symbol:
        put_string(out, vector_ref(v, 1), PrintMode::Display);
        return;
    case NodeType::String:
        put_string(out, v, mode);
        return;
    case NodeType::Character:
        if (mode == PrintMode::Display) {
            put(out, char_code(v));
        } else if (char_code(v) == '\n') {
            put_text(out, "#\\Newline");
        } else if (char_code(v) == ' ') {
            put_text(out, "#\\Space");
        } else {
            put_text(out, "#\\");
            put(out, char_code(v));
        }
        return;
    case NodeType::Closure:
    case NodeType::Method:
    case NodeType::Code: {
        const Value code = t == NodeType::Code ? v : car(v);
        const Value name = has_type(code, NodeType::Code) && vector_size(code) > 1 ? vector_ref(code, 1) : NIL;
        if (has_type(name, NodeType::Symbol)) {
            put_text(out, "#<");
            put_text(out, type_word(t));
            put(out, ' ');
            put_string(out, vector_ref(name, 1), PrintMode::Display);
            put(out, '>');
        } else {
            put_anonymous(out, type_word(t), code);
        }
        return;
    }
    case NodeType::Promise:
        put_anonymous(out, is_nil(car(v)) ? "Forced-promise" : "Promise", v);
        return;
    default:
        put_anonymous(out, type_word(t), v);
        return;
    }
}

}  // namespace

void print_value(Value port, Value v, PrintMode mode) { print(Output{port, 0}, v, mode, 0); }

void print_value_to_screen(Value v, PrintMode mode, Screen screen) {
    print(Output{NIL, static_cast<int>(screen)}, v, mode, 0);
}

void print_text(Value port, const char* text) { put_text(Output{port, 0}, text); }

void print_newline(Value port) { write_char(port, '\n'); }

}  // namespace tolvane
