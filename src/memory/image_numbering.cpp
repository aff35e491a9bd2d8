/*
 * Converts references between node space and image offsets, each direction undoing the other, and
 * hands out vector blocks for a reader to fill. Room comes from growing the spaces, and a failure
 * to grow is fatal.
 */
#include "memory/image_numbering.h"

#include <algorithm>

#include "core/errors.h"
#include "memory/node_space.h"
#include "memory/vector_space.h"

namespace tolvane {

uint32_t node_to_image_offset(Value v) {
    if (!is_node(v)) return v.bits;
    if (!refers_into_node_space(v)) report_error_value("bad pointer found during image save", v);
    // Position 0 is the empty list, so nodes start at NODE_BYTES: one at 3 * NODE_BYTES has k = 2
    // and gets offset 22.
    return 2 + 10 * (v.bits / NODE_BYTES - 1);
}

Value image_offset_to_node(uint32_t offset) {
    if (offset == 0 || (offset & 1u) != 0) return Value(offset);
    if ((offset - 2) % 10 != 0) fatal_exit("bad node offset %lu in image", static_cast<unsigned long>(offset));
    const uint32_t k = (offset - 2) / 10;
    while (k >= memory_stats.total_node_count) {
        if (!new_node_segment(node_segment_nodes())) fatal_exit("insufficient memory - segment");
    }
    return Value((1 + k) * NODE_BYTES);
}

uint32_t restore_vector_block(Value owner, uint32_t n) {
    if (n > MAX_VECTOR_SLOTS) fatal_exit("insufficient vector space");
    const uint32_t words = n + 1;
    // The 64-bit sum cannot wrap near the 4 GB end; a block larger than a standard segment gets
    // one of its own size.
    if (uint64_t{vector_free} + 4 * uint64_t{words} > vector_top && !find_vector_room(words) &&
        !add_vector_segment(std::max(words, vector_segment_words()))) {
        fatal_exit("insufficient vector space");
    }
    const uint32_t at = bump_vector_space(words);
    Value* block = reinterpret_cast<Value*>(vector_space_base + at);
    block[0] = owner;
    // Cleared, so that a block an image never fills holds no stray reference.
    fill_slots(block + 1, words - 1, NIL);
    return at + 4;
}

}  // namespace tolvane
