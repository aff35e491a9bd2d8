#include "image/image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "builtins/private_entries.h"
#include "compiler/opcodes.h"
#include "compiler/stack_discipline.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/host_file.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "memory/image_numbering.h"
#include "memory/memory.h"
#include "memory/node_space.h"
#include "memory/vector_space.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

constexpr uint32_t HEADER_BYTES = 16;
constexpr uint8_t POSITION_TAG = 0;
constexpr uint32_t FIRST_OFFSET = 2;
constexpr uint32_t OFFSET_STEP = 10;

// The smallest value stack a restored workspace can run its top level on:
// well above the return frames of the prompt loop and of reading, compiling
// and printing an ordinary expression.  With less, every start of the top
// level would overflow the stack and restart it again for ever.
constexpr uint32_t MIN_IMAGE_STACK_ENTRIES = 1000;

// --- writing ---

void put_u32(std::vector<uint8_t>& out, uint32_t x) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
                              static_cast<uint8_t>(x >> 24)};
    out.insert(out.end(), bytes, bytes + 4);
}

void put_reference(std::vector<uint8_t>& out, uint32_t bits) { put_u32(out, node_to_image_offset(Value(bits))); }

// The record of one node that is not free, after its tag.
void put_node(std::vector<uint8_t>& out, const Node& n) {
    switch (node_shape(n.type)) {
    case NodeShape::ConsLike:
        put_reference(out, n.first);
        put_reference(out, n.second);
        return;
    case NodeShape::Slots: {
        const uint16_t size = static_cast<uint16_t>(n.first);
        put_u32(out, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(size))));
        const Value* slots = reinterpret_cast<const Value*>(vector_space_base + n.second);
        for (uint16_t i = 0; i < size; ++i) put_reference(out, slots[i].bits);
        return;
    }
    case NodeShape::Bytes: {
        // A string may hold up to 65516 bytes: its count is not sign-extended.
        const uint16_t size = static_cast<uint16_t>(n.first);
        put_u32(out, size);
        const uint8_t* bytes = vector_space_base + n.second;
        out.insert(out.end(), bytes, bytes + size);
        return;
    }
    case NodeShape::Opaque:
    case NodeShape::Invalid:
        // The two fields as they are: an integer, a double, a port's or a
        // built-in's fields, a character code.
        put_u32(out, n.first);
        put_u32(out, n.second);
        return;
    }
}

// The whole image of the heap as it stands (the caller has collected).
std::vector<uint8_t> image_bytes() {
    std::vector<uint8_t> out;
    out.reserve(HEADER_BYTES + 13 * size_t{memory_stats.total_node_count - memory_stats.free_node_count} + 64);
    put_u32(out, static_cast<uint32_t>(vm.stack_top - vm.stack_limit));
    put_reference(out, standard.obarray.bits);
    put_reference(out, standard.eof_object.bits);
    put_reference(out, standard.default_object.bits);
    uint32_t current = FIRST_OFFSET, expected = FIRST_OFFSET;
    // Node space in the numbering of images, which the memory layer owns:
    // segment after segment in list order.
    for (const NodeSegment& segment : node_segments) {
        for (uint32_t i = 0; i < segment.count; ++i, current += OFFSET_STEP) {
            const Node& n = node_of(image_offset_to_node(current));
            if (n.type == NodeType::Free) continue;
            if (current != expected) {
                out.push_back(POSITION_TAG);
                put_u32(out, current);
                expected = current;
            }
            out.push_back(static_cast<uint8_t>(n.type));
            put_node(out, n);
            expected += OFFSET_STEP;
        }
    }
    out.push_back(POSITION_TAG);
    put_u32(out, 0);
    return out;
}

// Closes a host file on every way out; `close` closes it sooner and tells
// whether everything written reached it.
struct HostFileCloser {
    HostFile file;
    ~HostFileCloser() { host_close(file); }
    bool close() {
        const bool written = host_close(file);
        file = NO_HOST_FILE;
        return written;
    }
};

// Opens the file through the host layer, collects and writes the image;
// false when it cannot be opened or a write, the flush or the close fails.
bool write_image_file(const char* name, bool sync) {
    const HostFile f = host_open_binary(name, "w");
    if (f == NO_HOST_FILE) return false;
    HostFileCloser closer{f};
    collect_garbage();
    const std::vector<uint8_t> bytes = image_bytes();
    bool written = host_write_bytes(f, bytes.data(), bytes.size());
    written = host_flush(f, sync) && written;
    return closer.close() && written;
}

// Removes a file on every way out unless it was kept.
struct FileRemover {
    std::string name;
    bool keep = false;
    ~FileRemover() {
        if (!keep) std::remove(name.c_str());
    }
};

// The mode a new file gets: what the process's mask leaves of rw for all.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The file a chain of symbolic links from the name ends at, whether it
// exists or not: a link's relative text counts from the link's folder.  A
// chain too long to be a file's stays where it is.
std::string link_target(const char* name) {
    std::string path = name;
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = readlink(path.c_str(), text.data(), text.size());
        if (n <= 0 || static_cast<size_t>(n) >= text.size()) return path;
        text.resize(static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        path = text[0] == '/' || slash == std::string::npos ? text : path.substr(0, slash + 1) + text;
    }
    return path;
}

}  // namespace

// A regular file (or one that does not exist yet) is replaced only once the
// new image is whole: it is written beside it and renamed into place, so a
// failed save leaves the old image as it was.  Any other target (a device, a
// pipe) is written directly.  A symbolic link is followed, so that the file
// it names is replaced, or made beside where the link points when it is
// not there yet, and the link stays.
bool save_image(const char* name) {
    if (!host_name_allowed(name)) return false;
    const std::string target = link_target(name);
    struct stat st;
    const bool exists = stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return write_image_file(name, false);
    if (exists && access(target.c_str(), W_OK) != 0) return false;
    std::string temporary = target + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    // A folder that takes no new file may still hold a writable image.
    if (fd < 0) return write_image_file(name, false);
    close(fd);
    FileRemover remover{temporary};
    chmod(temporary.c_str(), exists ? st.st_mode & 07777 : new_file_mode());
    if (!write_image_file(temporary.c_str(), true)) return false;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return false;
    remover.keep = true;
    return true;
}

namespace {

// --- reading: the file is read whole and checked into this staging form
// before anything of the running workspace is released ---

struct ImageDamage : ReportUnwinding {
    char what[80];
};

[[noreturn]] __attribute__((format(printf, 1, 2))) void damaged(const char* format, ...) {
    ImageDamage damage;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(damage.what, sizeof damage.what, format, arguments);
    va_end(arguments);
    throw damage;
}

constexpr uint32_t NO_RECORD = UINT32_MAX;

struct StagedNode {
    uint32_t position;  // node number k (offset 2 + 10 k)
    uint32_t contents;  // file position of what follows the count (or the tag)
    uint16_t count;     // slots or bytes of a vector-like node
    NodeType type;
    bool bytecode;      // a String that is some code object's bytecode
};

// Node number to record, in pages made only where records are; the table
// of pages grows only as far as the highest record, so a small image costs
// a small table.
class PositionMap {
public:
    uint32_t find(uint32_t k) const {
        if (k / PAGE >= pages_.size()) return NO_RECORD;
        const auto& page = pages_[k / PAGE];
        return page ? page[k % PAGE] : NO_RECORD;
    }
    uint32_t& at(uint32_t k) {
        if (k / PAGE >= pages_.size()) pages_.resize(k / PAGE + 1);
        auto& page = pages_[k / PAGE];
        if (!page) {
            page = std::make_unique<uint32_t[]>(PAGE);
            std::fill(page.get(), page.get() + PAGE, NO_RECORD);
        }
        return page[k % PAGE];
    }

private:
    static constexpr uint32_t PAGE = 4096;
    std::vector<std::unique_ptr<uint32_t[]>> pages_;
};

// As many node positions as node space can ever number: its segment count
// is 16 bits, and the references of whole segments (past the arena's
// unused first slot) must stay 32 bits.
uint64_t max_node_positions() {
    const uint64_t segment = node_segment_nodes();
    const uint64_t by_segments = uint64_t{UINT16_MAX} * segment;
    const uint64_t by_references = (uint64_t{UINT32_MAX} / NODE_BYTES - 1) / segment * segment;
    const uint64_t by_offsets = (uint64_t{UINT32_MAX} - FIRST_OFFSET) / OFFSET_STEP + 1;
    return std::min({by_segments, by_references, by_offsets});
}

struct Staging {
    explicit Staging(const std::vector<uint8_t>& file) : bytes(file) {}
    const std::vector<uint8_t>& bytes;
    uint32_t stack_entries = 0;
    uint32_t roots[3] = {};
    std::vector<StagedNode> nodes;
    PositionMap records;
    // The depth of the stack at each offset of each code object, by node
    // number, once its bytecode is checked.
    std::unordered_map<uint32_t, std::vector<uint16_t>> resume_depths;

    uint32_t u32(uint32_t at) const {
        return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
               uint32_t{bytes[at + 3]} << 24;
    }
    uint32_t slot(const StagedNode& s, uint32_t i) const { return u32(s.contents + 4 * i); }
};

// The node number of an offset, which must be 2 + 10 k within node space.
uint32_t position_of(uint32_t offset) {
    if (offset < FIRST_OFFSET || (offset - FIRST_OFFSET) % OFFSET_STEP != 0) damaged("bad offset %u", offset);
    const uint32_t k = (offset - FIRST_OFFSET) / OFFSET_STEP;
    if (k >= max_node_positions()) damaged("position %u beyond node space", offset);
    return k;
}

// Pass over the file: the header and every record, kept as staged nodes.
void read_records(Staging& s) {
    const std::vector<uint8_t>& b = s.bytes;
    const uint64_t size = b.size();
    if (size < HEADER_BYTES) damaged("header cut short");
    // Positions in the file are kept in 32 bits; no heap of 32-bit
    // references makes an image this large.
    if (size > UINT32_MAX) damaged("file larger than 4 GiB");
    s.stack_entries = s.u32(0) & 0xFFFFu;
    if (s.stack_entries < MIN_IMAGE_STACK_ENTRIES) damaged("value stack of %u entries too small", s.stack_entries);
    if (s.stack_entries > MAX_STACK_ENTRIES) damaged("value stack of %u entries too large", s.stack_entries);
    for (int i = 0; i < 3; ++i) s.roots[i] = s.u32(4 + 4 * i);
    const uint64_t limit = max_node_positions();
    // No record is shorter than 9 bytes: room for all of them at once.
    s.nodes.reserve(size / 9);
    uint64_t k = 0;
    uint64_t at = HEADER_BYTES;
    const auto need = [&](uint64_t n, const char* what) {
        if (size - at < n) damaged("%s", what);
    };
    while (at < size) {
        const uint8_t tag = b[at++];
        if (tag == POSITION_TAG) {
            need(4, "record cut short");
            const uint32_t offset = s.u32(static_cast<uint32_t>(at));
            at += 4;
            if (offset == 0) break;
            k = position_of(offset);
            continue;
        }
        if (tag >= NODE_TYPE_COUNT) damaged("bad type code %u", tag);
        if (k >= limit) damaged("position beyond node space");
        const NodeType type = static_cast<NodeType>(tag);
        StagedNode node{static_cast<uint32_t>(k), 0, 0, type, false};
        const NodeShape shape = node_shape(type);
        if (shape == NodeShape::Slots || shape == NodeShape::Bytes) {
            need(4, "record cut short");
            const int32_t n = static_cast<int32_t>(s.u32(static_cast<uint32_t>(at)));
            at += 4;
            if (n < 0) damaged("negative count %d", n);
            if (static_cast<uint32_t>(n) > max_vector_size(type)) damaged("count %d above the block limit", n);
            need(shape == NodeShape::Bytes ? uint64_t(n) : 4 * uint64_t(n), "count longer than the file");
            node.count = static_cast<uint16_t>(n);
            node.contents = static_cast<uint32_t>(at);
            at += shape == NodeShape::Bytes ? uint64_t(n) : 4 * uint64_t(n);
        } else {
            need(8, "record cut short");
            node.contents = static_cast<uint32_t>(at);
            at += 8;
        }
        uint32_t& record = s.records.at(node.position);
        if (record != NO_RECORD) damaged("position %u filled twice", FIRST_OFFSET + OFFSET_STEP * node.position);
        record = static_cast<uint32_t>(s.nodes.size());
        s.nodes.push_back(node);
        ++k;
    }
}

// --- checking what the records describe ---

// The staged node a reference names, or nullptr for the empty list and
// immediates.
const StagedNode* target(const Staging& s, uint32_t reference) {
    if (reference == 0 || (reference & 1u) != 0) return nullptr;
    const uint32_t record = s.records.find(position_of(reference));
    if (record == NO_RECORD) damaged("reference %u to a node no record describes", reference);
    return &s.nodes[record];
}

bool refers_to(const Staging& s, uint32_t reference, NodeType type) {
    const StagedNode* t = target(s, reference);
    return t != nullptr && t->type == type;
}
bool is_nil_or(const Staging& s, uint32_t reference, NodeType type) {
    return reference == 0 || refers_to(s, reference, type);
}
// An environment a closure or a frame lives in: none, a frame, or the link
// (receiver . class variables) that a method's application makes.
bool is_enclosing_environment(const Staging& s, uint32_t reference) {
    return is_nil_or(s, reference, NodeType::Environment) || refers_to(s, reference, NodeType::Pair);
}

// The literals of a staged code object, for the check of its stack
// discipline.
struct StagedLiterals {
    const Staging* s;
    const StagedNode* code;
};

bool staged_literal_takes_no_arguments(const void* context, uint32_t k) {
    const StagedLiterals& l = *static_cast<const StagedLiterals*>(context);
    if (k < CODE_FIRST_LITERAL || k >= l.code->count) return false;
    const StagedNode* literal = target(*l.s, l.s->slot(*l.code, k));
    if (literal == nullptr || literal->type != NodeType::Code || literal->count < CODE_FIRST_LITERAL) return false;
    const StagedNode* text = target(*l.s, l.s->slot(*literal, CODE_BYTECODE));
    return text != nullptr && text->type == NodeType::String &&
           takes_no_arguments(l.s->bytes.data() + text->contents, text->count);
}

// Every instruction whole, literals inside the code object and branches to
// the first byte of an instruction; the stack discipline kept, and the
// depth of the stack at each offset recorded.
void check_bytecode(Staging& s, const StagedNode& code, const StagedNode& text) {
    const uint8_t* bytes = s.bytes.data() + text.contents;
    const uint32_t n = text.count;
    std::vector<bool> starts(n, false);
    std::vector<uint32_t> targets;
    for (uint32_t i = 0; i < n;) {
        starts[i] = true;
        const OpcodeInfo& info = OPCODE_TABLE[bytes[i]];
        if (info.mnemonic == nullptr) damaged("bad instruction %u in bytecode", bytes[i]);
        const uint32_t width = info.kind == OperandKind::None                                       ? 1
                               : info.kind == OperandKind::Count || info.kind == OperandKind::Literal ? 2
                                                                                                      : 3;
        if (n - i < width) damaged("incomplete instruction in bytecode");
        // Elements below the first literal are the code object's own
        // bytecode, name and names, never a value for the program.
        if (info.kind == OperandKind::Literal && (bytes[i + 1] >= code.count || bytes[i + 1] < CODE_FIRST_LITERAL)) {
            damaged("literal %u outside its code object", bytes[i + 1]);
        }
        if (info.kind == OperandKind::Address) targets.push_back(uint32_t{bytes[i + 1]} << 8 | bytes[i + 2]);
        i += width;
    }
    for (const uint32_t t : targets) {
        if (t >= n || !starts[t]) damaged("branch to %u off an instruction", t);
    }
    const StagedLiterals literals{&s, &code};
    std::vector<uint16_t>& depths = s.resume_depths[code.position];
    if (const std::string fault = stack_discipline_fault(bytes, n, {staged_literal_takes_no_arguments, &literals}, &depths);
        !fault.empty()) {
        damaged("%s", fault.c_str());
    }
}

// Each node's fields are of the kinds the interpreter relies on.
void check_node(Staging& s, StagedNode& node) {
    switch (node_shape(node.type)) {
    case NodeShape::ConsLike: {
        const uint32_t first = s.u32(node.contents), second = s.u32(node.contents + 4);
        target(s, first);
        target(s, second);
        switch (node.type) {
        case NodeType::Closure:
            if (!refers_to(s, first, NodeType::Code) || !is_enclosing_environment(s, second)) {
                damaged("bad closure");
            }
            break;
        case NodeType::Environment:
            if (!refers_to(s, first, NodeType::Vector) || !is_enclosing_environment(s, second)) {
                damaged("bad environment");
            }
            break;
        case NodeType::Method:
            if (!refers_to(s, first, NodeType::Code)) damaged("bad method");
            break;
        case NodeType::Promise:
            if (!is_nil_or(s, first, NodeType::Closure)) damaged("bad promise");
            break;
        default:
            break;
        }
        return;
    }
    case NodeShape::Slots:
        for (uint32_t i = 0; i < node.count; ++i) target(s, s.slot(node, i));
        if (node.type == NodeType::Symbol) {
            // SET-SYMBOL-PLIST! stores any value as the property list.
            if (node.count != 3 || !refers_to(s, s.slot(node, 1), NodeType::String)) {
                damaged("bad symbol");
            }
        } else if (node.type == NodeType::Code) {
            if (node.count < CODE_FIRST_LITERAL || !refers_to(s, s.slot(node, CODE_BYTECODE), NodeType::String) ||
                !is_nil_or(s, s.slot(node, CODE_NAME), NodeType::Symbol) ||
                !is_nil_or(s, s.slot(node, CODE_VARIABLES), NodeType::Pair)) {
                damaged("bad code object");
            }
            StagedNode& text = s.nodes[s.records.find(position_of(s.slot(node, CODE_BYTECODE)))];
            text.bytecode = true;
            check_bytecode(s, node, text);
        }
        return;
    case NodeShape::Opaque:
        if (node.type == NodeType::Subr || node.type == NodeType::ControlSubr || node.type == NodeType::CSubr) {
            const uint16_t index = static_cast<uint16_t>(s.u32(node.contents + 4));
            if (index >= BUILTIN_COUNT) damaged("built-in index %u outside the table", index);
            if (builtin_kind(index) != node.type) damaged("built-in %u of the wrong kind", index);
        }
        return;
    case NodeShape::Bytes:
    case NodeShape::Invalid:
        return;
    }
}

// The slots of a staged continuation from one of them on, as the private
// entries of a continuation built-in's frame.
struct StagedEntries {
    const Staging& s;
    const StagedNode& k;
    uint32_t from;
    uint32_t size() const { return k.count - from; }
    uint32_t at(uint32_t i) const { return s.slot(k, from + i); }
    bool is_nil(uint32_t i) const { return at(i) == 0; }
    bool has_type(uint32_t i, NodeType t) const { return refers_to(s, at(i), t); }
    bool immediate(uint32_t i, int32_t& n) const {
        if ((at(i) & 1u) == 0) return false;
        n = immediate_value(Value(at(i)));
        return true;
    }
};

// The frames a continuation will return through, walked from its top as
// long as they are frames: a frame of code at an offset where the code may
// be resumed is followed by the entries the code takes there; a frame of a
// continuation built-in must hold the private entries that built-in takes.
// What lies beyond anything else is checked when a return reaches it.
void check_continuation(const Staging& s, const StagedNode& k) {
    uint32_t at = 0;
    while (at + 2 <= k.count) {
        const StagedNode* middle = target(s, s.slot(k, at + 1));
        if (middle == nullptr) return;
        if (middle->type == NodeType::CSubr) {
            const uint16_t index = static_cast<uint16_t>(s.u32(middle->contents + 4));
            uint32_t length = 0;
            if (!private_entries_fit(index, StagedEntries{s, k, at + 2}, length)) {
                damaged("continuation at %u with a bad frame of %s", FIRST_OFFSET + OFFSET_STEP * k.position,
                        builtin_table[index].name);
            }
            at += 2 + length;
            continue;
        }
        if (middle->type != NodeType::Code || at + 3 > k.count) return;
        const uint32_t offset = s.slot(k, at + 2);
        const auto depths = s.resume_depths.find(middle->position);
        if ((offset & 1u) == 0 || depths == s.resume_depths.end()) return;
        const int32_t resumed = immediate_value(Value(offset));
        if (resumed < 0 || static_cast<uint32_t>(resumed) >= depths->second.size() ||
            depths->second[static_cast<uint32_t>(resumed)] == NOT_RESUMABLE) {
            return;
        }
        at += 3 + depths->second[static_cast<uint32_t>(resumed)];
    }
}

void check_staging(Staging& s) {
    for (StagedNode& node : s.nodes) check_node(s, node);
    for (const StagedNode& node : s.nodes) {
        if (node.type == NodeType::Continuation) check_continuation(s, node);
    }
    // Text, unlike bytecode, ends in the zero the printer and the reader
    // stop at.
    for (const StagedNode& node : s.nodes) {
        if (node.type != NodeType::String || node.bytecode) continue;
        if (node.count == 0 || s.bytes[node.contents + node.count - 1] != 0) {
            damaged("string at %u without its terminating zero", FIRST_OFFSET + OFFSET_STEP * node.position);
        }
    }
    const StagedNode* obarray = target(s, s.roots[0]);
    if (obarray == nullptr || obarray->type != NodeType::Symbol) damaged("bad *obarray* root");
    const StagedNode* table = target(s, s.slot(*obarray, 0));
    if (table == nullptr || table->type != NodeType::Vector || table->count != OBARRAY_SIZE) {
        damaged("bad obarray");
    }
    if (!refers_to(s, s.roots[1], NodeType::Pair)) damaged("bad eof object root");
    if (!refers_to(s, s.roots[2], NodeType::Pair)) damaged("bad default object root");
}

// --- building the heap the staging describes, in place of the running one ---

void build_heap(const Staging& s) {
    memory_init(s.stack_entries);  // releases the running workspace first
    const uint8_t* bytes = s.bytes.data();
    for (const StagedNode& staged : s.nodes) {
        const Value v = image_offset_to_node(FIRST_OFFSET + OFFSET_STEP * staged.position);
        Node& n = node_of(v);
        n.type = staged.type;
        n.flags = 0;
        n.cursor = 0;
        switch (node_shape(staged.type)) {
        case NodeShape::ConsLike:
            n.first = image_offset_to_node(s.u32(staged.contents)).bits;
            n.second = image_offset_to_node(s.u32(staged.contents + 4)).bits;
            break;
        case NodeShape::Slots: {
            n.first = staged.count;
            n.second = restore_vector_block(v, staged.count);
            // The block stays where it was put: nothing collects while the
            // heap is built, and segments are only added.
            Value* slots = reinterpret_cast<Value*>(vector_space_base + n.second);
            for (uint32_t i = 0; i < staged.count; ++i) slots[i] = image_offset_to_node(s.slot(staged, i));
            break;
        }
        case NodeShape::Bytes:
            n.first = staged.count;
            n.second = restore_vector_block(v, slot_words(NodeType::String, staged.count));
            std::memcpy(vector_space_base + node_of(v).second, bytes + staged.contents, staged.count);
            break;
        case NodeShape::Opaque:
        case NodeShape::Invalid:
            n.first = s.u32(staged.contents);
            n.second = s.u32(staged.contents + 4);
            if (staged.type == NodeType::Port) n.first = NO_HOST_FILE;  // every restored port is closed
            // A built-in's function reference is its table position.
            if (staged.type == NodeType::Subr || staged.type == NodeType::ControlSubr ||
                staged.type == NodeType::CSubr) {
                n.first = static_cast<uint16_t>(n.second);
            }
            break;
        }
    }
    standard.obarray = image_offset_to_node(s.roots[0]);
    standard.eof_object = image_offset_to_node(s.roots[1]);
    standard.default_object = image_offset_to_node(s.roots[2]);
}

bool read_file(const char* name, std::vector<uint8_t>& bytes) {
    const HostFile f = host_open_binary(name, "r");
    if (f == NO_HOST_FILE) return false;
    const HostFileCloser closer{f};
    // Read at once when the size is known, then whatever follows (a file
    // that grows, or one whose size the host does not tell).  A file the
    // host cannot read is as one it cannot open: a part of it is no image.
    size_t n = 0;
    if (host_seek(f, 0, 2)) {
        const long size = host_tell(f);
        if (size < 0 || !host_seek(f, 0, 0)) return false;
        bytes.resize(static_cast<size_t>(size));
        if (!host_read_bytes(f, bytes.data(), bytes.size(), n)) return false;
        bytes.resize(n);
    }
    uint8_t buffer[1 << 16];
    for (;;) {
        if (!host_read_bytes(f, buffer, sizeof buffer, n)) return false;
        if (n == 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
}

void stage(Staging& s) {
    read_records(s);
    check_staging(s);
}

}  // namespace

std::string image_damage(const std::vector<uint8_t>& bytes) {
    try {
        Staging s(bytes);
        stage(s);
        return "";
    } catch (const ImageDamage& damage) {
        return damage.what;
    }
}

bool restore_image(const char* name) {
    std::vector<uint8_t> bytes;
    if (!read_file(name, bytes)) return false;
    // Without a running workspace (at start-up) there is nothing to go on
    // with: the damage ends the program.
    const bool running = !is_nil(standard.obarray);
    {
        Staging s(bytes);
        try {
            stage(s);
        } catch (const ImageDamage& damage) {
            if (!running) {
                fatal_exit("bad workspace image %s: %s (move it away to start with a fresh workspace)", name,
                           damage.what);
            }
            report_error_value("bad workspace image", make_string_from(name));
        }
        workspace_incomplete = true;
        build_heap(s);
        image_return_frames = true;
    }
    collect_garbage();
    bind_standard_symbols();
    workspace_incomplete = false;
    return true;
}

}  // namespace tolvane
