// What node allocation and a collection cost, on the shipped build.
//
//   make bench-memory
//
// Each figure is the median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/registers.h"
#include "core/standard_symbols.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/memory.h"

#include "../timing.h"

using namespace tolvane;

namespace {

// A live list of n pairs held in vm.val.
void build_list(uint32_t n) {
    vm.val = NIL;
    for (uint32_t i = 0; i < n; ++i) vm.val = cons(make_fixnum(static_cast<int32_t>(i)), vm.val);
}

// n elements of four nodes each: a list cell, a vector of 3, a flonum, a string.
void build_mixed(uint32_t n) {
    vm.val = NIL;
    for (uint32_t i = 0; i < n; ++i) {
        const Value v = make_vector(3);
        push_value(v);
        vector_set(v, 0, make_flonum(i * 0.5));
        vector_set(v, 1, make_string_from("sixteen bytes.."));
        vm.val = cons(pop_value(), vm.val);
    }
}

}  // namespace

int main() {
    memory_init(5000);
    constexpr uint32_t GARBAGE_CONSES = 20'000'000;
    const double garbage = median_seconds(5, [] {
        for (uint32_t i = 0; i < GARBAGE_CONSES; ++i) cons(NIL, NIL);
    });
    std::printf("cons, all garbage (small heap):      %6.2f ns per node\n", garbage / GARBAGE_CONSES * 1e9);

    build_list(1'000'000);
    const uint32_t collections_before = memory_stats.collection_count;
    const double with_live = median_seconds(3, [] {
        for (uint32_t i = 0; i < GARBAGE_CONSES; ++i) cons(NIL, NIL);
    });
    std::printf("cons, all garbage (1M live nodes):   %6.2f ns per node (%u collections)\n",
                with_live / GARBAGE_CONSES * 1e9, memory_stats.collection_count - collections_before);

    const double list_collection = median_seconds(7, [] { collect_garbage(); });
    std::printf("collection, 1M-node list:            %6.2f ms (heap %u nodes)\n", list_collection * 1e3,
                memory_stats.total_node_count);

    build_mixed(250'000);
    const double mixed_collection = median_seconds(7, [] { collect_garbage(); });
    std::printf("collection, 1M nodes with vectors:   %6.2f ms (heap %u nodes, %u vector segments)\n",
                mixed_collection * 1e3, memory_stats.total_node_count, memory_stats.vector_segment_count);

    const double build = median_seconds(3, [] { build_mixed(250'000); });
    std::printf("building 1M mixed nodes:             %6.2f ns per node\n", build / 1e6 * 1e9);
    return 0;
}
