// Read, compile and run arbitrary text, piped to the top level of a fresh
// workspace as a script is; then a collection checked by the heap verifier,
// and the heap the program left saved, restored and saved again, which must
// give the same image.
#include <cstring>

#include "fuzz_harness.h"

using namespace tolvane;
using namespace tolvane::fuzz;

namespace {

// Fatal stops that a program may bring about by restoring an image it wrote
// itself: every other fatal stop is a fault.
bool expected_fatal(const char* message) {
    return std::strncmp(message, "insufficient memory", 19) == 0 ||
           std::strcmp(message, "insufficient vector space") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000 || !nesting_within(data, size)) return 0;
    start_workspace();
    type_keys(data, size);
    const char* fatal = run_top_level();
    check(fatal == nullptr || expected_fatal(fatal), std::string("fatal stop: ") + (fatal ? fatal : ""));
    if (fatal != nullptr) return 0;
    vm.val = vm.env = vm.fun = NIL;
    vm.sp = vm.stack_top;
    must_succeed([] { collect_garbage(); }, "collection after the program");
    check_image_round_trip();
    return 0;
}
