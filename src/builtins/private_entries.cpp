/*
 * Runs the shared layout test over the live stack, reading entries in place and popping none.
 */
#include "builtins/private_entries.h"

#include "core/errors.h"
#include "core/registers.h"

namespace tolvane {

namespace {

// The live stack from its top.
struct StackView {
    uint32_t size() const { return stack_depth(); }
    bool is_nil(uint32_t i) const { return tolvane::is_nil(stack_entry(i)); }
    bool has_type(uint32_t i, NodeType t) const { return tolvane::has_type(stack_entry(i), t); }
    bool immediate(uint32_t i, int32_t& n) const {
        // A non-immediate entry leaves n untouched, so n counts only after true.
        if (!is_immediate(stack_entry(i))) return false;
        n = immediate_value(stack_entry(i));
        return true;
    }
};

}  // namespace

void check_private_entries(uint32_t builtin) {
    uint32_t length = 0;
    if (!private_entries_fit(builtin, StackView{}, length)) {
        // With an empty stack there is no entry 0 to show, so NIL is reported.
        report_error_value("bad continuation", stack_depth() > 0 ? stack_entry(0) : NIL);
    }
}

}  // namespace tolvane
