// The entries a continuation built-in keeps under its frame, which it takes
// when the procedure it called returns through that frame:
//   %MAP1       the count n (at least 2), the last Pair of the result (or the
//               empty list before the first), the result's first Pair when
//               there is a last one, then MAP's n arguments;
//   %FOR-EACH1  the count n (at least 2), then FOR-EACH's n arguments;
//   %WITH-FILE1 the Port;
//   %LOAD1      the print flag (any value), then the Port;
//   %FORCE1     the Promise.
// One description for the steps, which check what they find before they
// take it, and for the reader of images, which checks the frames saved in
// continuations.  `View` tells about the entries under the frame, the one
// next to it first: size(), is_nil(i), has_type(i, type), immediate(i, n).
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "memory/value.h"

namespace tolvane {

// True when the entries fit the built-in's layout; `length` receives how
// many there are, the arguments included.
template <class View>
bool private_entries_fit(uint32_t builtin, const View& v, uint32_t& length) {
    int32_t n = 0;
    const auto count_at = [&](uint32_t i) { return v.size() > i && v.immediate(i, n) && n >= 2; };
    switch (builtin) {
    case BUILTIN_MAP1: {
        if (!count_at(0) || v.size() < 2) return false;
        uint32_t at = 2;
        if (!v.is_nil(1)) {
            if (!v.has_type(1, NodeType::Pair) || v.size() < 3 || !v.has_type(2, NodeType::Pair)) return false;
            at = 3;
        }
        length = at + static_cast<uint32_t>(n);
        return length <= v.size();
    }
    case BUILTIN_FOR_EACH1:
        if (!count_at(0)) return false;
        length = 1 + static_cast<uint32_t>(n);
        return length <= v.size();
    case BUILTIN_WITH_FILE1:
        length = 1;
        return v.size() >= 1 && v.has_type(0, NodeType::Port);
    case BUILTIN_LOAD1:
        length = 2;
        return v.size() >= 2 && v.has_type(1, NodeType::Port);
    case BUILTIN_FORCE1:
        length = 1;
        return v.size() >= 1 && v.has_type(0, NodeType::Promise);
    default:
        return false;
    }
}

// Reports "bad continuation" unless the entries on top of the stack fit the
// built-in's layout: the steps call it before they take any.
void check_private_entries(uint32_t builtin);

}  // namespace tolvane
