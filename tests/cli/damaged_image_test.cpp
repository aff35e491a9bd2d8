// Images damaged by a cut or by one changed byte, made from a real one:
// every cut up to 4 KB and at every record boundary, and every byte of the
// first 4 KB (and a sample of the rest) set to 00, to FF and increased by
// one.  Each is restored in this process over a running workspace, with
// the heap checked and collected after it, and a sample of them through
// the program, at RESTORE and at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "core/workspace_image.h"
#include "driver/workspace.h"
#include "host/host_file.h"
#include "image/image.h"
#include "image_files.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/heap_verifier.h"
#include "memory/memory.h"
#include "memory/memory_testing.h"
#include "symbols/obarray.h"

namespace tolvane {
namespace {

// Something of every kind an image holds: definitions, a closure over its
// environment, a class with methods and an instance, vectors, strings,
// numbers of every size, a promise and a property list.
const char* const WORKSPACE =
    "(define (square x) (* x x))\n"
    "(define counter (let ((n 0)) (lambda () (set! n (+ n 1)) n)))\n"
    "(counter)\n"
    "(define point (class 'new '(x y) '(made)))\n"
    "(point 'answer 'isnew '(a b) '((set! x a) (set! y b) self))\n"
    "(point 'answer 'sum '() '((+ x y)))\n"
    "(define p (point 'new 1 2))\n"
    "(define v (vector 1 \"two\" 'three (vector 4 5.5) 2000000 #\\z))\n"
    "(define text \"a string of some length\")\n"
    "(define later (delay (square 7)))\n"
    "(put 'apple 'colour 'red)\n"
    "(save \"good.wks\")\n";

// Bytes after the first 4 KB are changed at this stride.
constexpr size_t SAMPLE_STRIDE = 11;
constexpr size_t WHOLE_PREFIX = 4096;

struct Variant {
    std::string what;
    Bytes bytes;
};

// Every cut, then every changed byte.
std::vector<Variant> variants_of(const Bytes& good) {
    std::vector<size_t> cuts;
    for (size_t n = 0; n <= std::min(WHOLE_PREFIX, good.size() - 1); ++n) cuts.push_back(n);
    for (const Record& r : records_of(good)) {
        if (r.at > WHOLE_PREFIX) cuts.push_back(r.at);
    }
    std::vector<Variant> variants;
    for (const size_t n : cuts) variants.push_back({"cut to " + std::to_string(n), Bytes(good.begin(), good.begin() + long(n))});
    for (size_t at = 0; at < good.size(); at += at < WHOLE_PREFIX ? 1 : SAMPLE_STRIDE) {
        const uint8_t changes[3] = {0x00, 0xFF, static_cast<uint8_t>(good[at] + 1)};
        const char* names[3] = {"00", "FF", "+1"};
        for (int i = 0; i < 3; ++i) {
            if (changes[i] == good[at]) continue;
            Variant v{"byte " + std::to_string(at) + " " + names[i], good};
            v.bytes[at] = changes[i];
            variants.push_back(std::move(v));
        }
    }
    return variants;
}

class DamagedImageSweepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ProgramRun run = run_tolvane(folder(), WORKSPACE);
        ASSERT_EQ(run.status, 0) << run.output;
        good_ = new Bytes(read_bytes(folder().path / "good.wks"));
        ASSERT_EQ(image_damage(*good_), "");
    }
    static void TearDownTestSuite() {
        delete good_;
        good_ = nullptr;
    }
    static const Folder& folder() {
        static const Folder f(true);  // thousands of images are written
        return f;
    }

    void SetUp() override {
        memory_testing = MemoryTesting{};
        // Thousands of restores, each with its collections: the stress mode
        // would only repeat what the checks after each one do.
        memory_testing.stress = false;
        build_fresh_workspace(FRESH_STACK_ENTRIES);
        quiet_ = host_open_text("/dev/null", "w");
        restore_good();
    }
    void TearDown() override {
        release_memory();
        host_close(quiet_);
        memory_testing = MemoryTesting{};
    }

    // The good image as the running workspace, its reports going nowhere.
    void restore_good() {
        const std::string name = (folder().path / "good.wks").string();
        ASSERT_TRUE(restore_image(name.c_str()));
        const Value port = make_port(quiet_, PortOutput);
        vector_set(standard.standard_output, 0, port);
        vector_set(standard.error_output, 0, port);
        standard.console_output = standard.console_error = port;
    }

    // True when the workspace is the good image's: its definitions are there.
    static bool still_the_workspace() {
        const Value text = vector_ref(intern("TEXT"), 0);
        return has_type(text, NodeType::String) && std::string(string_text(text)) == "a string of some length" &&
               has_type(vector_ref(intern("POINT"), 0), NodeType::Object);
    }

    HostFile quiet_ = NO_HOST_FILE;
    static Bytes* good_;
};

Bytes* DamagedImageSweepTest::good_ = nullptr;

// Restored over a running workspace, a damaged image is the error "bad
// workspace image" and the workspace goes on, its heap whole; an image that
// a changed byte left valid is restored and its heap is whole.
TEST_F(DamagedImageSweepTest, EveryCutAndChangedByteIsRefusedOrRestoredWhole) {
    const std::vector<Variant> variants = variants_of(*good_);
    const std::string name = (folder().path / "damaged.wks").string();
    size_t refused = 0, restored = 0;
    for (const Variant& v : variants) {
        write_bytes(name, v.bytes);
        const std::string damage = image_damage(v.bytes);
        bool reported = false;
        try {
            ASSERT_TRUE(restore_image(name.c_str())) << v.what;
        } catch (const TopLevelRestart&) {
            reported = true;
            vm.sp = vm.stack_top;
            vm.val = vm.env = vm.fun = NIL;
        }
        ASSERT_EQ(reported, !damage.empty()) << v.what << ": " << damage;
        ASSERT_EQ(check_heap(), "") << v.what;
        collect_garbage();  // checks the heap before and after marking too
        if (reported) {
            ++refused;
            ASSERT_TRUE(still_the_workspace()) << v.what;
        } else {
            ++restored;
            restore_good();
        }
    }
    std::remove(name.c_str());
    std::printf("%zu damaged images: %zu refused, %zu restored\n", variants.size(), refused, restored);
    EXPECT_GT(refused, restored);
}

// What the program shows for a damaged image at RESTORE and at start-up;
// every SAMPLE-th of the damaged variants.
constexpr size_t RESTORE_SAMPLE = 97;
constexpr size_t STARTUP_SAMPLE = 499;

TEST_F(DamagedImageSweepTest, TheProgramRefusesASampleAtRestoreAndAtStartUp) {
    std::vector<Variant> damaged;
    for (Variant& v : variants_of(*good_)) {
        if (!image_damage(v.bytes).empty()) damaged.push_back(std::move(v));
    }
    Folder run_folder;
    std::string input = "(define kept 'still-here)\n";
    size_t tried = 0;
    for (size_t i = 0; i < damaged.size(); i += RESTORE_SAMPLE, ++tried) {
        const std::string file = "d" + std::to_string(i) + ".wks";
        write_bytes(run_folder.path / file, damaged[i].bytes);
        input += "(restore \"" + file + "\")\n";
    }
    input += "kept\n";
    const ProgramRun restoring = run_tolvane(run_folder, input);
    EXPECT_EQ(restoring.status, 0) << restoring.output;
    size_t reports = 0;
    for (size_t at = 0; (at = restoring.output.find("Error: bad workspace image\n", at)) != std::string::npos; ++at) {
        ++reports;
    }
    EXPECT_EQ(reports, tried) << restoring.output;
    EXPECT_NE(restoring.output.find("\n> still-here\n"), std::string::npos) << restoring.output;

    size_t started = 0;
    for (size_t i = 0; i < damaged.size(); i += STARTUP_SAMPLE, ++started) {
        Folder start_folder;
        write_bytes(start_folder.path / "tolvane.wks", damaged[i].bytes);
        const ProgramRun start = run_tolvane(start_folder, "(display 'started)\n");
        EXPECT_EQ(start.status, 1) << damaged[i].what << "\n" << start.output;
        // On a line of its own after the banner, naming the file and what to do.
        const size_t said = start.output.find("\nerror: bad workspace image tolvane.wks: ");
        EXPECT_NE(said, std::string::npos) << damaged[i].what << "\n" << start.output;
        EXPECT_NE(start.output.find(" (move it away to start with a fresh workspace)\n", said), std::string::npos)
            << damaged[i].what << "\n" << start.output;
        EXPECT_EQ(start.output.find("started"), std::string::npos) << damaged[i].what;
    }
    std::printf("through the program: %zu at RESTORE, %zu at start-up\n", tried, started);
}

}  // namespace
}  // namespace tolvane
