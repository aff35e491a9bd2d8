// The tagged forms of + - * and the comparisons give what the plain integer
// forms give, wherever both operands are immediates: at and around both ends
// of the immediate range and at zero, for every pair.
#include <gtest/gtest.h>

#include <vector>

#include "numbers/two_numbers.h"

namespace tolvane {
namespace {

// Checks tagged arithmetic and comparisons against plain 32-bit integer functions over pairs of
// boundary values. This function supplies the operands: offsets -3 to 3 around seven centres, with
// whatever lies outside the immediate range dropped, so FIXNUM_MAX contributes itself and the
// three values below it. The first two tests cross the list with itself, so both operand orders
// are tried, and the last one pins the wrapping of the plain functions that serve as reference.
std::vector<int32_t> edge_values() {
    std::vector<int32_t> values;
    for (const int32_t centre : {FIXNUM_MIN, FIXNUM_MIN / 2, -1024, 0, 1024, FIXNUM_MAX / 2, FIXNUM_MAX}) {
        for (int32_t d = -3; d <= 3; ++d) {
            // Widened to 64 bits so that a sum past either end is compared as it is and cannot
            // overflow first.
            const int64_t n = int64_t{centre} + d;
            if (n >= FIXNUM_MIN && n <= FIXNUM_MAX) values.push_back(static_cast<int32_t>(n));
        }
    }
    return values;
}

TEST(TwoNumbersTest, TaggedArithmeticIsTheIntegerArithmeticWhereTheResultIsImmediate) {
    const std::vector<int32_t> values = edge_values();
    for (const Operation op : {Operation::Add, Operation::Subtract, Operation::Multiply}) {
        for (const int32_t a : values) {
            for (const int32_t b : values) {
                const int32_t plain = integer_result(op, a, b);
                Value tagged = NIL;
                const bool immediate = immediate_result(op, immediate_fixnum(a), immediate_fixnum(b), tagged);
                // The plain result has already wrapped, so a product counts as immediate if its
                // wrapped value fits.
                ASSERT_EQ(immediate, fits_immediate(plain)) << static_cast<int>(op) << " " << a << " " << b;
                if (immediate) {
                    ASSERT_EQ(tagged, immediate_fixnum(plain)) << static_cast<int>(op) << " " << a << " " << b;
                }
            }
        }
    }
}

TEST(TwoNumbersTest, TaggedComparisonsAreTheIntegerComparisons) {
    const std::vector<int32_t> values = edge_values();
    for (const Relation r : {Relation::Less, Relation::LessOrEqual, Relation::Equal, Relation::GreaterOrEqual,
                             Relation::Greater}) {
        for (const int32_t a : values) {
            for (const int32_t b : values) {
                ASSERT_EQ(immediate_holds(r, immediate_fixnum(a), immediate_fixnum(b)), holds(r, a, b))
                    << static_cast<int>(r) << " " << a << " " << b;
            }
        }
    }
}

TEST(TwoNumbersTest, IntegersWrapAtThirtyTwoBits) {
    EXPECT_EQ(integer_result(Operation::Add, INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(integer_result(Operation::Subtract, INT32_MIN, 1), INT32_MAX);
    // The product is 2^32, whose low 32 bits are all zero.
    EXPECT_EQ(integer_result(Operation::Multiply, 65536, 65536), 0);
    // The product is 2^31, one more than INT32_MAX, and so wraps to INT32_MIN.
    EXPECT_EQ(integer_result(Operation::Multiply, -1, INT32_MIN), INT32_MIN);
}

}  // namespace
}  // namespace tolvane
