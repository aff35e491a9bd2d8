#include "builtins/workspace_procedures.h"

#include <string>

#include "core/arguments.h"
#include "core/workspace_image.h"
#include "host/character_stream.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/statistics.h"

namespace tolvane {

namespace {

// The file name argument, copied out of vector space: the save collects
// and the restore releases the heap it lies in.
std::string file_name_argument() {
    const Value name = arg_typed(NodeType::String);
    arg_last();
    return string_text(name);
}

}  // namespace

// (gc) collects; (gc nodes vectors) adds that many node segments and vector
// segments instead.  Either way the statistics as they are then:
// (collections total-nodes free-nodes node-segments vector-segments total-bytes).
Value builtin_gc() {
    if (!arg_optional()) {
        collect_garbage();
    } else {
        Value argument;
        const int16_t node_segments_wanted = arg_index(argument);
        const int16_t vector_segments_wanted = arg_index(argument);
        arg_last();
        // A segment the host refuses is skipped without a word.
        for (int16_t i = 0; i < node_segments_wanted; ++i) add_node_segment();
        for (int16_t i = 0; i < vector_segments_wanted; ++i) add_vector_segment(vector_segment_words());
    }
    const MemoryStatistics s = memory_stats;
    const int32_t figures[] = {static_cast<int32_t>(s.collection_count), static_cast<int32_t>(s.total_node_count),
                               static_cast<int32_t>(s.free_node_count),  s.node_segment_count,
                               s.vector_segment_count,                   static_cast<int32_t>(s.total_bytes_allocated)};
    vm.val = NIL;
    for (int i = 5; i >= 0; --i) vm.val = cons(make_fixnum(figures[i]), vm.val);
    return vm.val;
}

Value builtin_save() {
    const std::string name = file_name_argument();
    return truth(save_image(name.c_str()));
}

Value builtin_restore() {
    const std::string name = file_name_argument();
    if (!restore_image(name.c_str())) return NIL;
    write_standard_text("[ returning to the top level ]\n");
    throw TopLevelRestart{};
}

}  // namespace tolvane
