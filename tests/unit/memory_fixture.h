// A fresh object memory for each test, with the testing hooks at their
// defaults (so the stress build's tests run with the stress mode on).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/console.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/heap_verifier.h"
#include "memory/host_memory.h"
#include "memory/memory.h"
#include "memory/memory_testing.h"

namespace tolvane {

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory_testing = MemoryTesting{};
        host_memory_budget = SIZE_MAX;
        standard = StandardSymbols{};
        memory_init(5000);
    }
    void TearDown() override {
        release_memory();
        host_memory_budget = SIZE_MAX;
        memory_testing = MemoryTesting{};
    }
};

// Turns the stress mode off for tests that pin exact collection counts.
class NoStress {
public:
    NoStress() : saved_(memory_testing.stress) { memory_testing.stress = false; }
    ~NoStress() { memory_testing.stress = saved_; }

private:
    bool saved_;
};

// Runs f, expecting it to unwind to the top level, and returns what it wrote
// to the screen's error output.
template <class F>
std::string expect_top_level_restart(F&& f) {
    ::testing::internal::CaptureStderr();
    bool restarted = false;
    try {
        f();
    } catch (const TopLevelRestart&) {
        restarted = true;
    }
    console_flush();
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(restarted) << "no return to the top level";
    return text;
}

// Fatal stops write to standard output; the death tests read the child's
// error output, so the child sends one to the other.
#define FATAL_STOP(statement) \
    {                         \
        dup2(2, 1);           \
        statement;            \
    }

// Keeps a value on the value stack as a root for the rest of a test.
inline Value keep(Value v) {
    push_value(v);
    return v;
}

// A proper list of n fixnums 0 .. n-1, built back to front.
inline Value make_list(int n) {
    StackRoot list(NIL);
    for (int i = n - 1; i >= 0; --i) list.set(cons(make_fixnum(i), list.get()));
    return list.get();
}

}  // namespace tolvane
