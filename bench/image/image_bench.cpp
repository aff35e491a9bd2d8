// What saving and restoring a workspace image of a million live nodes costs,
// on the shipped build.
//
//   make bench-image
//
// The heap is a fresh workspace holding, under one global, a list of
// elements of four nodes each: the list cell, a vector of 3, a flonum and a
// string.  Each figure is the median of several runs; every restore brings
// back the heap that the next save writes again.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/registers.h"
#include "core/standard_symbols.h"
#include "core/workspace_image.h"
#include "driver/workspace.h"
#include "memory/constructors.h"
#include "memory/memory.h"
#include "symbols/obarray.h"

#include "../timing.h"

using namespace tolvane;

namespace {

void build_data(uint32_t elements) {
    vm.val = NIL;
    for (uint32_t i = 0; i < elements; ++i) {
        const Value v = make_vector(3);
        push_value(v);
        vector_set(v, 0, make_flonum(i * 0.5));
        vector_set(v, 1, make_string_from("sixteen bytes.."));
        vector_set(v, 2, make_fixnum(static_cast<int32_t>(i)));
        vm.val = cons(pop_value(), vm.val);
    }
    vector_set(intern("BENCH-DATA"), 0, vm.val);
    vm.val = NIL;
}

}  // namespace

int main() {
    constexpr uint32_t ELEMENTS = 250'000;
    const std::filesystem::path name = std::filesystem::temp_directory_path() / "tolvane-image-bench.wks";
    build_fresh_workspace(FRESH_STACK_ENTRIES);
    build_data(ELEMENTS);
    bool ok = true;
    const double save = median_seconds(5, [&] { ok = save_image(name.c_str()) && ok; });
    const double restore = median_seconds(5, [&] { ok = restore_image(name.c_str()) && ok; });
    const uint32_t live = memory_stats.total_node_count - memory_stats.free_node_count;
    const auto bytes = std::filesystem::file_size(name);
    std::filesystem::remove(name);
    if (!ok) {
        std::fprintf(stderr, "the image could not be saved or restored\n");
        return 1;
    }
    std::printf("image of %u live nodes, %.1f MB\n", live, bytes / 1e6);
    std::printf("SAVE     %7.1f ms\n", save * 1e3);
    std::printf("RESTORE  %7.1f ms\n", restore * 1e3);
    return 0;
}
