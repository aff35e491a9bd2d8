#include "host/key_decoder.h"

#include <string_view>

#include "host/console_device.h"

namespace tolvane {

namespace {

struct ExtendedKey {
    std::string_view sequence;  // what follows the Escape
    uint8_t scan_code;
};

// The sequences xterm, tmux, screen and the Linux console send for the keys
// the console knows, in normal and in application cursor mode.  Keys held
// with a modifier send other sequences, which are not here and are dropped.
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {"[A", 72},    {"[B", 80},    {"[C", 77},    {"[D", 75},    {"OA", 72},    {"OB", 80},
    {"OC", 77},    {"OD", 75},    {"[H", 71},    {"[F", 79},    {"OH", 71},    {"OF", 79},
    {"[1~", 71},   {"[7~", 71},   {"[4~", 79},   {"[8~", 79},   {"[2~", 82},   {"[3~", 83},
    {"[5~", 73},   {"[6~", 81},   {"OP", 59},    {"OQ", 60},    {"OR", 61},    {"OS", 62},
    {"[11~", 59},  {"[12~", 60},  {"[13~", 61},  {"[14~", 62},  {"[15~", 63},  {"[17~", 64},
    {"[18~", 65},  {"[19~", 66},  {"[20~", 67},  {"[21~", 68},  {"[23~", 133}, {"[24~", 134},
    {"[[A", 59},   {"[[B", 60},   {"[[C", 61},   {"[[D", 62},   {"[[E", 63},
};

constexpr uint8_t NUL_SCAN_CODE = 3;

constexpr std::string_view PASTE_BEGIN_SEQUENCE = "[200~";
constexpr std::string_view PASTE_END_SEQUENCE = "[201~";

// The scan code of a finished sequence, or 0 when it is not a known key.
uint8_t scan_code_of(std::string_view sequence) {
    for (const ExtendedKey& key : EXTENDED_KEYS) {
        if (key.sequence == sequence) return key.scan_code;
    }
    return 0;
}

// Parameter and intermediate bytes, which a sequence may hold before its end.
bool is_middle_byte(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
// A byte that ends a sequence.
bool is_final_byte(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

// A byte of the sequence; past the room kept, only the mark that it was
// too long for any known key.
void keep_byte(KeyDecoder& decoder, uint8_t byte) {
    if (decoder.length < ESCAPE_SEQUENCE_BYTES) {
        decoder.sequence[decoder.length++] = static_cast<char>(byte);
    } else {
        decoder.too_long = true;
    }
}

// An Escape has come: a sequence may follow.
void start_sequence(KeyDecoder& decoder) {
    decoder.in_sequence = true;
    decoder.length = 0;
    decoder.too_long = false;
}

// The final byte has come: the two keys of a known sequence, nothing for an
// unknown one.
int finish_sequence(KeyDecoder& decoder, int keys[MOST_KEYS_PER_BYTE]) {
    decoder.in_sequence = false;
    if (decoder.too_long) return 0;
    const std::string_view sequence(decoder.sequence, decoder.length);
    if (sequence == PASTE_BEGIN_SEQUENCE || sequence == PASTE_END_SEQUENCE) {
        keys[0] = sequence == PASTE_BEGIN_SEQUENCE ? PASTE_BEGINS : PASTE_ENDS;
        return 1;
    }
    const uint8_t scan_code = scan_code_of(sequence);
    if (scan_code == 0) return 0;
    keys[0] = KEY_EXTENDED;
    keys[1] = scan_code;
    return 2;
}

}  // namespace

int decode_key_byte(KeyDecoder& decoder, uint8_t byte, int keys[MOST_KEYS_PER_BYTE]) {
    if (!decoder.in_sequence) {
        if (byte == KEY_ESCAPE) {
            start_sequence(decoder);
            return 0;
        }
        if (byte == 0) {
            // Control-@ (control-space, control-2): on the PC an extended
            // key of its own, so that every 0 has a scan code after it.
            keys[0] = KEY_EXTENDED;
            keys[1] = NUL_SCAN_CODE;
            return 2;
        }
        keys[0] = byte;
        return 1;
    }
    if (decoder.length == 0) {
        // Right after the Escape: "[" or "O" opens a sequence; a control
        // byte shows that the Escape was a key of its own; anything else is
        // a key held with Alt, which the console does not know.
        if (byte == '[' || byte == 'O') {
            keep_byte(decoder, byte);
            return 0;
        }
        decoder.in_sequence = false;
        if (is_middle_byte(byte) || is_final_byte(byte)) return 0;
        keys[0] = KEY_ESCAPE;
        return 1 + decode_key_byte(decoder, byte, keys + 1);
    }
    // The Linux console's function keys: Escape, "[[", then one letter.
    const bool linux_function_key = decoder.length == 1 && decoder.sequence[0] == '[' && byte == '[';
    if (is_middle_byte(byte) || linux_function_key) {
        keep_byte(decoder, byte);
        return 0;
    }
    if (is_final_byte(byte)) {
        keep_byte(decoder, byte);
        return finish_sequence(decoder, keys);
    }
    // A byte no sequence holds: the sequence so far is dropped and the byte
    // is a key (or the Escape of the next sequence).
    decoder.in_sequence = false;
    return decode_key_byte(decoder, byte, keys);
}

int decode_key_timeout(KeyDecoder& decoder, int keys[MOST_KEYS_PER_BYTE]) {
    if (!decoder.in_sequence) return 0;
    decoder.in_sequence = false;
    if (decoder.length != 0) return 0;
    keys[0] = KEY_ESCAPE;
    return 1;
}

}  // namespace tolvane
