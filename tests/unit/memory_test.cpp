// Object memory: constructors, node and vector space, the collector, the
// statistics and the exhaustion paths.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "core/preserve_pc.h"
#include "host/host_file.h"
#include "memory/image_numbering.h"
#include "memory_fixture.h"
#include "small_stack.h"

namespace tolvane {
namespace {

using MemoryStatisticsTest = MemoryTest;

TEST_F(MemoryStatisticsTest, FirstConsObtainsTheFirstSegment) {
    NoStress quiet;
    EXPECT_EQ(memory_stats.total_bytes_allocated, 20000u);  // the value stack alone
    EXPECT_EQ(memory_stats.node_segment_count, 0);
    cons(NIL, NIL);
    EXPECT_EQ(memory_stats.node_segment_count, 1);
    EXPECT_EQ(memory_stats.total_node_count, 4000u);
    EXPECT_EQ(memory_stats.free_node_count, 3999u);
    EXPECT_EQ(memory_stats.collection_count, 1u);
    EXPECT_EQ(memory_stats.vector_segment_count, 0);
    EXPECT_EQ(memory_stats.total_bytes_allocated, 20000u + 40006u);
}

TEST_F(MemoryStatisticsTest, SegmentIsAddedOnlyWhenACollectionFreesTooFew) {
    NoStress quiet;
    // Keep n nodes alive, exhaust the rest of the free list, and see what the
    // next allocation's collection does.
    struct Case {
        uint32_t live;
        uint16_t segments_after;
    };
    for (const Case c : {Case{1, 2}, Case{0, 1}}) {
        release_memory();
        memory_init(5000);
        keep(make_list(static_cast<int>(c.live)));
        while (memory_stats.free_node_count > 0) cons(NIL, NIL);
        cons(NIL, NIL);  // collects: 4000 - live nodes come free
        EXPECT_EQ(memory_stats.node_segment_count, c.segments_after) << "live " << c.live;
    }
}

TEST_F(MemoryStatisticsTest, TheHeapGrowsWithWhatIsLive) {
    NoStress quiet;
    // Nodes: with 10000 live, the heap grows to leave node_room_wanted of
    // that free.
    keep(make_list(10000));
    while (memory_stats.free_node_count > 0) cons(NIL, NIL);
    cons(NIL, NIL);
    const uint32_t live = memory_stats.total_node_count - memory_stats.free_node_count;
    // (the cons that collected moved one node across)
    EXPECT_GE(memory_stats.free_node_count + 1, node_room_wanted(live - 1));
    EXPECT_LT(memory_stats.total_node_count, live + node_room_wanted(live) + 4000);
    // Vector space: a large live vector, then short-lived blocks until a
    // collection, which has room enough but makes a new segment all the
    // same, since much less is free than is live.
    keep(make_vector(16000));
    const uint16_t segments = memory_stats.vector_segment_count;
    const uint32_t collections = memory_stats.collection_count;
    while (memory_stats.collection_count == collections) make_vector(3);
    EXPECT_GT(memory_stats.vector_segment_count, segments);
    EXPECT_EQ(check_heap(), "");
}

// Free words in all vector segments, and the work of a collection: every
// node and every live word.  has_room: the room a collection leaves for that
// work, less the one block of up to 4 words made since.
struct VectorRoom {
    uint64_t free_words = 0;
    uint64_t work = 0;
};

VectorRoom vector_room() {
    write_back_vector_free();
    VectorRoom room{0, memory_stats.total_node_count};
    for (const VectorSegment& s : vector_segments) {
        room.free_words += (s.end - s.free) / 4;
        room.work += (s.free - s.start) / 4;
    }
    return room;
}

bool has_room(const VectorRoom& room) { return room.free_words + 8 >= vector_room_wanted(room.work); }

TEST_F(MemoryStatisticsTest, OneCollectionMakesRoomInBothSpacesForALargeHeap) {
    NoStress quiet;
    keep(make_list(100000));
    // The first vector: one collection, after which vector space has the
    // room for its work, in as many segments as that takes.
    uint32_t collections = memory_stats.collection_count;
    make_vector(3);
    EXPECT_EQ(memory_stats.collection_count, collections + 1);
    EXPECT_GT(memory_stats.vector_segment_count, 2);
    EXPECT_TRUE(has_room(vector_room()));
    // Short-lived vectors until the next collection, which leaves as many
    // nodes free as are live and vector space its room, whichever space
    // ran out.
    const uint16_t node_segments = memory_stats.node_segment_count;
    StackRoot more(make_list(100000));
    collections = memory_stats.collection_count;
    while (memory_stats.collection_count == collections) make_vector(3);
    const uint32_t live = memory_stats.total_node_count - memory_stats.free_node_count;
    EXPECT_GT(memory_stats.node_segment_count, node_segments);
    // (the allocation that collected has taken its node since)
    EXPECT_GE(memory_stats.free_node_count + 2, node_room_wanted(live));
    EXPECT_TRUE(has_room(vector_room()));
    // And one for nodes tops vector space up again.
    more.set(make_list(200000));
    EXPECT_TRUE(has_room(vector_room()));
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryStatisticsTest, VectorSegmentsHaveExactSizes) {
    NoStress quiet;
    make_vector(5);
    EXPECT_EQ(memory_stats.vector_segment_count, 1);
    EXPECT_EQ(vector_top - vector_segments.back().start, 4u * 10000);
    const uint32_t before = memory_stats.total_bytes_allocated;
    keep(make_vector(12000));
    EXPECT_EQ(memory_stats.vector_segment_count, 2);
    EXPECT_EQ(vector_segments.back().end - vector_segments.back().start, 4u * 12001);
    EXPECT_EQ(memory_stats.total_bytes_allocated, before + 12 + 4 * 12001);
    EXPECT_EQ(vector_free, vector_top);  // the big block fills its segment exactly
}

TEST_F(MemoryStatisticsTest, ABlockThatFindsNoRoomGetsASegmentOfItsOwnSize) {
    NoStress quiet;
    // Too little room left in the first segment, and so much live that the
    // collection for the big one adds further room.
    keep(make_vector(7000));
    const Value big = keep(make_vector(12000));
    const uint32_t at = node_of(big).second;
    for (const VectorSegment& s : vector_segments) {
        if (s.start < at && at < s.end) {
            EXPECT_EQ(s.end - s.start, 4u * 12001);
        }
    }
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryStatisticsTest, FullCurrentSegmentFallsBackToOneWithRoom) {
    NoStress quiet;
    keep(make_vector(100));       // segment A, 10000 words
    keep(make_vector(12000));     // segment B, full, current
    const int b = current_vector_segment;
    keep(make_vector(10));        // does not fit B: A has room
    EXPECT_NE(current_vector_segment, b);
    EXPECT_EQ(memory_stats.vector_segment_count, 2);
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryStatisticsTest, FreeListRunsFromTheLastNodeDown) {
    NoStress quiet;
    ASSERT_TRUE(add_node_segment());
    const NodeSegment& segment = node_segments.back();
    const uint32_t last = NODE_BYTES * (segment.first_index + segment.count - 1);
    EXPECT_EQ(free_list, last);
    EXPECT_EQ(cons(NIL, NIL).bits, last);
    EXPECT_EQ(cons(NIL, NIL).bits, last - NODE_BYTES);
    collect_garbage();  // sweep pushes in address order too
    EXPECT_EQ(free_list, last);
}

TEST_F(MemoryStatisticsTest, SmallSegmentsReachTheLimitsQuickly) {
    NoStress quiet;
    memory_testing.node_segment_nodes = 10;
    memory_testing.vector_segment_words = 20;
    host_memory_budget = 2 * node_segment_bytes(10) + 2 * vector_segment_bytes(20);
    keep(make_vector(3));
    EXPECT_EQ(memory_stats.total_node_count, 10u);
    EXPECT_EQ(vector_top - vector_free, 4u * (20 - 4));
    const std::string text = expect_top_level_restart([] {
        StackRoot list(NIL);
        for (;;) list.set(cons(make_vector(2), list.get()));
    });
    EXPECT_EQ(text.rfind("Abort: insufficient ", 0), 0u) << text;
    EXPECT_LE(memory_stats.node_segment_count, 2);
    EXPECT_LE(memory_stats.vector_segment_count, 2);
    vm.sp = vm.stack_top;
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryTest, FixnumsAreImmediateExactlyInTheirRange) {
    struct Case {
        int32_t n;
        bool immediate;
    };
    for (const Case c : {Case{0, true}, Case{-1, true}, Case{1048575, true}, Case{1048576, false},
                         Case{-1048576, true}, Case{-1048577, false}, Case{INT32_MAX, false},
                         Case{INT32_MIN, false}}) {
        const Value v = make_fixnum(c.n);
        EXPECT_EQ(is_immediate(v), c.immediate) << c.n;
        EXPECT_EQ(type_of(v), NodeType::Fixnum) << c.n;
        EXPECT_EQ(fixnum_value(v), c.n);
    }
    EXPECT_EQ(make_fixnum(100), make_fixnum(100));
    const Value big = keep(make_fixnum(2000000));
    EXPECT_NE(make_fixnum(2000000), big);
}

TEST_F(MemoryTest, ConstructorsFillEveryView) {
    const Value s = keep(make_string_from(""));
    EXPECT_EQ(vector_size(s), 1);
    EXPECT_EQ(slot_words(NodeType::String, vector_size(s)), 1u);
    const Value t = keep(make_string_from("abcde"));
    EXPECT_EQ(vector_size(t), 6);
    EXPECT_STREQ(string_text(t), "abcde");

    const Value f = keep(make_flonum(-2.5));
    EXPECT_EQ(flonum_value(f), -2.5);
    const Value ch = keep(make_character(0x41));
    EXPECT_EQ(char_code(ch), 0x41);
    EXPECT_NE(make_character(0x41), ch);  // characters are not shared

    standard.unbound = keep(make_symbol("*UNBOUND*"));
    const Value sym = keep(make_symbol("FOO"));
    EXPECT_EQ(vector_size(sym), 3);
    EXPECT_EQ(vector_ref(sym, 0), standard.unbound);
    EXPECT_STREQ(string_text(vector_ref(sym, 1)), "FOO");
    EXPECT_EQ(vector_ref(sym, 2), NIL);

    const Value code = keep(make_code(3));
    const Value env = keep(make_environment(4, NIL));
    EXPECT_EQ(type_of(env), NodeType::Environment);
    EXPECT_EQ(vector_size(car(env)), 4);
    EXPECT_EQ(cdr(env), NIL);
    const Value inner = keep(make_environment(2, env));
    EXPECT_EQ(cdr(inner), env);

    const Value closure = keep(make_closure(code, env));
    EXPECT_EQ(type_of(closure), NodeType::Closure);
    EXPECT_EQ(car(closure), code);
    const Value promise = keep(make_promise(code, env));
    EXPECT_EQ(type_of(promise), NodeType::Promise);
    EXPECT_EQ(type_of(car(promise)), NodeType::Closure);
    EXPECT_EQ(cdr(promise), NIL);
    EXPECT_EQ(type_of(keep(make_method(code, env))), NodeType::Method);

    const Value klass = keep(make_vector(1));
    const Value object = keep(make_object(klass, 3));
    EXPECT_EQ(vector_size(object), 5);
    EXPECT_EQ(vector_ref(object, 1), klass);

    const Value subr = keep(make_subr(NodeType::CSubr, 77, 14));
    EXPECT_EQ(subr_function(subr), 77u);
    EXPECT_EQ(subr_index(subr), 14);
    const Value port = keep(make_port(HOST_STDOUT, PortOutput | PortBinary));
    EXPECT_EQ(port_file(port), HOST_STDOUT);
    EXPECT_EQ(port_flags(port), PortOutput | PortBinary);
    EXPECT_EQ(port_saved_char(port), 0);
    set_port_saved_char(port, -1);
    EXPECT_EQ(port_saved_char(port), -1);
    EXPECT_EQ(port_flags(port), PortOutput | PortBinary);

    EXPECT_EQ(type_of(keep(make_continuation(7))), NodeType::Continuation);

    collect_garbage();
    EXPECT_STREQ(string_text(t), "abcde");
    EXPECT_EQ(flonum_value(f), -2.5);
    EXPECT_EQ(vector_ref(object, 1), klass);
    EXPECT_STREQ(string_text(vector_ref(sym, 1)), "FOO");
}

TEST_F(MemoryTest, OnlyWhatIsReachableSurvives) {
    NoStress quiet;
    const Value kept = keep(make_list(10));
    for (int i = 0; i < 100; ++i) make_list(10);  // garbage
    collect_garbage();
    EXPECT_EQ(memory_stats.free_node_count, memory_stats.total_node_count - 10);
    Value p = kept;
    for (int i = 0; i < 10; ++i, p = cdr(p)) EXPECT_EQ(fixnum_value(car(p)), i);
    EXPECT_EQ(p, NIL);
    // Registers are roots too.
    pop_value();
    vm.val = kept;
    collect_garbage();
    EXPECT_EQ(memory_stats.free_node_count, memory_stats.total_node_count - 10);
    vm.val = NIL;
    collect_garbage();
    EXPECT_EQ(memory_stats.free_node_count, memory_stats.total_node_count);
}

TEST_F(MemoryTest, SharedAndCyclicStructureIsMarkedOnce) {
    const Value a = keep(cons(make_fixnum(1), NIL));
    set_cdr(a, a);                        // a cycle through the cdr
    const Value b = keep(cons(NIL, NIL));
    set_car(b, b);                        // a cycle through the car
    const Value v = keep(make_vector(3));
    vector_set(v, 0, v);                  // a vector holding itself
    vector_set(v, 1, a);
    vector_set(v, 2, a);
    collect_garbage();
    EXPECT_EQ(cdr(a), a);
    EXPECT_EQ(car(b), b);
    EXPECT_EQ(vector_ref(v, 0), v);
    EXPECT_EQ(vector_ref(v, 2), a);
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryTest, CompactionKeepsSurvivorsInOrderAndReclaimsTheRest) {
    NoStress quiet;
    std::vector<std::string> texts;
    const Value survivors = keep(make_vector(50));
    for (int i = 0; i < 200; ++i) {
        const std::string text = "string number " + std::to_string(i);
        const Value s = make_string_from(text.c_str());
        if (i % 4 == 0) {
            vector_set(survivors, static_cast<unsigned>(i / 4), s);
            texts.push_back(text);
        }
    }
    const uint32_t free_before = vector_free;
    collect_garbage();
    EXPECT_LT(vector_free, free_before);
    uint32_t previous = 0;
    for (unsigned i = 0; i < texts.size(); ++i) {
        const Value s = vector_ref(survivors, i);
        EXPECT_EQ(string_text(s), texts[i]);
        EXPECT_GT(vector_data(s), previous);  // blocks keep their order
        previous = vector_data(s);
    }
    // Exactly the survivors' blocks remain: the vector and 50 strings.
    uint32_t words = 1 + 50;
    for (const std::string& t : texts) words += 1 + static_cast<uint32_t>(t.size() + 1 + 3) / 4;
    EXPECT_EQ(vector_free - vector_segments.back().start, 4 * words);
}

TEST_F(MemoryTest, LongAndDeepStructuresAreMarkedWithoutHostRecursion) {
    NoStress quiet;
    memory_testing.verify = false;  // the verifier's own walk is not what is measured
    constexpr int N = 100000;
    const Value list = keep(make_list(N));
    // Nested through the car: ((((...)))).
    StackRoot deep_car(NIL);
    for (int i = 0; i < N; ++i) deep_car.set(cons(deep_car.get(), NIL));
    // Vectors nested in vectors, and a symbol-code-vector chain.
    StackRoot deep_vector(NIL);
    for (int i = 0; i < N; ++i) {
        const Value v = make_vector(2);
        vector_set(v, 1, deep_vector.get());
        deep_vector.set(v);
    }
    on_small_stack([] { collect_garbage(); });
    memory_testing.verify = true;
    collect_garbage();  // and the verifier agrees with what marking did
    EXPECT_EQ(fixnum_value(car(list)), 0);
    Value v = deep_vector.get();
    int depth = 0;
    for (; !is_nil(v); v = vector_ref(v, 1)) ++depth;
    EXPECT_EQ(depth, N);
}

TEST_F(MemoryTest, DeadPortsAreClosedButNeverTheStandardStreams) {
    char name[] = "/tmp/tolvane-port-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const HostFile file = host_open_text(name, "w");
    ASSERT_NE(file, NO_HOST_FILE);
    const uint32_t open_before = host_open_file_count();
    make_port(file, PortOutput);
    make_port(HOST_STDOUT, PortOutput);
    make_port(HOST_STDERR, PortOutput);
    collect_garbage();
    EXPECT_FALSE(host_file_is_open(file));
    EXPECT_EQ(host_open_file_count(), open_before - 1);
    EXPECT_NE(fcntl(1, F_GETFD), -1);
    EXPECT_NE(fcntl(2, F_GETFD), -1);
    EXPECT_NE(std::fputs("", stdout), EOF);
    // A live port keeps its file.
    const HostFile other = host_open_text(name, "r");
    keep(make_port(other, PortInput));
    collect_garbage();
    EXPECT_TRUE(host_file_is_open(other));
    // release_memory closes what is left.
    release_memory();
    EXPECT_FALSE(host_file_is_open(other));
    memory_init(5000);
    std::remove(name);
}

TEST_F(MemoryTest, StaleFileReferencesReachNoLaterFile) {
    char name[] = "/tmp/tolvane-stale-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const HostFile first = host_open_text(name, "r");
    host_close(first);
    const HostFile second = host_open_text(name, "r");
    EXPECT_NE(first, second);
    EXPECT_EQ(host_stream(first), nullptr);
    EXPECT_EQ(host_get_byte(first), -1);
    host_close(first);  // closing again is harmless and leaves the other open
    EXPECT_TRUE(host_file_is_open(second));
    host_close(second);
    host_close(HOST_STDOUT);  // never closes the standard stream
    EXPECT_TRUE(host_file_is_open(HOST_STDOUT));
    std::remove(name);
}

TEST_F(MemoryTest, NodePositionsCountAcrossSegments) {
    NoStress quiet;
    cons(NIL, NIL);
    const Value first_node(NODE_BYTES * node_segments[0].first_index);
    EXPECT_EQ(node_to_image_offset(first_node), 2u);
    add_node_segment();
    const Value second_first(NODE_BYTES * node_segments[1].first_index);
    EXPECT_EQ(node_to_image_offset(second_first), 40002u);
    EXPECT_EQ(image_offset_to_node(2), first_node);
    EXPECT_EQ(image_offset_to_node(40002), second_first);
    for (uint32_t v : {0u, 1u, 7u, 0xFFFFFFFFu}) EXPECT_EQ(image_offset_to_node(v), Value(v));
    EXPECT_EQ(node_to_image_offset(make_fixnum(-5)), make_fixnum(-5).bits);
    EXPECT_EQ(node_to_image_offset(NIL), 0u);
}

TEST_F(MemoryTest, ImageNumberingGrowsNodeSpaceForForwardReferences) {
    NoStress quiet;
    const uint32_t beyond = 2 + 10 * 9000;  // in the third segment
    const Value n = image_offset_to_node(beyond);
    EXPECT_EQ(memory_stats.node_segment_count, 3);
    EXPECT_EQ(memory_stats.total_node_count, 12000u);
    EXPECT_EQ(free_list, 0u);  // numbering puts nothing on the free list
    EXPECT_EQ(node_to_image_offset(n), beyond);
    EXPECT_EQ(node_of(n).type, NodeType::Free);
}

TEST_F(MemoryTest, SavingAReferenceOutsideNodeSpaceIsAnError) {
    const std::string text = expect_top_level_restart([] { node_to_image_offset(Value(0x7FFFFFF0)); });
    EXPECT_EQ(text.rfind("Error: bad pointer found during image save\n", 0), 0u) << text;
}

TEST_F(MemoryTest, RestoredBlocksBelongToTheirNodes) {
    NoStress quiet;
    const Value v = image_offset_to_node(2);
    node_of(v).type = NodeType::Vector;
    node_of(v).first = 3;
    node_of(v).second = restore_vector_block(v, 3);
    EXPECT_EQ(vector_ref(v, 0), NIL);
    EXPECT_EQ(memory_stats.vector_segment_count, 1);
    EXPECT_EQ(memory_stats.collection_count, 0u);
    const Value s = image_offset_to_node(12);
    node_of(s).type = NodeType::String;
    node_of(s).first = 12001 * 4;
    node_of(s).second = restore_vector_block(s, 12001);
    EXPECT_EQ(memory_stats.vector_segment_count, 2);
    keep(v);
    keep(s);
    collect_garbage();  // free nodes become free, the blocks stay
    EXPECT_EQ(vector_size(v), 3);
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryTest, RequestsLargerThanABlockAreRejected) {
    NoStress quiet;
    struct Case {
        NodeType type;
        uint32_t size;
        const char* message;
    };
    for (const Case c : {Case{NodeType::Vector, 16380, "Error: vector too large\n  16380\n"},
                         Case{NodeType::String, 65517, "Error: string too large\n  65517\n"},
                         Case{NodeType::Vector, 4000000, "Error: vector too large\n  4000000\n"}}) {
        const uint16_t segments = memory_stats.vector_segment_count;
        const std::string text = expect_top_level_restart([&] { new_vector_node(c.type, c.size); });
        EXPECT_EQ(text.rfind(c.message, 0), 0u) << text;
        EXPECT_EQ(memory_stats.vector_segment_count, segments);
        vm.sp = vm.stack_top;
    }
    // The largest of each fits.
    keep(make_vector(16379));
    keep(make_string(65516));
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryTest, ExhaustedNodeSpaceAbortsAndLeavesTheHeapUsable) {
    NoStress quiet;
    host_memory_budget = 3 * 40006;
    const std::string text = expect_top_level_restart([] {
        StackRoot list(NIL);
        for (;;) list.set(cons(NIL, list.get()));
    });
    EXPECT_EQ(text, "Abort: insufficient node space\nhappened in: ()\n");
    vm.sp = vm.stack_top;  // what the top level does
    EXPECT_EQ(memory_stats.node_segment_count, 3);
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
    EXPECT_EQ(memory_stats.free_node_count, memory_stats.total_node_count);
    const Value again = keep(make_list(1000));
    EXPECT_EQ(fixnum_value(car(again)), 0);
}

TEST_F(MemoryTest, ExhaustedVectorSpaceAbortsAndLeavesTheHeapUsable) {
    NoStress quiet;
    cons(NIL, NIL);
    host_memory_budget = 2 * (12 + 4 * 10000);
    const std::string text = expect_top_level_restart([] {
        StackRoot list(NIL);
        for (;;) list.set(cons(make_vector(1000), list.get()));
    });
    EXPECT_EQ(text, "Abort: insufficient vector space\nhappened in: ()\n");
    vm.sp = vm.stack_top;
    EXPECT_EQ(memory_stats.vector_segment_count, 2);
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
    const Value v = keep(make_vector(9000));
    EXPECT_EQ(vector_size(v), 9000);
}

TEST_F(MemoryTest, ValueStackOverflowAborts) {
    const std::string text = expect_top_level_restart([] {
        for (;;) push_value(NIL);
    });
    EXPECT_EQ(text, "Abort: value stack overflow\nhappened in: ()\n");
    EXPECT_EQ(vm.sp, vm.stack_limit);
    // An allocation that has to collect needs no room on the stack: a full
    // stack still makes pairs and vectors, and what they hold survives.
    vm.sp = vm.stack_limit + 1;
    *vm.sp = make_list(3);
    free_list = 0;
    const Value pair = cons(make_fixnum(7), *vm.sp);
    *vm.sp = pair;
    const Value vector = make_vector(2);
    vector_set(vector, 0, *vm.sp);
    EXPECT_EQ(fixnum_value(car(vector_ref(vector, 0))), 7);
    EXPECT_EQ(fixnum_value(car(cdr(vector_ref(vector, 0)))), 0);
    vm.sp = vm.stack_top;
    collect_garbage();
    EXPECT_EQ(check_heap(), "");
}

TEST_F(MemoryTest, AnUnwindLeavesTheStackAsTheFailureFoundIt) {
    standard.unbound = keep(make_symbol("*UNBOUND*"));
    Value* at_failure = nullptr;
    expect_top_level_restart([&] {
        StackRoot outer(make_fixnum(1));
        StackRoot inner(make_fixnum(2));
        push_value(make_fixnum(3));
        at_failure = vm.sp;
        report_error("too few arguments");
    });
    EXPECT_EQ(vm.sp, at_failure);
    EXPECT_EQ(fixnum_value(stack_entry(0)), 3);
    EXPECT_EQ(fixnum_value(stack_entry(2)), 1);
    vm.sp = vm.stack_top;
    {
        StackRoot a(make_fixnum(4));
        { StackRoot b(make_fixnum(5)); }
        EXPECT_EQ(fixnum_value(stack_entry(0)), 4);
    }
    EXPECT_EQ(vm.sp, vm.stack_top);
}

TEST(MemoryStartTest, RefusedValueStackIsFatal) {
    EXPECT_EXIT(FATAL_STOP(host_memory_budget = 100; memory_init(5000)), ::testing::ExitedWithCode(1),
                "^error: insufficient memory\n$");
    EXPECT_EXIT(FATAL_STOP(memory_init(MAX_STACK_ENTRIES + 1)), ::testing::ExitedWithCode(1),
                "^error: insufficient memory\n$");
}

TEST_F(MemoryTest, ReleaseGivesEverythingBack) {
    keep(make_list(5000));
    keep(make_vector(12000));
    EXPECT_GT(host_memory_in_use, 0u);
    release_memory();
    EXPECT_EQ(host_memory_in_use, 0u);
    EXPECT_EQ(memory_stats.total_bytes_allocated, 0u);
    memory_init(100);
    EXPECT_EQ(memory_stats.total_bytes_allocated, 400u);
    EXPECT_EQ(memory_stats.node_segment_count, 0);
    const Value v = keep(make_vector(3));
    EXPECT_EQ(vector_ref(v, 2), NIL);  // storage used before comes back cleared
}

TEST_F(MemoryTest, CodePositionFollowsItsBytecodeAcrossACollection) {
    const Value code = keep(make_code(3));
    const Value bytes = make_string(40);
    vector_set(code, 0, bytes);
    for (int i = 0; i < 40; ++i) string_bytes(bytes)[i] = static_cast<uint8_t>(i);
    make_string(100);  // garbage below nothing: the code's block is first
    vm.fun = code;
    vm.pc_base = bytecode_of(code);
    vm.pc = vm.pc_base + 17;
    // Something before the code's block dies, so compaction moves it.
    collect_garbage();
    EXPECT_EQ(vm.pc - vm.pc_base, 17);
    EXPECT_EQ(vm.pc_base, bytecode_of(code));
    EXPECT_EQ(*vm.pc, 17);
    vm.fun = NIL;
}

// The testing build checks every view against the node it is used on: a
// field read through the wrong view, or a slot outside its block, stops the
// program at once and names the accessor and the value.
TEST_F(MemoryTest, AViewUsedOnTheWrongNodeStopsTheProgram) {
    const Value vector = keep(make_vector(2));
    const Value string = keep(make_string_from("text"));
    const Value closure = keep(make_closure(vector, NIL));
    EXPECT_EQ(car(closure), vector);
    EXPECT_EQ(vector_ref(vector, 1), NIL);
    EXPECT_DEATH(car(vector), "accessor fault: car of node #[0-9a-f]+ of type 8 and size 2\n");
    EXPECT_DEATH(set_cdr(string, NIL), "accessor fault: set_cdr of node #[0-9a-f]+ of type 5 and size 5\n");
    EXPECT_DEATH(cdr(NIL), "accessor fault: cdr of the empty list\n");
    EXPECT_DEATH(car(make_fixnum(-7)), "accessor fault: car of the fixnum -7\n");
    EXPECT_DEATH(vector_ref(vector, 2), "accessor fault: vector_ref of node #[0-9a-f]+ of type 8 and size 2, slot 2\n");
    EXPECT_DEATH(vector_set(string, 0, NIL), "accessor fault: vector_set of node #[0-9a-f]+ of type 5");
    EXPECT_DEATH(string_bytes(closure), "accessor fault: string_bytes of node #[0-9a-f]+ of type 9\n");
}

TEST_F(MemoryTest, StressModeMovesEveryBlockAndFencesTheOldPlace) {
    memory_testing.stress = true;
    const Value s = keep(make_string_from("moving"));
    const uint8_t* before = string_bytes(s);
    cons(NIL, NIL);  // collects first
    EXPECT_NE(string_bytes(s), before);
    EXPECT_STREQ(string_text(s), "moving");
    EXPECT_DEATH({ volatile uint8_t c = *before; (void)c; }, "");
}

TEST_F(MemoryTest, StressModeCanCollectEveryNthAllocation) {
    memory_testing.stress = true;
    memory_testing.stress_every = 10;
    memory_testing.stress_countdown = 10;
    cons(NIL, NIL);  // the first node segment
    const uint32_t before = memory_stats.collection_count;
    for (int i = 0; i < 100; ++i) cons(NIL, NIL);
    EXPECT_EQ(memory_stats.collection_count - before, 10u);
}

TEST_F(MemoryTest, BadNodeTypeIsFatal) {
    const Value p = keep(cons(NIL, NIL));
    node_of(p).type = static_cast<NodeType>(25);
    EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1), "^error: bad object type 25\n\n$");
    node_of(p).type = NodeType::Free;
    EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1), "^error: bad object type 0\n\n$");
    node_of(p).type = NodeType::Pair;
}

TEST_F(MemoryTest, ReferenceOutsideNodeSpaceIsFatal) {
    const Value p = keep(cons(NIL, NIL));
    set_car(p, Value(0x7FFFFFF0));
    EXPECT_EXIT(FATAL_STOP(collect_garbage()), ::testing::ExitedWithCode(1),
                "^error: bad pointer found during collection\n$");
    set_car(p, NIL);
}

TEST_F(MemoryTest, VerifierNoticesABrokenHeap) {
    NoStress quiet;
    const Value v = keep(make_vector(4));
    collect_garbage();
    // A block whose owner points elsewhere.
    node_of(v).second += 4;
    EXPECT_NE(check_heap(), "");
    node_of(v).second -= 4;
    // A free list longer than its count.
    ++memory_stats.free_node_count;
    EXPECT_NE(check_heap(), "");
    EXPECT_EXIT(FATAL_STOP(collect_garbage(); ++memory_stats.free_node_count; verify_heap()),
                ::testing::ExitedWithCode(1), "^error: corrupt heap: free list length");
    --memory_stats.free_node_count;
    EXPECT_EQ(check_heap(), "");
}

// A value the host caches must be a root; the verifier notices one that is
// not, once its node has been freed.
TEST_F(MemoryTest, TheVerifierFindsACachedValueWhoseNodeWasFreed) {
    NoStress quiet;
    const Value dropped = cons(NIL, NIL);
    collect_garbage();
    ASSERT_EQ(type_of(dropped), NodeType::Free);
    EXPECT_EQ(check_heap(), "");
    standard.self = dropped;
    EXPECT_NE(check_heap().find("a root refers to a free node"), std::string::npos);
    standard.self = NIL;
}

}  // namespace
}  // namespace tolvane

namespace tolvane {

// A StackRoot pops when its scope ends normally, even inside a handler that
// is dealing with a report, and leaves the stack alone when a report unwinds
// through it, also a report raised while another is being handled.
TEST_F(MemoryTest, StackRootsLeaveTheStackToReportsThatUnwindThroughThem) {
    Value* const empty = vm.sp;
    {
        StackRoot a(make_fixnum(1));
        EXPECT_EQ(vm.sp, empty - 1);
    }
    EXPECT_EQ(vm.sp, empty);

    Value* left = nullptr;
    try {
        StackRoot a(make_fixnum(1));
        StackRoot b(make_fixnum(2));
        left = vm.sp;
        throw VmRestart{};
    } catch (const VmRestart&) {
        EXPECT_EQ(vm.sp, left);
        EXPECT_EQ(vm.sp[0], make_fixnum(2));
        EXPECT_EQ(vm.sp[1], make_fixnum(1));
        {
            StackRoot in_handler(make_fixnum(3));
        }
        EXPECT_EQ(vm.sp, left);
    }
    EXPECT_EQ(reports_unwinding, 0);

    vm.sp = empty;
    try {
        StackRoot outer(make_fixnum(1));
        try {
            throw VmRestart{};
        } catch (const VmRestart&) {
            StackRoot inner(make_fixnum(2));
            left = vm.sp;
            throw TopLevelRestart{};
        }
    } catch (const TopLevelRestart&) {
        EXPECT_EQ(vm.sp, left);
    }
    EXPECT_EQ(reports_unwinding, 0);
    vm.sp = empty;
}

}  // namespace tolvane
