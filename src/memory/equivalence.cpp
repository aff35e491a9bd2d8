#include "memory/equivalence.h"

#include <utility>
#include <vector>

#include "core/errors.h"
#include "host/console.h"
#include "memory/statistics.h"
#include "memory/vector_space.h"

namespace tolvane {

namespace {

// The comparisons that need no look inside structure.
bool equal_atoms(NodeType t, Value a, Value b) {
    switch (t) {
    case NodeType::Fixnum: return fixnum_value(a) == fixnum_value(b);
    case NodeType::Flonum: return flonum_value(a) == flonum_value(b);
    case NodeType::Character: return char_code(a) == char_code(b);
    default: return false;
    }
}

// Two strings as texts ended by their first zero byte (or their size).
bool equal_texts(Value a, Value b) {
    const uint16_t size_a = vector_size(a);
    const uint16_t size_b = vector_size(b);
    for (uint16_t i = 0;; ++i) {
        const uint8_t ca = i < size_a ? string_bytes(a)[i] : 0;
        const uint8_t cb = i < size_b ? string_bytes(b)[i] : 0;
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Pairs still to compare, reused between calls: nothing here can call back
// into a comparison.
std::vector<std::pair<Value, Value>>& pending_pairs() {
    static std::vector<std::pair<Value, Value>> pending;
    return pending;
}

}  // namespace

bool eqv_values(Value a, Value b) {
    if (a == b) return true;
    if (is_nil(a) || is_nil(b)) return false;
    const NodeType t = type_of(a);
    return type_of(b) == t && equal_atoms(t, a, b);
}

bool equal_values(Value a, Value b) {
    auto& pending = pending_pairs();
    pending.clear();
    // Two distinct circular structures compare for ever; the keyboard is
    // polled now and then so that a break key still ends the comparison.
    // Structures without a cycle never leave more pairs pending than there
    // are nodes and vector slots (each comes from a different node on the
    // path being compared), so more than that means a cycle through cars.
    int32_t steps_to_poll = POLL_INTERVAL;
    const uint64_t most_pending =
        uint64_t{memory_stats.total_node_count} + uint64_t{memory_stats.vector_segment_count} * MAX_SEGMENT_WORDS;
    for (;;) {
        count_unlooped_step(steps_to_poll);
        if (pending.size() > most_pending) report_error("circular list");
        bool same = a == b;
        if (!same && !is_nil(a) && !is_nil(b) && type_of(a) == type_of(b)) {
            const NodeType t = type_of(a);
            switch (t) {
            case NodeType::Pair:
                // The cars first; the cdrs wait their turn.
                pending.emplace_back(cdr(a), cdr(b));
                a = car(a);
                b = car(b);
                continue;
            case NodeType::Vector: {
                const uint16_t n = vector_size(a);
                if (n != vector_size(b)) return false;
                for (uint16_t i = n; i > 0; --i) pending.emplace_back(vector_ref(a, i - 1), vector_ref(b, i - 1));
                same = true;
                break;
            }
            case NodeType::String:
                same = equal_texts(a, b);
                break;
            default:
                same = equal_atoms(t, a, b);
                break;
            }
        }
        if (!same) return false;
        if (pending.empty()) return true;
        a = pending.back().first;
        b = pending.back().second;
        pending.pop_back();
    }
}

bool equal_vectors(Value a, Value b) {
    if (vector_size(a) != vector_size(b)) return false;
    for (uint16_t i = 0; i < vector_size(a); ++i) {
        if (!equal_values(vector_ref(a, i), vector_ref(b, i))) return false;
    }
    return true;
}

}  // namespace tolvane
