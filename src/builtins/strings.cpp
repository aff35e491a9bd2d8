#include "builtins/strings.h"

#include <cstring>
#include <string>

#include "builtins/lists.h"
#include "core/arguments.h"
#include "memory/constructors.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

// A String's size counts its terminating zero byte.
uint32_t string_length(Value string) {
    const uint16_t size = vector_size(string);
    return size > 0 ? size - 1u : 0u;
}

// The largest length a string can have: its bytes and the zero byte fill
// one block.
constexpr uint32_t MAX_STRING_LENGTH = MAX_STRING_BYTES - 1;

// A new string for `length` bytes and its zero byte; a length no block can
// hold is refused with the length.
Value new_string(uint64_t length) {
    if (length > MAX_STRING_LENGTH) {
        report_error_value("string too large", make_fixnum(static_cast<int32_t>(length > INT32_MAX ? INT32_MAX : length)));
    }
    return make_string(static_cast<uint32_t>(length + 1));
}

// SUBSTRING's start or end from the next argument, from `low` to the
// length, checked as it is fetched: the start before the end is looked at,
// the end before a surplus argument is.
uint32_t substring_bound(uint32_t low, int32_t length) {
    Value index;
    const int16_t i = arg_index(index);
    if (i < static_cast<int32_t>(low)) index_out_of_range(index);
    return index_up_to(i, length, index);
}

}  // namespace

Value builtin_symbol_to_string() {
    const Value symbol = arg_typed(NodeType::Symbol);
    arg_last();
    return vector_ref(symbol, 1);
}

// The text is copied out first: interning may allocate and move the bytes.
Value builtin_string_to_symbol() {
    const Value string = arg_typed(NodeType::String);
    arg_last();
    const std::string name(string_text(string), strnlen(string_text(string), vector_size(string)));
    return intern(name.c_str());
}

// A new character for each byte: the string's bytes are found afresh each
// time, as making a character may move them.
Value builtin_string_to_list() {
    const Value string = arg_typed(NodeType::String);
    arg_last();
    return list_from_last(string, string_length(string),
                          [](Value s, uint32_t i) { return make_character(string_bytes(s)[i]); });
}

// Every element must be a character; its code's low 8 bits are stored.
Value builtin_list_to_string() {
    const StackRoot list(arg_list());
    arg_last();
    const Value string = new_string(checked_length(list.get()));
    uint32_t i = 0;
    for (Value p = list.get(); has_type(p, NodeType::Pair); p = cdr(p)) {
        if (!has_type(car(p), NodeType::Character)) incorrect_type(car(p));
        string_bytes(string)[i++] = static_cast<uint8_t>(char_code(car(p)));
    }
    return string;
}

Value builtin_string_length() {
    const Value string = arg_typed(NodeType::String);
    arg_last();
    return make_fixnum(static_cast<int32_t>(string_length(string)));
}

Value builtin_string_null_p() {
    const Value string = arg_typed(NodeType::String);
    arg_last();
    return truth(string_length(string) == 0);
}

// Two passes: the first checks the arguments where they stand and adds up
// their lengths, the second takes them off the stack and joins their texts.
// A string holding a zero byte gives only the text before it; the result
// keeps the summed length, zero bytes after the joined text.
Value builtin_string_append() {
    uint64_t total = 0;
    for (int32_t i = 0; i < vm.argc; ++i) {
        const Value s = stack_entry(static_cast<uint32_t>(i));
        if (!has_type(s, NodeType::String)) incorrect_type(s);
        total += string_length(s);
    }
    const Value result = new_string(total);
    uint32_t at = 0;
    while (vm.argc > 0) {
        const Value s = arg_next();
        const uint32_t n = static_cast<uint32_t>(strnlen(string_text(s), string_length(s)));
        std::memcpy(string_bytes(result) + at, string_bytes(s), n);
        at += n;
    }
    return result;
}

Value builtin_string_ref() {
    const Value string = arg_typed(NodeType::String);
    Value index;
    const int16_t i = arg_index(index);
    arg_last();
    const uint32_t at = index_up_to(i, static_cast<int32_t>(string_length(string)) - 1, index);
    return make_character(string_bytes(string)[at]);
}

// An end before the start is out of range, as an end past the length is.
// The string is kept on the stack while the new one is made, and its bytes
// are found again afterwards.
Value builtin_substring() {
    const Value string = arg_typed(NodeType::String);
    const int32_t length = static_cast<int32_t>(string_length(string));
    const uint32_t start = substring_bound(0, length);
    const uint32_t end = arg_optional() ? substring_bound(start, length) : static_cast<uint32_t>(length);
    arg_last();
    const StackRoot keep(string);
    const Value result = new_string(end - start);
    std::memcpy(string_bytes(result), string_bytes(keep.get()) + start, end - start);
    return result;
}

Value compare_strings(Relation relation, bool fold) {
    const Value a = arg_typed(NodeType::String);
    const Value b = arg_typed(NodeType::String);
    arg_last();
    const uint16_t size_a = vector_size(a);
    const uint16_t size_b = vector_size(b);
    for (uint16_t i = 0; i < size_a && i < size_b; ++i) {
        int x = string_bytes(a)[i];
        int y = string_bytes(b)[i];
        if (fold) {
            x = fold_case(x);
            y = fold_case(y);
        }
        if (x != y) return truth(satisfies(relation, x - y));
    }
    return truth(satisfies(relation, static_cast<int>(size_a) - static_cast<int>(size_b)));
}

}  // namespace tolvane
