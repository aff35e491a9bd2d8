// The five relations the comparison built-ins test: the numeric chains, and
// the string and character comparisons.
#pragma once

#include <cstdint>

namespace tolvane {

enum class Relation : uint8_t { Less, LessOrEqual, Equal, GreaterOrEqual, Greater };

// Whether a stands in the relation to b.
template <typename T>
constexpr bool holds(Relation relation, T a, T b) {
    switch (relation) {
    case Relation::Less: return a < b;
    case Relation::LessOrEqual: return a <= b;
    case Relation::Equal: return a == b;
    case Relation::GreaterOrEqual: return a >= b;
    case Relation::Greater: return a > b;
    }
    return false;
}

}  // namespace tolvane
