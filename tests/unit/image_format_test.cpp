// The bytes of a workspace image, the statistics GC reports, and what a
// restore leaves of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "builtins/workspace_procedures.h"
#include "core/builtin_table.h"
#include "core/workspace_image.h"
#include "driver/workspace.h"
#include "image/image.h"
#include "memory/node_space.h"
#include "memory/vector_space.h"
#include "memory_fixture.h"
#include "symbols/obarray.h"

namespace tolvane {
namespace {

using Bytes = std::vector<uint8_t>;

std::string temporary_name() {
    char name[] = "/tmp/tolvane-image-unit-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    return name;
}

Bytes file_bytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The little-endian bytes of a 32-bit field.
void field(Bytes& b, uint32_t x) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

class ImageFormatTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        // Which nodes a small heap takes is the point here: no collection
        // but the ones the allocations and the save need.
        memory_testing.stress = false;
        memory_testing.node_segment_nodes = 10;
        name_ = temporary_name();
    }
    void TearDown() override {
        std::remove(name_.c_str());
        MemoryTest::TearDown();
    }
    std::string name_;
};

// Nodes are taken from the top of the segment down.  After the collection
// that starts the save, nodes 0 to 2 and 7 are free: the records begin with
// a position record and jump over node 7 with another.
TEST_F(ImageFormatTest, AnImageIsTheHeapNodeByNode) {
    standard.obarray = make_symbol("ABC");                     // node 9, its name node 8
    cons(NIL, NIL);                                            // node 7, garbage
    const Value big = make_fixnum(2000000);                    // node 6
    vector_set(standard.obarray, 0, cons(big, NIL));           // node 5
    standard.eof_object = cons(standard.obarray, NIL);         // node 4
    standard.default_object = cons(NIL, immediate_fixnum(-3));  // node 3
    ASSERT_TRUE(save_image(name_.c_str()));

    Bytes expected;
    field(expected, 5000);     // value stack entries
    field(expected, 2 + 90);   // *OBARRAY*
    field(expected, 2 + 40);   // the EOF object
    field(expected, 2 + 30);   // the default object
    expected.push_back(0);     // position record: node 3
    field(expected, 32);
    expected.push_back(1);     // node 3, a Pair
    field(expected, 0);
    field(expected, immediate_fixnum(-3).bits);
    expected.push_back(1);     // node 4
    field(expected, 92);
    field(expected, 0);
    expected.push_back(1);     // node 5
    field(expected, 62);
    field(expected, 0);
    expected.push_back(3);     // node 6, a Fixnum and its unused field
    field(expected, 2000000);
    field(expected, 0);
    expected.push_back(0);     // position record: node 8
    field(expected, 82);
    expected.push_back(5);     // node 8, a String of three letters and the zero
    field(expected, 4);
    for (const char c : {'A', 'B', 'C', '\0'}) expected.push_back(static_cast<uint8_t>(c));
    expected.push_back(2);     // node 9, a Symbol: value, name, properties
    field(expected, 3);
    field(expected, 52);
    field(expected, 82);
    field(expected, 0);
    expected.push_back(0);     // the end record
    field(expected, 0);
    EXPECT_EQ(file_bytes(name_), expected);
}

// A heap without a free node: no position record at all.
TEST_F(ImageFormatTest, AFullHeapHasNoPositionRecord) {
    memory_testing.node_segment_nodes = 2;
    // Room made beforehand, so that no collection grows either space.
    ASSERT_TRUE(add_node_segment());
    ASSERT_TRUE(add_vector_segment(vector_segment_words()));
    standard.obarray = make_symbol("");  // node 1, its name node 0
    ASSERT_EQ(memory_stats.free_node_count, 0u);
    ASSERT_TRUE(save_image(name_.c_str()));
    Bytes expected;
    field(expected, 5000);
    field(expected, 12);
    field(expected, 0);
    field(expected, 0);
    expected.push_back(5);
    field(expected, 1);
    expected.push_back(0);
    expected.push_back(2);
    field(expected, 3);
    field(expected, 0);
    field(expected, 2);
    field(expected, 0);
    expected.push_back(0);
    field(expected, 0);
    EXPECT_EQ(file_bytes(name_), expected);
}

// The statistics list of (gc) or (gc nodes vectors).
std::vector<int32_t> gc(std::initializer_list<int32_t> counts = {}) {
    for (auto c = std::rbegin(counts); c != std::rend(counts); ++c) push_value(immediate_fixnum(*c));
    vm.argc = static_cast<int32_t>(counts.size());
    std::vector<int32_t> figures;
    for (Value p = builtin_gc(); !is_nil(p); p = cdr(p)) figures.push_back(fixnum_value(car(p)));
    vm.val = NIL;  // as the next expression at the prompt would
    return figures;
}

class WorkspaceStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_testing = MemoryTesting{};
        memory_testing.stress = false;
        build_fresh_workspace(FRESH_STACK_ENTRIES);
    }
    void TearDown() override {
        release_memory();
        memory_testing = MemoryTesting{};
    }
};

TEST_F(WorkspaceStatisticsTest, GcReportsTheFiguresOfEachOperation) {
    enum { COLLECTIONS, NODES, FREE, NODE_SEGMENTS, VECTOR_SEGMENTS, BYTES };
    const std::vector<int32_t> before = gc();
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ(before[NODES], 4000 * before[NODE_SEGMENTS]);
    EXPECT_EQ(before[BYTES], 4 * 5000 + 40006 * before[NODE_SEGMENTS] + 40012 * before[VECTOR_SEGMENTS]);

    // A collection: one more, the same space; the six pairs of the first
    // report are garbage now.
    const std::vector<int32_t> collected = gc();
    EXPECT_EQ(collected[COLLECTIONS], before[COLLECTIONS] + 1);
    EXPECT_EQ(collected[NODES], before[NODES]);
    EXPECT_EQ(collected[FREE], before[FREE]);
    EXPECT_EQ(collected[BYTES], before[BYTES]);

    // Segments added: no collection; the free nodes of the report's own
    // list (six pairs) are taken after the figures are read.
    const std::vector<int32_t> grown = gc({2, 1});
    EXPECT_EQ(grown[COLLECTIONS], collected[COLLECTIONS]);
    EXPECT_EQ(grown[NODES], collected[NODES] + 8000);
    EXPECT_EQ(grown[FREE], collected[FREE] - 6 + 8000);
    EXPECT_EQ(grown[NODE_SEGMENTS], collected[NODE_SEGMENTS] + 2);
    EXPECT_EQ(grown[VECTOR_SEGMENTS], collected[VECTOR_SEGMENTS] + 1);
    EXPECT_EQ(grown[BYTES], collected[BYTES] + 2 * 40006 + 40012);

    // Counts of 0 or less add nothing.
    const std::vector<int32_t> same = gc({-1, 0});
    EXPECT_EQ(same[NODES], grown[NODES]);
    EXPECT_EQ(same[VECTOR_SEGMENTS], grown[VECTOR_SEGMENTS]);
    EXPECT_EQ(same[BYTES], grown[BYTES]);
}

// A restore starts the statistics again: its own collection is the first,
// and only the value stack and the segments the image needs are counted.
TEST_F(WorkspaceStatisticsTest, ARestoreStartsTheStatisticsAgain) {
    const std::string name = temporary_name();
    gc({3, 2});
    ASSERT_TRUE(save_image(name.c_str()));
    ASSERT_TRUE(restore_image(name.c_str()));
    std::remove(name.c_str());
    EXPECT_EQ(memory_stats.collection_count, 1u);
    EXPECT_EQ(memory_stats.total_node_count, 4000u * memory_stats.node_segment_count);
    EXPECT_EQ(memory_stats.total_bytes_allocated,
              4 * 5000 + 40006 * memory_stats.node_segment_count + 40012 * memory_stats.vector_segment_count);
    // The three added node segments were empty: nothing in them was saved.
    EXPECT_EQ(memory_stats.node_segment_count, 1u);
    EXPECT_EQ(memory_stats.vector_segment_count, 1u);
    EXPECT_EQ(check_heap(), "");
    EXPECT_EQ(standard_value(intern("*PRINT-CASE*")), intern("DOWNCASE"));
}

// Every built-in node of a restored heap runs its own entry of the table.
TEST_F(WorkspaceStatisticsTest, RestoredBuiltInsNameTheirTableEntries) {
    const std::string name = temporary_name();
    ASSERT_TRUE(save_image(name.c_str()));
    ASSERT_TRUE(restore_image(name.c_str()));
    std::remove(name.c_str());
    for (uint16_t i = 0; i < BUILTIN_COUNT; ++i) {
        const Value node = vector_ref(intern(builtin_table[i].name), 0);
        ASSERT_TRUE(is_node(node)) << builtin_table[i].name;
        EXPECT_EQ(type_of(node), builtin_kind(i)) << builtin_table[i].name;
        EXPECT_EQ(subr_index(node), i);
        EXPECT_EQ(builtin_entry_for(subr_function(node)), &builtin_table[i]) << builtin_table[i].name;
    }
    EXPECT_EQ(standard.map1, vector_ref(intern("%MAP1"), 0));
}

// A heap of many node and vector segments comes back node for node, every
// block with its node, and every invariant of the heap holding.
TEST_F(WorkspaceStatisticsTest, ALargeHeapComesBackWhole) {
    constexpr int32_t ELEMENTS = 12000;
    vm.val = NIL;
    for (int32_t i = 0; i < ELEMENTS; ++i) {
        StackRoot element(make_vector(2));
        vector_set(element.get(), 0, make_fixnum(i * 1000));
        vector_set(element.get(), 1, make_string_from(std::to_string(i).c_str()));
        vm.val = cons(element.get(), vm.val);
    }
    vector_set(intern("DATA"), 0, vm.val);
    vm.val = NIL;
    const uint16_t node_segments = memory_stats.node_segment_count;
    const std::string name = temporary_name();
    ASSERT_TRUE(save_image(name.c_str()));
    ASSERT_TRUE(restore_image(name.c_str()));
    std::remove(name.c_str());
    EXPECT_EQ(check_heap(), "");
    EXPECT_GT(memory_stats.node_segment_count, 3);
    EXPECT_LE(memory_stats.node_segment_count, node_segments);
    EXPECT_GT(memory_stats.vector_segment_count, 3);
    int32_t i = ELEMENTS;
    for (Value p = vector_ref(intern("DATA"), 0); !is_nil(p); p = cdr(p)) {
        --i;
        const Value element = car(p);
        ASSERT_EQ(fixnum_value(vector_ref(element, 0)), i * 1000);
        ASSERT_STREQ(string_text(vector_ref(element, 1)), std::to_string(i).c_str());
    }
    EXPECT_EQ(i, 0);
}

TEST_F(WorkspaceStatisticsTest, TheImageOfAFreshWorkspaceIsWhole) {
    const std::string name = temporary_name();
    ASSERT_TRUE(save_image(name.c_str()));
    EXPECT_EQ(image_damage(file_bytes(name)), "");
    std::remove(name.c_str());
}

}  // namespace
}  // namespace tolvane
