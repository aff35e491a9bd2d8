/*
 * Searches and updates the property list in element 2 of a symbol; reading and storing both rest
 * on one search for the key's cell.
 */
#include "symbols/property_list.h"

#include "core/registers.h"
#include "memory/constructors.h"
#include "memory/cycle_guard.h"

namespace tolvane {

namespace {

Value next_key(Value p) { return cdr(cdr(p)); }

}  // namespace

Value find_property(Value symbol, Value key) {
    const Value list = vector_ref(symbol, 2);
    CycleGuard<next_key> guard(list);
    // Key and value pairs must both exist, so in (A 1 B) the search ends before B is compared.
    for (Value p = list; has_type(p, NodeType::Pair) && has_type(cdr(p), NodeType::Pair); p = next_key(p)) {
        guard.step(p);
        if (car(p) == key) return cdr(p);
    }
    return NIL;
}

Value get_property(Value symbol, Value key) {
    const Value cell = find_property(symbol, key);
    return is_nil(cell) ? NIL : car(cell);
}

void put_property(Value symbol, Value value, Value key) {
    const Value cell = find_property(symbol, key);
    if (!is_nil(cell)) {
        set_car(cell, value);
        return;
    }
    // Symbol and key are still needed after the first cons, which may collect; value is inside
    // rest by then.
    StackRoot keep_symbol(symbol);
    StackRoot keep_key(key);
    const Value rest = cons(value, vector_ref(symbol, 2));
    const Value list = cons(keep_key.get(), rest);
    vector_set(keep_symbol.get(), 2, list);
}

}  // namespace tolvane
