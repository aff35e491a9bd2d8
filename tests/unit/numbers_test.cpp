// The random generator's state, which Scheme cannot see.

#include <gtest/gtest.h>

#include "numbers/numbers.h"

namespace tolvane {
namespace {

// The published check of the minimal standard generator: from seed 1, the
// 10000th seed is 1043618065.  A slip in Schrage's split shows long before.
TEST(RandomTest, TheTenThousandthSeedFromOne) {
    const int32_t saved = random_seed;
    random_seed = 1;
    for (int i = 0; i < 10000; ++i) {
        const int32_t r = random_below(1000);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 1000);
    }
    EXPECT_EQ(random_seed, 1043618065);
    random_seed = saved;
}

TEST(RandomTest, ASeedOfZeroStartsAgainFromOne) {
    const int32_t saved = random_seed;
    random_seed = 0;
    EXPECT_EQ(random_below(100), 7);
    EXPECT_EQ(random_seed, 16807);
    random_seed = saved;
}

}  // namespace
}  // namespace tolvane
