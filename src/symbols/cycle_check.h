// Walks over lists that a program can make circular (a property list, an
// obarray bucket) must end: a second position follows at half the pace and
// meets the walk only on a cycle, which is reported as "circular list", the
// report of the list procedures.
#pragma once

#include "core/errors.h"
#include "memory/value.h"

namespace tolvane {

template <Value (*Advance)(Value)>
class CycleCheck {
public:
    explicit CycleCheck(Value start) : slow_(start) {}
    // Called with each position the walk moves to, after the start.
    void moved_to(Value position) {
        if (move_slow_) slow_ = Advance(slow_);
        move_slow_ = !move_slow_;
        if (position == slow_) report_error("circular list");
    }

private:
    Value slow_;
    bool move_slow_ = false;
};

}  // namespace tolvane
