// The string and character comparisons: the relation they test, and the
// case folding of their -CI forms.
#pragma once

#include "core/relation.h"
#include "memory/value.h"

namespace tolvane {

// Whether an ordering (negative, zero or positive: first against second)
// satisfies the relation.
constexpr bool satisfies(Relation relation, int order) { return holds(relation, order, 0); }

// Folding changes the letters A to Z to a to z and nothing else.
constexpr int fold_case(int code) { return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code; }

// A comparison built-in: its family's worker, given the relation and whether
// case is folded.
template <Value (*Worker)(Relation, bool), Relation R, bool Fold>
Value builtin_comparison() {
    return Worker(R, Fold);
}

}  // namespace tolvane
