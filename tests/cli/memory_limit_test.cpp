// Start-up under a limit on the process's address space: node space and
// vector space share what the limit leaves, so the program starts under
// every limit from the least that holds a fresh workspace on.
#include <gtest/gtest.h>

#include <string>

#include "image_files.h"

namespace tolvane {
namespace {

#if defined(__SANITIZE_ADDRESS__)
#define TOLVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVANE_ADDRESS_SANITIZER 1
#endif
#endif

TEST(MemoryLimitTest, StartUpWorksUnderEveryAddressSpaceLimitThatHoldsAWorkspace) {
#ifdef TOLVANE_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than any limit tried";
#elif TOLVANE_STRESS
    GTEST_SKIP() << "start-up reserves the same in every build; four hundred runs that collect at every "
                    "allocation would only take minutes";
#else
    Folder folder;
    const std::string input =
        "(define (count n) (if (= n 0) 'done (count (- n 1))))\n(count 100000)\n"
        "(length (vector->list (make-vector 10000)))\n";
    const auto works = [](const ProgramRun& run) {
        return run.status == 0 && run.output.find("\n> done\n> 10000\n") != std::string::npos;
    };
    ASSERT_TRUE(works(run_tolvane(folder, input))) << "without a limit";
    rlim_t first = 0;
    for (rlim_t kib = 4000; kib <= 400000; kib += 1000) {
        const ProgramRun run = run_tolvane(folder, input, 0, kib * 1024);
        if (works(run)) {
            if (first == 0) first = kib;
            continue;
        }
        EXPECT_EQ(first, 0u) << "works under " << first << " KiB but not under " << kib << " KiB:\n" << run.output;
        // Below that the program, or the host's loader, says it has no room.
        EXPECT_EQ(run.status, run.output.find("error: insufficient memory") != std::string::npos ? 1 : 127)
            << kib << " KiB:\n" << run.output;
    }
    EXPECT_NE(first, 0u);
    EXPECT_LT(first, 64000u) << "a fresh workspace needs far less";
#endif
}

}  // namespace
}  // namespace tolvane
