/*
 * Starts and tears down object memory as a whole. Starting releases what an earlier start left,
 * resets registers and lists, takes a value stack and reserves both arenas, but adds no segment,
 * so the first node allocation finds the free list empty. Tearing down reads open files and byte
 * counts from the segment lists before it clears them.
 */
#include "memory/memory.h"

#include "core/errors.h"
#include "core/registers.h"
#include "host/host_file.h"
#include "memory/frame_cache.h"
#include "memory/host_memory.h"
#include "memory/node_space.h"
#include "memory/roots.h"
#include "memory/statistics.h"
#include "memory/vector_space.h"

namespace tolvane {

MemoryStatistics memory_stats;
CodeRecordHooks code_record_hooks = {nullptr, nullptr, nullptr};

namespace {

Value* value_stack_block = nullptr;
uint32_t value_stack_entries = 0;
bool initialized = false;

}  // namespace

void release_memory() {
    Node* nodes = reinterpret_cast<Node*>(node_space_base);
    for (const NodeSegment& segment : node_segments) {
        for (uint32_t i = 0; i < segment.count; ++i) {
            Node& n = nodes[segment.first_index + i];
            if (n.type == NodeType::Port) host_close(n.first);
        }
    }
    for (const NodeSegment& segment : node_segments) host_block_give_back(node_segment_bytes(segment.count));
    for (const VectorSegment& segment : vector_segments) {
        // Segment bounds are byte positions, while the size function takes 4-byte words.
        host_block_give_back(vector_segment_bytes((segment.end - segment.start) / 4));
    }
    node_segments.clear();
    vector_segments.clear();
    arena_release(node_arena);
    arena_release(vector_arena);
    reset_vector_arena();
    // The guard entries were counted when the block was obtained, so the same sum must be given
    // back.
    host_block_free(value_stack_block, value_stack_bytes(value_stack_entries + STACK_GUARD_ENTRIES));
    value_stack_block = nullptr;
    value_stack_entries = 0;
    free_list = 0;
    forget_frame_records();
    empty_frame_pools();
    // The nodes' storage is already gone, so the hook must drop its records without following
    // references into it.
    if (code_record_hooks.all_released != nullptr) code_record_hooks.all_released();
    current_vector_segment = -1;
    vector_free = vector_top = 0;
    vm.sp = vm.stack_limit = vm.stack_top = nullptr;
    memory_stats = MemoryStatistics{};
    initialized = false;
}

void memory_init(uint32_t entries) {
    if (initialized) release_memory();
    memory_stats = MemoryStatistics{};
    free_list = 0;
    forget_unmarked_frames();
    if (code_record_hooks.all_released != nullptr) code_record_hooks.all_released();
    current_vector_segment = -1;
    vector_free = vector_top = 0;
    clear_host_roots();
    vm.pc = vm.pc_base = nullptr;
    vm.argc = 0;
    vm.sp = vm.stack_limit = vm.stack_top = nullptr;
    if (entries > MAX_STACK_ENTRIES) fatal_exit("insufficient memory");
    // The block comes back zeroed, which makes the guard entries the empty list without a store.
    value_stack_block = static_cast<Value*>(host_block_allocate(value_stack_bytes(entries + STACK_GUARD_ENTRIES)));
    if (value_stack_block == nullptr) fatal_exit("insufficient memory");
    // Both spaces have their address space from the start, so neither can
    // take what the other needs.
    if (!arena_reserve(node_arena) || !arena_reserve(vector_arena)) fatal_exit("insufficient memory");
    value_stack_entries = entries;
    memory_stats.total_bytes_allocated = value_stack_bytes(entries);
    vm.stack_limit = value_stack_block;
    vm.stack_top = value_stack_block + entries;
    // An empty stack starts at its high end, just under the guard: with 100 entries, a three-entry
    // read at sp covers guard entries 100 to 102.
    vm.sp = vm.stack_top;
    initialized = true;
}

}  // namespace tolvane
