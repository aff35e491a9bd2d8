/*
 * Interns names as symbols in a hash table held in slot 0 of the symbol *OBARRAY*. create_obarray
 * must run first; until then find_symbol answers the empty list. Lookup treats a replaced table as
 * holding nothing, while intern reports it before making a symbol.
 */
#include "symbols/obarray.h"

#include <cstring>

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"
#include "memory/cycle_guard.h"

namespace tolvane {

// Each step shifts by two bits, so only the last eight bytes count. Bytes above 127 are
// sign-extended and flip the high bits too. For "AB": 65, then 260 ^ 66 = 326; with size 100 the
// bucket is 26.
uint16_t hash_name(const char* name, uint16_t size) {
    int16_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        const int16_t byte = static_cast<int8_t>(*p);
        h = static_cast<int16_t>(static_cast<uint16_t>(h << 2) ^ static_cast<uint16_t>(byte));
    }
    // The hash can be negative and % keeps its sign, so the remainder is negated to stay in 0 ..
    // size - 1.
    const int r = h % static_cast<int>(size);
    return static_cast<uint16_t>(r < 0 ? -r : r);
}

namespace {

Value obarray() { return vector_ref(standard.obarray, 0); }

}  // namespace

bool obarray_is_whole() {
    const Value table = obarray();
    return has_type(table, NodeType::Vector) && vector_size(table) == OBARRAY_SIZE;
}

namespace {

// The obarray, which a program may have replaced by something else.
Value checked_obarray() {
    if (!obarray_is_whole()) report_error_value("bad obarray", obarray());
    return obarray();
}

// Case matters, and a print name that is not a string matches nothing.
bool has_name(Value symbol, const char* name) {
    const Value print_name = vector_ref(symbol, 1);
    return has_type(print_name, NodeType::String) && std::strcmp(string_text(print_name), name) == 0;
}

}  // namespace

void create_obarray() {
    standard.obarray = make_symbol("*OBARRAY*");
    const Value table = make_vector(OBARRAY_SIZE);
    vector_set(standard.obarray, 0, table);
    const Value bucket = cons(standard.obarray, NIL);
    // The table is fetched anew because cons allocates after it was made.
    vector_set(obarray(), hash_name("*OBARRAY*", OBARRAY_SIZE), bucket);
}

Value find_symbol(const char* name) {
    if (is_nil(standard.obarray)) return NIL;
    const Value table = obarray();
    if (!has_type(table, NodeType::Vector) || vector_size(table) != OBARRAY_SIZE) return NIL;
    const Value bucket = vector_ref(table, hash_name(name, OBARRAY_SIZE));
    CycleGuard<> guard(bucket);
    for (Value p = bucket; has_type(p, NodeType::Pair); p = cdr(p)) {
        guard.step(p);
        const Value symbol = car(p);
        if (has_type(symbol, NodeType::Symbol) && has_name(symbol, name)) return symbol;
    }
    return NIL;
}

Value intern(const char* name) {
    const Value found = find_symbol(name);
    if (!is_nil(found)) return found;
    const uint16_t bucket = hash_name(name, OBARRAY_SIZE);
    const Value old_list = vector_ref(checked_obarray(), bucket);
    const Value symbol = make_symbol(name);
    // The bucket is read again: the obarray's block may have moved.
    const Value list = cons(symbol, old_list);
    vector_set(obarray(), bucket, list);
    return symbol;
}

void register_builtin(const char* name, NodeType type, uint32_t function, uint16_t index) {
    // Rooted because make_subr allocates; a name registered twice keeps its symbol and takes the
    // later procedure.
    StackRoot symbol(intern(name));
    const Value subr = make_subr(type, function, index);
    vector_set(symbol.get(), 0, subr);
}

}  // namespace tolvane
