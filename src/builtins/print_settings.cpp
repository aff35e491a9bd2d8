#include "builtins/print_settings.h"

#include "core/arguments.h"
#include "memory/constructors.h"
#include "syntax/printer.h"

namespace tolvane {

namespace {

// With an argument the setting becomes its low 16 bits when it is a fixnum
// (so a negative one, or 65535, means no limit) and no limit for anything
// else.  The result is the setting, or the empty list when there is none.
Value print_limit(int16_t& setting) {
    if (arg_optional()) {
        const Value v = arg_next();
        arg_last();
        setting = is_fixnum(v) ? static_cast<int16_t>(fixnum_value(v)) : int16_t{-1};
    }
    return setting < 0 ? NIL : make_fixnum(setting);
}

}  // namespace

Value builtin_print_breadth() { return print_limit(print_breadth_limit); }

Value builtin_print_depth() { return print_limit(print_depth_limit); }

}  // namespace tolvane
