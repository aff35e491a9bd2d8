#include "memory/roots.h"

#include <type_traits>

#include "core/errors.h"

namespace tolvane {

// The record is walked as an array: it must hold Values and nothing else.
static_assert(std::is_standard_layout_v<StandardSymbols> && sizeof(StandardSymbols) % sizeof(Value) == 0 &&
              alignof(StandardSymbols) == alignof(Value));

HostRoots host_roots;

bool register_host_root(Value* place) {
    if (host_roots.count == MAX_HOST_ROOTS) fatal_exit("too many host roots");
    host_roots.places[host_roots.count++] = place;
    return true;
}

void clear_host_roots() {
    vm.val = vm.env = vm.fun = NIL;
    standard = StandardSymbols{};
    for (size_t i = 0; i < host_roots.count; ++i) *host_roots.places[i] = NIL;
}

}  // namespace tolvane
