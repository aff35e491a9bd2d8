/*
 * Gives built-ins of either result type, Value or Transfer, one shared body that raises an error
 * and never returns.
 */
#include "core/builtin_table.h"
#include "core/errors.h"
#include "memory/constructors.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

[[noreturn]] void report_not_yet_available() {
    const char* name = builtin_name(current_builtin);
    // A built-in that has no name is reported by its number.
    report_error_value("procedure not yet available", name != nullptr ? intern(name) : make_fixnum(current_builtin));
}

}  // namespace

Value not_yet_available() { report_not_yet_available(); }

Transfer control_not_yet_available() { report_not_yet_available(); }

}  // namespace tolvane
