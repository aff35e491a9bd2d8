// The five relations the string and character comparisons test, and the
// case folding of their -CI forms.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

enum class Relation : uint8_t { Less, LessOrEqual, Equal, GreaterOrEqual, Greater };

// Whether an ordering (negative, zero or positive: first against second)
// satisfies the relation.
constexpr bool satisfies(Relation relation, int order) {
    switch (relation) {
    case Relation::Less: return order < 0;
    case Relation::LessOrEqual: return order <= 0;
    case Relation::Equal: return order == 0;
    case Relation::GreaterOrEqual: return order >= 0;
    case Relation::Greater: return order > 0;
    }
    return false;
}

// Folding changes the letters A to Z to a to z and nothing else.
constexpr int fold_case(int code) { return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code; }

// A comparison built-in: its family's worker, given the relation and whether
// case is folded.
template <Value (*Worker)(Relation, bool), Relation R, bool Fold>
Value builtin_comparison() {
    return Worker(R, Fold);
}

}  // namespace tolvane
