#include "builtins/symbol_procedures.h"

#include <cstdio>
#include <cstring>

#include "core/arguments.h"
#include "memory/constructors.h"
#include "symbols/property_list.h"

namespace tolvane {

char gensym_prefix[GENSYM_PREFIX_LENGTH + 1] = "G";
int16_t gensym_counter = 1;

namespace {

constexpr unsigned SYMBOL_VALUE = 0;
constexpr unsigned SYMBOL_NAME = 1;
constexpr unsigned SYMBOL_PROPERTIES = 2;

Value symbol_slot(unsigned slot) {
    const Value symbol = arg_typed(NodeType::Symbol);
    arg_last();
    return vector_ref(symbol, slot);
}

Value set_symbol_slot(unsigned slot) {
    const Value symbol = arg_typed(NodeType::Symbol);
    const Value value = arg_next();
    arg_last();
    vector_set(symbol, slot, value);
    return value;
}

// The text of a string, up to its first zero byte or its end, becomes the
// prefix; only its first GENSYM_PREFIX_LENGTH characters are kept.
void set_gensym_prefix(Value string) {
    const uint32_t size = vector_size(string);
    const uint32_t n = size < GENSYM_PREFIX_LENGTH ? size : GENSYM_PREFIX_LENGTH;
    std::memcpy(gensym_prefix, string_text(string), n);
    gensym_prefix[n] = '\0';
}

}  // namespace

Value builtin_bound() {
    const Value symbol = arg_typed(NodeType::Symbol);
    arg_last();
    return truth(vector_ref(symbol, SYMBOL_VALUE) != standard.unbound);
}

Value builtin_symbol_value() { return symbol_slot(SYMBOL_VALUE); }
Value builtin_set_symbol_value() { return set_symbol_slot(SYMBOL_VALUE); }
Value builtin_symbol_plist() { return symbol_slot(SYMBOL_PROPERTIES); }
Value builtin_set_symbol_plist() { return set_symbol_slot(SYMBOL_PROPERTIES); }

// An argument that is accepted changes the prefix or the counter at once,
// even when "too many arguments" follows.
Value builtin_gensym() {
    if (arg_optional()) {
        const Value v = arg_next();
        if (has_type(v, NodeType::Symbol)) {
            set_gensym_prefix(vector_ref(v, SYMBOL_NAME));
        } else if (has_type(v, NodeType::String)) {
            set_gensym_prefix(v);
        } else if (is_fixnum(v)) {
            gensym_counter = static_cast<int16_t>(fixnum_value(v));
        } else {
            report_error_value("bad argument type", v);
        }
    }
    arg_last();
    char name[GENSYM_PREFIX_LENGTH + 8];
    std::snprintf(name, sizeof name, "%s%d", gensym_prefix, gensym_counter);
    gensym_counter = static_cast<int16_t>(static_cast<uint16_t>(gensym_counter) + 1u);
    return make_symbol(name);
}

Value builtin_get() {
    const Value symbol = arg_typed(NodeType::Symbol);
    const Value key = arg_typed(NodeType::Symbol);
    arg_last();
    return get_property(symbol, key);
}

// put_property keeps the symbol and the key on the stack while it adds the
// two pairs of a new property, and cons keeps the value.
Value builtin_put() {
    const Value symbol = arg_typed(NodeType::Symbol);
    const Value key = arg_typed(NodeType::Symbol);
    const Value value = arg_next();
    arg_last();
    put_property(symbol, value, key);
    return value;
}

}  // namespace tolvane
