#include "vm/native.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler/opcodes.h"
#include "core/builtin_table.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "core/fault_plan.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "memory/memory_testing.h"
#include "memory/node_space.h"
#include "memory/statistics.h"
#include "memory/vector_space.h"
#include "vm/answers.h"
#include "vm/apply.h"
#include "vm/engine_counts.h"
#include "vm/interpreter.h"
#include "vm/translation.h"

#if TOLVANE_NATIVE
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <exception>
#include <utility>
#include <deque>
#include <unordered_map>
#include <memory>
#include <new>
#include <vector>

#include <xbyak/xbyak.h>
#endif

namespace tolvane {

NativeCacheEntry native_cache[1u << NATIVE_CACHE_BITS];

#if TOLVANE_TESTING
uint64_t native_entries = 0;
uint64_t native_exits[256] = {};
uint64_t native_paths[NATIVE_PATH_COUNT] = {};
#endif

#if TOLVANE_NATIVE

namespace {

// The Subr node machine code takes for each built-in it answers in place:
// the node a global held when code was made, until the collector frees it
// (NO_BUILTIN_NODE then, which no value is), so that a global holding that
// very node holds the built-in, with no look at the node; 0 where no code
// took one.  Only where a second Subr node of a built-in is made (tests
// make some) does code check the node's type as well.
constexpr uint32_t NO_BUILTIN_NODE = 2;
uint32_t builtin_nodes[BUILTIN_COUNT] = {};

// What the machine code's registers hold, all callee-saved, so that the
// helpers it calls keep them:
//   rbx  sp, the top of the value stack
//   r12  val (its upper half zero)
//   r13  env (its upper half zero)
//   r14  node_space_base
//   r15  vector_space_base
//   rbp  the slots of env's frame, where the code knows env's frame
// The host stack pointer stays 16-byte aligned for the helpers' calls.
using namespace Xbyak::util;

constexpr int NODE_TYPE = 0;
constexpr int NODE_FIRST = 4;
constexpr int NODE_SECOND = 8;
static_assert(offsetof(Node, type) == NODE_TYPE && offsetof(Node, first) == NODE_FIRST &&
              offsetof(Node, second) == NODE_SECOND);
static_assert(sizeof(FrameRecord) == 16 && offsetof(FrameRecord, base) == 0 && offsetof(FrameRecord, link) == 8 &&
              offsetof(FrameRecord, slots) == 12 && offsetof(FrameRecord, continued) == 14);
static_assert(sizeof(NativeCacheEntry) == 16 && offsetof(NativeCacheEntry, native) == 8);

// Gives the frame back as the loop's release_frame does.
extern "C" void native_release_frame(uint32_t env, const Value* base) { release_frame(Value(env), base); }

extern "C" void native_give_back_continued_frames(uint32_t, const Value* base) { give_back_continued_frames(base); }

// The answer of vm/answers.h for a call of the built-in with `argc`
// arguments from `args`: 1 above the value's bits, or 0 for none.
extern "C" uint64_t native_answer(uint32_t function, int32_t argc, const Value* args) {
    Value result;
    if (!answer_builtin(function, argc, args, result)) return 0;
#if TOLVANE_TESTING
    ++engine_counts.answered[function];
#endif
    return (uint64_t{1} << 32) | result.bits;
}

#if TOLVANE_TESTING
// Where something machine code takes as given is not so (Compiler::fault):
// aborts with what it is.
extern "C" [[noreturn]] void native_fault(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Aborts unless the slot the remembered frames gave is the one the plain
// walk finds.
extern "C" void native_check_outer_slot(const Value* found, uint32_t env, uint32_t depth, uint32_t slot) {
    ++native_paths[NATIVE_OUTER_SITE_HIT];
    if (found == variable_slot(Value(env), depth, slot)) return;
    std::fprintf(stderr, "frame cache fault: native site, depth %u slot %u\n", depth, slot);
    std::abort();
}
#endif

// What a built-in run from machine code raised, for native_run to raise
// again once it is out of the machine code.
std::exception_ptr native_raised;

// Runs the ordinary built-in as the loop's CALL runs it, the registers
// written back to vm, the call at offset `at` of vm.fun: its value 1
// above the value's bits, or 2 above nothing when it raised (an error, a
// restart, an exit of the testing build), kept in native_raised.
extern "C" uint64_t native_run_builtin(uint32_t function, uint32_t at) {
    vm.pc_base = string_bytes(vector_ref(vm.fun, CODE_BYTECODE));
    vm.pc = vm.pc_base + at + 2;
#if TOLVANE_TESTING
    ++native_paths[NATIVE_BUILTIN_RUN];
#endif
    try {
        return (uint64_t{1} << 32) | run_subr(builtin_table[function]).bits;
    } catch (...) {
#if TOLVANE_TESTING
        ++native_paths[NATIVE_BUILTIN_RAISED];
#endif
        native_raised = std::current_exception();
        return uint64_t{2} << 32;
    }
}

// How many runs of machine code are under way (a built-in run from one may
// start another), and the pages dropped meanwhile.
uint32_t native_running = 0;
struct DroppedPiece {
    uint8_t* memory;
    size_t bytes;
    bool code;  // placed code (place_code), else lines of the data part
};
std::vector<DroppedPiece> dropped_while_running;
constexpr uint32_t NATIVE_RAISED = UINT32_MAX;  // the exit of a run whose built-in raised

// Past the last record there is room for.
FrameRecord* const frame_records_end = frame_records + MAX_FRAME_RECORDS;


size_t page_size() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
size_t rounded_to_pages(size_t size) { return (size + page_size() - 1) / page_size() * page_size(); }

// Machine code and the frames it remembers lie in one region reserved near the
// program's own variables and functions, so that the code reaches every
// variable of the machine, and calls every helper, by 32-bit
// displacements from its own instructions.  Pieces of it are made
// writable for the code generator, then executable (the code) or left
// writable (what the code remembers), never both; a piece given back is
// left without access, its memory returned to the system.  What the code
// remembers lies in a part of its own, before all the code: a store to a line the processor has
// fetched as code (the code before it runs on into the next piece) costs
// as much as code that writes itself.  That part is writable from the
// start and shared out by cache lines; its pages cost memory once used.
constexpr size_t NEAR_REGION = size_t{256} << 20;
constexpr size_t NEAR_DATA = size_t{32} << 20;      // the data part, at the start
constexpr intptr_t NEAR_REACH = intptr_t{1} << 30;  // well inside a 32-bit displacement
uint8_t* near_region = nullptr;
enum NearPart { DATA_PART, CODE_PART };
// By part, the runs free, in order of offset in the region: (offset, bytes).
// (No tree: a run of the interpreter touches no code of one otherwise.)
std::vector<std::pair<size_t, size_t>> near_free[2];

bool near_enough(uintptr_t at) {
    for (const uintptr_t anchor : {reinterpret_cast<uintptr_t>(&vm), reinterpret_cast<uintptr_t>(&native_answer)}) {
        const intptr_t low = static_cast<intptr_t>(at - anchor);
        const intptr_t high = static_cast<intptr_t>(at + NEAR_REGION - anchor);
        if (low < -NEAR_REACH || low > NEAR_REACH || high < -NEAR_REACH || high > NEAR_REACH) return false;
    }
    return true;
}

bool reserve_near_region() {
    if (near_region != nullptr) return true;
    const uintptr_t anchor = reinterpret_cast<uintptr_t>(&vm) & ~((uintptr_t{1} << 21) - 1);
    for (const intptr_t distance : {-(intptr_t{3} << 28), -(intptr_t{1} << 29), intptr_t{1} << 28, intptr_t{1} << 29,
                                    -(intptr_t{1} << 28)}) {
        void* const hint = reinterpret_cast<void*>(anchor + static_cast<uintptr_t>(distance));
        void* const memory =
            mmap(hint, NEAR_REGION, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) continue;
        if (near_enough(reinterpret_cast<uintptr_t>(memory))) {
            if (mprotect(memory, NEAR_DATA, PROT_READ | PROT_WRITE) != 0) {
                munmap(memory, NEAR_REGION);
                return false;
            }
            near_region = static_cast<uint8_t*>(memory);
            near_free[DATA_PART].assign(1, {0, NEAR_DATA});
            near_free[CODE_PART].assign(1, {NEAR_DATA, NEAR_REGION - NEAR_DATA});
            return true;
        }
        munmap(memory, NEAR_REGION);
    }
    return false;
}

constexpr size_t DATA_LINE = 64;
size_t rounded_for(NearPart part, size_t bytes) {
    return part == DATA_PART ? (bytes + DATA_LINE - 1) / DATA_LINE * DATA_LINE : rounded_to_pages(bytes);
}

// Writable memory of the region's part (pages for code, cleared lines for
// data), or nullptr when it is full or the system refuses.
uint8_t* near_take(size_t bytes, NearPart part) {
    bytes = rounded_for(part, bytes);
    std::vector<std::pair<size_t, size_t>>& free = near_free[part];
    for (auto run = free.begin(); run != free.end(); ++run) {
        if (run->second < bytes) continue;
        const size_t offset = run->first;
        uint8_t* const memory = near_region + offset;
        if (part == DATA_PART) {
            std::memset(memory, 0, bytes);
        } else if (mprotect(memory, bytes, PROT_READ | PROT_WRITE) != 0) {
            return nullptr;  // left as it was, without access
        }
        if (run->second == bytes) {
            free.erase(run);
        } else {
            *run = {offset + bytes, run->second - bytes};
        }
        return memory;
    }
    return nullptr;
}

// Gives memory back: code pages to the system, left without access; site
// lines to the data part.
void near_give_back(uint8_t* memory, size_t bytes) {
    if (bytes == 0) return;
    size_t offset = static_cast<size_t>(memory - near_region);
    const NearPart part = offset < NEAR_DATA ? DATA_PART : CODE_PART;
    bytes = rounded_for(part, bytes);
    if (part == CODE_PART) mmap(memory, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    std::vector<std::pair<size_t, size_t>>& free = near_free[part];
    auto after = std::lower_bound(free.begin(), free.end(), std::pair<size_t, size_t>{offset, 0});
    if (after != free.end() && after->first == offset + bytes) {
        bytes += after->second;
        after = free.erase(after);
    }
    if (after != free.begin()) {
        auto before = std::prev(after);
        if (before->first + before->second == offset) {
            before->second += bytes;
            return;
        }
    }
    free.insert(after, {offset, bytes});
}

bool seal(void* memory, size_t size) { return mprotect(memory, size, PROT_READ | PROT_EXEC) == 0; }

// The code part's pages from `offset` on, writable, when a free run starts
// there with room for `bytes`; false otherwise, nothing changed.
bool near_take_at(size_t offset, size_t bytes) {
    std::vector<std::pair<size_t, size_t>>& free = near_free[CODE_PART];
    auto run = std::lower_bound(free.begin(), free.end(), std::pair<size_t, size_t>{offset, 0});
    if (run == free.end() || run->first != offset || run->second < bytes) return false;
    if (mprotect(near_region + offset, bytes, PROT_READ | PROT_WRITE) != 0) return false;
    if (run->second == bytes) {
        free.erase(run);
    } else {
        *run = {offset + bytes, run->second - bytes};
    }
    return true;
}

// The machine code of several code objects shares pages: each piece is
// placed on a CODE_ALIGN boundary just past the piece placed last while
// that page still holds code, and a page goes back to the system with the
// last piece on it.  The page is made writable again for the new piece
// (never writable and executable at once); no machine code runs while the
// generator writes, so none can be fetched from it meanwhile, and it is
// executable again before anything returns into code on it.
constexpr size_t CODE_ALIGN = 64;
size_t code_fill = 0;  // the region offset just past the piece placed last, or 0
std::unordered_map<size_t, uint32_t> pieces_on_page;  // by page offset in the region

struct CodePlace {
    uint8_t* memory = nullptr;  // where the piece starts, writable up to `most` bytes on
    size_t shared_page = 0;     // the offset of the page it shares with earlier code, or 0
    size_t fresh = 0;           // offset and bytes of the pages taken new for it
    size_t fresh_bytes = 0;
};

size_t page_below(size_t offset) { return offset / page_size() * page_size(); }

// Writable room for a piece of at most `most` bytes; memory nullptr when
// the region is full or the system refuses.
CodePlace place_code(size_t most) {
    CodePlace place;
    const size_t page = page_size();
    const size_t start = (code_fill + CODE_ALIGN - 1) / CODE_ALIGN * CODE_ALIGN;
    if (code_fill != 0 && start % page != 0) {
        const size_t shared = page_below(start);
        const size_t fresh = shared + page;
        const size_t fresh_bytes = rounded_to_pages(start + most) - fresh;
        if (fresh_bytes == 0 || near_take_at(fresh, fresh_bytes)) {
            if (mprotect(near_region + shared, page, PROT_READ | PROT_WRITE) == 0) {
                place = {near_region + start, shared, fresh, fresh_bytes};
                return place;
            }
            near_give_back(near_region + fresh, fresh_bytes);
        }
    }
    uint8_t* const memory = near_take(most, CODE_PART);
    if (memory == nullptr) return place;
    place.memory = memory;
    place.fresh = static_cast<size_t>(memory - near_region);
    place.fresh_bytes = rounded_to_pages(most);
    return place;
}

// The piece placed holds `used` bytes: its pages are executable, those
// taken new past it go back, and it counts on every page it lies on.
bool seal_code(const CodePlace& place, size_t used) {
    const size_t start = static_cast<size_t>(place.memory - near_region);
    const size_t first = place.shared_page != 0 ? place.shared_page : place.fresh;
    const size_t end = rounded_to_pages(start + used);
    if (!seal(near_region + first, end - first)) return false;
    near_give_back(near_region + end, place.fresh + place.fresh_bytes - end);
    for (size_t page = first; page < end; page += page_size()) ++pieces_on_page[page];
    code_fill = start + used;
    return true;
}

// Nothing was placed: the shared page is executable as it was, the pages
// taken new go back.
void unplace_code(const CodePlace& place) {
    if (place.shared_page != 0) seal(near_region + place.shared_page, page_size());
    near_give_back(near_region + place.fresh, place.fresh_bytes);
}

// A piece placed is dropped: the pages no other piece lies on go back.
void drop_code(uint8_t* memory, size_t bytes) {
    if (bytes == 0) return;
    const size_t start = static_cast<size_t>(memory - near_region);
    for (size_t page = page_below(start); page < start + bytes; page += page_size()) {
        const auto found = pieces_on_page.find(page);
        if (found == pieces_on_page.end() || --found->second != 0) continue;
        pieces_on_page.erase(found);
        near_give_back(near_region + page, page_size());
        if (code_fill != 0 && page_below(code_fill - 1) == page) code_fill = 0;
    }
}

void give_back_dropped() {
    for (const DroppedPiece& piece : dropped_while_running) {
        if (piece.code) {
            drop_code(piece.memory, piece.bytes);
        } else {
            near_give_back(piece.memory, piece.bytes);
        }
    }
    dropped_while_running.clear();
}

// The way in: takes the registers from vm, then jumps to the machine code
// in its first argument.  The way out is each code's own (Compiler::exit).
using Trampoline = uint32_t (*)(const void* target);
Trampoline trampoline = nullptr;
bool refused = false;  // the system gave no executable memory: the loop runs

bool make_trampoline() {
    if (trampoline != nullptr) return true;
    if (refused) return false;
    // The first piece of code placed, which stays for the run.
    constexpr size_t TRAMPOLINE_BYTES = 128;
    CodePlace place;
    if (!reserve_near_region() || (place = place_code(TRAMPOLINE_BYTES)).memory == nullptr) {
        refused = true;
        return false;
    }
    try {
        Xbyak::CodeGenerator g(TRAMPOLINE_BYTES, place.memory);
        g.push(rbx);
        g.push(rbp);
        g.push(r12);
        g.push(r13);
        g.push(r14);
        g.push(r15);
        g.sub(rsp, 8);
        g.mov(rbx, qword[rip + &vm.sp]);
        g.mov(r12d, dword[rip + &vm.val]);
        g.mov(r13d, dword[rip + &vm.env]);
        g.mov(r14, qword[rip + &node_space_base]);
        g.mov(r15, qword[rip + &vector_space_base]);
        g.jmp(rdi);
        if (!seal_code(place, g.getSize())) throw Xbyak::Error(Xbyak::ERR_CANT_PROTECT);
    } catch (const Xbyak::Error&) {
        unplace_code(place);
        refused = true;
        return false;
    }
    trampoline = reinterpret_cast<Trampoline>(place.memory);
    return true;
}

uint32_t address_at(const uint8_t* bytes, uint32_t at) { return (static_cast<uint32_t>(bytes[at]) << 8) | bytes[at + 1]; }

uint32_t instruction_length(uint8_t opcode) {
    switch (OPCODE_TABLE[opcode].kind) {
    case OperandKind::None: return 1;
    case OperandKind::Count:
    case OperandKind::Literal: return 2;
    default: return 3;
    }
}

// The code generator runs once for each code object, and its own size is
// resident in every run (the program's text is mapped in whole): it is
// built for size.  The helpers machine code calls, above, are not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC optimize("Os")
#endif

// The code generator for one code object.  `known` is what the code knows
// of env's frame where it stands: 0 nothing, otherwise that env is an
// Environment whose Vector has at least `known` slots, at rbp.
class Compiler : public Xbyak::CodeGenerator {
public:
    // The most machine code a code object of n bytes can take.
    static size_t most_code(uint32_t n) { return 16384 + 384 * static_cast<size_t>(n); }

    // Generates into `memory`, writable, of most_code(n) bytes.
    Compiler(Value code, const uint8_t* bytes, uint32_t n, const void* const* rooms, NativeOuterFrames* frames,
             uint8_t* memory)
        : Xbyak::CodeGenerator(most_code(n), memory),
          code_(code), bytes_(bytes), n_(n), rooms_(rooms), literals_(vector_size(code)), frames_(frames),
          outer_named_(frames == nullptr ? std::vector<uint32_t>(1, 0) : outer_slots_named(bytes, n)),
          outer_depths_(static_cast<uint32_t>(outer_named_.size() - 1)) {}

    // By depth, from 0 to the deepest outer variable the code names whose
    // frame is remembered (NativeOuterFrames, up to NATIVE_OUTER_DEPTHS),
    // one more than the largest slot the code names there (0 for none).
    static std::vector<uint32_t> outer_slots_named(const uint8_t* bytes, uint32_t n) {
        std::vector<uint32_t> named(1, 0);
        for (uint32_t i = 0; i < n; i += instruction_length(bytes[i])) {
            const uint8_t op = bytes[i];
            if (i + instruction_length(op) > n) break;
            const uint32_t depth = bytes[i + 1];
            if ((op == static_cast<uint8_t>(Opcode::EREF) || op == static_cast<uint8_t>(Opcode::ESET)) && depth != 0 &&
                depth <= NATIVE_OUTER_DEPTHS) {
                if (named.size() <= depth) named.resize(depth + 1, 0);
                named[depth] = std::max<uint32_t>(named[depth], bytes[i + 2] + 1u);
            }
        }
        return named;
    }

    // Generates the code; the labels of the entries are then in `entries`.
    void generate() {
        find_boundaries();
        for (uint32_t i = 0; i < n_;) {
            const bool joined = is_entry(i) || target_[i] || known_ == UNREACHED;
            if (is_entry(i) || backward_target_[i]) known_ = 0;
            if (auto found = forward_known_.find(i); found != forward_known_.end()) {
                if (found->second < known_) known_ = found->second;
            }
            if (known_ == UNREACHED) known_ = 0;
            L(label(i));
            defined_[i] = true;
            if (joined) {
                save_depth_ = NO_SAVE;
                val_constant_ = top_constant_ = unwritten_constant_ = NO_CONSTANT;
                val_unloaded_at_ = unwritten_entry_at_ = NO_OFFSET;
                outer_checked_ = false;
            }
            if (answered_to_[i]) outer_checked_ = false;
            // Where the loop or a return comes in, env's frame is learned
            // at once, so that a built-in answered in place can come back
            // past this with the frame still known.
            if (learns_at(i)) {
                learn_own_frame(exit_at(i));
                L(after_learning_[i]);
                known_ = own_slots_;
            }
            // The outer frames checked here once, for the code after and for
            // a built-in answered in place that comes back with them checked.
            if (learns_at(i) || answered_to_[i]) {
                if (known_ != 0 && known_ != UNREACHED && reads_outer_first(i)) check_outer_frames(exit_at(i));
                L(outer_checked_entries_[i]);
            }
            // After offset 0's prologue, the outer frames its code reads
            // first are checked at once, for the code's calls of itself that
            // keep its frame to come in past the check.
            if (i == after_prologue_ && known_ != 0 && known_ != UNREACHED && !outer_checked_ &&
                reads_outer_first(i)) {
                check_outer_frames(exit_at(i));
                L(self_outer_checked_);
                self_outer_checked_made_ = true;
            }
            // Offset 0's prologue checks the room itself, after its count.
            if (joined && (i != 0 || bytes_[0] != static_cast<uint8_t>(Opcode::FRAME))) check_room(i, exit_at(i));
            if (auto found = room_checked_entries_.find(i); found != room_checked_entries_.end()) L(found->second);
            const uint32_t next = instruction(i);
            if (known_ == UNREACHED) place_out_of_line();
            if (!keeps_outer_check(i, next)) outer_checked_ = false;
            if (val_unloaded_at_ != NO_OFFSET && i >= val_unloaded_at_) val_unloaded_at_ = NO_OFFSET;
            follow_save(i, next);
            follow_constants(i, next);
            i = next;
        }
        // Running off the end of the code, and branches into the middle of
        // a fused prologue: the loop's business.
        L(label(n_));
        defined_[n_] = true;
        jmp(exit_at(n_), T_NEAR);
        for (uint32_t offset = 0; offset <= n_; ++offset) {
            const auto found = labels_.find(offset);
            if (found == labels_.end() || defined_[offset]) continue;
            L(found->second);
            jmp(exit_at(offset), T_NEAR);
        }
        place_out_of_line();
    }

    // Whether the offset is one the loop may enter the code at.
    bool is_entry(uint32_t offset) const {
        return offset == 0 || (offset < n_ && boundary_[offset] && save_target_[offset] &&
                               resume_entry_at(rooms_, offset) != RESUME_NEVER);
    }
    bool is_boundary(uint32_t offset) const { return offset < n_ && boundary_[offset]; }
    Xbyak::Label& label(uint32_t offset) { return labels_[offset]; }

private:
    Value code_;
    const uint8_t* bytes_;
    uint32_t n_;
    const void* const* rooms_;
    uint32_t literals_;
    std::vector<bool> boundary_;
    std::vector<bool> backward_target_;
    std::vector<bool> target_;  // of any branch
    bool room_checked_ = false;  // the pushes up to the next label have room
    // The resume offsets of calls answered in place whose code the last
    // check covered as well (room_needed), and there, the code past the
    // resume offset's own check.
    std::vector<uint32_t> covered_resumes_;
    std::unordered_map<uint32_t, Xbyak::Label> room_checked_entries_;
    bool covered_resume(uint32_t t) const {
        return std::find(covered_resumes_.begin(), covered_resumes_.end(), t) != covered_resumes_.end();
    }
    std::vector<bool> save_target_;  // where this code's return frames resume it
    // (Hash maps, not trees: a run of the interpreter touches no code of a
    // tree otherwise.  Their nodes stay where they are, as labels must.)
    std::unordered_map<uint32_t, uint32_t> forward_known_;  // what forward branches know at their targets
    std::unordered_map<uint32_t, Xbyak::Label> labels_;
    std::vector<bool> defined_;  // the offsets whose labels are placed
    std::unordered_map<uint32_t, Xbyak::Label> exits_;
    Xbyak::Label exit_;
    Xbyak::Label raised_, restore_;
    Xbyak::Label give_back_continued_, release_frame_;  // release's helpers
    uint32_t known_ = 0;
    Xbyak::Label self_entry_;            // offset 0's prologue past its count check
    static constexpr uint32_t NO_PROLOGUE = UINT32_MAX;
    uint32_t self_arguments_ = NO_PROLOGUE;  // the count it checks, when it has one
    static constexpr uint32_t UNREACHED = UINT32_MAX;  // after a jump, until a label
    uint32_t own_slots_ = 0;  // one more than the largest own slot any instruction names
    // Offset 0 is a FRAME of own_slots_ slots or more, and every return
    // frame one a SAVE wrote (no image restored).
    bool trusts_own_frame_ = false;
    const bool trusts_frames_ = !image_return_frames;
    NativeOuterFrames* frames_;
    std::vector<uint32_t> outer_named_;  // outer_slots_named's
    uint32_t outer_depths_ = 0;
    Xbyak::Label find_outer_frames_;  // the walk that finds them again, when used
    bool finds_outer_frames_ = false;
    // Whether the straight-line code has checked, since its last label and
    // anything that may give back a frame, that the remembered frames are
    // env's: they are then read without a check.
    bool outer_checked_ = false;
    // The offsets an answered comparison goes on at, past its branch, which
    // the code before them does not check the outer frames for.
    std::vector<bool> answered_to_;
    std::unordered_map<uint32_t, Xbyak::Label> after_learning_;  // entries past learning env's frame
    std::unordered_map<uint32_t, Xbyak::Label> outer_checked_entries_;  // and past checking the outer frames
    std::vector<std::function<void()>> cold_;           // the ways out of line (place_out_of_line)
    std::deque<Xbyak::Label> cold_labels_;
    // The SAVE of the straight-line code generated last, while nothing but
    // pushes and instructions that keep env and stay here followed it: its
    // target, and the entries pushed since (NO_SAVE when there is none).
    static constexpr int32_t NO_SAVE = -1;
    // The fixnums val and the top entry are known to hold here, by what
    // straight-line code put there (NO_CONSTANT, which is no immediate,
    // when nothing is known).
    static constexpr uint32_t NO_CONSTANT = 0;
    uint32_t val_constant_ = NO_CONSTANT;
    uint32_t top_constant_ = NO_CONSTANT;
    // The fixnum a PUSH left unwritten, for the sum or comparison just after
    // the next instruction, which takes it as a constant (NO_CONSTANT when
    // none): written only on the ways out before it is taken.
    uint32_t unwritten_constant_ = NO_CONSTANT;
    // In unwritten_constant_'s place: the entry a PUSH left unwritten is a
    // variable's value, kept in ecx (no immediate is even).
    static constexpr uint32_t UNWRITTEN_IN_ECX = 2;
    // Or the last argument of a call of the running code that keeps its
    // frame (argument_in_r9), kept in r9 for the frame's slot.
    static constexpr uint32_t UNWRITTEN_IN_R9 = 4;
    // Where val should be that fixnum but is not: the instruction after
    // the PUSH, which sets val (NO_OFFSET for none).
    static constexpr uint32_t NO_OFFSET = UINT32_MAX;
    uint32_t val_unloaded_at_ = NO_OFFSET;
    // The PUSH whose entry the EREF before it kept in ecx (NO_OFFSET for none).
    uint32_t unwritten_entry_at_ = NO_OFFSET;
    std::unordered_map<uint32_t, Xbyak::Label> constant_exits_;
    int32_t save_depth_ = NO_SAVE;
    uint32_t save_resumes_at_ = 0;
    // The SAVE left unwritten (deferrable_save) while the code up to its
    // CALL is generated, and the entries pushed since, written below sp.
    static constexpr uint32_t NO_DEFERRED_SAVE = UINT32_MAX;
    uint32_t deferred_save_ = NO_DEFERRED_SAVE;
    int32_t deferred_pushes_ = 0;
    // The arguments of the call, in registers meanwhile (the k-th pushed in
    // argument_register(k)), for its answer; 0 when they are on the stack.
    uint32_t arguments_in_registers_ = 0;
    // Registers nothing between the SAVE and the CALL uses (the helpers
    // called there keep them), nor the answers before their checks pass.
    static Xbyak::Reg32 argument_register(int32_t k) {
        return k == 0 ? Xbyak::util::r9d : k == 1 ? Xbyak::util::r10d : Xbyak::util::r11d;
    }
    // A fixnum literal pushed there is left out of its register: the k-th
    // pushed, or NO_CONSTANT.
    uint32_t argument_constants_[3] = {NO_CONSTANT, NO_CONSTANT, NO_CONSTANT};
    // The literal argument j (0 the last pushed) is, or NO_CONSTANT.
    uint32_t constant_argument(uint32_t j) const {
        return arguments_in_registers_ == 0 ? NO_CONSTANT : argument_constants_[arguments_in_registers_ - 1 - j];
    }
    // r := argument j of a call answered in place (0 the last pushed): in
    // its register, or on the stack `base` bytes from sp.
    void load_argument(const Xbyak::Reg32& r, uint32_t j, int32_t base) {
        if (const uint32_t constant = constant_argument(j); constant != NO_CONSTANT) {
            mov(r, constant);
        } else if (arguments_in_registers_ != 0) {
            mov(r, argument_register(static_cast<int32_t>(arguments_in_registers_ - 1 - j)));
        } else {
            mov(r, dword[rbx + base + static_cast<int32_t>(4 * j)]);
        }
    }
    // Offset 0's fused prologue, when it fills a frame of self_frame_
    // slots from its self_arguments_ arguments into self_slots_ in order.
    uint32_t self_frame_ = 0;
    std::vector<uint32_t> self_slots_;
    int32_t self_room_ = 0;             // the pushes its room check covers
    bool poll_counted_ = false;         // the call answered in place has counted its poll
    Xbyak::Label after_self_prologue_;  // the instruction after it, env's frame known
    uint32_t after_prologue_ = UINT32_MAX;  // the offset of that instruction
    Xbyak::Label self_outer_checked_;       // there, past the check of the outer frames
    bool self_outer_checked_made_ = false;

    Xbyak::Label& exit_at(uint32_t offset) {
        const auto [found, made] = exits_.try_emplace(offset);
        if (made) unplaced_exits_.push_back(offset);
        return found->second;
    }

    // The code out of line so far (the cold paths, the ways out, the
    // helpers), placed where control does not fall through: a jump to a
    // label not yet placed waits in the assembler's lists, which would
    // otherwise hold every guard of the code object until its end.
    void place_out_of_line() {
        // A cold path may ask for ways out of its own.
        for (; placed_cold_ < cold_.size(); ++placed_cold_) cold_[placed_cold_]();
        for (const uint32_t offset : unplaced_exits_) {
            L(exits_[offset]);
            mov(eax, offset);
            jmp(exit_, T_NEAR);
        }
        unplaced_exits_.clear();
        if (!helpers_placed_) {
            helpers_placed_ = true;
            release_helpers();
            // A built-in raised: vm is as it left it.
            L(raised_);
            mov(eax, NATIVE_RAISED);
            jmp(restore_, T_NEAR);
            L(exit_);
            mov(qword[rip + &vm.sp], rbx);
            mov(dword[rip + &vm.val], r12d);
            mov(dword[rip + &vm.env], r13d);
            L(restore_);
            add(rsp, 8);
            pop(r15);
            pop(r14);
            pop(r13);
            pop(r12);
            pop(rbp);
            pop(rbx);
            ret();
        }
        if (finds_outer_frames_ && !outer_walk_placed_) {
            outer_walk_placed_ = true;
            find_outer_frames();
        }
    }
    size_t placed_cold_ = 0;
    std::vector<uint32_t> unplaced_exits_;
    bool helpers_placed_ = false;
    bool outer_walk_placed_ = false;

    // The instruction starts, read in turn from offset 0, and the branch
    // targets that lie behind their branch.
    void find_boundaries() {
        boundary_.assign(n_ + 1, false);
        backward_target_.assign(n_ + 1, false);
        target_.assign(n_ + 1, false);
        save_target_.assign(n_ + 1, false);
        defined_.assign(n_ + 1, false);
        answered_to_.assign(n_ + 1, false);
        for (uint32_t i = 0; i < n_; i += instruction_length(bytes_[i])) {
            boundary_[i] = true;
            const uint8_t op = bytes_[i];
            const uint32_t length = instruction_length(op);
            if (i + length > n_) break;
            if (OPCODE_TABLE[op].kind == OperandKind::Variable && bytes_[i + 1] == 0) {
                own_slots_ = std::max<uint32_t>(own_slots_, bytes_[i + 2] + 1u);
            }
        }
        trusts_own_frame_ = trusts_frames_ && n_ >= 2 && bytes_[0] == static_cast<uint8_t>(Opcode::FRAME) &&
                            bytes_[1] >= own_slots_;
        for (uint32_t i = 0; i < n_; i += instruction_length(bytes_[i])) {
            const uint8_t op = bytes_[i];
            if (i + instruction_length(op) > n_) break;
            if (op == static_cast<uint8_t>(Opcode::BR) || op == static_cast<uint8_t>(Opcode::BRT) ||
                op == static_cast<uint8_t>(Opcode::BRF)) {
                const uint32_t target = address_at(bytes_, i + 1);
                if (target <= i && target < n_) backward_target_[target] = true;
                if (target < n_) target_[target] = true;
            }
            if (op == static_cast<uint8_t>(Opcode::SAVE) && address_at(bytes_, i + 1) < n_) {
                save_target_[address_at(bytes_, i + 1)] = true;
            }
        }
    }

    // Where control may come from elsewhere (a label), one check that the
    // stack has room for every push up to the next one, which then need
    // none of their own; when it has not, the loop runs from here and
    // finds where the stack overflows.
    int32_t check_room(uint32_t from, Xbyak::Label& out) {
        covered_resumes_.clear();
        const int32_t most = room_needed(from, &covered_resumes_);
        // Where the code pushes no deeper than sp here, nothing need be
        // checked: sp lies within the stack.
        room_checked_ = true;
        if (most == 0) return 0;
        compare_sp(vm.stack_limit + most);
        jb(out, T_NEAR);
        return most;
    }
    // The entries the code from `from` pushes at most before the next label.
    // A call answered in place after a SAVE left unwritten comes back to its
    // resume offset with sp as it was at the SAVE: the code there on is
    // counted too, up to its next label, and the offset is added to
    // `covered` (the ways it is answered go on past its own check).
    int32_t room_needed(uint32_t from, std::vector<uint32_t>* covered = nullptr) const {
        int32_t depth = 0, most = 0;
        uint32_t through = from;
        for (uint32_t i = from; i < n_;) {
            if (i != through && (is_entry(i) || target_[i])) break;
            const uint8_t op = bytes_[i];
            if (i + instruction_length(op) > n_) break;
            switch (static_cast<Opcode>(op)) {
            case Opcode::PUSH: ++depth; break;
            case Opcode::SAVE:
                if (const int32_t count = deferrable_save(i); count > 0) {
                    most = std::max(most, depth + 3 + count);
                    through = address_at(bytes_, i + 1);
                    if (covered != nullptr) covered->push_back(through);
                    i = through;
                    continue;
                }
                depth += 3;
                break;
            case Opcode::EQ: case Opcode::CONS: case Opcode::ADD: case Opcode::SUB: case Opcode::MUL:
            case Opcode::QUOTIENT: case Opcode::LESS: case Opcode::EQUAL_NUMBERS: case Opcode::GREATER:
            case Opcode::SET_CAR: case Opcode::SET_CDR: case Opcode::ASET: case Opcode::MVARG:
                --depth;
                break;
            case Opcode::LIT: case Opcode::GREF: case Opcode::GSET: case Opcode::EREF: case Opcode::ESET:
            case Opcode::T: case Opcode::NIL: case Opcode::ATOM: case Opcode::NULL_P: case Opcode::CAR:
            case Opcode::CDR: case Opcode::ALAST: case Opcode::FRAME: case Opcode::BRT: case Opcode::BRF:
            case Opcode::CLOSE:
                break;
            default:
                i = n_;  // control leaves the block
                continue;
            }
            most = std::max(most, depth);
            i += instruction_length(op);
        }
        return most;
    }

    // To the exit unless sp lies at `position` or below it: the stack holds
    // what a resume offset takes, as it always does under a frame a SAVE
    // wrote (image_return_frames), where nothing is compared but in the
    // testing build.
    void resume_room(const char* position, Xbyak::Label& out) {
        if (!trusts_frames_) {
            compare_sp(position);
            ja(out, T_NEAR);
            return;
        }
#if TOLVANE_TESTING
        compare_sp(position);
        ja(fault_label(), T_NEAR);
#endif
    }

    // Compares sp with a stack position, a constant.
    void compare_sp(const void* position) {
        const auto bits = reinterpret_cast<uintptr_t>(position);
        if (bits < (uintptr_t{1} << 31)) {
            cmp(rbx, static_cast<uint32_t>(bits));
        } else {
            mov(rax, bits);
            cmp(rbx, rax);
        }
    }

    // Aborts to the exit unless the stack has room for `entries` more.
    void room(uint32_t entries, Xbyak::Label& out) {
        if (room_checked_) return;
        compare_sp(vm.stack_limit + entries);
        jb(out, T_NEAR);
    }

    // Loads the global at `address` into a 64-bit register.
    // A call of a helper, by its displacement.
    void call_helper(const void* helper) { call(helper); }

    // r := the code's literal i.  A code object's literals never change,
    // and nodes never move.
    void literal(const Xbyak::Reg32& r, uint32_t i) { mov(r, vector_ref(code_, i).bits); }

    // Jumps to the exit unless `r` is even: a node, or the empty list.
    // Every use is followed by a test of the node's type, which the empty
    // list fails too: it is node 0, which lies before the first segment and
    // is never handed out, so its type stays Free.
    void require_node(const Xbyak::Reg32& r, Xbyak::Label& out) {
        test(r.cvt8(), 1);
        jnz(out, T_NEAR);
    }

    // r := the link `depth` links out from env, each an Environment or a
    // Pair, or the exit.
    void walk_links(const Xbyak::Reg32& r, uint32_t depth, Xbyak::Label& out) {
        mov(r, r13d);
        for (uint32_t d = 0; d <= depth; ++d) {
            Xbyak::Label link;
            require_node(r, out);
            movzx(edx, byte[r14 + r.cvt64() + NODE_TYPE]);
            cmp(edx, static_cast<int>(NodeType::Environment));
            je(link);
            cmp(edx, static_cast<int>(NodeType::Pair));
            jne(out, T_NEAR);
            L(link);
            if (d < depth) mov(r, dword[r14 + r.cvt64() + NODE_SECOND]);
        }
    }

    // The address of the variable's slot as variable_slot finds it: rax
    // plus the displacement returned; or the exit where it finds none.
    int32_t variable_slot_address(uint32_t depth, uint32_t slot, Xbyak::Label& out) {
        if (depth == 0 && known_ > slot) {
            lea(rax, ptr[rbp + 4 * slot]);
            return 0;
        }
        if (depth != 0 && known_ != 0 && known_ != UNREACHED && depth <= outer_depths_) {
            outer_slot_address(depth, slot, out);
            return static_cast<int32_t>(4 * slot);
        }
        walk_links(eax, depth, out);
        mov(eax, dword[r14 + rax + NODE_FIRST]);
        require_node(eax, out);
        Xbyak::Label frame;
        movzx(edx, byte[r14 + rax + NODE_TYPE]);
        cmp(edx, static_cast<int>(NodeType::Vector));
        je(frame);
        cmp(edx, static_cast<int>(NodeType::Object));
        jne(out, T_NEAR);
        L(frame);
        cmp(word[r14 + rax + NODE_FIRST], slot);
        jbe(out, T_NEAR);
        mov(eax, dword[r14 + rax + NODE_SECOND]);
        lea(rax, ptr[r15 + rax + 4 * slot]);
        return 0;
    }

    // Learns env's frame for the own variable the EREF or ESET at i names,
    // where it is not known yet and the code names that slot, for the
    // instructions after it too; a frame of another kind or size is the
    // loop's.
    void learn_for(uint32_t i, Xbyak::Label& out) {
        if (bytes_[i + 1] != 0 || known_ != 0 || own_slots_ <= bytes_[i + 2]) return;
        learn_own_frame(out);
        known_ = own_slots_;
    }

    // eax := a node off the head of the free list, as cons takes it, its
    // type and halves left to the caller; the loop's when the list is empty
    // (it collects), and wherever the testing build watches allocations.
    void take_pair(Xbyak::Label& out) {
#if TOLVANE_TESTING
        cmp(byte[rip + &memory_testing.stress], 0);
        jne(out, T_NEAR);
        cmp(byte[rip + &fault_plan.kind], static_cast<int>(FaultKind::Node));
        je(out, T_NEAR);
#endif
        mov(eax, dword[rip + &free_list]);
        test(eax, eax);
        jz(out, T_NEAR);
        mov(edx, dword[r14 + rax + NODE_SECOND]);
        mov(dword[rip + &free_list], edx);
        sub(dword[rip + &memory_stats.free_node_count], 1);
    }

    // rbp := the slots of env's frame, an Environment whose Vector has
    // own_slots_ slots or more, or the exit (checked_own_frame).
    // Code whose offset 0 makes its frame, of all the slots it names, needs
    // no check of env while every return frame is one a SAVE wrote (see
    // image_return_frames; machine code made before an image is restored
    // goes with the workspace it was made in), only the frame's block,
    // which a collection may move; the testing build checks it all the same.
    void learn_own_frame(Xbyak::Label& out) {
        if (!trusts_own_frame_) {
            checked_own_frame(out);
            return;
        }
#if TOLVANE_TESTING
        checked_own_frame(fault_label());
#else
        mov(eax, dword[r14 + r13 + NODE_FIRST]);
        mov(eax, dword[r14 + rax + NODE_SECOND]);
        lea(rbp, ptr[r15 + rax]);
#endif
    }
#if TOLVANE_TESTING
    // Where the testing build aborts when what the code trusts of its frames
    // is not so: env the code's own frame, the stack holding what a resume
    // offset takes, slot 0 its names, the record of the size of its frame.
    Xbyak::Label& fault_label() {
        if (!fault_used_) {
            fault_used_ = true;
            cold_.push_back([this] {
                L(fault_);
                fault("frame cache fault: a frame is not as machine code trusts it");
            });
        }
        return fault_;
    }
    Xbyak::Label fault_;
    bool fault_used_ = false;
    // Aborts with `what` (native_fault).
    void fault(const char* what) {
        mov(rdi, reinterpret_cast<uintptr_t>(what));
        call_helper(reinterpret_cast<const void*>(&native_fault));
    }
#endif
    // The node in r12 that builtin_nodes holds for the built-in is its
    // Subr node; the testing build checks it.
    void check_subr_node([[maybe_unused]] uint32_t function) {
#if TOLVANE_TESTING
        Xbyak::Label subr, fault_here;
        cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Subr));
        jne(fault_here, T_NEAR);
        cmp(dword[r14 + r12 + NODE_FIRST], function);
        je(subr, T_NEAR);
        L(fault_here);
        fault("native built-in fault");
        L(subr);
#endif
    }
    void checked_own_frame(Xbyak::Label& out) {
        require_node(r13d, out);
        cmp(byte[r14 + r13 + NODE_TYPE], static_cast<int>(NodeType::Environment));
        jne(out, T_NEAR);
        mov(eax, dword[r14 + r13 + NODE_FIRST]);
        vector_block(own_slots_ - 1, out);
        lea(rbp, ptr[r15 + rax]);
    }

    // eax := the block of the Vector in eax, which has more than `slot`
    // slots, or the exit.
    void vector_block(uint32_t slot, Xbyak::Label& out) {
        require_node(eax, out);
        cmp(byte[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Vector));
        jne(out, T_NEAR);
        cmp(word[r14 + rax + NODE_FIRST], slot);
        jbe(out, T_NEAR);
        mov(eax, dword[r14 + rax + NODE_SECOND]);
    }

    // rax := the slots of the frame `depth` links out from env, an
    // Environment, where the variable's slot is: of the remembered frame
    // while env's parent link and the generation are those they were found
    // with, otherwise after all are found again (find_outer_frames); where
    // they cannot be, the exit.  Once checked in straight-line code, they
    // are read without a check.  (The testing build checks `slot` too.)
    void outer_slot_address(uint32_t depth, [[maybe_unused]] uint32_t slot, Xbyak::Label& out) {
        if (!outer_checked_) check_outer_frames(out);
        mov(rax, qword[rip + &native_outer_slots(frames_)[depth - 1]]);
#if TOLVANE_TESTING
        // (Keeping the registers of arguments not yet pushed.)
        push(rax);
        push(r9);
        push(r10);
        push(r11);
        lea(rdi, ptr[rax + 4 * slot]);
        mov(esi, r13d);
        mov(edx, depth);
        mov(ecx, slot);
        call_helper(reinterpret_cast<const void*>(&native_check_outer_slot));
        pop(r11);
        pop(r10);
        pop(r9);
        pop(rax);
#endif
    }

    // For find_outer_frames: on when r holds a node of type `remembered`, or
    // of type `found` (ecx := 1, not to be remembered); otherwise to `fail`.
    void node_of_either(const Xbyak::Reg64& r, NodeType remembered, NodeType found, Xbyak::Label& fail) {
        Xbyak::Label on;
        require_node(r.cvt32(), fail);
        cmp(byte[r14 + r + NODE_TYPE], static_cast<int>(remembered));
        je(on, T_NEAR);
        cmp(byte[r14 + r + NODE_TYPE], static_cast<int>(found));
        jne(fail, T_NEAR);
        mov(ecx, 1);
        L(on);
    }

    // Checks that the remembered outer frames are env's, an Environment's,
    // finding them again where they are not; the exit where they cannot be.
    void check_outer_frames(Xbyak::Label& out) {
        Xbyak::Label& miss = cold_labels_.emplace_back();
        Xbyak::Label& checked = cold_labels_.emplace_back();
        mov(edx, dword[r14 + r13 + NODE_SECOND]);
        cmp(edx, dword[rip + &frames_->parent]);
        jne(miss, T_NEAR);
        mov(rdx, qword[rip + &frame_generation]);
        cmp(rdx, qword[rip + &frames_->generation]);
        jne(miss, T_NEAR);
        L(checked);
        Xbyak::Label* const exit = &out;
        cold_.push_back([this, &miss, &checked, exit] {
            L(miss);
            call(find_outer_frames_);
            test(eax, eax);
            jnz(checked, T_NEAR);
            jmp(*exit, T_NEAR);
        });
        finds_outer_frames_ = true;
        outer_checked_ = true;
    }
    // Whether the straight-line code from `from` names an outer variable
    // kept in the remembered frames before anything that may give a frame
    // back.
    bool reads_outer_first(uint32_t from) const {
        if (outer_depths_ == 0 || own_slots_ == 0) return false;
        for (uint32_t at = from; at < n_ && boundary_[at];) {
            if (at != from && (is_entry(at) || target_[at])) return false;
            const uint8_t op = bytes_[at];
            const uint32_t next = at + instruction_length(op);
            if (next > n_) return false;
            if ((op == static_cast<uint8_t>(Opcode::EREF) || op == static_cast<uint8_t>(Opcode::ESET)) &&
                bytes_[at + 1] != 0 && bytes_[at + 1] <= outer_depths_) {
                return true;
            }
            if (!keeps_outer_check(at, next)) return false;
            at = next;
        }
        return false;
    }

    // Called from a miss, env an Environment: the frames out to the deepest
    // the code names found again, where variable_slot finds every variable
    // the code names out there; eax 1 then, otherwise 0.  They are
    // remembered (the generation kept) only when every link out there is an
    // Environment and each frame named a Vector, as the loop remembers an
    // outer frame; a Pair link or a method's Object is found, for the
    // straight-line code after the check, and found again at the next check.
    // Keeps all but rax, rcx, rdx and r8.
    void find_outer_frames() {
        Xbyak::Label fail;
        L(find_outer_frames_);
        // Nothing is trusted while the walk is under way.
        mov(qword[rip + &frames_->generation], 0);
        xor_(ecx, ecx);  // 1 once something is not to be remembered
        mov(r8d, dword[r14 + r13 + NODE_SECOND]);
        mov(eax, r8d);
        for (uint32_t d = 1; d <= outer_depths_; ++d) {
            node_of_either(rax, NodeType::Environment, NodeType::Pair, fail);
            if (outer_named_[d] != 0) {
                mov(edx, dword[r14 + rax + NODE_FIRST]);
                node_of_either(rdx, NodeType::Vector, NodeType::Object, fail);
                cmp(word[r14 + rdx + NODE_FIRST], outer_named_[d] - 1);
                jbe(fail, T_NEAR);
                mov(edx, dword[r14 + rdx + NODE_SECOND]);
                add(rdx, r15);
                mov(qword[rip + &native_outer_slots(frames_)[d - 1]], rdx);
            }
            if (d < outer_depths_) mov(eax, dword[r14 + rax + NODE_SECOND]);
        }
        mov(dword[rip + &frames_->parent], r8d);
        Xbyak::Label found;
        test(ecx, ecx);
        jnz(found, T_NEAR);
        mov(rdx, qword[rip + &frame_generation]);
        mov(qword[rip + &frames_->generation], rdx);
        L(found);
#if TOLVANE_TESTING
        add(qword[rip + &native_paths[NATIVE_OUTER_SITE_FOUND]], 1);
#endif
        mov(eax, 1);
        ret();
        L(fail);
        xor_(eax, eax);
        ret();
    }

    // val := truth of the condition the flags hold.
    template <typename SetFlags>
    void truth_into_val(SetFlags set) {
        mov(ecx, dword[rip + &standard.true_symbol]);
        mov(edx, 0);  // leaves the flags
        set(ecx, edx);
        mov(r12d, edx);
    }

    // Jumps to the exit when the countdown of polls is due here, otherwise
    // counts it.
    void poll(Xbyak::Label& out) {
        poll_due(out);
        count_poll();
    }
    void poll_due(Xbyak::Label& out) {
        cmp(dword[rip + &poll_countdown], 1);
        jle(out, T_NEAR);
    }
    void count_poll() {
        sub(dword[rip + &poll_countdown], 1);
    }
    // count_poll, then to the exit with the count as it was where the poll
    // is due: poll_due and count_poll in one.
    void poll_counted(Xbyak::Label& out) {
        Xbyak::Label& due = cold_labels_.emplace_back();
        sub(dword[rip + &poll_countdown], 1);
        jle(due, T_NEAR);
        Xbyak::Label* const exit = &out;
        cold_.push_back([this, &due, exit] {
            L(due);
            add(dword[rip + &poll_countdown], 1);
            jmp(*exit, T_NEAR);
        });
    }
    void set_argc(uint32_t count) {
        mov(dword[rip + &vm.argc], count);
    }
    // What the loop's CALL of a built-in answered leaves in vm.argc: 0,
    // which code whose offset 0 is a prologue has there already.
    void argc_answered() {
        if (self_arguments_ == NO_PROLOGUE) {
            set_argc(0);
        } else {
            check_argc_cleared();
        }
    }
    // The testing build checks that vm.argc is 0, as machine code leaves it
    // between instructions.
    void check_argc_cleared() {
#if TOLVANE_TESTING
        Xbyak::Label cleared;
        cmp(dword[rip + &vm.argc], 0);
        je(cleared, T_NEAR);
        fault("native argument count fault");
        L(cleared);
#endif
    }
    // On in the code object in ecx, whose native code is at rdi, at offset 0.
    void enter_callee() {
        mov(dword[rip + &vm.fun], ecx);
        jmp(qword[rdi + offsetof(NativeCode, entry)]);
    }

    // Whether the instruction at `at`, an EREF or LIT, is followed at once
    // by a sum or comparison that takes a fixnum pushed just before `at`
    // as a constant (top_constant_), neither led to from elsewhere: the
    // PUSH need not write it.
    bool constant_taken_after(uint32_t at) const {
        if (!plain_at(at)) return false;
        const auto value = static_cast<Opcode>(bytes_[at]);
        if (value != Opcode::EREF && !(value == Opcode::LIT && bytes_[at + 1] < literals_)) return false;
        const uint32_t taker = at + instruction_length(bytes_[at]);
        if (taker > n_ || !plain_at(taker)) return false;
        switch (static_cast<Opcode>(bytes_[taker])) {
        case Opcode::ADD: case Opcode::SUB: case Opcode::LESS: case Opcode::EQUAL_NUMBERS: case Opcode::GREATER:
            return true;
        default:
            return false;
        }
    }
    // Whether the EREF at i, pushed at once, is followed by an EREF of the
    // own frame or a LIT of a fixnum and then by a sum or comparison that
    // takes the entry pushed, neither led to from elsewhere: its value is
    // kept in ecx, which neither of them touches, and the PUSH need not
    // write it.
    bool entry_taken_after(uint32_t i) const {
        const uint32_t push = i + instruction_length(bytes_[i]);
        if (!pushed_at_once(push) || !plain_at(push + 1)) return false;
        const uint32_t at = push + 1;
        const auto value = static_cast<Opcode>(bytes_[at]);
        const bool own = value == Opcode::EREF && bytes_[at + 1] == 0;
        const bool fixnum = value == Opcode::LIT && bytes_[at + 1] < literals_ &&
                            is_immediate(vector_ref(code_, bytes_[at + 1]));
        return (own || fixnum) && constant_taken_after(at);
    }
    // Whether the PUSH at `push` is the last argument of a call just after
    // the EREF or GREF of its callee that keeps the running code's frame
    // when the callee is the running code (keep_frame_for_self_call): the
    // value goes to r9, written only where the call does not keep the
    // frame, and on the ways out.  Neither the EREF nor the GREF touches
    // r9 (find_outer_frames keeps it).
    // `depth` is save_depth_ once the PUSH is made.
    bool argument_in_r9(uint32_t push, int32_t depth) const {
        if (!room_checked_ || unwritten_constant_ != NO_CONSTANT || !plain_at(push + 1)) return false;
        const auto callee = static_cast<Opcode>(bytes_[push + 1]);
        if (callee != Opcode::EREF && callee != Opcode::GREF) return false;
        const uint32_t call = push + 1 + instruction_length(bytes_[push + 1]);
        if (call + 2 > n_ || !plain_at(call) || bytes_[call] != static_cast<uint8_t>(Opcode::CALL)) return false;
        const uint32_t count = bytes_[call + 1];
        return count != 0 && keeps_frame(count, depth != static_cast<int32_t>(count));
    }
    // Whether a call of the running code with `count` arguments keeps its
    // frame where it can (keep_frame_for_self_call).
    bool keeps_frame(uint32_t count, bool tail) const {
        return count == self_arguments_ && self_frame_ != 0 && tail;
    }
    // The way out at offset i while a constant is left unwritten: written
    // first, as the loop finds it there, and val set to it where its LIT
    // left it unloaded.
    Xbyak::Label& constant_exit(uint32_t i, bool unloaded) {
        auto [found, fresh] = constant_exits_.try_emplace(i);
        if (fresh) {
            Xbyak::Label* const stub = &found->second;
            Xbyak::Label* const exit = &exit_at(i);
            const uint32_t constant = unwritten_constant_;
            cold_.push_back([this, stub, exit, constant, unloaded] {
                L(*stub);
                write_constant(constant);
                if (unloaded && constant == UNWRITTEN_IN_ECX) {
                    mov(r12d, ecx);
                } else if (unloaded) {
                    mov(r12d, constant);
                }
                jmp(*exit, T_NEAR);
            });
        }
        return found->second;
    }
    void write_constant(uint32_t constant) {
        if (constant == NO_CONSTANT) return;
        sub(rbx, 4);
        if (constant == UNWRITTEN_IN_ECX) {
            mov(dword[rbx], ecx);
        } else if (constant == UNWRITTEN_IN_R9) {
            mov(dword[rbx], r9d);
        } else {
            mov(dword[rbx], constant);
        }
    }

    // Whether env and every frame out from it stay as they are through the
    // instruction at i, generated up to `next` (nothing there gives back a
    // frame or makes one): the remembered frames, once checked, stay env's.
    bool keeps_outer_check(uint32_t i, uint32_t next) const {
        switch (static_cast<Opcode>(bytes_[i])) {
        case Opcode::LIT:
            return next == i + 2;  // not a LET's call
        case Opcode::EREF: case Opcode::ESET: case Opcode::PUSH: case Opcode::T: case Opcode::NIL:
        case Opcode::GREF: case Opcode::GSET: case Opcode::SAVE: case Opcode::EQ: case Opcode::CONS:
        case Opcode::ADD: case Opcode::SUB: case Opcode::MUL: case Opcode::QUOTIENT: case Opcode::LESS:
        case Opcode::EQUAL_NUMBERS: case Opcode::GREATER: case Opcode::NULL_P: case Opcode::ATOM:
        case Opcode::CAR: case Opcode::CDR: case Opcode::BRT: case Opcode::BRF:
            return true;
        default:
            return false;
        }
    }

    // Follows the SAVE of straight-line code past the instruction at i,
    // generated up to `next`.
    void follow_save(uint32_t i, uint32_t next) {
        const uint8_t op = bytes_[i];
        if ((op == static_cast<uint8_t>(Opcode::ADD) || op == static_cast<uint8_t>(Opcode::SUB)) && next == i + 2) {
            return;  // with the PUSH after it: one entry replaced
        }
        if (next != i + instruction_length(op) || next > n_) {
            save_depth_ = NO_SAVE;
            return;
        }
        switch (static_cast<Opcode>(op)) {
        case Opcode::SAVE:
            save_depth_ = address_at(bytes_, i + 1) < n_ ? 0 : NO_SAVE;
            save_resumes_at_ = address_at(bytes_, i + 1);
            return;
        case Opcode::PUSH:
            if (save_depth_ != NO_SAVE) ++save_depth_;
            return;
        case Opcode::EQ: case Opcode::ADD: case Opcode::SUB: case Opcode::LESS: case Opcode::EQUAL_NUMBERS:
        case Opcode::GREATER:
            if (save_depth_ != NO_SAVE && --save_depth_ < 0) save_depth_ = NO_SAVE;
            return;
        case Opcode::LIT: case Opcode::GREF: case Opcode::EREF: case Opcode::ESET: case Opcode::T: case Opcode::NIL:
        case Opcode::NULL_P: case Opcode::ATOM: case Opcode::CAR: case Opcode::CDR:
            return;
        default:
            save_depth_ = NO_SAVE;
            return;
        }
    }
    // The entries right after a CALL that may be answered in place learn
    // env's frame at once; the others learn it at the first variable read,
    // if any.
    void follow_constants(uint32_t i, uint32_t next) {
        const uint8_t op = bytes_[i];
        if (next != i + instruction_length(op) || next > n_) {
            val_constant_ = top_constant_ = NO_CONSTANT;
            return;
        }
        switch (static_cast<Opcode>(op)) {
        case Opcode::LIT: {
            const Value literal = bytes_[i + 1] < literals_ ? vector_ref(code_, bytes_[i + 1]) : NIL;
            val_constant_ = is_immediate(literal) && fits_immediate(immediate_value(literal)) ? literal.bits
                                                                                           : NO_CONSTANT;
            return;
        }
        case Opcode::PUSH:
            top_constant_ = val_constant_;
            return;
        case Opcode::ESET: case Opcode::GSET:
            return;
        case Opcode::EREF: case Opcode::GREF: case Opcode::T: case Opcode::NIL: case Opcode::CAR: case Opcode::CDR:
        case Opcode::NULL_P: case Opcode::ATOM:
            val_constant_ = NO_CONSTANT;
            return;
        default:
            val_constant_ = top_constant_ = NO_CONSTANT;
            return;
        }
    }

    bool learns_at(uint32_t offset) const {
        return offset >= 2 && is_entry(offset) && own_slots_ > 0 && boundary_[offset - 2] &&
               bytes_[offset - 2] == static_cast<uint8_t>(Opcode::CALL) &&
               expected_builtin(offset - 2, bytes_[offset - 1]) != BUILTIN_COUNT;
    }

    void branch_to(uint32_t from, uint32_t target, Xbyak::Label& out) {
        if (!is_boundary(target)) {
            jmp(out, T_NEAR);
            return;
        }
        if (target <= from) {
            poll(out);
        } else {
            note_forward(target);
        }
        jmp(label(target), T_NEAR);
    }
    // What the code knows of env's frame where a forward branch lands.
    void note_forward(uint32_t target) {
        if (auto [found, fresh] = forward_known_.try_emplace(target, known_); !fresh) {
            if (known_ < found->second) found->second = known_;
        }
    }

    // The conditions of the flags a branch tests.
    enum class Condition { Zero, NotZero, Less, GreaterOrEqual, Greater, LessOrEqual };
    static Condition opposite(Condition c) {
        switch (c) {
        case Condition::Zero: return Condition::NotZero;
        case Condition::NotZero: return Condition::Zero;
        case Condition::Less: return Condition::GreaterOrEqual;
        case Condition::GreaterOrEqual: return Condition::Less;
        case Condition::Greater: return Condition::LessOrEqual;
        case Condition::LessOrEqual: return Condition::Greater;
        }
        return c;
    }
    void jump_if(Condition c, Xbyak::Label& to) {
        switch (c) {
        case Condition::Zero: jz(to, T_NEAR); break;
        case Condition::NotZero: jnz(to, T_NEAR); break;
        case Condition::Less: jl(to, T_NEAR); break;
        case Condition::GreaterOrEqual: jge(to, T_NEAR); break;
        case Condition::Greater: jg(to, T_NEAR); break;
        case Condition::LessOrEqual: jle(to, T_NEAR); break;
        }
    }
    // A branch to target taken when the flags hold c, as branch_to makes
    // it; forward, a single conditional jump.
    void branch_if(uint32_t from, uint32_t target, Xbyak::Label& out, Condition c) {
        if (target > from && is_boundary(target)) {
            note_forward(target);
            jump_if(c, label(target));
            return;
        }
        Xbyak::Label stay;
        jump_if(opposite(c), stay);
        branch_to(from, target, out);
        L(stay);
    }

    // Whether the instruction at `at` is a CALL that only the instruction
    // before it leads to.
    bool called_at_once(uint32_t at) const {
        return at + 2 <= n_ && plain_at(at) && bytes_[at] == static_cast<uint8_t>(Opcode::CALL);
    }
    // Whether an instruction starts at `at` that only the one before it
    // leads to.
    bool plain_at(uint32_t at) const { return at < n_ && boundary_[at] && !is_entry(at) && !target_[at]; }
    // Whether the GREF at `at` reads a global native code reads.
    bool global_at(uint32_t at) const {
        const uint32_t index = bytes_[at + 1];
        return index < literals_ && has_type(vector_ref(code_, index), NodeType::Symbol);
    }

    // Whether the instruction at `at` is a PUSH that only the instruction
    // before it leads to.
    bool pushed_at_once(uint32_t at) const { return plain_at(at) && bytes_[at] == static_cast<uint8_t>(Opcode::PUSH); }

    // Whether val is dead at `at`: the straight-line code from there
    // writes it before anything reads it.  (Its old value is then an
    // immediate, which no collection and no report looks at.)
    bool val_dead_at(uint32_t at) const {
        while (at < n_ && boundary_[at] && at + instruction_length(bytes_[at]) <= n_) {
            switch (static_cast<Opcode>(bytes_[at])) {
            case Opcode::LIT: case Opcode::EREF: case Opcode::GREF: case Opcode::T: case Opcode::NIL:
                return true;
            case Opcode::SAVE:
                at += instruction_length(bytes_[at]);
                continue;
            default:
                return false;
            }
        }
        return false;
    }

    // A comparison of fixnums, its flags set (val against the entry),
    // followed at once by a forward BRF or BRT: the branch is taken on the
    // flags (branch_on_flags), and the offset after it returned; 0 where
    // there is no such branch.
    // NULL? and NOT (NULL_P) between the two turn the truth over each.
    // `holds` is the condition of the flags under which the test is true;
    // val_immediate says that val is an immediate, left where it is dead.
    uint32_t compare_and_branch(uint32_t at, Condition holds, bool val_immediate) {
        for (; at < n_ && bytes_[at] == static_cast<uint8_t>(Opcode::NULL_P); ++at) {
            if (!boundary_[at] || is_entry(at) || target_[at]) return 0;
            holds = opposite(holds);
        }
        if (at + 3 > n_ || !boundary_[at] || is_entry(at) || target_[at]) return 0;
        const bool false_branch = bytes_[at] == static_cast<uint8_t>(Opcode::BRF);
        if (!false_branch && bytes_[at] != static_cast<uint8_t>(Opcode::BRT)) return 0;
        // Only forward: a backward branch may stop at the branch to poll,
        // where the loop would find val unset.
        const uint32_t target = address_at(bytes_, at + 1);
        if (target <= at || !is_boundary(target)) return 0;
        branch_on_flags(target, at + 3, false_branch, holds, val_immediate);
        return at + 3;
    }

    // What release(entries) does at a call that is no tail call, and at
    // the return of a built-in answered in place: nothing.  Every record
    // lies at the base of an activation still running (a return or a tail
    // call forgets the records of the activation leaving, and those of any
    // it left unfinished), so above these arguments; the testing build
    // checks it.
    void release_nothing([[maybe_unused]] int32_t entries) {
#if TOLVANE_TESTING
        Xbyak::Label fine;
        mov(rax, qword[rip + &frame_records_top]);
        lea(rsi, ptr[rbx + 4 * entries]);
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], rsi);
        ja(fine, T_NEAR);
        fault("frame cache fault: a record below a call's arguments");
        L(fine);
#endif
    }

    // sp := sp + `entries` after the frame of the activation goes back, as
    // release_frame(env, sp + entries) gives it.
    // The short way, a record of env at the base on top, is done here.
    void release(int32_t entries) {
        Xbyak::Label none, other, done;
        mov(rax, qword[rip + &frame_records_top]);
        // The base, in rsi for the helpers (compared in rbx itself when it is sp).
        const Xbyak::Reg64& base = entries == 0 ? rbx : rsi;
        if (entries != 0) lea(rsi, ptr[rbx + 4 * entries]);
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], base);
        ja(none, T_NEAR);
        jne(other, T_NEAR);
        cmp(dword[rax - 16 + offsetof(FrameRecord, link)], r13d);
        jne(other, T_NEAR);
        // Off the records and onto its pool: the pool of the code's own
        // frame, which env is where the code trusts it (the testing build
        // checks the record's size).
        sub(rax, sizeof(FrameRecord));
        mov(qword[rip + &frame_records_top], rax);
        if (trusts_own_frame_ && bytes_[1] < POOLED_FRAME_SLOTS) {
#if TOLVANE_TESTING
            cmp(word[rax + offsetof(FrameRecord, slots)], bytes_[1]);
            jne(fault_label(), T_NEAR);
#endif
            uint32_t* const pool = &frame_pools[bytes_[1]];
            mov(r11d, dword[rip + pool]);
            mov(dword[r14 + r13 + NODE_SECOND], r11d);
            mov(dword[rip + pool], r13d);
        } else {
            movzx(r9d, word[rax + offsetof(FrameRecord, slots)]);
            lea(r10, ptr[rip + frame_pools]);
            mov(r11d, dword[r10 + r9 * 4]);
            mov(dword[r14 + r13 + NODE_SECOND], r11d);
            mov(dword[r10 + r9 * 4], r13d);
        }
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], base);
        jne(none, T_NEAR);
        cmp(word[rax - 16 + offsetof(FrameRecord, continued)], 0);
        je(none, T_NEAR);
        if (entries == 0) mov(rsi, rbx);
        call(give_back_continued_);
        jmp(none, T_NEAR);
        L(other);
        if (entries == 0) mov(rsi, rbx);
        call(release_frame_);
        L(none);
    }

    // The ways release leaves to a helper, one each for the code, called
    // with the base in rsi; they keep rcx and rdi.
    void release_helpers() {
        for (auto [stub, helper] : {std::pair{&give_back_continued_, reinterpret_cast<const void*>(
                                                                          &native_give_back_continued_frames)},
                                    std::pair{&release_frame_, reinterpret_cast<const void*>(&native_release_frame)}}) {
            L(*stub);
            push(rcx);
            push(rdi);
            sub(rsp, 8);  // the call left the host stack 8 off its alignment
            mov(edi, r13d);
            call_helper(helper);
            add(rsp, 8);
            pop(rdi);
            pop(rcx);
            ret();
        }
    }

    // rdi := the native code of the code object in ecx, or the exit.  An
    // empty entry (code 0, no native code) matches the empty list, which a
    // return frame of an image's continuation may hold where code should
    // be: it is no native code either.
    void native_of(Xbyak::Label& out) {
        mov(edx, ecx);
        imul(edx, edx, static_cast<int>(2654435761u));
        shr(edx, 32 - NATIVE_CACHE_BITS);
        shl(rdx, 4);
        lea(rax, ptr[rip + native_cache]);
        cmp(dword[rax + rdx], ecx);
        jne(out, T_NEAR);
        mov(rdi, qword[rax + rdx + offsetof(NativeCacheEntry, native)]);
        test(rdi, rdi);
        jz(out, T_NEAR);
    }

    // The fused prologue at i: FRAME n, MVARGs of k distinct slots 1 to
    // n - 1, ALAST.  Returns the offset after it, or 0 when it is not one.
    uint32_t prologue(uint32_t i) {
        const uint32_t n = bytes_[i + 1];
        if (n >= POOLED_FRAME_SLOTS || n == 0) return 0;
        std::vector<uint32_t> slots;
        std::vector<bool> filled(n, false);
        uint32_t at = i + 2;
        for (; at + 1 < n_ && bytes_[at] == static_cast<uint8_t>(Opcode::MVARG); at += 2) {
            const uint32_t s = bytes_[at + 1];
            if (s == 0 || s >= n || filled[s]) return 0;
            filled[s] = true;
            slots.push_back(s);
        }
        if (at >= n_ || bytes_[at] != static_cast<uint8_t>(Opcode::ALAST)) return 0;
        for (uint32_t j = i + 2; j <= at; ++j) {
            if (boundary_[j] && is_entry(j)) return 0;  // an entry inside it
        }
        if (literals_ <= CODE_VARIABLES) return 0;
        Xbyak::Label& out = exit_at(i);
        const uint32_t k = static_cast<uint32_t>(slots.size());
        cmp(dword[rip + &vm.argc], k);
        jne(out, T_NEAR);
        // vm.argc is cleared at once; every way out of the prologue sets it
        // back (`empty`).  The running code's calls of itself with k
        // arguments come in past that: machine code keeps vm.argc 0 between
        // instructions, and such a call leaves it so.
        set_argc(0);
        Xbyak::Label& empty = cold_labels_.emplace_back();
        if (i == 0) {
            L(self_entry_);
            check_argc_cleared();
            self_arguments_ = k;
            self_room_ = check_room(0, empty);
            if (k + 1 == n) {
                self_frame_ = n;
                self_slots_ = slots;
            }
        }
        pooled_frame(n, filled, static_cast<int32_t>(k), empty);
        for (uint32_t j = 0; j < k; ++j) {
            mov(eax, dword[rbx + 4 * j]);
            mov(dword[rbp + 4 * slots[j]], eax);
        }
        add(rbx, 4 * k);
        known_ = n;
        Xbyak::Label* const exit = &out;
        // No pooled frame: the loop makes one.
        cold_.push_back([this, &empty, exit, k] {
            L(empty);
            set_argc(k);
            jmp(*exit, T_NEAR);
        });
        if (i == 0) {
            L(after_self_prologue_);
            after_prologue_ = at + 1;
        }
        return at + 1;
    }

    // env := a frame of n slots below env, off its pool or else made new,
    // with the names in slot 0 and the slots not `filled` cleared, recorded
    // with the base `arguments` entries above sp (vm.argc's when negative),
    // as take_frame and note_frame make and record it; rbp := its slots.
    // To `empty`, nothing changed, where take_frame would find none.
    void pooled_frame(uint32_t n, const std::vector<bool>& filled, int32_t arguments, Xbyak::Label& empty) {
        Xbyak::Label& fresh = cold_labels_.emplace_back();
        Xbyak::Label& linked = cold_labels_.emplace_back();
        mov(ecx, dword[rip + &frame_pools[n]]);
        test(ecx, ecx);
        jz(fresh, T_NEAR);
        // The pooled frame: off its pool, its names and parent linked.
        mov(edx, dword[r14 + rcx + NODE_SECOND]);
        mov(dword[rip + &frame_pools[n]], edx);
        mov(edx, dword[r14 + rcx + NODE_FIRST]);
        mov(edx, dword[r14 + rdx + NODE_SECOND]);
        lea(rbp, ptr[r15 + rdx]);
        mov(dword[rbp], vector_ref(code_, CODE_VARIABLES).bits);
        mov(dword[r14 + rcx + NODE_SECOND], r13d);
        mov(r13d, ecx);
        for (uint32_t s = 1; s < n; ++s) {
            if (!filled[s]) mov(dword[rbp + 4 * s], 0);
        }
        L(linked);
        new_frame(n, fresh, linked, empty);
        // note_frame(env, n, sp + arguments)
        Xbyak::Label unrecorded;
        mov(rdx, qword[rip + &frame_records_top]);
        cmp(rdx, qword[rip + &frame_records_end]);
        jae(unrecorded);
        if (arguments >= 0) {
            lea(rsi, ptr[rbx + 4 * arguments]);
        } else {
            movsxd(rax, dword[rip + &vm.argc]);
            lea(rsi, ptr[rbx + rax * 4]);
        }
        mov(qword[rdx + offsetof(FrameRecord, base)], rsi);
        mov(dword[rdx + offsetof(FrameRecord, link)], r13d);
        mov(dword[rdx + offsetof(FrameRecord, slots)], n);  // slots, and continued 0
        add(qword[rip + &frame_records_top], sizeof(FrameRecord));
        L(unrecorded);
    }

    // Out of line at `fresh`: take_new_frame's frame of n slots, its
    // Vector's block bumped off vector space, its slots cleared and its
    // names in slot 0, below env, then on at `linked` with env the new
    // frame and rbp its slots; to `empty` where take_new_frame finds no
    // room (or the testing build watches allocations).
    void new_frame(uint32_t n, Xbyak::Label& fresh, Xbyak::Label& linked, Xbyak::Label& empty) {
        const uint32_t names = vector_ref(code_, CODE_VARIABLES).bits;
        cold_.push_back([this, n, names, &fresh, &linked, &empty] {
            const uint32_t words = 1 + n;
            L(fresh);
#if TOLVANE_TESTING
            cmp(byte[rip + &memory_testing.stress], 0);
            jne(empty, T_NEAR);
            cmp(byte[rip + &fault_plan.kind], static_cast<int>(FaultKind::Node));
            je(empty, T_NEAR);
            cmp(byte[rip + &fault_plan.kind], static_cast<int>(FaultKind::Vector));
            je(empty, T_NEAR);
#endif
            cmp(dword[rip + &memory_stats.free_node_count], 2);
            jb(empty, T_NEAR);
            mov(eax, dword[rip + &vector_free]);
            lea(rdx, ptr[rax + 4 * words]);
            mov(esi, dword[rip + &vector_top]);
            cmp(rdx, rsi);
            ja(empty, T_NEAR);
            // The Vector's node, then the Environment's, off the free list.
            mov(ecx, dword[rip + &free_list]);
            mov(edx, dword[r14 + rcx + NODE_SECOND]);
            mov(esi, dword[r14 + rdx + NODE_SECOND]);
            mov(dword[rip + &free_list], esi);
            sub(dword[rip + &memory_stats.free_node_count], 2);
            mov(r8d, dword[rip + &vector_free]);
            add(dword[rip + &vector_free], 4 * words);
            lea(r9, ptr[r15 + r8]);
            mov(dword[r9], ecx);  // the block's owner
            for (uint32_t i = 1; i < words; ++i) mov(dword[r9 + 4 * i], i == 1 + FRAME_NAMES ? names : 0);
            mov(byte[r14 + rcx + NODE_TYPE], static_cast<int>(NodeType::Vector));
            mov(dword[r14 + rcx + NODE_FIRST], n);
            lea(r10d, ptr[r8 + 4]);
            mov(dword[r14 + rcx + NODE_SECOND], r10d);
            mov(byte[r14 + rdx + NODE_TYPE], static_cast<int>(NodeType::Environment));
            mov(dword[r14 + rdx + NODE_FIRST], ecx);
            mov(dword[r14 + rdx + NODE_SECOND], r13d);
            mov(r13d, edx);
            lea(rbp, ptr[r9 + 4]);
            jmp(linked, T_NEAR);
        });
    }

    // FRAME n alone: the frame the loop's FRAME takes from its pool.
    uint32_t plain_frame(uint32_t i, Xbyak::Label& out) {
        const uint32_t n = bytes_[i + 1];
        if (n >= POOLED_FRAME_SLOTS || n == 0 || literals_ <= CODE_VARIABLES) return 0;
        pooled_frame(n, std::vector<bool>(n, false), -1, out);
        known_ = n;
        return i + 2;
    }

    // Generates the instruction at i; returns the offset after it.
    uint32_t instruction(uint32_t i) {
        const uint8_t op = bytes_[i];
        const uint32_t length = instruction_length(op);
        // Inside a SAVE left unwritten, every way out leads to the SAVE,
        // where the loop finds the stack as it was there: nothing from the
        // SAVE to the CALL has an effect but on val and the stack.
        Xbyak::Label& out = unwritten_constant_ != NO_CONSTANT ? constant_exit(i, val_unloaded_at_ == i)
                            : exit_at(deferred_save_ != NO_DEFERRED_SAVE ? deferred_save_ : i);
        // There, a value pushed goes to the register of its argument, not
        // to val, which nothing sees before the GREF of the callee sets it.
        const Xbyak::Reg32 value = deferred_save_ != NO_DEFERRED_SAVE && i != deferred_save_ &&
                                           op != static_cast<uint8_t>(Opcode::GREF)
                                       ? argument_register(deferred_pushes_)
                                       : r12d;
        if (i + length > n_) {
            jmp(out, T_NEAR);
            return n_;
        }
        const uint32_t next = i + length;
        switch (static_cast<Opcode>(op)) {
        case Opcode::LIT:
            if (bytes_[i + 1] >= literals_) break;
            if (i + 4 < n_ && bytes_[i + 2] == static_cast<uint8_t>(Opcode::CLOSE) &&
                bytes_[i + 3] == static_cast<uint8_t>(Opcode::CALL)) {
                return let_call(i, out);
            }
            // A fixnum argument of a call answered in place is a constant of
            // the code that takes it.
            if (value != r12d && is_immediate(vector_ref(code_, bytes_[i + 1]))) {
                argument_constants_[deferred_pushes_] = vector_ref(code_, bytes_[i + 1]).bits;
                return next;
            }
            // A fixnum the PUSH after it leaves unwritten is not loaded
            // either: the instruction after the PUSH sets val, and its way
            // out sets this first (constant_exit).
            if (value == r12d && room_checked_ && pushed_at_once(next) && constant_taken_after(next + 1) &&
                is_immediate(vector_ref(code_, bytes_[i + 1])) &&
                fits_immediate(immediate_value(vector_ref(code_, bytes_[i + 1])))) {
                val_unloaded_at_ = next + 1;
                return next;
            }
            literal(value, bytes_[i + 1]);
            return next;
        case Opcode::GREF:
        case Opcode::GSET: {
            const uint32_t index = bytes_[i + 1];
            if (index >= literals_ || !has_type(vector_ref(code_, index), NodeType::Symbol)) break;
            // The symbol's value cell: its block may move, the node never.
            if (const uint32_t symbol = vector_ref(code_, index).bits; symbol < (1u << 30)) {
                mov(eax, dword[r14 + static_cast<int32_t>(symbol + NODE_SECOND)]);
            } else {
                literal(eax, index);
                mov(eax, dword[r14 + rax + NODE_SECOND]);
            }
            if (op == static_cast<uint8_t>(Opcode::GSET)) {
                mov(dword[r15 + rax], r12d);
                return next;
            }
            if (called_at_once(next)) {
                // The CALL's ways out lead back here, where the loop finds
                // the global unbound if it is; anything else it would find
                // is the CALL's.
                mov(r12d, dword[r15 + rax]);
                return next;
            }
            mov(eax, dword[r15 + rax]);
            cmp(eax, dword[rip + &standard.unbound]);
            je(out, T_NEAR);
            mov(r12d, eax);
            return next;
        }
        case Opcode::EREF: {
            learn_for(i, out);
            // A value the PUSH after leaves unwritten goes to ecx, not to
            // val, which the instruction after the PUSH sets; its ways out
            // set val to it first (constant_exit).
            const bool kept = value == r12d && room_checked_ && unwritten_constant_ == NO_CONSTANT &&
                              entry_taken_after(i);
            const Xbyak::Reg32 into = kept ? ecx : value;
            if (bytes_[i + 1] == 0 && known_ != UNREACHED && known_ > bytes_[i + 2]) {
                mov(into, dword[rbp + 4 * bytes_[i + 2]]);
            } else {
                const int32_t at = variable_slot_address(bytes_[i + 1], bytes_[i + 2], out);
                mov(into, dword[rax + at]);
            }
            if (kept) {
                unwritten_entry_at_ = next;
                val_unloaded_at_ = next + 1;
            }
            return next;
        }
        case Opcode::ESET: {
            learn_for(i, out);
            if (bytes_[i + 1] == 0 && known_ != UNREACHED && known_ > bytes_[i + 2]) {
                mov(dword[rbp + 4 * bytes_[i + 2]], r12d);
                return next;
            }
            const int32_t at = variable_slot_address(bytes_[i + 1], bytes_[i + 2], out);
            mov(dword[rax + at], r12d);
            return next;
        }
        case Opcode::T:
            mov(value, dword[rip + &standard.true_symbol]);
            return next;
        case Opcode::NIL:
            xor_(value, value);
            return next;
        case Opcode::PUSH:
            if (deferred_save_ != NO_DEFERRED_SAVE) {
                // The value is in its argument's register already; sp stays.
                ++deferred_pushes_;
                return next;
            }
            room(1, out);
            if (val_constant_ != NO_CONSTANT && constant_taken_after(next)) {
                unwritten_constant_ = val_constant_;
                return next;
            }
            if (unwritten_entry_at_ == i) {
                unwritten_constant_ = UNWRITTEN_IN_ECX;
                return next;
            }
            if (argument_in_r9(i, save_depth_ == NO_SAVE ? NO_SAVE : save_depth_ + 1)) {
                mov(r9d, r12d);
                unwritten_constant_ = UNWRITTEN_IN_R9;
                return next;
            }
            sub(rbx, 4);
            mov(dword[rbx], r12d);
            return next;
        case Opcode::BR:
            branch_to(i, address_at(bytes_, i + 1), out);
            known_ = UNREACHED;
            return next;
        case Opcode::BRT:
        case Opcode::BRF:
            test(r12d, r12d);
            branch_if(i, address_at(bytes_, i + 1), out,
                      op == static_cast<uint8_t>(Opcode::BRF) ? Condition::Zero : Condition::NotZero);
            return next;
        case Opcode::SAVE: {
            const uint32_t target = address_at(bytes_, i + 1);
            if (target >= n_) break;
            if (const int32_t count = deferrable_save(i); count > 0) {
                // The room the loop's pushes would check, even where nothing
                // is written: a stack too full overflows here as there.
                room(3 + count, out);
                deferred_save_ = i;
                deferred_pushes_ = 0;
                std::fill(std::begin(argument_constants_), std::end(argument_constants_), NO_CONSTANT);
                return next;
            }
            room(3, out);
            sub(rbx, 12);
            mov(dword[rbx + 8], immediate_fixnum(static_cast<int32_t>(target)).bits);
            mov(dword[rbx + 4], code_.bits);
            mov(dword[rbx], r13d);
            return next;
        }
        case Opcode::FRAME:
            if (const uint32_t after = prologue(i); after != 0) return after;
            if (const uint32_t after = plain_frame(i, out); after != 0) return after;
            break;
        case Opcode::ALAST:
            cmp(dword[rip + &vm.argc], 0);
            jg(out, T_NEAR);
            return next;
        case Opcode::CALL: {
            if (deferred_save_ != NO_DEFERRED_SAVE) {
                deferred_call(i, bytes_[i + 1]);
                known_ = UNREACHED;
                return next;
            }
            // After the GREF of the callee, the ways out go to the GREF, which
            // changes nothing but val and reads the global again.
            const bool to_gref = i >= 2 && boundary_[i - 2] && bytes_[i - 2] == static_cast<uint8_t>(Opcode::GREF) &&
                                 called_at_once(i) && global_at(i - 2);
            Xbyak::Label& written = exit_at(to_gref ? i - 2 : i);
            const bool unwritten = unwritten_constant_ != NO_CONSTANT;
            call_instruction(i, bytes_[i + 1], !to_gref ? out : unwritten ? constant_exit(i - 2, false) : written,
                             true, &written);
            known_ = UNREACHED;
            return next;
        }
        case Opcode::RETURN:
            return_instruction(out);
            known_ = UNREACHED;
            return next;
        case Opcode::EQ:
            mov(eax, dword[rbx]);
            add(rbx, 4);
            cmp(eax, r12d);
            if (const uint32_t after = compare_and_branch(next, Condition::Zero, false); after != 0) return after;
            truth_into_val([this](const Xbyak::Reg32& t, const Xbyak::Reg32& v) { cmove(v, t); });
            return next;
        case Opcode::CONS:
            take_pair(out);
            mov(byte[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Pair));
            mov(edx, dword[rbx]);
            mov(dword[r14 + rax + NODE_FIRST], r12d);
            mov(dword[r14 + rax + NODE_SECOND], edx);
            mov(r12d, eax);
            add(rbx, 4);
            return next;
        case Opcode::CLOSE:
            // make_closure, after the records are forgotten: the frames
            // reachable from env escape.
            require_node(r12d, out);
            cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Code));
            jne(out, T_NEAR);
            take_pair(out);
            lea(rdx, ptr[rip + (frame_records + 1)]);
            mov(qword[rip + &frame_records_top], rdx);
            mov(byte[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Closure));
            mov(dword[r14 + rax + NODE_FIRST], r12d);
            mov(dword[r14 + rax + NODE_SECOND], r13d);
            mov(r12d, eax);
            return next;
        case Opcode::QUOTIENT: {
            // val over the entry, immediates, the divisor neither 0 (an
            // error) nor -1 (a result that may need a node): the loop's.
            entry_and_val_immediates(ecx, out);
            sar(ecx, 1);
            jz(out, T_NEAR);
            cmp(ecx, -1);
            je(out, T_NEAR);
            mov(eax, r12d);
            sar(eax, 1);
            cdq();
            idiv(ecx);
            lea(r12d, ptr[rax + rax + 1]);
            add(rbx, 4);
            return next;
        }
        case Opcode::NULL_P:
            test(r12d, r12d);
            if (const uint32_t after = compare_and_branch(next, Condition::Zero, false); after != 0) return after;
            truth_into_val([this](const Xbyak::Reg32& t, const Xbyak::Reg32& v) { cmovz(v, t); });
            return next;
        case Opcode::ATOM: {
            // NIL when val is a pair, #T otherwise.
            Xbyak::Label atom, done;
            require_node(r12d, atom);
            cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Pair));
            jne(atom);
            xor_(r12d, r12d);
            jmp(done);
            L(atom);
            mov(r12d, dword[rip + &standard.true_symbol]);
            L(done);
            return next;
        }
        case Opcode::CAR:
        case Opcode::CDR: {
            Xbyak::Label done;
            test(r12d, r12d);
            jz(done);
            test(r12b, 1);
            jnz(out, T_NEAR);
            cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Pair));
            jne(out, T_NEAR);
            mov(r12d, dword[r14 + r12 + (op == static_cast<uint8_t>(Opcode::CAR) ? NODE_FIRST : NODE_SECOND)]);
            L(done);
            return next;
        }
        case Opcode::ADD:
        case Opcode::SUB: {
            constexpr uint32_t lowest = immediate_fixnum(FIXNUM_MIN).bits;
            constexpr uint32_t span = immediate_fixnum(FIXNUM_MAX).bits - lowest;
            // Two immediates whose result is one inline; other fixnums and
            // flonums out of line (boxed_arithmetic); anything else the loop's.
            Xbyak::Label& boxed = cold_labels_.emplace_back();
            Xbyak::Label& done = cold_labels_.emplace_back();
            const bool pushed = pushed_at_once(next);
            if (top_constant_ != NO_CONSTANT) {
                // val and a fixnum the code pushed: val + 2k or val - 2k,
                // when val is an immediate and the result one.
                const int32_t k = immediate_value(Value(top_constant_));
                const int32_t step = op == static_cast<uint8_t>(Opcode::ADD) ? 2 * k : -2 * k;
                test(r12b, 1);
                jz(boxed, T_NEAR);
                lea(edx, ptr[r12 + static_cast<int32_t>(static_cast<uint32_t>(step) - lowest)]);
                cmp(edx, span);
                ja(boxed, T_NEAR);
                if (step != 0) add(r12d, step);
                const uint32_t unwritten = std::exchange(unwritten_constant_, NO_CONSTANT);
                return sum_made(op, next, pushed, boxed, done, unwritten != NO_CONSTANT ? exit_at(i) : out,
                                unwritten);
            }
            const uint32_t unwritten = std::exchange(unwritten_constant_, NO_CONSTANT);
            const Xbyak::Reg32 entry = entry_and_val_immediates(unwritten, boxed);
            // edx := the result less the lowest immediate, 32 bits wrapping,
            // so that one unsigned comparison finds it in range; then the
            // result itself in val.
            const auto less_lowest = static_cast<int32_t>(1u - lowest);
            if (op == static_cast<uint8_t>(Opcode::ADD)) {
                lea(edx, ptr[r12 + entry.cvt64() - 2 + less_lowest]);
            } else {
                lea(edx, ptr[r12 + less_lowest]);
                sub(edx, entry);
            }
            cmp(edx, span);
            ja(boxed, T_NEAR);
            if (op == static_cast<uint8_t>(Opcode::ADD)) {
                lea(r12d, ptr[r12 + entry.cvt64() - 1]);
            } else {
                sub(r12d, entry);
                add(r12d, 1);
            }
            return sum_made(op, next, pushed, boxed, done, unwritten != NO_CONSTANT ? exit_at(i) : out, unwritten);
        }
        case Opcode::MUL: {
            // The product of two immediates as immediate_result makes it,
            // 32 bits wrapping, when it is one; other fixnums and flonums
            // out of line (boxed_arithmetic).
            Xbyak::Label& boxed = cold_labels_.emplace_back();
            Xbyak::Label& done = cold_labels_.emplace_back();
            entry_and_val_immediates(eax, boxed);
            mov(ecx, r12d);
            sar(ecx, 1);
            sar(eax, 1);
            imul(ecx, eax);
            lea(edx, ptr[rcx - FIXNUM_MIN]);
            cmp(edx, static_cast<uint32_t>(FIXNUM_MAX - FIXNUM_MIN));
            ja(boxed, T_NEAR);
            lea(r12d, ptr[rcx + rcx + 1]);
            add(rbx, 4);
            L(done);
            boxed_arithmetic(op, boxed, done, false, out);
            return next;
        }
        case Opcode::LESS:
        case Opcode::EQUAL_NUMBERS:
        case Opcode::GREATER: {
            const Condition holds = op == static_cast<uint8_t>(Opcode::LESS)      ? Condition::Less
                                    : op == static_cast<uint8_t>(Opcode::GREATER) ? Condition::Greater
                                                                                  : Condition::Zero;
            Xbyak::Label& flags_ready = cold_labels_.emplace_back();
            Xbyak::Label& boxed = cold_labels_.emplace_back();
            const uint32_t unwritten = std::exchange(unwritten_constant_, NO_CONSTANT);
            if (top_constant_ != NO_CONSTANT) {
                test(r12b, 1);
                jz(boxed, T_NEAR);
                if (unwritten == NO_CONSTANT) add(rbx, 4);
                cmp(r12d, top_constant_);
            } else {
                const Xbyak::Reg32 entry = entry_and_val_immediates(unwritten, boxed);
                if (unwritten == NO_CONSTANT) add(rbx, 4);
                cmp(r12d, entry);
            }
            boxed_comparison(holds, boxed, flags_ready, unwritten != NO_CONSTANT ? exit_at(i) : out, unwritten);
            L(flags_ready);
            if (const uint32_t after = compare_and_branch(next, holds, true); after != 0) return after;
            if (op == static_cast<uint8_t>(Opcode::LESS)) {
                truth_into_val([this](const Xbyak::Reg32& t, const Xbyak::Reg32& v) { cmovl(v, t); });
            } else if (op == static_cast<uint8_t>(Opcode::GREATER)) {
                truth_into_val([this](const Xbyak::Reg32& t, const Xbyak::Reg32& v) { cmovg(v, t); });
            } else {
                truth_into_val([this](const Xbyak::Reg32& t, const Xbyak::Reg32& v) { cmove(v, t); });
            }
            return next;
        }
        default:
            break;
        }
        // Everything else is the loop's.
        jmp(out, T_NEAR);
        known_ = UNREACHED;
        return next;
    }

    // note_frame_below(env, sp + entries): the top record marked when it is
    // env's, every record forgotten when it is another frame's.
    void note_frame_below_env(uint32_t entries) {
        Xbyak::Label other, done;
        mov(rax, qword[rip + &frame_records_top]);
        mov(edx, dword[rax - 16 + offsetof(FrameRecord, link)]);
        and_(edx, ~FRAME_OUTER);
        cmp(edx, r13d);
        jne(other, T_NEAR);
        or_(dword[rax - 16 + offsetof(FrameRecord, link)], FRAME_OUTER);
        lea(rsi, ptr[rbx + 4 * entries]);
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], rsi);
        jne(done, T_NEAR);
        mov(word[rax - 16 + offsetof(FrameRecord, continued)], 1);
        jmp(done, T_NEAR);
        L(other);
        mov(rdx, qword[rip + &frame_records[0].base]);
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], rdx);
        je(done, T_NEAR);
#if TOLVANE_TESTING
        add(qword[rip + &frame_records_dropped_below], 1);
#endif
        lea(rdx, ptr[rip + (frame_records + 1)]);
        mov(qword[rip + &frame_records_top], rdx);
        L(done);
    }

    // LIT, CLOSE, CALL: a closure made only to be called (a LET), whose
    // code starts with FRAME, is entered at once as the loop's LitCloseCall
    // enters it, without the closure.  When the call is due to poll, or the
    // code has no native code, the loop runs it from the LIT.
    uint32_t let_call(uint32_t i, Xbyak::Label& out) {
        const Value code = vector_ref(code_, bytes_[i + 1]);
        const uint32_t count = bytes_[i + 4];
        if (!is_runnable(code, 0) ||
            string_bytes(vector_ref(code, CODE_BYTECODE))[0] != static_cast<uint8_t>(Opcode::FRAME)) {
            // The plain LIT, then CLOSE, which is the loop's.
            literal(r12d, bytes_[i + 1]);
            return i + 2;
        }
        poll_due(out);
        mov(ecx, code.bits);
        native_of(out);
        count_poll();
        set_argc(count);
        note_frame_below_env(count);
        mov(r12d, ecx);
        enter_callee();
        known_ = UNREACHED;
        return i + 5;
    }

    // CALL of a closure whose code has native code: what the loop's CALL
    // does, then on at its offset 0; or of a built-in the loop answers in
    // place (vm/answers.h), when the frame under its arguments returns into
    // native code.  Anything else is the loop's.
    //
    // Where the last argument is left in r9 (argument_in_r9), `out` writes
    // it first, and `written_out` is the way out once it is written: on
    // every way but the one that keeps the frame it is written at once.
    // Without `written_out`, `out` writes nothing (no argument is in r9).
    void call_instruction(uint32_t at, uint32_t count, Xbyak::Label& given_out, bool in_place = true,
                          Xbyak::Label* written_out = nullptr) {
        Xbyak::Label subr, other;
        if (written_out == nullptr) written_out = &given_out;
        // After a SAVE in this straight-line code the call is no tail call.
        const bool tail = save_depth_ != static_cast<int32_t>(count);
        const bool kept = keeps_frame(count, tail);
        bool in_r9 = std::exchange(unwritten_constant_, NO_CONSTANT) == UNWRITTEN_IN_R9;
        Xbyak::Label* exit = &given_out;
        if (in_r9 && !kept) {
            write_constant(UNWRITTEN_IN_R9);
            in_r9 = false;
            exit = written_out;
        }
        Xbyak::Label& out = *exit;
        // Where nothing is answered in place, the calls of closures count the
        // poll and test it in one (poll_counted), the built-ins test it first.
        const bool polls_late = !in_place || expected_builtin(at, count) == BUILTIN_COUNT;
        if (!polls_late) poll_due(out);
        if (in_place) answer_in_place(at, count, out);
        require_node(r12d, out);
        cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Closure));
        jne(subr, T_NEAR);
        cmp(dword[r14 + r12 + NODE_FIRST], code_.bits);
        jne(other, T_NEAR);
        // A call of the running code: to its offset 0 here.
        if (polls_late) {
            poll_counted(out);
        } else {
            count_poll();
        }
        // (A label that out-of-line code may name outlives this function.)
        Xbyak::Label& released = cold_labels_.emplace_back();
        if (kept) keep_frame_for_self_call(count, released, in_r9);
        if (count != self_arguments_) set_argc(count);
        if (tail) {
            release(count);
        } else {
            release_nothing(count);
        }
        L(released);
        mov(r13d, dword[r14 + r12 + NODE_SECOND]);
        jmp(count == self_arguments_ ? self_entry_ : label(0), T_NEAR);
        L(other);
        if (in_r9) write_constant(UNWRITTEN_IN_R9);
        Xbyak::Label& after_written = in_r9 ? *written_out : out;
        mov(ecx, dword[r14 + r12 + NODE_FIRST]);
        native_of(after_written);
        // Nothing is left to check: the call is made.
        if (polls_late) {
            poll_counted(after_written);
        } else {
            count_poll();
        }
        set_argc(count);
        if (tail) {
            release(count);
        } else {
            release_nothing(count);
        }
        mov(r13d, dword[r14 + r12 + NODE_SECOND]);
        enter_callee();

        L(subr);
        if (in_r9) write_constant(UNWRITTEN_IN_R9);
        if (polls_late) poll_due(after_written);
        cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Subr));
        jne(after_written, T_NEAR);
        resumed_through(count, after_written);
        Xbyak::Label answered, asked;
        mov(r8d, dword[r14 + r12 + NODE_FIRST]);
        if (const uint32_t expected = expected_builtin(at, count); expected != BUILTIN_COUNT) {
            cmp(r8d, expected);
            jne(asked, T_NEAR);
            if (const Xbyak::Reg32 answer = answer_inline(expected, after_written); answer != eax) mov(eax, answer);
            jmp(answered, T_NEAR);
        }
        L(asked);
        Xbyak::Label run;
        push(rcx);
        push(rdi);
        mov(edi, r8d);
        mov(esi, count);
        mov(rdx, rbx);
        call_helper(reinterpret_cast<const void*>(&native_answer));
        pop(rdi);
        pop(rcx);
        test(rax, rax);
        jz(run, T_NEAR);
        mov(r8d, dword[r14 + r12 + NODE_FIRST]);
        // Answered: the call is made, and returns.
        L(answered);
        mov(r12d, eax);
        count_poll();
        add(rbx, 4 * count);
        set_argc(0);
        return_through_frame();

        // Not answered: an ordinary built-in runs as the loop runs it, then
        // returns through the frame resumed_through checked.  TRACE-ON and
        // TRACE-OFF are the loop's, which changes its table at once.
        L(run);
        mov(r8d, dword[r14 + r12 + NODE_FIRST]);
        cmp(r8d, BUILTIN_COUNT);
        jae(after_written, T_NEAR);
        cmp(r8d, BUILTIN_TRACE_ON);
        je(after_written, T_NEAR);
        cmp(r8d, BUILTIN_TRACE_OFF);
        je(after_written, T_NEAR);
        lea(rax, ptr[r8 + r8 * 2]);
        lea(rdx, ptr[rip + builtin_table]);
        cmp(qword[rdx + rax * 8 + offsetof(BuiltinEntry, subr)], 0);
        je(after_written, T_NEAR);
        count_poll();
        mov(qword[rip + &vm.sp], rbx);
        mov(dword[rip + &vm.val], r12d);
        mov(dword[rip + &vm.env], r13d);
        set_argc(count);
        push(rcx);
        push(rdi);
        mov(edi, r8d);
        mov(esi, at);
        call_helper(reinterpret_cast<const void*>(&native_run_builtin));
        pop(rdi);
        pop(rcx);
        mov(rdx, rax);
        shr(rdx, 32);
        cmp(edx, 1);
        jne(raised_, T_NEAR);
        mov(r12d, eax);
        mov(rbx, qword[rip + &vm.sp]);
        mov(r13d, dword[rip + &vm.env]);
        // The spaces' bases, as the trampoline takes them.
        mov(r14, qword[rip + &node_space_base]);
        mov(r15, qword[rip + &vector_space_base]);
        return_through_frame();
    }

    // SAVE t, pushes and instructions that keep env, GREF g, CALL count at
    // `at`, with t just after the CALL, and g holding a built-in answered
    // inline: while g still holds it, the call is answered and returns to
    // t here, as the loop's CALL and return would do, env's frame still
    // known.  Generates nothing for any other CALL (and returns false); the
    // code generated goes on past it where g holds anything else, or to
    // `other` when given.  The arguments lie `base` bytes from sp: 0 where
    // they are pushed, below sp where the SAVE is left unwritten, and the
    // frame is then not there to take off.
    bool answer_in_place(uint32_t at, uint32_t count, Xbyak::Label& out, int32_t base = 0,
                         Xbyak::Label* other = nullptr) {
        const uint32_t t = at + 2;
        const uint32_t function = answered_in_place(at, count);
        if (function == BUILTIN_COUNT) return false;
        const Value builtin = vector_ref(vector_ref(code_, bytes_[at - 1]), 0);
        Xbyak::Label local;
        Xbyak::Label& general = other != nullptr ? *other : local;
        if (uint32_t& taken = builtin_nodes[function]; taken == 0 || taken == builtin.bits) {
            taken = builtin.bits;
            cmp(r12d, dword[rip + &taken]);
            jne(general, T_NEAR);
            check_subr_node(function);
        } else {
            cmp(r12d, builtin.bits);
            jne(general, T_NEAR);
            cmp(byte[r14 + r12 + NODE_TYPE], static_cast<int>(NodeType::Subr));
            jne(general, T_NEAR);
            cmp(dword[r14 + r12 + NODE_FIRST], function);
            jne(general, T_NEAR);
        }
        // The frame the SAVE made resumes here, if the stack holds what t takes.
        const int32_t needed = RESUME_ENOUGH - resume_entry_at(rooms_, t) + static_cast<int32_t>(4 * count);
        resume_room(reinterpret_cast<const char*>(vm.stack_top) - needed - base, out);
        if (answer_and_branch(t, count, function, out, base)) {
            if (other == nullptr) L(local);
            return true;
        }
        const Xbyak::Reg32 answer = answer_inline(function, out, base);
#if TOLVANE_TESTING
        add(qword[rip + &native_paths[NATIVE_ANSWERED_IN_PLACE]], 1);
#endif
        mov(r12d, answer);
        if (!poll_counted_) count_poll();
        argc_answered();
        // env is the one the SAVE saved, and no frame goes back: the outer
        // frames stay as checked.
        const bool known = learns_at(t) && known_ != UNREACHED && known_ >= own_slots_;
        return_in_place(count, base);
        // Where the room the code at t needs was checked with this code's,
        // on past t's own check (nothing else lies between).
        const bool outer_ready = outer_checked_ || !reads_outer_first(t);
        if (known && outer_ready && t != after_prologue_ && covered_resume(t)) {
            jmp(room_checked_entries_[t], T_NEAR);
        } else {
            jmp(!known                                        ? label(t)
                : outer_checked_ && reads_outer_first(t) ? outer_checked_entries_[t]
                                                              : after_learning_[t],
                T_NEAR);
        }
        if (other == nullptr) L(local);
        return true;
    }
    // The built-in answer_in_place answers at the CALL at `at`, or
    // BUILTIN_COUNT where it generates nothing.
    uint32_t answered_in_place(uint32_t at, uint32_t count) const {
        const uint32_t t = at + 2;
        if (save_depth_ != static_cast<int32_t>(count) || save_resumes_at_ != t || t >= n_ || !boundary_[t]) {
            return BUILTIN_COUNT;
        }
        const uint32_t function = expected_builtin(at, count);
        return resume_entry_at(rooms_, t) == RESUME_NEVER ? BUILTIN_COUNT : function;
    }
    // The return of a call answered in place, its arguments `base` bytes
    // from sp: sp past the arguments and the return frame (where they were
    // pushed at all).  The return gives back no frame: the return frame
    // lies below the base of the running activation (release_nothing).
    void return_in_place(uint32_t count, int32_t base) {
        const int32_t frame = base / 4 + static_cast<int32_t>(count);  // in entries from sp
        if (frame + 3 != 0) add(rbx, 4 * (frame + 3));
        release_nothing(-3);
    }

    // Whether the SAVE at i is one whose frame and pushes need not be
    // written: its CALL just after plain pushes (each of LIT, EREF, T or NIL,
    // then PUSH) and the GREF of its callee, which holds a built-in answered
    // in place, nothing else leading into them.  The values pushed stay in
    // registers, and the frame, the pushes and sp are made only where the
    // call is not answered (deferred_call).  The count of arguments, or 0.
    int32_t deferrable_save(uint32_t i) const {
        const uint32_t t = address_at(bytes_, i + 1);
        uint32_t at = i + 3;
        int32_t count = 0;
        for (; plain_at(at) && bytes_[at] != static_cast<uint8_t>(Opcode::GREF); ++count) {
            const auto op = static_cast<Opcode>(bytes_[at]);
            if (op != Opcode::LIT && op != Opcode::EREF && op != Opcode::T && op != Opcode::NIL) return 0;
            if (op == Opcode::LIT && bytes_[at + 1] >= literals_) return 0;
            at += instruction_length(bytes_[at]);
            if (!plain_at(at) || bytes_[at] != static_cast<uint8_t>(Opcode::PUSH)) return 0;
            ++at;
        }
        if (count == 0 || !plain_at(at) || at + 2 >= n_ || !global_at(at)) return 0;
        const uint32_t call = at + 2;
        if (!called_at_once(call) || bytes_[call + 1] != count || t != call + 2 || t >= n_ || !boundary_[t] ||
            resume_entry_at(rooms_, t) == RESUME_NEVER || expected_builtin(call, count) == BUILTIN_COUNT) {
            return 0;
        }
        return count;
    }

    // The CALL of a SAVE left unwritten: answered in place, or where it is
    // not (another callee, other arguments, a poll due), the frame and sp
    // made as the SAVE and pushes would have made them, then the CALL as
    // any other, its ways out at the GREF of its callee.
    void deferred_call(uint32_t at, uint32_t count) {
        const int32_t base = -4 * (3 + static_cast<int32_t>(count));
        const uint32_t t = address_at(bytes_, deferred_save_ + 1);
        deferred_save_ = NO_DEFERRED_SAVE;
        Xbyak::Label& made = cold_labels_.emplace_back();
        Xbyak::Label& counted = cold_labels_.emplace_back();
        Xbyak::Label& general = cold_labels_.emplace_back();
        const bool answerable = answered_in_place(at, count) != BUILTIN_COUNT;
        if (answerable) {
            // The poll is counted first and tested in the same instruction;
            // every way to the CALL's ordinary code sets the count back.
            sub(dword[rip + &poll_countdown], 1);
            jle(counted, T_NEAR);
            poll_counted_ = true;
            arguments_in_registers_ = count;
            answer_in_place(at, count, counted, base, &counted);
            arguments_in_registers_ = 0;
            poll_counted_ = false;
        } else {
            jmp(made, T_NEAR);
        }
        const std::array<uint32_t, 3> constants{argument_constants_[0], argument_constants_[1], argument_constants_[2]};
        cold_.push_back([this, &made, &counted, &general, t, count, answerable, constants] {
            if (answerable) {
                L(counted);
                add(dword[rip + &poll_countdown], 1);
            }
            L(made);
            for (uint32_t k = 0; k < count; ++k) {
                if (constants[k] != NO_CONSTANT) {
                    mov(dword[rbx - static_cast<int32_t>(16 + 4 * k)], constants[k]);
                } else {
                    mov(dword[rbx - static_cast<int32_t>(16 + 4 * k)], argument_register(static_cast<int32_t>(k)));
                }
            }
            mov(dword[rbx - 4], immediate_fixnum(static_cast<int32_t>(t)).bits);
            mov(dword[rbx - 8], code_.bits);
            mov(dword[rbx - 12], r13d);
            sub(rbx, 12 + 4 * count);
            jmp(general, T_NEAR);
        });
        L(general);
        call_instruction(at, count, exit_at(at - 2), false);
    }

    // The comparison answered in place (<= or >=) whose return lands on a
    // forward BRF or BRT: the call is made as answer_in_place makes it,
    // then the branch is taken on the flags (branch_on_flags), and the
    // straight line goes on after it, where the room the code there needs
    // is checked first.  false, with nothing generated, for any other.
    bool answer_and_branch(uint32_t t, uint32_t count, uint32_t function, Xbyak::Label& out, int32_t base) {
        if (function != BUILTIN_LESS_EQUAL && function != BUILTIN_GREATER_EQUAL) return false;
        if (!learns_at(t) || known_ == UNREACHED || known_ < own_slots_ || t + 3 > n_) return false;
        const bool false_branch = bytes_[t] == static_cast<uint8_t>(Opcode::BRF);
        if (!false_branch && bytes_[t] != static_cast<uint8_t>(Opcode::BRT)) return false;
        const uint32_t target = address_at(bytes_, t + 1);
        if (target <= t || !is_boundary(target) || !is_boundary(t + 3)) return false;
        // Room for what follows the branch, with the arguments and the
        // frame taken off.
        // (Checked with this code's already where it covered t.)
        if (const int32_t most = room_needed(t); most > 0 && !covered_resume(t)) {
            compare_sp(reinterpret_cast<const char*>(vm.stack_limit + most - static_cast<int32_t>(count + 3)) - base);
            jb(out, T_NEAR);
        }
        const TwoArguments arguments = two_immediates(ecx, edi, eax, out, base);
#if TOLVANE_TESTING
        add(qword[rip + &engine_counts.answered[function]], 1);
        add(qword[rip + &native_paths[NATIVE_ANSWERED_IN_PLACE]], 1);
#endif
        mov(r12d, arguments.first);  // val, dead, left an immediate
        if (!poll_counted_) count_poll();
        argc_answered();
        // No frame goes back: the outer frames stay as checked for the code
        // past the branch.
        const Condition holds = function == BUILTIN_LESS_EQUAL ? Condition::LessOrEqual : Condition::GreaterOrEqual;
        const bool checked = outer_checked_ && reads_outer_first(t + 3);
        return_in_place(count, base);  // keeps rcx, rdi and r9 to r11
        answered_to_[t + 3] = true;
        compare_arguments(arguments);
        branch_on_flags(target, t + 3, false_branch, holds, true);
        jmp(checked ? outer_checked_entries_[t + 3] : label(t + 3), T_NEAR);
        return true;
    }

    // BRF or BRT to a forward target (false_branch for BRF) on the truth
    // of the flags' condition `holds`, falling through to `fall`: val is
    // the truth each way takes, set only where the code there reads it.
    // Where val may be a node, it is set even where dead, so that no
    // collection there finds a node the loop would not hold.
    void branch_on_flags(uint32_t target, uint32_t fall, bool false_branch, Condition holds, bool val_immediate) {
        note_forward(target);
        const Condition taken = false_branch ? opposite(holds) : holds;
        if (val_immediate && val_dead_at(target)) {
            jump_if(taken, label(target));
        } else {
            Xbyak::Label& stub = cold_labels_.emplace_back();
            jump_if(taken, stub);
            Xbyak::Label* const to = &label(target);
            cold_.push_back([this, &stub, to, false_branch] {
                L(stub);
                truth_constant(!false_branch);
                jmp(*to, T_NEAR);
            });
        }
        if (!val_immediate || !val_dead_at(fall)) truth_constant(false_branch);
    }
    // val := #T or the empty list.
    void truth_constant(bool truth) {
        if (truth) {
            mov(r12d, dword[rip + &standard.true_symbol]);
        } else {
            xor_(r12d, r12d);
        }
    }

    // A call of the running code with the arguments its prologue takes,
    // whose prologue fills a frame of the running frame's size: keeps that
    // frame when the round trip through its pool would hand back that very
    // frame (frame_kept_for_tail_call), and goes on past the prologue;
    // otherwise on to what follows.
    // `released` is where the call goes on when the top record lies above
    // the call's base, as release_frame then gives nothing back.
    // With the last argument in r9 (`in_r9`), sp lies an entry above the
    // arguments, and every way but the kept one writes it first.
    void keep_frame_for_self_call(uint32_t k, Xbyak::Label& released, bool in_r9) {
        Xbyak::Label general, keep;
        const int32_t on_stack = static_cast<int32_t>(k) - (in_r9 ? 1 : 0);
        Xbyak::Label* to_released = &released;
        if (in_r9) {
            to_released = &cold_labels_.emplace_back();
            cold_.push_back([this, to_released, &released] {
                L(*to_released);
                write_constant(UNWRITTEN_IN_R9);
                jmp(released, T_NEAR);
            });
        }
        // (sp an entry higher leaves the check on the safe side still: the
        // call leaves sp at the arguments' base.)
        if (self_room_ > 0) {
            compare_sp(vm.stack_limit + self_room_);
            jb(general, T_NEAR);
        }
        mov(rax, qword[rip + &frame_records_top]);
        // The arguments' base (sp itself where none is on the stack).
        const Xbyak::Reg64& base = on_stack == 0 ? rbx : rsi;
        if (on_stack != 0) lea(rsi, ptr[rbx + 4 * on_stack]);
        cmp(qword[rax - 16 + offsetof(FrameRecord, base)], base);
        ja(*to_released, T_NEAR);
        jne(general, T_NEAR);
        cmp(dword[rax - 16 + offsetof(FrameRecord, link)], r13d);
        jne(general, T_NEAR);
        // A record of env where the code trusts env to be its own frame,
        // which offset 0 makes of self_frame_ slots, is of that size (the
        // testing build checks it).
        if (trusts_own_frame_ && self_frame_ == bytes_[1]) {
#if TOLVANE_TESTING
            cmp(word[rax - 16 + offsetof(FrameRecord, slots)], self_frame_);
            jne(fault_label(), T_NEAR);
#endif
        } else {
            cmp(word[rax - 16 + offsetof(FrameRecord, slots)], self_frame_);
            jne(general, T_NEAR);
        }
        cmp(qword[rax - 32 + offsetof(FrameRecord, base)], base);
        jne(keep, T_NEAR);
        cmp(word[rax - 32 + offsetof(FrameRecord, continued)], 0);
        jne(general, T_NEAR);
        L(keep);
        if (known_ == 0 || known_ == UNREACHED) {
            mov(eax, dword[r14 + r13 + NODE_FIRST]);
            mov(eax, dword[r14 + rax + NODE_SECOND]);
            lea(rbp, ptr[r15 + rax]);
        }
        // What keep_frame does.  The frame is the code's own, whose slot 0
        // holds its names already (the testing build checks it).
#if TOLVANE_TESTING
        cmp(dword[rbp], vector_ref(code_, CODE_VARIABLES).bits);
        jne(fault_label(), T_NEAR);
#endif
        mov(edx, dword[r14 + r12 + NODE_SECOND]);
        mov(dword[r14 + r13 + NODE_SECOND], edx);
        for (uint32_t j = 0; j < k; ++j) {
            if (in_r9 && j == 0) {
                mov(dword[rbp + 4 * self_slots_[j]], r9d);
                continue;
            }
            mov(eax, dword[rbx + 4 * (static_cast<int32_t>(j) - (in_r9 ? 1 : 0))]);
            mov(dword[rbp + 4 * self_slots_[j]], eax);
        }
        if (on_stack != 0) add(rbx, 4 * on_stack);
        // vm.argc stays 0, as the prologue left it (see prologue).
        check_argc_cleared();
#if TOLVANE_TESTING
        add(qword[rip + &engine_counts.frames_kept], 1);
        add(qword[rip + &native_paths[NATIVE_FRAME_KEPT]], 1);
#endif
        // The outer frames checked since the last label stay so with the
        // parent link as it was: on past their check after the prologue.
        if (self_outer_checked_made_ && outer_checked_) {
            cmp(edx, dword[rip + &frames_->parent]);
            je(self_outer_checked_, T_NEAR);
        }
        jmp(after_self_prologue_, T_NEAR);
        L(general);
        if (in_r9) write_constant(UNWRITTEN_IN_R9);
    }

    // The built-in answered inline at the CALL at `at`: the one the global
    // fetched just before holds now, when it is one answered here with that
    // many arguments; BUILTIN_COUNT for none.  The call checks it is still
    // the one called.
    uint32_t expected_builtin(uint32_t at, uint32_t count) const {
        if (at < 2 || !boundary_[at - 2] || bytes_[at - 2] != static_cast<uint8_t>(Opcode::GREF)) return BUILTIN_COUNT;
        const uint32_t index = bytes_[at - 1];
        if (index >= literals_ || !has_type(vector_ref(code_, index), NodeType::Symbol)) return BUILTIN_COUNT;
        const Value global = vector_ref(vector_ref(code_, index), 0);
        if (!has_type(global, NodeType::Subr)) return BUILTIN_COUNT;
        const uint32_t function = subr_function(global);
        const bool fits = ((function == BUILTIN_VECTOR_REF || function == BUILTIN_LESS_EQUAL ||
                            function == BUILTIN_GREATER_EQUAL || function == BUILTIN_REMAINDER) &&
                           count == 2) ||
                          (function == BUILTIN_VECTOR_SET && count == 3) ||
                          ((function == BUILTIN_VECTOR_LENGTH || function == BUILTIN_ZERO_P ||
                            function == BUILTIN_PAIR_P || function == BUILTIN_ONE_PLUS ||
                            function == BUILTIN_MINUS_ONE_PLUS) && count == 1);
        return fits ? function : BUILTIN_COUNT;
    }

    // The sum or difference of immediates in val: the entry popped, or
    // replaced by the sum when it is pushed at once (where the entry is a
    // constant left unwritten, nothing to pop, or the sum pushed); then the
    // way of numbers in nodes.  Returns the offset to go on at.
    uint32_t sum_made(uint8_t op, uint32_t next, bool pushed, Xbyak::Label& boxed, Xbyak::Label& done,
                      Xbyak::Label& out, uint32_t unwritten = NO_CONSTANT) {
        // The sum pushed as the last argument of a call that keeps the
        // frame goes to r9 instead, past where both ways meet.
        const bool into_r9 = pushed && argument_in_r9(next, save_depth_);  // one entry replaced
        if (unwritten != NO_CONSTANT) {
            if (pushed && !into_r9) {
                sub(rbx, 4);
                mov(dword[rbx], r12d);
            }
        } else if (pushed && !into_r9) {
            mov(dword[rbx], r12d);
        } else {
            add(rbx, 4);
        }
        L(done);
        boxed_arithmetic(op, boxed, done, pushed && !into_r9, out, unwritten);
        if (into_r9) {
            mov(r9d, r12d);
            unwritten_constant_ = UNWRITTEN_IN_R9;
        }
        return pushed ? next + 1 : next;
    }

    // Out of line at `boxed`, where val and the top entry are not two
    // immediates whose result is one: the result of ADD, SUB or MUL as the
    // loop's way for other numbers makes it, then on at `done`, the entry
    // popped or, when the result is pushed at once, replaced.  Two fixnums
    // of either form give integer_result's 32 bits as make_fixnum makes
    // them; a Flonum with a Flonum or a fixnum, real_result's double in a
    // node taken as take_flonum takes it.  Anything else is the loop's.
    // A constant left unwritten (`unwritten`) is written first.
    void boxed_arithmetic(uint8_t op, Xbyak::Label& boxed, Xbyak::Label& done, bool pushed, Xbyak::Label& out,
                           uint32_t unwritten = NO_CONSTANT) {
        Xbyak::Label* const exit = &out;
        cold_.push_back([this, op, &boxed, &done, pushed, exit, unwritten] {
            L(boxed);
            write_constant(unwritten);
            Xbyak::Label reals;
            mov(eax, dword[rbx]);
            fixnum_of(r12d, ecx, reals);
            fixnum_of(eax, edx, reals);
            if (op == static_cast<uint8_t>(Opcode::ADD)) {
                add(ecx, edx);
            } else if (op == static_cast<uint8_t>(Opcode::SUB)) {
                sub(ecx, edx);
            } else {
                imul(ecx, edx);
            }
            made_fixnum(*exit);
            Xbyak::Label made;
            L(made);
            if (pushed) {
                mov(dword[rbx], r12d);
            } else {
                add(rbx, 4);
            }
            jmp(done, T_NEAR);
            L(reals);
            two_reals(*exit);
            if (op == static_cast<uint8_t>(Opcode::ADD)) {
                addsd(xmm0, xmm1);
            } else if (op == static_cast<uint8_t>(Opcode::SUB)) {
                subsd(xmm0, xmm1);
            } else {
                mulsd(xmm0, xmm1);
            }
            take_pair(*exit);
            mov(dword[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Flonum));  // flags and cursor 0
            movsd(qword[r14 + rax + NODE_FIRST], xmm0);
            mov(r12d, eax);
            jmp(made, T_NEAR);
        });
    }

    // Out of line at `boxed`, val and the top entry not both immediates,
    // each a Flonum or a fixnum of either form: the comparison `holds`
    // tests (val against the entry) made as holds makes it for doubles
    // (false when either is not a number; two fixnums convert exactly, so
    // they compare as integers do), the entry popped,
    // val left an immediate, and the flags set as the comparison of
    // immediates would set them for that truth, then on at `ready`.
    // A constant left unwritten (`unwritten`) is written first.
    void boxed_comparison(Condition holds, Xbyak::Label& boxed, Xbyak::Label& ready, Xbyak::Label& out,
                           uint32_t unwritten = NO_CONSTANT) {
        Xbyak::Label* const exit = &out;
        cold_.push_back([this, holds, &boxed, &ready, exit, unwritten] {
            L(boxed);
            write_constant(unwritten);
            two_reals(*exit);
            add(rbx, 4);
            if (holds == Condition::Less) {
                ucomisd(xmm1, xmm0);
                seta(al);
            } else if (holds == Condition::Greater) {
                ucomisd(xmm0, xmm1);
                seta(al);
            } else {
                ucomisd(xmm0, xmm1);
                sete(al);
                setnp(dl);
                and_(al, dl);
            }
            movzx(eax, al);
            mov(r12d, 1);
            if (holds == Condition::Greater) {
                cmp(eax, 0);  // greater exactly when true
            } else {
                xor_(eax, 1);
                cmp(eax, holds == Condition::Less ? 1 : 0);  // less, or equal, exactly when true
            }
            jmp(ready, T_NEAR);
        });
    }

    // xmm0 := val's double, xmm1 := the top entry's, as floating_operands
    // finds them: each a Flonum or a fixnum of either form, not both
    // immediates (the caller's own case); otherwise the exit.
    void two_reals(Xbyak::Label& out) {
        mov(eax, dword[rbx]);
        real_of(r12d, xmm0, out);
        real_of(eax, xmm1, out);
    }
    void real_of(const Xbyak::Reg32& r, const Xbyak::Xmm& x, Xbyak::Label& out) {
        Xbyak::Label immediate, boxed, done;
        test(r.cvt8(), 1);
        jnz(immediate, T_NEAR);
        cmp(byte[r14 + r.cvt64() + NODE_TYPE], static_cast<int>(NodeType::Flonum));
        jne(boxed, T_NEAR);
        movsd(x, qword[r14 + r.cvt64() + NODE_FIRST]);
        jmp(done, T_NEAR);
        L(boxed);
        cmp(byte[r14 + r.cvt64() + NODE_TYPE], static_cast<int>(NodeType::Fixnum));
        jne(out, T_NEAR);
        cvtsi2sd(x, dword[r14 + r.cvt64() + NODE_FIRST]);
        jmp(done, T_NEAR);
        L(immediate);
        mov(edx, r);
        sar(edx, 1);
        cvtsi2sd(x, edx);
        L(done);
    }

    // v := the value of r, a fixnum of either form; otherwise on at `other`.
    void fixnum_of(const Xbyak::Reg32& r, const Xbyak::Reg32& v, Xbyak::Label& other) {
        Xbyak::Label immediate, done;
        test(r.cvt8(), 1);
        jnz(immediate, T_NEAR);
        cmp(byte[r14 + r.cvt64() + NODE_TYPE], static_cast<int>(NodeType::Fixnum));
        jne(other, T_NEAR);
        mov(v, dword[r14 + r.cvt64() + NODE_FIRST]);
        jmp(done, T_NEAR);
        L(immediate);
        mov(v, r);
        sar(v, 1);
        L(done);
    }

    // val := the fixnum of ecx's value as make_fixnum makes it: an
    // immediate, or a Fixnum node taken as take_free_node takes it (or the
    // exit, nothing changed, where none is free for the taking).
    void made_fixnum(Xbyak::Label& out) {
        Xbyak::Label boxed, done;
        lea(edx, ptr[rcx - FIXNUM_MIN]);
        cmp(edx, static_cast<uint32_t>(FIXNUM_MAX - FIXNUM_MIN));
        ja(boxed, T_NEAR);
        lea(r12d, ptr[rcx + rcx + 1]);
        jmp(done, T_NEAR);
        L(boxed);
        take_pair(out);
        mov(dword[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Fixnum));  // flags and cursor 0
        mov(dword[r14 + rax + NODE_FIRST], ecx);
        mov(dword[r14 + rax + NODE_SECOND], 0);
        mov(r12d, eax);
        L(done);
    }

    // r := the top entry, or the exit unless it and val are immediates.
    void entry_and_val_immediates(const Xbyak::Reg32& r, Xbyak::Label& out) {
        mov(r, dword[rbx]);
        mov(edx, r);
        and_(edx, r12d);
        test(dl, 1);
        jz(out, T_NEAR);
    }
    // The same for the entry a sum or comparison takes (no constant): in
    // ecx where its PUSH left it unwritten, otherwise the top entry in eax.
    // Returns the register that holds it.
    Xbyak::Reg32 entry_and_val_immediates(uint32_t unwritten, Xbyak::Label& out) {
        if (unwritten != UNWRITTEN_IN_ECX) {
            entry_and_val_immediates(eax, out);
            return eax;
        }
        mov(edx, ecx);
        and_(edx, r12d);
        test(dl, 1);
        jz(out, T_NEAR);
        return ecx;
    }

    // first, second := the top two entries, or the exit unless both are
    // immediates.
    // Where the arguments are in registers, those registers are returned
    // and first and second are left as they were.
    // A literal second argument (constant_argument) is left a constant,
    // and a literal argument needs no test.
    struct TwoArguments {
        Xbyak::Reg32 first, second;
        uint32_t second_constant;
    };
    TwoArguments two_immediates(const Xbyak::Reg32& first, const Xbyak::Reg32& second, const Xbyak::Reg32& scratch,
                                Xbyak::Label& out, int32_t base = 0) {
        TwoArguments held{argument_in(first, 0, base), second, constant_argument(1)};
        if (held.second_constant == NO_CONSTANT) held.second = argument_in(second, 1, base);
        const bool first_constant = constant_argument(0) != NO_CONSTANT;
        if (first_constant && held.second_constant == NO_CONSTANT) {
            test(held.second.cvt8(), 1);
            jz(out, T_NEAR);
        } else if (!first_constant && held.second_constant != NO_CONSTANT) {
            test(held.first.cvt8(), 1);
            jz(out, T_NEAR);
        } else if (!first_constant) {
            mov(scratch, held.first);
            and_(scratch, held.second);
            test(scratch.cvt8(), 1);
            jz(out, T_NEAR);
        }
        return held;
    }
    // The comparison of the two (first with second).
    void compare_arguments(const TwoArguments& arguments) {
        if (arguments.second_constant != NO_CONSTANT) {
            cmp(arguments.first, arguments.second_constant);
        } else {
            cmp(arguments.first, arguments.second);
        }
    }

    // The register holding argument j of a call answered in place: its
    // own, or r loaded from the stack `base` bytes from sp (or the
    // literal it is, loaded into r).
    Xbyak::Reg32 argument_in(const Xbyak::Reg32& r, uint32_t j, int32_t base) {
        if (arguments_in_registers_ != 0 && constant_argument(j) == NO_CONSTANT) {
            return argument_register(static_cast<int32_t>(arguments_in_registers_ - 1 - j));
        }
        load_argument(r, j, base);
        return r;
    }

    // answer_builtin's answer for the built-in, with the arguments on the
    // stack or in their registers, or the exit where it gives none; the
    // register that holds it is returned (eax but for VECTOR-SET!, whose
    // answer is the value stored).  Keeps rcx, rdi, r8.
    Xbyak::Reg32 answer_inline(uint32_t function, Xbyak::Label& out, int32_t base = 0) {
        if (function == BUILTIN_LESS_EQUAL || function == BUILTIN_GREATER_EQUAL) {
            compare_arguments(two_immediates(eax, edx, esi, out, base));
            mov(r9d, dword[rip + &standard.true_symbol]);
            mov(r10d, 0);
            if (function == BUILTIN_LESS_EQUAL) {
                cmovle(r10d, r9d);
            } else {
                cmovge(r10d, r9d);
            }
            mov(eax, r10d);
        } else if (function == BUILTIN_REMAINDER) {
            // Two immediates, the divisor not 0, as the C++ answer divides
            // (no immediate divides into an overflow).
            const TwoArguments arguments = two_immediates(eax, edx, esi, out, base);
            if (arguments.first != eax) mov(eax, arguments.first);
            if (arguments.second_constant != NO_CONSTANT) {
                mov(esi, arguments.second_constant);
            } else {
                mov(esi, arguments.second);
            }
            sar(eax, 1);
            sar(esi, 1);
            jz(out, T_NEAR);
            cdq();
            idiv(esi);
            lea(eax, ptr[rdx + rdx + 1]);
        } else if (function == BUILTIN_VECTOR_LENGTH || function == BUILTIN_ZERO_P || function == BUILTIN_PAIR_P ||
                   function == BUILTIN_ONE_PLUS || function == BUILTIN_MINUS_ONE_PLUS) {
            answer_one_argument(function, out, base);
        } else {
            // immediate_vector_slot: an immediate index inside a Vector.
            // The index's tag is the bit its shift leaves in the carry.
            load_argument(eax, 1, base);
            sar(eax, 1);
            jnc(out, T_NEAR);
            const Xbyak::Reg32 vector = argument_in(edx, 0, base);
            require_node(vector, out);
            cmp(byte[r14 + vector.cvt64() + NODE_TYPE], static_cast<int>(NodeType::Vector));
            jne(out, T_NEAR);
            movzx(esi, word[r14 + vector.cvt64() + NODE_FIRST]);
            cmp(eax, esi);
            jae(out, T_NEAR);  // negative ones too
            mov(edx, dword[r14 + vector.cvt64() + NODE_SECOND]);
            add(rdx, r15);
            if (function == BUILTIN_VECTOR_REF) {
                mov(eax, dword[rdx + rax * 4]);
            } else {
                const Xbyak::Reg32 value = argument_in(esi, 2, base);
                mov(dword[rdx + rax * 4], value);
#if TOLVANE_TESTING
                add(qword[rip + &engine_counts.answered[function]], 1);
#endif
                return value;
            }
        }
#if TOLVANE_TESTING
        add(qword[rip + &engine_counts.answered[function]], 1);
#endif
        return eax;
    }

    // eax := answer_one_argument_builtin's answer for the argument on top,
    // or the exit where it gives none.  Keeps rcx, rdi, r8.
    void answer_one_argument(uint32_t function, Xbyak::Label& out, int32_t base) {
        constexpr uint32_t lowest = immediate_fixnum(FIXNUM_MIN).bits;
        constexpr uint32_t span = immediate_fixnum(FIXNUM_MAX).bits - lowest;
        load_argument(eax, 0, base);
        switch (function) {
        case BUILTIN_VECTOR_LENGTH:
            require_node(eax, out);
            cmp(byte[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Vector));
            jne(out, T_NEAR);
            movzx(eax, word[r14 + rax + NODE_FIRST]);
            lea(eax, ptr[rax + rax + 1]);
            return;
        case BUILTIN_ZERO_P:
            test(al, 1);
            jz(out, T_NEAR);
            mov(edx, dword[rip + &standard.true_symbol]);
            xor_(esi, esi);
            cmp(eax, immediate_fixnum(0).bits);
            cmove(esi, edx);
            mov(eax, esi);
            return;
        case BUILTIN_PAIR_P: {
            Xbyak::Label done;
            xor_(esi, esi);
            test(al, 1);
            jnz(done);
            cmp(byte[r14 + rax + NODE_TYPE], static_cast<int>(NodeType::Pair));
            jne(done);
            mov(esi, dword[rip + &standard.true_symbol]);
            L(done);
            mov(eax, esi);
            return;
        }
        default: {
            // 1+ and -1+: an immediate whose sum with 1 is one.
            const int32_t step = function == BUILTIN_ONE_PLUS ? 2 : -2;
            test(al, 1);
            jz(out, T_NEAR);
            lea(edx, ptr[rax + static_cast<int32_t>(static_cast<uint32_t>(step) - lowest)]);
            cmp(edx, span);
            ja(out, T_NEAR);
            add(eax, step);
            return;
        }
        }
    }

    // RETURN through a frame into code that has native code at its offset,
    // where the loop would resume it; anything else is the loop's.
    void return_instruction(Xbyak::Label& out) {
        resumed_through(0, out, true);
        return_through_frame();
    }

    // Checks, with nothing changed, that the return frame `entries` above
    // sp resumes code where it has native code and where the loop would
    // resume it (RESUMABLE); leaves that code object in ecx and the machine
    // code in rdi.  The running code's own resume offsets are known here;
    // found among them, a RETURN (`returns_into_own`) returns into them at
    // once.
    void resumed_through(uint32_t entries, Xbyak::Label& out, bool returns_into_own = false) {
        const int frame = static_cast<int>(4 * entries);
        Xbyak::Label general, found;
        std::vector<uint32_t> own;
        for (uint32_t o = 1; o < n_; ++o) {
            if (is_entry(o)) own.push_back(o);
        }
        // The code object, in ecx on every way that goes on to return_through_frame.
        const bool knows_own = own.size() <= 8;
        if (knows_own) {
            cmp(dword[rbx + frame + 4], code_.bits);
            jne(general, T_NEAR);
            for (const uint32_t o : own) {
                Xbyak::Label next;
                cmp(dword[rbx + frame + 8], immediate_fixnum(static_cast<int32_t>(o)).bits);
                jne(next, T_NEAR);
                // The stack holds the entries the code may take there.
                const int32_t needed = RESUME_ENOUGH - resume_entry_at(rooms_, o) + frame;
                resume_room(reinterpret_cast<const char*>(vm.stack_top) - needed, out);
                if (returns_into_own && own.size() <= 4) {
                    // The return into the running code, which vm.fun already
                    // is (for a few resume offsets: each takes a release).
                    release(0);
                    mov(r13d, dword[rbx]);
                    add(rbx, 12);
                    jmp(label(o), T_NEAR);
                } else {
                    mov(ecx, code_.bits);
                    lea(rdi, ptr[rip + label(o)]);
                    jmp(found, T_NEAR);
                }
                L(next);
            }
        }
        L(general);
        mov(ecx, dword[rbx + frame + 4]);
        mov(r8d, dword[rbx + frame + 8]);  // the offset, a fixnum
        test(r8b, 1);
        jz(out, T_NEAR);
        native_of(out);
        sar(r8d, 1);
        cmp(r8d, dword[rdi + offsetof(NativeCode, length)]);
        jae(out, T_NEAR);
        mov(rsi, qword[rdi + offsetof(NativeCode, rooms)]);
        mov(r9, r8);
        neg(r9);
        movzx(r9d, word[rsi + r9 * 2 - 2]);
        mov(r10, qword[rip + &vm.stack_top]);
        sub(r10, rbx);
        add(r10, r9);
        cmp(r10, RESUME_ENOUGH + frame);
        jl(out, T_NEAR);
        mov(rsi, qword[rdi + offsetof(NativeCode, resume)]);
        mov(rdi, qword[rsi + r8 * 8]);
        test(rdi, rdi);
        jz(out, T_NEAR);
        L(found);
    }

    // The return through the frame on top that resumed_through checked.
    void return_through_frame() {
        release(0);
        mov(r13d, dword[rbx]);
        add(rbx, 12);
        mov(dword[rip + &vm.fun], ecx);
        jmp(rdi);
    }
};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC pop_options
#endif
}  // namespace

bool native_tier_available() {
    static const bool available = [] {
        const char* setting = std::getenv("TOLVANE_NATIVE");
        return setting == nullptr || std::strcmp(setting, "0") != 0;
    }();
    return available && !refused;
}

NativeCode* native_compile(Value code, const void** handlers, const void* enter) {
    if (!native_tier_available() || !make_trampoline()) return nullptr;
    const Value text = vector_ref(code, CODE_BYTECODE);
    const uint32_t n = vector_size(text);
    if (n == 0) return nullptr;
    // What the code remembers of its outer frames, writable, and the code,
    // in their parts of the region; what the code does not take goes back.
    const auto depths = static_cast<uint32_t>(Compiler::outer_slots_named(string_bytes(text), n).size() - 1);
    const size_t frames_bytes = depths == 0 ? 0 : sizeof(NativeOuterFrames) + sizeof(Value*) * depths;
    uint8_t* const frames_memory = frames_bytes == 0 ? nullptr : near_take(frames_bytes, DATA_PART);
    if (frames_bytes != 0 && frames_memory == nullptr) return nullptr;
    const CodePlace place = place_code(Compiler::most_code(n));
    uint8_t* const machine_code = place.memory;
    if (machine_code == nullptr) {
        near_give_back(frames_memory, frames_bytes);
        return nullptr;
    }
    size_t sealed = 0;  // the bytes of the piece once it is sealed
    try {
        Compiler compiler(code, string_bytes(text), n, handlers, reinterpret_cast<NativeOuterFrames*>(frames_memory),
                          machine_code);
        compiler.generate();
        // A way nothing was generated for: the loop runs it all.
        if (compiler.hasUndefinedLabel()) throw Xbyak::Error(Xbyak::ERR_LABEL_IS_NOT_FOUND);
        const size_t used = compiler.getSize();
        if (!seal_code(place, used)) throw Xbyak::Error(Xbyak::ERR_CANT_PROTECT);
        sealed = used;
        auto* native = new NativeCode{code.bits, n, nullptr, handlers, new const void*[n + 1](),
                                      new const void*[n + 1], machine_code, used, handlers, calls_and_branches(),
                                      0, false, reinterpret_cast<NativeOuterFrames*>(frames_memory), frames_bytes};
        for (uint32_t o = 0; o <= n; ++o) {
            native->loop_handlers[o] = handlers[o];
            if (!compiler.is_entry(o)) continue;
            native->resume[o] = compiler.label(o).getAddress();
            handlers[o] = enter;
        }
        native->entry = native->resume[0];
        native_cache[native_cache_index(code.bits)] = {code.bits, native};
        return native;
    } catch ([[maybe_unused]] const Xbyak::Error& error) {
#if TOLVANE_TESTING
        // Code too big for its piece, or no memory, is refused; anything
        // else the assembler finds (a label never placed) is the
        // generator's fault, which would leave code to the loop unseen.
        if (error != Xbyak::ERR_CODE_IS_TOO_BIG && error != Xbyak::ERR_CANT_ALLOC) native_fault(error.what());
#endif
    } catch (const std::bad_alloc&) {
    }
    if (sealed != 0) {
        drop_code(machine_code, sealed);
    } else {
        unplace_code(place);
    }
    near_give_back(frames_memory, frames_bytes);
    return nullptr;
}

void native_subr_swept(uint32_t node) {
    const uint32_t function = subr_function(Value(node));
    if (function < BUILTIN_COUNT && builtin_nodes[function] == node) builtin_nodes[function] = NO_BUILTIN_NODE;
}

void native_forget_builtin_nodes() { std::fill(std::begin(builtin_nodes), std::end(builtin_nodes), 0u); }

void native_drop(NativeCode* native) {
    if (native == nullptr) return;
    NativeCacheEntry& entry = native_cache[native_cache_index(native->code)];
    if (entry.native == native) entry = {0, nullptr};
    // Machine code may be dropped by a built-in it called (RESTORE, a
    // collection): its pages stay until no machine code is running.
    if (native_running > 0) {
        dropped_while_running.push_back({static_cast<uint8_t*>(native->memory), native->size, true});
        dropped_while_running.push_back(
            {reinterpret_cast<uint8_t*>(native->outer_frames), native->outer_frames_bytes, false});
    } else {
        drop_code(static_cast<uint8_t*>(native->memory), native->size);
        near_give_back(reinterpret_cast<uint8_t*>(native->outer_frames), native->outer_frames_bytes);
    }
    delete[] native->resume;
    delete[] native->loop_handlers;
    delete native;
}

namespace {

// The code's native code is entered no more: its translated form leads
// every offset to the loop's own handler again, and native calls and
// returns into it find no native code.
void retire(NativeCode* native) {
    for (uint32_t o = 0; o <= native->length; ++o) native->handlers[o] = native->loop_handlers[o];
    NativeCacheEntry& entry = native_cache[native_cache_index(native->code)];
    if (entry.native == native) entry = {0, nullptr};
    native->retired = true;
}

}  // namespace

uint32_t native_run(uint32_t offset) {
    NativeCode* const native = native_of_code(vm.fun);
    native_cache[native_cache_index(native->code)] = {native->code, native};
#if TOLVANE_TESTING
    ++native_entries;
#endif
    ++native_running;
    const uint32_t exit = trampoline(native->resume[offset]);
    if (--native_running == 0) give_back_dropped();
    if (exit == NATIVE_RAISED) std::rethrow_exception(std::exchange(native_raised, nullptr));
    const Value text = vector_ref(vm.fun, CODE_BYTECODE);
    if (exit >= vector_size(text)) return exit;
    const uint8_t* const bytes = string_bytes(text);
    const uint8_t op = bytes[exit];
#if TOLVANE_TESTING
    ++native_exits[op];
#endif
    // A CALL's ways out lead to the GREF of its callee just before it.
    const bool calls = op == static_cast<uint8_t>(Opcode::CALL) ||
                       (op == static_cast<uint8_t>(Opcode::GREF) && exit + 2 < vector_size(text) &&
                        bytes[exit + 2] == static_cast<uint8_t>(Opcode::CALL));
    if (!calls && op != static_cast<uint8_t>(Opcode::RETURN)) {
        NativeCode* const stopped = native_of_code(vm.fun);
        if (++stopped->stops >= NATIVE_STOPS && !stopped->retired &&
            stopped->stops * NATIVE_CALLS_A_STOP >= calls_and_branches() - stopped->calls_before) {
            retire(stopped);
        }
    }
    return exit;
}

const void* native_loop_handler(Value code, uint32_t offset) { return native_of_code(code)->loop_handlers[offset]; }

#else  // no native tier in this build

bool native_tier_available() { return false; }
NativeCode* native_compile(Value, const void**, const void*) { return nullptr; }
void native_drop(NativeCode*) {}
void native_subr_swept(uint32_t) {}
void native_forget_builtin_nodes() {}
uint32_t native_run(uint32_t offset) { return offset; }
const void* native_loop_handler(Value, uint32_t) { return nullptr; }

#endif

}  // namespace tolvane
