// Guards a walk along a chain that a program can make circular (a cdr
// chain, a property list, an obarray bucket), which would otherwise keep the
// walk going for ever: a second position follows at half speed, and the two
// meet only on a cycle.  A cycle is reported as "circular list" with no
// value: writing the list would never end either.
#pragma once

#include "core/errors.h"
#include "memory/value.h"

namespace tolvane {

// Advance takes one step along the chain (cdr for a list).
template <Value (*Advance)(Value) = cdr>
class CycleGuard {
public:
    explicit CycleGuard(Value start) : slow_(start) {}
    // Called with each position the walk reaches, the first included.
    void step(Value position) {
        if (started_) {
            if (move_slow_) slow_ = Advance(slow_);
            move_slow_ = !move_slow_;
            if (position == slow_) report_error("circular list");
        }
        started_ = true;
    }

private:
    Value slow_;
    bool started_ = false;
    bool move_slow_ = false;
};

}  // namespace tolvane
