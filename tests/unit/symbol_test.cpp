// The obarray, interning and property lists.
#include "read_print_fixture.h"
#include "symbols/property_list.h"

namespace tolvane {
namespace {

using SymbolTest = ReadPrintTest;

TEST(HashNameTest, SignedSixteenBitArithmetic) {
    struct Case {
        const char* name;
        uint16_t bucket;
    };
    // The byte E9 is -23 as a signed character, which gives bucket 23 once the sign is dropped;
    // read as unsigned it would be 233, and 233 % 199 is 34.
    for (const Case c : {Case{"A", 65}, Case{"CAR", 188}, Case{"CDR", 1}, Case{"*OBARRAY*", 75}, Case{"", 0},
                         Case{"\xe9", 23}, Case{"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 172}}) {
        EXPECT_EQ(hash_name(c.name, 199), c.bucket) << c.name;
    }
    // The remainder takes the sign of the hash before it is made positive.
    const std::string long_name(40, 'Z');
    EXPECT_LT(hash_name(long_name.c_str(), 199), 199);
    // 1382 is the hash of CAR before the reduction: 199 buckets leave 188, as above, and 7 leave
    // 3.
    EXPECT_EQ(hash_name("CAR", 7), 1382 % 7);
}

TEST_F(SymbolTest, TheObarrayHoldsItselfInBucket75) {
    const Value table = vector_ref(standard.obarray, 0);
    EXPECT_EQ(vector_size(table), OBARRAY_SIZE);
    // Element 0 of the symbol *OBARRAY* is the table, and a bucket is a list of symbols, so the
    // symbol is reachable from its own value.
    EXPECT_EQ(car(vector_ref(table, 75)), standard.obarray);
    EXPECT_EQ(intern("*OBARRAY*"), standard.obarray);
}

TEST_F(SymbolTest, InterningFindsTheSameSymbolByExactName) {
    const Value car_symbol = intern("CAR");
    EXPECT_EQ(intern("CAR"), car_symbol);
    EXPECT_NE(intern("car"), car_symbol);
    EXPECT_EQ(find_symbol("CAR"), car_symbol);
    // find_symbol only looks: a name that is not there gives NIL, where intern would make the
    // symbol.
    EXPECT_EQ(find_symbol("NEVER-MADE"), NIL);
    EXPECT_EQ(vector_ref(car_symbol, 0), standard.unbound);
    // Newest first in the bucket.
    const Value cdr_symbol = intern("CDR");
    const Value other = intern("\x01");  // also bucket 1
    EXPECT_EQ(hash_name("\x01", 199), 1);
    const Value bucket = vector_ref(vector_ref(standard.obarray, 0), 1);
    EXPECT_EQ(car(bucket), other);
    EXPECT_EQ(car(cdr(bucket)), cdr_symbol);
    // A symbol made apart from the obarray is never found.
    const Value apart = keep(make_symbol("APART"));
    EXPECT_NE(intern("APART"), apart);
}

TEST_F(SymbolTest, InterningSurvivesCollectionsAtEveryStep) {
    memory_testing.stress = true;
    std::vector<Value> symbols;
    // The host vector is no root here, so the symbols live on through the obarray. Equal values on
    // the second pass mean that no symbol was made twice or moved by a collection.
    for (int i = 0; i < 200; ++i) symbols.push_back(intern(("S" + std::to_string(i)).c_str()));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(intern(("S" + std::to_string(i)).c_str()), symbols[static_cast<size_t>(i)]);
        EXPECT_STREQ(string_text(vector_ref(symbols[static_cast<size_t>(i)], 1)), ("S" + std::to_string(i)).c_str());
    }
}

TEST_F(SymbolTest, AReplacedObarrayIsAnErrorNotACrash) {
    const Value saved = vector_ref(standard.obarray, 0);
    vector_set(standard.obarray, 0, make_fixnum(5));
    // Looking up treats a table that is no vector as empty, while intern has nowhere to put the
    // symbol and reports it.
    EXPECT_EQ(find_symbol("CAR"), NIL);
    const std::string text = expect_top_level_restart([] { intern("CAR"); });
    EXPECT_EQ(text, "Error: bad obarray\n  5\nhappened in: ()\n");
    vector_set(standard.obarray, 0, saved);
}

TEST_F(SymbolTest, PropertyLists) {
    const Value s = intern("S");
    const Value color = intern("COLOR");
    const Value size = intern("SIZE");
    EXPECT_EQ(get_property(s, color), NIL);
    put_property(s, intern("RED"), color);
    put_property(s, make_fixnum(3), size);
    // A new key goes in front: (SIZE 3 COLOR RED).
    Value plist = vector_ref(s, 2);
    EXPECT_EQ(car(plist), size);
    EXPECT_EQ(car(cdr(cdr(plist))), color);
    // A key that is there gets its value replaced in place, so the list keeps its two keys and two
    // values, 4 cells.
    put_property(s, intern("BLUE"), color);
    EXPECT_EQ(get_property(s, color), intern("BLUE"));
    int length = 0;
    for (plist = vector_ref(s, 2); !is_nil(plist); plist = cdr(plist)) ++length;
    EXPECT_EQ(length, 4);
    // Malformed lists end the search; put then adds in front.
    vector_set(s, 2, make_fixnum(7));
    EXPECT_EQ(get_property(s, color), NIL);
    vector_set(s, 2, cons(color, NIL));  // a key without a value cell
    EXPECT_EQ(find_property(s, color), NIL);
    // The list becomes (COLOR 1 COLOR): the incomplete key is no match, and the new pair is found
    // first.
    put_property(s, make_fixnum(1), color);
    EXPECT_EQ(get_property(s, color), make_fixnum(1));
}

TEST_F(SymbolTest, PropertiesSurviveCollectionsWhileBeingPut) {
    memory_testing.stress = true;
    const Value s = intern("P");
    for (int i = 0; i < 50; ++i) {
        const Value key = make_symbol(("K" + std::to_string(i)).c_str());
        vector_set(standard.unbound, 0, key);  // keeps the key reachable for the test
        // The flonum is reachable only as an argument here, so put_property has to keep it through
        // its own allocations.
        put_property(s, make_flonum(i), key);
        EXPECT_EQ(flonum_value(get_property(s, key)), i);
    }
    vector_set(standard.unbound, 0, NIL);
}

TEST_F(SymbolTest, RegisteringABuiltinBindsItsName) {
    // The function number 5 and the index 23 differ, so a mix-up of the two would show.
    register_builtin("CAR", NodeType::Subr, 5, 23);
    const Value subr = vector_ref(intern("CAR"), 0);
    ASSERT_EQ(type_of(subr), NodeType::Subr);
    EXPECT_EQ(subr_index(subr), 23);
    EXPECT_EQ(subr_function(subr), 5u);
}

}  // namespace
}  // namespace tolvane
