// Workspace-image restore of arbitrary bytes into a running workspace:
// damage is reported and the workspace goes on; an image that is accepted
// gives a heap the verifier finds whole, which survives a collection and
// saves, checks and restores again.
#include <cstring>

#include "fuzz_harness.h"

using namespace tolvane;
using namespace tolvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    start_workspace();
    type_keys(nullptr, 0);
    write_file("input.wks", data, size);
    bool restored = false;
    try {
        restored = restore_image("input.wks");
    } catch (const TopLevelRestart&) {
        return 0;  // reported as a damaged image
    } catch (const ProgramExit& e) {
        // A running workspace outgrows its memory this way, as the restore
        // at start-up does.
        const bool out_of_memory = std::strncmp(e.fatal_message, "insufficient", 12) == 0;
        check(out_of_memory, std::string("fatal stop: ") + e.fatal_message);
        workspace_live = true;
        return 0;
    }
    check(restored, "the image file cannot be read");
    const std::string problem = check_heap();
    check(problem.empty(), "the restored heap: " + problem);
    must_succeed([] { collect_garbage(); }, "collection");
    check_image_round_trip();
    return 0;
}
