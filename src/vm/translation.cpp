#include "vm/translation.h"

#include <memory>
#include <string>
#include <vector>
#include <unordered_map>

#include "compiler/opcodes.h"
#include "compiler/stack_discipline.h"
#include "memory/memory.h"
#include "vm/native.h"

namespace tolvane {

namespace {

// Native code is dropped with its translated form.
struct NativeDropper {
    void operator()(NativeCode* native) const { native_drop(native); }
};

// A translated form: the depths of its offsets, then its handlers; its
// native code once it has some, and until then the handler of offset 0
// that native_count stands for and the entries counted there.
struct Handlers {
    std::unique_ptr<const void*[]> block;
    const void** handlers = nullptr;
    std::unique_ptr<NativeCode, NativeDropper> native;
    const void* first = nullptr;
    uint32_t entries = 0;
};

// The translated forms by code object; the ones asked for lately are kept at
// hand in recent_translations.
std::unordered_map<uint32_t, Handlers> translations;

// Several code objects can hash to the same entry, so a caller must compare the entry's code
// before relying on it.
RecentTranslation& recent_entry(uint32_t code) { return recent_translations[recent_translation_index(code)]; }

// Tables are keyed by bits alone, so one left behind would be served to a later code object with
// the same bits.
void forget_translation(uint32_t code) {
    // The entry may by now belong to another code object with the same index; that one's table
    // stays alive, so its entry is left as it is.
    if (RecentTranslation& entry = recent_entry(code); entry.code == code) entry = {0, nullptr};
    translations.erase(code);
}

void forget_all_translations() {
    translations.clear();
    native_forget_builtin_nodes();
    for (RecentTranslation& entry : recent_translations) entry = {0, nullptr};
}

[[maybe_unused]] const bool hooked = [] {
    code_record_hooks = {forget_translation, native_subr_swept, forget_all_translations};
    return true;
}();

// Tests the bound before reading, so callers may probe offsets past the end and simply get false.
bool is(const uint8_t* bytes, uint32_t n, uint32_t i, Opcode op) {
    return i < n && bytes[i] == static_cast<uint8_t>(op);
}

// The variant of the arithmetic opcode at `at` among the thirteen from
// `first` on (+, -, <, =, >, then + and - with the PUSH after them, < = >
// with the BRF after them, and < = > with NULL? and BRF after them), or
// Variant::COUNT.  The order counted in is the one translation.h asserts.
Variant arithmetic(const uint8_t* bytes, uint32_t n, uint32_t at, Variant first) {
    if (at >= n) return Variant::COUNT;
    uint32_t k;
    switch (static_cast<Opcode>(bytes[at])) {
    case Opcode::ADD: k = 0; break;
    case Opcode::SUB: k = 1; break;
    case Opcode::LESS: k = 2; break;
    case Opcode::EQUAL_NUMBERS: k = 3; break;
    case Opcode::GREATER: k = 4; break;
    default: return Variant::COUNT;
    }
    // The address is two bytes, high byte first: 1 and 4 give 260. A BRF with a missing or outside
    // address is not fused and runs from its own offset.
    const auto brf_at = [&](uint32_t b) {
        return is(bytes, n, b, Opcode::BRF) && b + 2 < n && ((static_cast<uint32_t>(bytes[b + 1]) << 8) | bytes[b + 2]) < n;
    };
    // The sums rely on the enumerator order in TOLVANE_VARIANTS. From LitVarAdd, SUB then PUSH
    // gives 1 + 5 = 6, LitVarSubPush; LESS, NULL? and BRF give 2 + 8 = 10, LitVarLessNotBrf.
    if (k < 2) return static_cast<Variant>(static_cast<uint32_t>(first) + k + (is(bytes, n, at + 1, Opcode::PUSH) ? 5 : 0));
    if (brf_at(at + 1)) return static_cast<Variant>(static_cast<uint32_t>(first) + k + 5);
    if (is(bytes, n, at + 1, Opcode::NULL_P) && brf_at(at + 2)) return static_cast<Variant>(static_cast<uint32_t>(first) + k + 8);
    return static_cast<Variant>(static_cast<uint32_t>(first) + k);
}

// The variant for offset i, chosen from the bytes there and the code object
// alone; Variant::COUNT for none.  Every byte a variant reads lies inside
// the bytecode.
Variant variant_at(Value code, const uint8_t* bytes, uint32_t n, uint32_t i) {
    const auto address_inside = [&](uint32_t at) {
        return at + 1 < n && ((static_cast<uint32_t>(bytes[at]) << 8) | bytes[at + 1]) < n;
    };
    const auto literal = [&](uint32_t at) { return at < n && bytes[at] < vector_size(code); };
    const auto symbol = [&](uint32_t at) {
        return literal(at) && has_type(vector_ref(code, bytes[at]), NodeType::Symbol);
    };
    switch (static_cast<Opcode>(bytes[i])) {
    case Opcode::LIT:
        if (!literal(i + 1)) break;
        if (is(bytes, n, i + 2, Opcode::CLOSE) && is(bytes, n, i + 3, Opcode::CALL) && i + 4 < n) {
            return Variant::LitCloseCall;
        }
        if (is(bytes, n, i + 2, Opcode::PUSH) && is(bytes, n, i + 3, Opcode::EREF) && i + 6 < n) {
            // The variable's depth is at i + 4.
            const Variant first = bytes[i + 4] == 0 ? Variant::LitOwnAdd : Variant::LitVarAdd;
            if (const Variant v = arithmetic(bytes, n, i + 6, first); v != Variant::COUNT) return v;
        }
        return is(bytes, n, i + 2, Opcode::PUSH) ? Variant::LitPush : Variant::Lit;
    case Opcode::GREF:
        if (!symbol(i + 1)) break;
        if (is(bytes, n, i + 2, Opcode::CALL) && i + 3 < n) return Variant::GrefCall;
        return is(bytes, n, i + 2, Opcode::BRF) && address_inside(i + 3) ? Variant::GrefBrf : Variant::Gref;
    case Opcode::PUSH:
        if (is(bytes, n, i + 1, Opcode::GREF) && symbol(i + 2) && is(bytes, n, i + 3, Opcode::CALL) && i + 4 < n) {
            return Variant::PushGrefCall;
        }
        break;
    case Opcode::GSET:
        if (symbol(i + 1)) return Variant::Gset;
        break;
    case Opcode::EREF:
        if (i + 2 >= n) break;
        if (is(bytes, n, i + 3, Opcode::PUSH) && is(bytes, n, i + 4, Opcode::EREF) && i + 7 < n) {
            // The variables' depths are at i + 1 and i + 5.
            const Variant first = bytes[i + 1] == 0 && bytes[i + 5] == 0 ? Variant::OwnOwnAdd : Variant::VarVarAdd;
            if (const Variant v = arithmetic(bytes, n, i + 7, first); v != Variant::COUNT) return v;
        }
        if (bytes[i + 1] == 0) {
            return is(bytes, n, i + 3, Opcode::PUSH)     ? Variant::ErefOwnPush
                   : is(bytes, n, i + 3, Opcode::RETURN) ? Variant::ErefOwnReturn
                                                         : Variant::ErefOwn;
        }
        if (is(bytes, n, i + 3, Opcode::PUSH)) return Variant::ErefPush;
        break;
    case Opcode::BR:
        if (address_inside(i + 1)) return Variant::Br;
        break;
    case Opcode::BRT:
        if (address_inside(i + 1)) return Variant::Brt;
        break;
    case Opcode::BRF:
        if (address_inside(i + 1)) return Variant::Brf;
        break;
    case Opcode::SAVE:
        if (address_inside(i + 1)) return Variant::Save;
        break;
    case Opcode::FRAME: {
        // Required arguments into slots of the frame, then ALAST.
        if (i + 1 >= n) break;
        uint32_t k = 0;
        bool in_turn = true;  // the arguments go to slots 1, 2 ... in turn
        for (uint32_t at = i + 2; k <= FUSED_PROLOGUE_ARGUMENTS; at += 2, ++k) {
            if (is(bytes, n, at, Opcode::ALAST)) {
                // Arguments into slots 1 to k of a frame of k + 1 slots
                // leave none of its variables to clear.
                const bool full = bytes[i + 1] == k + 1 && in_turn;
                return static_cast<Variant>(static_cast<uint32_t>(full ? Variant::PrologueFilled0 : Variant::PrologueNamed0) + k);
            }
            if (!is(bytes, n, at, Opcode::MVARG) || at + 1 >= n || bytes[at + 1] >= bytes[i + 1]) break;
            in_turn = in_turn && bytes[at + 1] == k + 1;
        }
        break;
    }
    case Opcode::LESS:
    case Opcode::EQUAL_NUMBERS:
    case Opcode::GREATER:
    case Opcode::EQ:
    case Opcode::NULL_P: {
        if (!is(bytes, n, i + 1, Opcode::BRF) || !address_inside(i + 2)) break;
        switch (static_cast<Opcode>(bytes[i])) {
        case Opcode::LESS: return Variant::LessBrf;
        case Opcode::EQUAL_NUMBERS: return Variant::EqualBrf;
        case Opcode::GREATER: return Variant::GreaterBrf;
        case Opcode::EQ: return Variant::EqBrf;
        default: return Variant::NullBrf;
        }
    }
    default:
        break;
    }
    return Variant::COUNT;
}

// The depth of the stack the code may be resumed with at each offset
// (resume_entry_at).
// Code that breaks the discipline is never resumed: the compiler makes
// none, and an image's code is checked as the image is read.
std::vector<uint16_t> depths_of(Value code) {
    std::vector<uint16_t> depths;
    if (!code_stack_discipline_fault(code, &depths).empty()) depths.assign(depths.size(), NOT_RESUMABLE);
    return depths;
}

Handlers translate(Value code, const TranslationTargets& targets) {
    const Value text = vector_ref(code, CODE_BYTECODE);
    const uint32_t n = vector_size(text);
    const uint8_t* const bytes = string_bytes(text);
    const std::vector<uint16_t> depths = depths_of(code);
    // The rooms of offsets 0 to n, that of n (just past the end) never
    // enough.
    const uint32_t room = resume_depth_slots(n + 1);
    Handlers translated;
    translated.block.reset(new const void*[room + n + 1]);
    translated.handlers = translated.block.get() + room;
    uint16_t* const counted_back = reinterpret_cast<uint16_t*>(translated.handlers);
    for (uint32_t i = 0; i <= n; ++i) {
        const bool resumable = i < depths.size() && depths[i] != NOT_RESUMABLE;
        counted_back[-1 - static_cast<int64_t>(i)] = resumable ? resume_entry(depths[i]) : RESUME_NEVER;
    }
    const void** const handlers = translated.handlers;
    for (uint32_t i = 0; i < n; ++i) {
        const Variant v = variant_at(code, bytes, n, i);
        handlers[i] = v == Variant::COUNT ? targets.plain[bytes[i]] : targets.variant[static_cast<int>(v)];
    }
    handlers[n] = targets.variant[static_cast<int>(Variant::FellOff)];
    if (targets.native_count != nullptr && n > 0) {
        translated.first = handlers[0];
        handlers[0] = targets.native_count;
    }
    return translated;
}

}  // namespace

RecentTranslation recent_translations[1u << RECENT_TRANSLATION_BITS];

const void* const* find_translation(Value code, const TranslationTargets& targets) {
    RecentTranslation& hand = recent_entry(code.bits);
    if (!has_type(code, NodeType::Code) || vector_size(code) <= CODE_BYTECODE ||
        !has_type(vector_ref(code, CODE_BYTECODE), NodeType::String)) {
        return targets.untranslated;
    }
    Handlers& entry = translations[code.bits];
    if (entry.handlers == nullptr) entry = translate(code, targets);
    hand = {code.bits, entry.handlers};
    return hand.handlers;
}

const void* count_native_entry(Value code, const TranslationTargets& targets) {
    Handlers& entry = translations.at(code.bits);
    if (++entry.entries < NATIVE_ENTRIES) return entry.first;
    entry.handlers[0] = entry.first;
    entry.native.reset(native_compile(code, entry.handlers, targets.native_enter));
    return entry.handlers[0];
}

NativeCode* native_of_code(Value code) { return translations.at(code.bits).native.get(); }

uint32_t translation_count() { return static_cast<uint32_t>(translations.size()); }

uint16_t resume_depth(Value code, uint32_t offset) {
    const Value text = vector_ref(code, CODE_BYTECODE);
    const uint32_t n = vector_size(text);
    if (offset >= n) return NOT_RESUMABLE;
    if (const auto found = translations.find(code.bits); found != translations.end()) {
        const uint16_t entry = resume_entry_at(found->second.handlers, offset);
        return entry == RESUME_NEVER ? NOT_RESUMABLE
                                     : static_cast<uint16_t>((RESUME_ENOUGH - entry) / sizeof(Value) - 3);
    }
    return depths_of(code)[offset];
}


}  // namespace tolvane
