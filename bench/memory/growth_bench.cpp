// The interpreter itself, reporting at its normal end what its memory did:
//
//   growth_bench < program.scm
//
// runs the program exactly as tolvane would and, when the program ends,
// writes one line to standard error:
//
//   collections C nodes N node-segments S vector-segments V peak-kib K
//
// where K is the peak resident memory of the process.  bench/run times it
// for the growth table (bench/README.md).
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>

#include "driver/entry.h"
#include "memory/statistics.h"

namespace {

void report() {
    const tolvane::MemoryStatistics& s = tolvane::memory_stats;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "collections %u nodes %u node-segments %u vector-segments %u peak-kib %ld\n",
                 s.collection_count, s.total_node_count, unsigned{s.node_segment_count},
                 unsigned{s.vector_segment_count}, usage.ru_maxrss);
}

}  // namespace

int main(int argc, char** argv) {
    std::atexit(report);
    tolvane::program_main(argc, argv);
}
