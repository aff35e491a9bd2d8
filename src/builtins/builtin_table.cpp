/*
 * Expands the TOLVANE_BUILTINS list into a constant table, one entry per built-in, in list order.
 * The position there is the index the lookups take: a name is read from its entry, but a kind is
 * worked out from the position alone. The list must therefore stay grouped by kind.
 */
#include "core/builtin_table.h"

#include <type_traits>

#include "builtins/binary_io.h"
#include "builtins/characters.h"
#include "builtins/classes.h"
#include "builtins/control.h"
#include "builtins/decompile.h"
#include "builtins/environments.h"
#include "builtins/equivalence.h"
#include "builtins/evaluation.h"
#include "builtins/lists.h"
#include "builtins/load.h"
#include "builtins/machine_access.h"
#include "builtins/port_io.h"
#include "builtins/port_open.h"
#include "builtins/port_predicates.h"
#include "builtins/predicates.h"
#include "builtins/print_settings.h"
#include "builtins/strings.h"
#include "builtins/symbol_procedures.h"
#include "builtins/tracing.h"
#include "builtins/transcript.h"
#include "builtins/vectors.h"
#include "builtins/workspace_procedures.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

// An entry of the table: an ordinary built-in's function returns its value,
// the others' ask for a transfer of control, so a function of the wrong kind
// for its entry does not compile.
template <BuiltinKind Kind>
consteval BuiltinEntry make_entry(const char* name,
                                  std::conditional_t<Kind == BuiltinKind::Ordinary, SubrFunction, ControlFunction> f) {
    if constexpr (Kind == BuiltinKind::Ordinary) {
        return BuiltinEntry{name, f, nullptr};
    } else {
        return BuiltinEntry{name, nullptr, f};
    }
}

}  // namespace

// The entries are built at compile time. A list longer than BUILTIN_COUNT does not compile, but a
// shorter one leaves null entries at the end.
const BuiltinEntry builtin_table[BUILTIN_COUNT] = {
#define TOLVANE_BUILTIN_ENTRY(enumerator, name, function, kind) make_entry<BuiltinKind::kind>(name, function),
    TOLVANE_BUILTINS(TOLVANE_BUILTIN_ENTRY)
#undef TOLVANE_BUILTIN_ENTRY
};

const char* builtin_name(uint16_t index) { return index < BUILTIN_COUNT ? builtin_table[index].name : nullptr; }

#if TOLVANE_TESTING
std::vector<BuiltinEntry> testing_builtins;
#endif

// The two counts act as end positions: if they were 5 and 8, index 4 would be a ControlSubr, 5 to
// 7 CSubr, and 8 onward Subr, even past the table's end.
NodeType builtin_kind(uint16_t index) {
    if (index < builtin_kind_counts[0]) return NodeType::ControlSubr;
    if (index < builtin_kind_counts[1]) return NodeType::CSubr;
    return NodeType::Subr;
}

}  // namespace tolvane
