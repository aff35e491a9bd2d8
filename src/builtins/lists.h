// The built-ins on pairs and lists: building them, taking them apart along
// car and cdr chains, and searching them.
#pragma once

#include "core/registers.h"
#include "memory/cycle_guard.h"
#include "memory/value.h"

namespace tolvane {

// A list built from the front, its first pair kept on the value stack so
// that the collector sees all of it while the next pair is made; each pair
// hangs from the one before it.  A built-in that builds one while it still
// fetches arguments names how many are left: the root goes under them.
class ResultList {
public:
    explicit ResultList(uint32_t pending_arguments = 0) : head_(NIL, pending_arguments) {}
    void add(Value pair) {
        if (is_nil(tail_)) {
            head_.set(pair);
        } else {
            set_cdr(tail_, pair);
        }
        tail_ = pair;
    }
    // The list with `last` as its final cdr; `last` itself when it is empty.
    Value finish(Value last) {
        if (is_nil(tail_)) return last;
        set_cdr(tail_, last);
        return head_.get();
    }

private:
    StackRoot head_;
    Value tail_;
};

// A new list of the n elements of a vector or string, made from the last
// to the first; the source and the list so far are kept on the stack, and
// the source is handed to `element` afresh each time, which may allocate.
Value list_from_last(Value source, uint32_t n, Value (*element)(Value source, uint32_t i));

// The number of pairs along the cdr chain of a list, circular lists reported.
uint32_t checked_length(Value list);

// The one worker of the 28 chains CAAR to CDDDDR: the steps are the name's
// middle letters in reverse order, so the first step applied is the letter
// next to the final R ("da" for CADR).
Value car_cdr_chain(const char* steps);

template <char... Steps>
Value builtin_car_cdr() {
    static constexpr char steps[] = {Steps..., '\0'};
    return car_cdr_chain(steps);
}

// CAR and CDR also serve %CAR and %CDR, SET-CAR! and SET-CDR! serve
// %SET-CAR! and %SET-CDR!: the raw fields of anything but a pair (a code
// object, a closure, a symbol) are not for Scheme programs to read or write.
Value builtin_cons();
Value builtin_car();
Value builtin_cdr();
Value builtin_set_car();
Value builtin_set_cdr();

Value builtin_list();
Value builtin_list_star();
Value builtin_append();
Value builtin_reverse();
Value builtin_last_pair();
Value builtin_length();
Value builtin_member();
Value builtin_memv();
Value builtin_memq();
Value builtin_assoc();
Value builtin_assv();
Value builtin_assq();
Value builtin_list_ref();
Value builtin_list_tail();

}  // namespace tolvane
