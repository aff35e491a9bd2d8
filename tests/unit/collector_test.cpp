// The collector's invariants seen from the inside: which nodes a sweep frees
// and in what order it links them, the marks it leaves, what it releases,
// and how compaction moves the blocks that survive.
#include <algorithm>
#include <vector>

#include "memory/node_space.h"
#include "memory/vector_space.h"
#include "memory_fixture.h"

namespace tolvane {
namespace {

using CollectorTest = MemoryTest;

// The free list from its head.
std::vector<uint32_t> free_list_nodes() {
    std::vector<uint32_t> nodes;
    for (uint32_t r = free_list; r != 0; r = node_of(Value(r)).second) nodes.push_back(r);
    return nodes;
}

// Every Free node in address order, segment by segment.
std::vector<uint32_t> free_nodes_by_address() {
    std::vector<uint32_t> nodes;
    for (const NodeSegment& s : node_segments) {
        for (uint32_t i = s.first_index; i < s.first_index + s.count; ++i) {
            if (node_of(Value(i * NODE_BYTES)).type == NodeType::Free) nodes.push_back(i * NODE_BYTES);
        }
    }
    return nodes;
}

// After a collection: the free list holds every Free node, the last one
// first, its length is the free count, and no node keeps a flag.
void expect_swept_heap() {
    std::vector<uint32_t> expected = free_nodes_by_address();
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(free_list_nodes(), expected);
    EXPECT_EQ(memory_stats.free_node_count, expected.size());
    for (const NodeSegment& s : node_segments) {
        for (uint32_t i = s.first_index; i < s.first_index + s.count; ++i) {
            EXPECT_EQ(node_of(Value(i * NODE_BYTES)).flags, 0) << "node " << i;
        }
    }
}

// Segments whose sizes are no multiple of the sweep's stride, nodes live and
// dead in runs of every length, and nodes that were free already.
TEST_F(CollectorTest, SweepLinksEveryDeadNodeInAddressOrder) {
    NoStress quiet;
    for (const uint32_t segment_nodes : {7u, 10u, 13u, 4000u}) {
        release_memory();
        memory_init(5000);
        memory_testing.node_segment_nodes = segment_nodes;
        StackRoot kept(NIL);
        std::vector<Value> survivors;
        for (int i = 0; i < 200; ++i) {
            const Value p = cons(make_fixnum(i), NIL);
            if (i % 7 == 0 || i % 5 == 1 || (i / 11) % 3 == 0) {
                kept.set(cons(p, kept.get()));
                survivors.push_back(p);
            }
        }
        collect_garbage();
        expect_swept_heap();
        for (size_t i = 0; i < survivors.size(); ++i) EXPECT_EQ(node_of(survivors[i]).type, NodeType::Pair);
        // Now with everything free but the roots.
        kept.set(NIL);
        collect_garbage();
        expect_swept_heap();
        EXPECT_EQ(memory_stats.free_node_count, memory_stats.total_node_count) << segment_nodes;
    }
}

std::vector<uint32_t> swept_codes;
void record_swept_code(uint32_t code) { swept_codes.push_back(code); }

// A dead code object is handed to its hook once, in address order with the
// rest; a live one is not.
TEST_F(CollectorTest, SweepReleasesDeadCodeObjectsOnce) {
    NoStress quiet;
    const CodeRecordHooks saved = code_record_hooks;
    code_record_hooks.code_swept = record_swept_code;
    swept_codes.clear();
    std::vector<uint32_t> dead;
    StackRoot kept(NIL);
    for (int i = 0; i < 12; ++i) {
        const Value code = make_code(2);
        if (i % 3 == 0) {
            kept.set(cons(code, kept.get()));
        } else {
            dead.push_back(code.bits);
        }
    }
    collect_garbage();
    std::sort(dead.begin(), dead.end());
    EXPECT_EQ(swept_codes, dead);
    swept_codes.clear();
    collect_garbage();  // freed nodes are not released again
    EXPECT_TRUE(swept_codes.empty());
    code_record_hooks = saved;
    expect_swept_heap();
}

// Blocks live (L) and dead (D) in every arrangement compaction treats apart:
// a live prefix that stays, dead runs, live runs that move as one, the
// segment ending on either.  Vectors and strings of several sizes, the
// empty vector among them; the blocks are kept through a list of pairs,
// which has no block of its own.
TEST_F(CollectorTest, CompactionPacksTheLiveBlocksInOrderWithTheirContents) {
    for (const char* pattern : {"L", "D", "LLL", "DDD", "LDL", "DLD", "LLDDLLDL", "DLLLD", "LDDDLLLLD", "DDLLLLLLLL"}) {
        release_memory();
        memory_init(5000);
        StackRoot kept(NIL);
        std::vector<Value> survivors;
        std::vector<std::vector<uint32_t>> contents;  // slot words
        for (int i = 0; pattern[i] != '\0'; ++i) {
            const uint32_t size = static_cast<uint32_t>(i * 7 % 13);
            const bool is_string = i % 2 == 1;
            const Value v = is_string ? make_string(size) : make_vector(size);
            uint32_t* slots = reinterpret_cast<uint32_t*>(vector_space_base + vector_data(v));
            const uint32_t words = slot_words(node_of(v).type, size);
            for (uint32_t k = 0; k < words; ++k) slots[k] = is_string ? 0x01020304u * (k + 1) : make_fixnum(100 * i + k).bits;
            if (pattern[i] == 'L') {
                kept.set(cons(v, kept.get()));
                survivors.push_back(v);
                contents.emplace_back(slots, slots + words);
            }
        }
        collect_garbage();
        write_back_vector_free();
        const VectorSegment& segment = vector_segments.back();
        uint32_t at = segment.start;
        for (size_t i = 0; i < survivors.size(); ++i) {
            const Value v = survivors[i];
            EXPECT_EQ(vector_data(v), at + 4) << pattern << " block " << i;
            EXPECT_EQ(*reinterpret_cast<const uint32_t*>(vector_space_base + at), v.bits) << pattern;
            const uint32_t* slots = reinterpret_cast<const uint32_t*>(vector_space_base + vector_data(v));
            EXPECT_EQ(std::vector<uint32_t>(slots, slots + contents[i].size()), contents[i]) << pattern << " block " << i;
            at += 4 + 4 * static_cast<uint32_t>(contents[i].size());
        }
        EXPECT_EQ(segment.free, at) << pattern;
        EXPECT_EQ(check_heap(), "");
    }
}

}  // namespace
}  // namespace tolvane
