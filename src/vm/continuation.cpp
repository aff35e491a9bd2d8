#include "vm/continuation.h"

#include "core/errors.h"
#include "core/registers.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"

namespace tolvane {

// The frames on the stack and in vm.env escape into a continuation, and
// one that is reinstated brings back frames whose activations are over.
Value copy_stack_to_continuation() {
    forget_frame_records();
    const uint32_t n = stack_depth();
    const Value k = make_continuation(n);
    for (uint32_t i = 0; i < n; ++i) vector_set(k, i, vm.sp[i]);
    return k;
}

Value capture_continuation() {
    check_stack_room(3);
    push_unchecked(immediate_fixnum(static_cast<int32_t>(vm.pc - vm.pc_base)));
    push_unchecked(vm.fun);
    push_unchecked(vm.env);
    return copy_stack_to_continuation();
}

void restore_continuation(Value continuation) {
    const uint16_t n = vector_size(continuation);
    forget_frame_records();
    vm.sp = vm.stack_top;
    // A continuation from a workspace with a larger stack may not fit.
    check_stack_room(n);
    for (uint32_t i = n; i > 0; --i) push_unchecked(vector_ref(continuation, i - 1));
}

}  // namespace tolvane
