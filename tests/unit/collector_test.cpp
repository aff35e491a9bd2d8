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
                contents.emplace_back(slots, slots + words);  // before cons, which may move the block
                kept.set(cons(v, kept.get()));
                survivors.push_back(v);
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

// A node referred to from any slot of a vector survives, whatever runs of
// immediates and empty lists lie before and after it.
TEST_F(CollectorTest, MarkingFindsANodeInAnySlotAmongImmediates) {
    const auto filler = [](uint32_t k) { return k % 6 == 5 ? NIL : make_fixnum(static_cast<int32_t>(k)); };
    for (uint32_t size = 1; size <= 13; ++size) {
        for (uint32_t at = 0; at < size; ++at) {
            const Value v = keep(make_vector(size));
            for (uint32_t k = 0; k < size; ++k) vector_set(v, k, filler(k));
            const Value p = cons(make_fixnum(7), NIL);
            vector_set(v, at, p);
            collect_garbage();  // the verifier checks the marks against reachability
            EXPECT_EQ(node_of(p).type, NodeType::Pair) << "size " << size << " slot " << at;
            EXPECT_EQ(car(p), make_fixnum(7));
            for (uint32_t k = 0; k < size; ++k) EXPECT_EQ(vector_ref(v, k), k == at ? p : filler(k));
            pop_value();
        }
    }
    EXPECT_EQ(check_heap(), "");
}

// Every field is checked before it is followed: a reference past the last
// node, or between nodes, stops the collection; the last node itself is a
// node like any other.
TEST_F(CollectorTest, ReferencesThatNoNodeAnswersToAreFatal) {
    NoStress quiet;
    const Value last = keep(cons(NIL, NIL));  // a fresh segment's first node taken is its last
    const uint32_t end = node_space_end_index() * NODE_BYTES;
    ASSERT_EQ(last.bits, end - NODE_BYTES);
    const Value v = keep(make_vector(9));
    for (uint32_t k = 0; k < 9; ++k) vector_set(v, k, make_fixnum(1));
    vector_set(v, 6, last);
    collect_garbage();
    EXPECT_EQ(node_of(last).type, NodeType::Pair);
    for (const uint32_t bad : {end, end + NODE_BYTES, last.bits + 4, last.bits - 6, 2u, 0xFFFFFFFEu, 0x80000000u}) {
        vector_set(v, 6, Value(bad));
        EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1),
                    "^error: bad pointer found during collection\n$")
            << bad;
        set_cdr(last, Value(bad));
        vector_set(v, 6, last);
        EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1),
                    "^error: bad pointer found during collection\n$")
            << bad;
        set_cdr(last, NIL);
    }
}

// The first fault in marking order is the one reported: slots in order, a
// car before its cdr.
TEST_F(CollectorTest, TheFirstBadFieldInMarkingOrderIsReported) {
    NoStress quiet;
    const Value v = keep(make_vector(6));
    const Value p = keep(cons(make_fixnum(1), NIL));
    const Value freed = cons(NIL, NIL);
    collect_garbage();  // nothing is allocated after this: the freed node stays free
    ASSERT_EQ(node_of(freed).type, NodeType::Free);
    const Value bad_pointer(node_space_end_index() * NODE_BYTES);
    struct Case {
        Value first, second;
        const char* message;
    };
    for (const Case c : {Case{freed, bad_pointer, "^error: bad object type 0\n\n$"},
                         Case{bad_pointer, freed, "^error: bad pointer found during collection\n$"}}) {
        vector_set(v, 1, c.first);
        vector_set(v, 4, c.second);
        EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1), c.message);
        vector_set(v, 1, NIL);
        vector_set(v, 4, NIL);
        set_car(p, c.first);
        set_cdr(p, c.second);
        EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1), c.message);
        set_car(p, NIL);
        set_cdr(p, NIL);
    }
}

}  // namespace
}  // namespace tolvane
