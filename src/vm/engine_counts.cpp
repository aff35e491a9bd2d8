/*
 * In the testing build, adds up over many runs how often the fast paths ran. During static
 * initialization the environment is asked for a file name, and only if there is one is the writer
 * registered to run at exit. The writer then merges the counters with the file's old lines and
 * rewrites it.
 */
#include "vm/engine_counts.h"

#if TOLVANE_TESTING
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "compiler/opcodes.h"
#include "memory/frame_cache.h"
#include "vm/answers.h"
#include "vm/native.h"
#endif

namespace tolvane {

#if TOLVANE_TESTING

namespace {

// Indexed by Variant, so the names come from the same list as the variants.
const char* const VARIANT_NAMES[] = {
#define TOLVANE_VARIANT_NAME(name) #name,
    TOLVANE_VARIANTS(TOLVANE_VARIANT_NAME)
#undef TOLVANE_VARIANT_NAME
};
struct AnswerName {
    uint16_t function;
    const char* name;
};
const AnswerName ANSWER_NAMES[] = {
#define TOLVANE_ANSWER_NAME(enumerator, name) {BUILTIN_##enumerator, name},
    TOLVANE_ANSWERED_BUILTINS(TOLVANE_ANSWER_NAME)
#undef TOLVANE_ANSWER_NAME
};

const char* counts_file() { return std::getenv("TOLVANE_ENGINE_COUNTS"); }

// Adds this run's counts to the file's.
void write_counts() {
    const char* name = counts_file();
    std::map<std::string, uint64_t> totals;
    // A file that cannot be opened counts as empty. A name must be under 100 characters without
    // spaces, or reading stops there and the later lines are lost in the rewrite.
    if (std::FILE* in = std::fopen(name, "r")) {
        char key[100];
        unsigned long long count;
        while (std::fscanf(in, "%99s %llu", key, &count) == 2) totals[key] += count;
        std::fclose(in);
    }
    // Adding 0 still creates the key, so a variant that never ran is listed with 0.
    for (int i = 0; i < static_cast<int>(Variant::COUNT); ++i) totals[VARIANT_NAMES[i]] += engine_counts.variant[i];
    for (const AnswerName& answer : ANSWER_NAMES) totals[answer.name] += engine_counts.answered[answer.function];
    totals["frames:kept-for-tail-call"] += engine_counts.frames_kept;
    totals["native:entries"] += native_entries;
    uint64_t exits = 0;
    for (int op = 0; op < 256; ++op) {
        // The total also takes in exits at bytes without a mnemonic, which get no line of their
        // own.
        exits += native_exits[op];
        if (native_exits[op] != 0 && OPCODE_TABLE[op].mnemonic != nullptr) {
            totals[std::string("native-exit:") + OPCODE_TABLE[op].mnemonic] += native_exits[op];
        }
    }
    totals["native:exits"] += exits;
#define TOLVANE_NATIVE_PATH_COUNT(enumerator, name) totals[name] += native_paths[NATIVE_##enumerator];
    TOLVANE_NATIVE_PATHS(TOLVANE_NATIVE_PATH_COUNT)
#undef TOLVANE_NATIVE_PATH_COUNT
    totals["cache:known"] += frame_cache_hits[0];
    totals["records:dropped-below"] += frame_records_dropped_below;
    totals["cache:outer-learned"] += frame_cache_learned;
    for (uint32_t d = 1; d < OUTER_FRAME_DEPTHS; ++d) {
        totals["cache:outer" + std::to_string(d)] += frame_cache_hits[d];
    }
    // Opening for writing empties the file, so the old lines must be read first: 5 there and 3 now
    // give 8.
    std::FILE* out = std::fopen(name, "w");
    if (out == nullptr) return;
    for (const auto& [key, count] : totals) std::fprintf(out, "%s %llu\n", key.c_str(), static_cast<unsigned long long>(count));
    std::fclose(out);
}

EngineCounts counts_from_environment() {
    EngineCounts counts;
    counts.on = counts_file() != nullptr;
    if (counts.on) std::atexit(write_counts);
    return counts;
}

}  // namespace

EngineCounts engine_counts = counts_from_environment();

#endif

}  // namespace tolvane
