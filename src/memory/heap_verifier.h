// The testing build's heap verifier, run around every collection: it checks
// that marking restores every field it reversed and marks exactly what an
// independent walk reaches, and that after the collection every invariant of
// node space, vector space and the statistics holds.  A violation is a fatal
// stop naming what was wrong.  In the shipped program these are empty.
#pragma once

#include <string>

namespace tolvane {

#if TOLVANE_TESTING

void verifier_before_mark();
void verifier_after_mark();
void verify_heap();
// The invariants that hold right after a collection: "" when they all hold,
// otherwise what is wrong.
std::string check_heap();

#else

inline void verifier_before_mark() {}
inline void verifier_after_mark() {}
inline void verify_heap() {}

#endif

}  // namespace tolvane
