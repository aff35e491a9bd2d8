#include "builtins/workspace_procedures.h"

#include <string>

#include "core/arguments.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/workspace_image.h"
#include "host/character_stream.h"
#include "host/host_file.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/statistics.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

// The file name argument, copied out of vector space: the save collects
// and the restore releases the heap it lies in.
std::string file_name_argument() {
    const Value name = arg_typed(NodeType::String);
    arg_last();
    return string_text(name);
}

// A script reads on in the workspace it restores.  Its file leaves its port
// while the restore runs, since the old heap closes the files of its ports as
// it goes; a restore that does not happen puts it back, and one that does
// gives it a port in the new heap.
class ScriptFileAside {
public:
    ScriptFileAside() {
        if (!running_script() || !has_type(script_port, NodeType::Port)) return;
        port_ = script_port;
        file_ = port_file(port_);
        saved_char_ = port_saved_char(port_);
        set_port_file(port_, NO_HOST_FILE);
    }
    ScriptFileAside(const ScriptFileAside&) = delete;
    ScriptFileAside& operator=(const ScriptFileAside&) = delete;
    ~ScriptFileAside() {
        if (!is_nil(port_)) set_port_file(port_, file_);
    }
    // The restore has happened: the port of the new heap.
    void move_into_restored_heap() {
        if (is_nil(port_)) return;
        port_ = NIL;
        script_port = make_port(file_, PortInput);
        set_port_saved_char(script_port, saved_char_);
    }

private:
    Value port_ = NIL;
    HostFile file_ = NO_HOST_FILE;
    int16_t saved_char_ = 0;
};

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
    // A workspace whose obarray a program has replaced could never be
    // restored: it is not written.
    if (!obarray_is_whole()) return NIL;
    return truth(save_image(name.c_str()));
}

Value builtin_restore() {
    const std::string name = file_name_argument();
    ScriptFileAside script_file;
    if (!restore_image(name.c_str())) return NIL;
    script_file.move_into_restored_heap();
    // A script goes on with its next form rather than at the top level.
    if (!running_script()) write_standard_text("[ returning to the top level ]\n");
    TopLevelRestart restart;
    restart.cause = RestartCause::Restore;
    throw restart;
}

}  // namespace tolvane
