// The keys a terminal has sent and the console has not yet taken.
//
// The bytes a terminal sends are decoded into keys (key_decoder.h) and
// queued in order.  The markers of a bracketed paste say which keys were
// pasted: those are input the person meant to type, which the keyboard polls
// leave for the line editor, while keys typed ahead are the polls' to take.
// The Linux terminal and the web page's terminal both feed one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "host/key_decoder.h"

namespace tolvane {

struct QueuedKey {
    int key;
    bool pasted;
};

// A paste may be any length, so the queue grows as it needs; a list, which
// takes no memory before its first key, so that start-up under a tight
// memory limit reaches the report of it.
struct KeyQueue {
    std::list<QueuedKey> keys;
    bool in_paste = false;         // between the markers of a paste
    KeyDecoder decoder;
    int64_t sequence_time_ms = 0;  // when the last byte of an unfinished sequence came
};

// Decodes bytes that came at now_ms and queues the keys they make.
void queue_key_bytes(KeyQueue& queue, const uint8_t* bytes, size_t count, int64_t now_ms);
// The oldest key, which the caller has seen is there.
int take_key(KeyQueue& queue);
// The oldest key typed outside a paste, taken from among the pasted ones
// left for the line editor; KEY_NONE when there is none.
int take_typed_key(KeyQueue& queue);
// Whether a reader has a key to hand out without waiting for more bytes:
// the oldest one queued; once the keyboard has ended, a lone Escape's, and
// after it KEY_END.
bool key_ready(KeyQueue& queue, bool ended, int& key);
// A lone Escape becomes a key once its wait is over.
void end_escape_wait(KeyQueue& queue);
// Milliseconds still to wait for the rest of an escape sequence at now_ms
// (0 once the wait is over), or -1 when no sequence is under way.
int escape_wait_left(const KeyQueue& queue, int64_t now_ms);

// The next key of a pipe whose bytes read_byte hands out, waiting for them:
// a line feed, a carriage return, or both in that order, are one Enter.  A
// negative answer of read_byte (the end, an interruption) is passed on.
int next_pipe_key(int (*read_byte)(), bool& after_carriage_return);

}  // namespace tolvane
