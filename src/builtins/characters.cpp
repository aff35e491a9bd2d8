#include "builtins/characters.h"

#include "core/arguments.h"
#include "memory/constructors.h"

namespace tolvane {

namespace {

// Codes are 16 bits, read as signed.
int signed_code(Value c) { return static_cast<int16_t>(char_code(c)); }

}  // namespace

Value builtin_char_to_integer() {
    const Value c = arg_typed(NodeType::Character);
    arg_last();
    return make_fixnum(signed_code(c));
}

// No range check: the code is the integer's low 16 bits.
Value builtin_integer_to_char() {
    const Value n = arg_typed(NodeType::Fixnum);
    arg_last();
    return make_character(static_cast<uint16_t>(fixnum_value(n)));
}

Value compare_characters(Relation relation, bool fold) {
    const Value a = arg_typed(NodeType::Character);
    const Value b = arg_typed(NodeType::Character);
    arg_last();
    int x = signed_code(a);
    int y = signed_code(b);
    if (fold) {
        x = fold_case(x);
        y = fold_case(y);
    }
    return truth(satisfies(relation, x - y));
}

}  // namespace tolvane
