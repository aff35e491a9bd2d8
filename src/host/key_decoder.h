// Turns the bytes a terminal sends into the keys the console expects.
//
// A cursor or function key arrives from a terminal as an escape sequence
// (Escape, then "[" or "O", parameters and a final byte); the console wants
// the PC's two keys instead: 0, then the key's scan code.  So does the NUL
// byte of control-@, as on the PC, so every 0 is followed by its scan code.
// Every other byte is a key as it stands.  The Escape key alone sends the same first byte as every
// sequence, so it is known only when no more bytes follow within a short
// wait; the reader then calls decode_key_timeout.
#pragma once

#include <cstdint>

namespace tolvane {

// How long a sequence may pause between two of its bytes.
inline constexpr int ESCAPE_WAIT_MS = 50;
// Bytes of one sequence kept after the Escape; a longer one is unknown.
inline constexpr int ESCAPE_SEQUENCE_BYTES = 15;
// What the decoder gives for the markers a terminal in bracketed-paste mode
// puts around pasted text (Escape "[200~" and Escape "[201~"): no keys, but
// where the pasted keys begin and end.
inline constexpr int PASTE_BEGINS = -3;
inline constexpr int PASTE_ENDS = -4;

// The most keys one byte completes: an Escape that was a key of its own, and
// the two keys of control-@ after it.  A paste marker counts as one.
inline constexpr int MOST_KEYS_PER_BYTE = 3;

struct KeyDecoder {
    char sequence[ESCAPE_SEQUENCE_BYTES];  // the bytes after the Escape
    uint8_t length = 0;                    // how many of them are kept
    bool in_sequence = false;              // an Escape has come and its sequence is not over
    bool too_long = false;                 // bytes have been dropped: the sequence is unknown
};

// Feeds one byte; stores the keys it completes in keys and returns how many.
int decode_key_byte(KeyDecoder& decoder, uint8_t byte, int keys[MOST_KEYS_PER_BYTE]);
// Nothing more came within the wait: a lone Escape is the key 27, the start
// of a sequence that stopped short is dropped.
int decode_key_timeout(KeyDecoder& decoder, int keys[MOST_KEYS_PER_BYTE]);

}  // namespace tolvane
