// Lists and vectors are printed with an explicit stack of frames in host
// memory rather than by recursion, so nesting of any depth leaves the host
// stack alone.  Printing never allocates in the heap.
#include "syntax/printer.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/builtin_table.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "memory/node_space.h"

namespace tolvane {

int16_t print_breadth_limit = -1;
int16_t print_depth_limit = -1;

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

// The shared buffer numbers and anonymous forms are formatted into.
char text_buffer[256];

// Formats with a checked format; output longer than the buffer (a format
// with much literal text) still comes out whole.
template <class T>
void put_formatted(const Output& out, const char* format, T value) {
    const int n = std::snprintf(text_buffer, sizeof text_buffer, format, value);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof text_buffer) {
        put_text(out, text_buffer);
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    put_text(out, text.c_str());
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
    case NodeType::Environment: return "Environment";
    case NodeType::Object: return "Object";
    case NodeType::Port: return "Port";
    case NodeType::Free: return "Free";
    default: return "Foo";
    }
}

void put_anonymous(const Output& out, const char* word, Value v) {
    std::snprintf(text_buffer, sizeof text_buffer, "#<%s #%lx>", word, static_cast<unsigned long>(v.bits));
    put_text(out, text_buffer);
}

void put_named(const Output& out, const char* word, const char* name) {
    put_text(out, "#<");
    put_text(out, word);
    put(out, ' ');
    put_text(out, name);
    put(out, '>');
}

// The characters of a String up to its first zero byte, escaped in write mode.
void put_string(const Output& out, Value s, PrintMode mode) {
    const uint16_t size = vector_size(s);
    if (mode == PrintMode::Write) put(out, '"');
    for (uint16_t i = 0; i < size; ++i) {
        // Re-read each byte from the node: writing may not move storage, but
        // nothing here relies on that.
        const int c = string_bytes(s)[i];
        if (c == 0) break;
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
                std::snprintf(text_buffer, sizeof text_buffer, "\\%03o", c);
                put_text(out, text_buffer);
            } else {
                put(out, c);
            }
        }
    }
    if (mode == PrintMode::Write) put(out, '"');
}

void put_symbol(const Output& out, Value symbol, PrintMode mode) {
    const Value name = vector_ref(symbol, 1);
    if (!has_type(name, NodeType::String)) return;
    if (mode == PrintMode::Display) {
        put_string(out, name, PrintMode::Display);
        return;
    }
    const bool lower = !is_nil(standard.downcase) && standard_value(standard.print_case) == standard.downcase;
    const uint16_t size = vector_size(name);
    for (uint16_t i = 0; i < size; ++i) {
        int c = string_bytes(name)[i];
        if (c == 0) break;
        if (lower && c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (!lower && c >= 'a' && c <= 'z') c -= 'a' - 'A';
        put(out, c);
    }
}

// The format text a setting holds when it is a String, else nothing.
const char* format_setting(Value symbol) {
    const Value v = standard_value(symbol);
    return has_type(v, NodeType::String) ? string_text(v) : nullptr;
}

void put_fixnum(const Output& out, int32_t n) {
    // A fixnum is 32 bits whatever the length modifier says: the format
    // runs without it on the value as an int, which is 32 bits.
    static_assert(sizeof(int) == 4);
    const char* format = format_setting(standard.fixnum_format);
    std::string plain;
    if (format == nullptr || !valid_fixnum_format(format, plain)) plain = "%d";
    put_formatted(out, plain.c_str(), static_cast<int>(n));
}

void put_flonum(const Output& out, double d) {
    const char* format = format_setting(standard.flonum_format);
    if (format == nullptr || !valid_flonum_format(format)) format = "%.15g";
    put_formatted(out, format, d);
}

// The code object of a procedure-like value and its name, when it has one.
const char* code_name(Value code) {
    if (!has_type(code, NodeType::Code) || vector_size(code) < 2) return nullptr;
    const Value name = vector_ref(code, 1);
    if (!has_type(name, NodeType::Symbol)) return nullptr;
    const Value text = vector_ref(name, 1);
    return has_type(text, NodeType::String) ? string_text(text) : nullptr;
}

enum class FrameKind : uint8_t { List, Vector, Close };

struct Frame {
    FrameKind kind;
    bool started;
    uint16_t index;  // next element of a vector
    int32_t count;   // elements of a list printed so far
    uint32_t depth;
    Value rest;      // a list's unprinted rest, or the vector
    Value behind;    // a list's pair at half the printing's pace: a
                     // circular list is caught when the rest meets it
    Value head;      // the list or vector the frame prints
};

class Printer {
public:
    Printer(const Output& out, PrintMode mode) : out_(out), mode_(mode) {}

    void print(Value v) {
        emit(v, 0);
        while (!frames_.empty()) step();
    }

private:
    // Prints an atom at once; starts a list or vector by pushing its frame.
    void emit(Value v, uint32_t depth) {
        if (is_nil(v)) {
            put_text(out_, "()");
            return;
        }
        if (is_node(v) && !refers_into_node_space(v)) {
            put_anonymous(out_, "Foo", v);  // not a node: show it, never follow it
            return;
        }
        const NodeType t = type_of(v);
        switch (t) {
        case NodeType::Pair:
            // A list inside itself would nest for ever; with a depth limit
            // set, the limit ends it as the user asked.
            if ((print_depth_limit >= 0 && depth >= static_cast<uint32_t>(print_depth_limit)) ||
                depth >= MAX_PRINT_NESTING || (print_depth_limit < 0 && inside_itself(v))) {
                put_text(out_, "(...)");
                return;
            }
            put(out_, '(');
            open_frame(Frame{FrameKind::List, false, 0, 0, depth, v, v, v});
            return;
        case NodeType::Vector:
            if (depth >= MAX_PRINT_NESTING || inside_itself(v)) {
                put_text(out_, "#(...)");
                return;
            }
            put_text(out_, "#(");
            open_frame(Frame{FrameKind::Vector, false, 0, 0, depth, v, NIL, v});
            return;
        case NodeType::Fixnum:
            put_fixnum(out_, fixnum_value(v));
            return;
        case NodeType::Flonum:
            put_flonum(out_, flonum_value(v));
            return;
        case NodeType::Symbol:
            put_symbol(out_, v, mode_);
            return;
        case NodeType::String:
            put_string(out_, v, mode_);
            return;
        case NodeType::Character:
            put_character(char_code(v));
            return;
        case NodeType::Closure:
        case NodeType::Method:
        case NodeType::Code: {
            const Value code = t == NodeType::Code ? v : car(v);
            const char* name = code_name(code);
            if (name != nullptr) {
                put_named(out_, type_word(t), name);
            } else {
                put_anonymous(out_, type_word(t), code);
            }
            return;
        }
        case NodeType::Subr:
        case NodeType::ControlSubr:
        case NodeType::CSubr: {
            const char* name = builtin_name(subr_index(v));
            if (name != nullptr) {
                put_named(out_, type_word(t), name);
            } else {
                put_anonymous(out_, type_word(t), v);
            }
            return;
        }
        case NodeType::Promise:
            put_anonymous(out_, is_nil(car(v)) ? "Forced-promise" : "Promise", v);
            return;
        default:
            put_anonymous(out_, type_word(t), v);
            return;
        }
    }

    void put_character(uint16_t c) {
        if (mode_ == PrintMode::Display) {
            put(out_, c);
        } else if (c == '\n') {
            put_text(out_, "#\\Newline");
        } else if (c == ' ') {
            put_text(out_, "#\\Space");
        } else {
            put_text(out_, "#\\");
            put(out_, c);
        }
    }

    // The lists and vectors being printed, so that one met again inside
    // itself is cut short instead of nesting until the nesting cap.
    bool inside_itself(Value v) const { return open_.count(v.bits) != 0; }

    void open_frame(const Frame& f) {
        open_.insert(f.head.bits);
        frames_.push_back(f);
    }

    void close_frame() {
        open_.erase(frames_.back().head.bits);
        frames_.pop_back();
    }

    // One step of the frame on top: print its next element or close it.
    void step() {
        Frame& f = frames_.back();
        switch (f.kind) {
        case FrameKind::Close:
            put(out_, ')');
            close_frame();
            return;
        case FrameKind::Vector: {
            if (f.index >= vector_size(f.rest)) {
                put(out_, ')');
                close_frame();
                return;
            }
            if (f.index > 0) put(out_, ' ');
            const Value element = vector_ref(f.rest, f.index++);
            emit(element, f.depth + 1);  // may push: f is not used after this
            return;
        }
        case FrameKind::List: {
            const uint32_t depth = f.depth;
            if (f.started) {
                if (is_nil(f.rest)) {
                    put(out_, ')');
                    close_frame();
                    return;
                }
                if (!has_type(f.rest, NodeType::Pair)) {
                    put_text(out_, " . ");
                    const Value tail = f.rest;
                    f.kind = FrameKind::Close;
                    emit(tail, depth + 1);
                    return;
                }
                put(out_, ' ');
            }
            f.started = true;
            if (print_breadth_limit >= 0 && f.count >= print_breadth_limit) {
                put_text(out_, "...)");
                close_frame();
                return;
            }
            if (print_breadth_limit < 0 && f.count > 0 && f.rest == f.behind) {
                // Around a circular list once: it would go on for ever.  A
                // breadth limit ends it by itself, where the user asked.
                put_text(out_, "...)");
                close_frame();
                return;
            }
            ++f.count;
            const Value element = car(f.rest);
            f.rest = cdr(f.rest);
            if (f.count % 2 == 0) f.behind = cdr(f.behind);
            emit(element, depth + 1);
            return;
        }
        }
    }

    Output out_;
    PrintMode mode_;
    std::vector<Frame> frames_;
    std::unordered_set<uint32_t> open_;
};

// Reads a conversion specification after its "%": flags, a width and a
// precision of at most two digits, a length modifier (hh h l ll j z t L),
// then the conversion character, which it returns with the modifier's
// place and length.
bool read_conversion(const char*& p, const char*& modifier, size_t& modifier_length, char& conversion) {
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
    for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
        if (++digits > 2) return false;
    }
    if (*p == '.') {
        ++p;
        for (int digits = 0; *p >= '0' && *p <= '9'; ++p) {
            if (++digits > 2) return false;
        }
    }
    modifier = p;
    if ((p[0] == 'h' && p[1] == 'h') || (p[0] == 'l' && p[1] == 'l')) {
        p += 2;
    } else if (*p != '\0' && std::strchr("hljztL", *p) != nullptr) {
        ++p;
    }
    modifier_length = static_cast<size_t>(p - modifier);
    conversion = *p;
    if (conversion == '\0') return false;
    ++p;
    return true;
}

// True when the format holds exactly one conversion from the allowed set;
// `plain` receives the format without that conversion's length modifier,
// and `modifier` the modifier.
bool one_conversion(const char* format, const char* allowed, std::string& plain, std::string& modifier) {
    int conversions = 0;
    size_t modifier_at = 0, modifier_length = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        const char* at = nullptr;
        char conversion = 0;
        if (!read_conversion(p, at, modifier_length, conversion)) return false;
        if (std::strchr(allowed, conversion) == nullptr) return false;
        modifier_at = static_cast<size_t>(at - format);
        ++conversions;
    }
    if (conversions != 1) return false;
    const std::string_view text(format);
    modifier = text.substr(modifier_at, modifier_length);
    plain = text.substr(0, modifier_at);
    plain += text.substr(modifier_at + modifier_length);
    return true;
}

}  // namespace

bool valid_fixnum_format(const char* format, std::string& plain) {
    std::string modifier;
    return one_conversion(format, "diouxX", plain, modifier);
}

bool valid_flonum_format(const char* format) {
    std::string plain, modifier;
    return one_conversion(format, "eEfFgGaA", plain, modifier) && (modifier.empty() || modifier == "l");
}

void print_value(Value port, Value v, PrintMode mode) { Printer(Output{port, 0}, mode).print(v); }

void print_value_to_screen(Value v, PrintMode mode, Screen screen) {
    Printer(Output{NIL, static_cast<int>(screen)}, mode).print(v);
}

void print_text(Value port, const char* text) { put_text(Output{port, 0}, text); }

void print_newline(Value port) { write_char(port, '\n'); }

}  // namespace tolvane
