/*
 * Tests the collector against a second, independent account of the heap. verifier_before_mark
 * copies node fields and vector words and walks the roots with its own stack; verifier_after_mark
 * compares that snapshot with the marked heap, so the two belong as a pair around one marking,
 * with no allocation between them. Once the collection is over, verify_heap runs check_heap, which
 * recounts nodes, blocks and bytes and sets them against memory_stats. A problem ends the program
 * through heap_corrupt, while check_heap itself just returns its text.
 */
#include "memory/heap_verifier.h"

#if TOLVANE_TESTING

#include <cstdio>
#include <vector>

#include "core/errors.h"
#include "memory/memory_testing.h"
#include "memory/node_space.h"
#include "memory/roots.h"
#include "memory/vector_space.h"

namespace tolvane {

namespace {

Node* all_nodes() { return reinterpret_cast<Node*>(node_space_base); }

// The heap as it was before marking. Entry 0 of the vectors indexed by arena position stands for
// no node, since nodes start at index 1; problem holds the first fault the walk met, or is empty.
struct Snapshot {
    std::vector<uint32_t> first;   // by arena index
    std::vector<uint32_t> second;  // by arena index
    std::vector<std::vector<uint32_t>> words;  // by segment, start .. free
    std::vector<bool> reachable;   // by arena index
    std::string problem;
};

Snapshot snapshot;

// Both numbers are printed even when the caller gives one (b is then 0), and snprintf cuts the
// text to fit the buffer.
std::string describe(const char* what, uint32_t a, uint32_t b = 0) {
    char buffer[120];
    std::snprintf(buffer, sizeof buffer, "%s (%lu, %lu)", what, static_cast<unsigned long>(a),
                  static_cast<unsigned long>(b));
    return buffer;
}

// Every node reachable from the roots, found with an explicit stack.
std::vector<bool> reachable_nodes(std::string& problem) {
    std::vector<bool> seen(node_space_end_index(), false);
    std::vector<uint32_t> pending;
    auto visit = [&](Value v) {
        if (!is_node(v)) return;
        if (!refers_into_node_space(v)) {
            // The first bad reference is kept and the walk goes on without following it;
            // verifier_after_mark reports it.
            if (problem.empty()) problem = describe("reference outside node space", v.bits);
            return;
        }
        const uint32_t i = v.bits / NODE_BYTES;
        if (!seen[i]) {
            // Set when the node is pushed, not when it is popped, so a node is pushed at most once
            // and circular structure cannot keep the loop going.
            seen[i] = true;
            pending.push_back(v.bits);
        }
    };
    for_each_root(visit);
    while (!pending.empty()) {
        const Value v(pending.back());
        pending.pop_back();
        const Node& n = node_of(v);
        switch (node_shape(n.type)) {
        case NodeShape::ConsLike:
            visit(Value(n.first));
            visit(Value(n.second));
            break;
        case NodeShape::Slots:
            // A second of 0 means no block is attached, so there are no slots to read. The slot
            // count is the low 16 bits of first, hence the cast.
            if (n.second != 0) {
                for (uint32_t i = 0; i < static_cast<uint16_t>(n.first); ++i) visit(vector_ref(v, i));
            }
            break;
        case NodeShape::Invalid:
            if (problem.empty()) problem = describe("reachable node of bad type", v.bits, static_cast<uint32_t>(n.type));
            break;
        default:
            break;
        }
    }
    return seen;
}

[[noreturn]] void heap_corrupt(const std::string& problem) { fatal_exit("corrupt heap: %s", problem.c_str()); }

}  // namespace

void verifier_before_mark() {
    if (!memory_testing.verify) return;
    const uint32_t end = node_space_end_index();
    snapshot.first.assign(end, 0);
    snapshot.second.assign(end, 0);
    for (uint32_t i = 1; i < end; ++i) {
        snapshot.first[i] = all_nodes()[i].first;
        snapshot.second[i] = all_nodes()[i].second;
    }
    // The position being bumped is held in vector_free, so it goes back into the segment table
    // before s.free is read; otherwise the newest blocks could be missing from the copy.
    write_back_vector_free();
    snapshot.words.clear();
    for (const VectorSegment& s : vector_segments) {
        const uint32_t* w = reinterpret_cast<const uint32_t*>(vector_space_base + s.start);
        // Positions are byte offsets, hence the division: a segment used from 400 to 440 gives 10
        // words, block headers included.
        snapshot.words.emplace_back(w, w + (s.free - s.start) / 4);
    }
    snapshot.problem.clear();
    snapshot.reachable = reachable_nodes(snapshot.problem);
}

void verifier_after_mark() {
    if (!memory_testing.verify) return;
    // Comes first because the walk skipped what it could not follow, so its reachable set may be
    // incomplete.
    if (!snapshot.problem.empty()) heap_corrupt(snapshot.problem);
    const uint32_t end = node_space_end_index();
    for (uint32_t i = 1; i < end; ++i) {
        const Node& n = all_nodes()[i];
        if (n.first != snapshot.first[i] || n.second != snapshot.second[i]) {
            heap_corrupt(describe("marking left a field reversed at node", i));
        }
        // Live nodes still carry FLAG_MARK here, so just the traversal state must be gone;
        // check_heap later wants every flag clear.
        if ((n.flags & FLAG_LEFT) != 0 || n.cursor != 0) heap_corrupt(describe("marking left its state at node", i));
        // Compared both ways: a reachable node without a mark would be freed while in use, and a
        // marked node that is not reachable would be kept for nothing.
        if (((n.flags & FLAG_MARK) != 0) != snapshot.reachable[i]) {
            heap_corrupt(describe("mark differs from reachability at node", i, n.flags));
        }
    }
    for (size_t k = 0; k < vector_segments.size(); ++k) {
        const uint32_t* w = reinterpret_cast<const uint32_t*>(vector_space_base + vector_segments[k].start);
        // Bounded by the length copied before marking, which is why the segment list must not
        // change in between.
        for (size_t j = 0; j < snapshot.words[k].size(); ++j) {
            if (w[j] != snapshot.words[k][j]) heap_corrupt(describe("marking left a slot reversed in segment", k, j));
        }
    }
}

std::string check_heap() {
    const uint32_t end = node_space_end_index();
    // Node space: segments tile the arena in order; every node has a valid
    // type and clear flags.
    uint32_t expected_index = 1;
    uint64_t bytes = 0;
    uint32_t free_nodes = 0;
    uint32_t live_blocks_expected = 0;
    for (const NodeSegment& s : node_segments) {
        // Segments of 100 and 50 nodes must start at 1 and 101 and leave expected_index at 151,
        // which has to equal the arena's end index.
        if (s.first_index != expected_index) return describe("node segment out of place", s.first_index);
        expected_index += s.count;
        bytes += node_segment_bytes(s.count);
    }
    if (expected_index != end) return describe("node count differs from the segments", end, expected_index);
    if (node_segments.size() != memory_stats.node_segment_count) return "node segment count";
    for (uint32_t i = 1; i < end; ++i) {
        const Node& n = all_nodes()[i];
        if (static_cast<int>(n.type) >= NODE_TYPE_COUNT) return describe("bad node type", i, static_cast<uint32_t>(n.type));
        if (n.flags != 0 || n.cursor != 0) return describe("flags set outside a collection", i, n.flags);
        if (n.type == NodeType::Free) ++free_nodes;
        if (is_vector_like(n.type) && n.second != 0) ++live_blocks_expected;
    }
    // The free list: only Free nodes, as many as counted.
    uint32_t listed = 0;
    // Free nodes are chained by reference through second, and 0 ends the chain. The range test
    // comes before the node is read, and a count above the number of nodes means that some node
    // came round again.
    for (uint32_t f = free_list; f != 0; f = all_nodes()[f / NODE_BYTES].second) {
        if (!refers_into_node_space(Value(f))) return describe("free list leaves node space", f);
        if (all_nodes()[f / NODE_BYTES].type != NodeType::Free) return describe("free list holds a live node", f);
        if (++listed > memory_stats.total_node_count) return "free list has a cycle";
    }
    // The roots: what the host holds is still there.
    std::string freed_root;
    // The lambda cannot return from check_heap, so it leaves its first finding in freed_root for
    // the test after the walk.
    for_each_root([&](Value v) {
        if (freed_root.empty() && refers_into_node_space(v) && node_of(v).type == NodeType::Free) {
            freed_root = describe("a root refers to a free node", v.bits);
        }
    });
    if (!freed_root.empty()) return freed_root;
    if (listed != memory_stats.free_node_count) return describe("free list length", listed, memory_stats.free_node_count);
    // The list was shown to hold Free nodes without repeats, so equal counts mean that no Free
    // node was left off it.
    if (free_nodes != listed) return describe("free nodes not on the free list", free_nodes, listed);
    // Vector space: each segment tiled exactly by blocks whose header names a
    // live owner whose data points back.
    write_back_vector_free();
    uint32_t blocks = 0;
    for (size_t k = 0; k < vector_segments.size(); ++k) {
        const VectorSegment& s = vector_segments[k];
        if (s.free > s.end || s.free < s.start) return describe("segment free position", s.start, s.free);
        bytes += vector_segment_bytes((s.end - s.start) / 4);
        uint32_t at = s.start;
        while (at < s.free) {
            const Value owner = *reinterpret_cast<const Value*>(vector_space_base + at);
            if (!refers_into_node_space(owner)) return describe("block header is no node", at, owner.bits);
            const Node& n = node_of(owner);
            if (!is_vector_like(n.type)) return describe("block owner is not vector-like", at, owner.bits);
            if (n.second != at + 4) return describe("block owner points elsewhere", at, n.second);
            // One header word and the slots: a block at 64 whose slot_words is 3 has an owner with
            // second 68, and the next header is expected at 80.
            at += 4 * (1 + slot_words(n.type, static_cast<uint16_t>(n.first)));
            ++blocks;
        }
        if (at != s.free) return describe("blocks overrun the free position", at, s.free);
    }
    // Each block has an owner of its own, since second can match one position only, so equal
    // counts pair every vector-like node that has data with exactly one block.
    if (blocks != live_blocks_expected) return describe("vector-like nodes without a block", live_blocks_expected, blocks);
    if (vector_segments.size() != memory_stats.vector_segment_count) return "vector segment count";
    // The value stack belongs to the total as well: memory_init starts total_bytes_allocated with
    // it.
    bytes += value_stack_bytes(static_cast<uint32_t>(vm.stack_top - vm.stack_limit));
    if (bytes != memory_stats.total_bytes_allocated) return describe("total bytes", static_cast<uint32_t>(bytes), memory_stats.total_bytes_allocated);
    return "";
}

void verify_heap() {
    if (!memory_testing.verify) return;
    const std::string problem = check_heap();
    if (!problem.empty()) heap_corrupt(problem);
}

}  // namespace tolvane

#endif
