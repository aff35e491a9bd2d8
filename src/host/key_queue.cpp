/*
 * Holds decoded keys between the reads that bring them and the readers that take them. Bytes run
 * through the queue's decoder, and paste markers are not queued but set the flag stamped on the
 * keys after them. An escape sequence may stay open between calls, so a reader asks
 * escape_wait_left how long to wait and then settles it with end_escape_wait.
 */
#include "host/key_queue.h"

#include "host/console_device.h"

namespace tolvane {

namespace {

void queue_keys(KeyQueue& queue, const int* keys, int count) {
    for (int i = 0; i < count; ++i) {
        if (keys[i] == PASTE_BEGINS || keys[i] == PASTE_ENDS) {
            queue.in_paste = keys[i] == PASTE_BEGINS;
        } else {
            queue.keys.push_back({keys[i], queue.in_paste});
        }
    }
}

}  // namespace

void queue_key_bytes(KeyQueue& queue, const uint8_t* bytes, size_t count, int64_t now_ms) {
    for (size_t i = 0; i < count; ++i) {
        int keys[MOST_KEYS_PER_BYTE];
        queue_keys(queue, keys, decode_key_byte(queue.decoder, bytes[i], keys));
    }
    // Restarted by each batch that leaves a sequence open, so the wait counts from the latest
    // bytes, not from the Escape.
    if (queue.decoder.in_sequence) queue.sequence_time_ms = now_ms;
}

int take_key(KeyQueue& queue) {
    const int key = queue.keys.front().key;
    queue.keys.pop_front();
    return key;
}

int take_typed_key(KeyQueue& queue) {
    for (auto k = queue.keys.begin(); k != queue.keys.end(); ++k) {
        if (k->pasted) continue;
        const int key = k->key;
        queue.keys.erase(k);
        return key;
    }
    return KEY_NONE;
}

bool key_ready(KeyQueue& queue, bool ended, int& key) {
    if (queue.keys.empty() && ended) end_escape_wait(queue);
    if (!queue.keys.empty()) {
        key = take_key(queue);
        return true;
    }
    key = KEY_END;
    return ended;
}

void end_escape_wait(KeyQueue& queue) {
    int keys[MOST_KEYS_PER_BYTE];
    queue_keys(queue, keys, decode_key_timeout(queue.decoder, keys));
}

int escape_wait_left(const KeyQueue& queue, int64_t now_ms) {
    if (!queue.decoder.in_sequence) return -1;
    const int64_t waited = now_ms - queue.sequence_time_ms;
    return waited >= ESCAPE_WAIT_MS ? 0 : static_cast<int>(ESCAPE_WAIT_MS - waited);
}

int next_pipe_key(int (*read_byte)(), bool& after_carriage_return) {
    for (;;) {
        const int byte = read_byte();
        // Returns before the flag changes, so a line feed after an interruption still joins its
        // carriage return.
        if (byte < 0) return byte;
        const bool second_half = after_carriage_return && byte == '\n';
        // In CR LF LF the first line feed is swallowed and clears the flag, so the second is an
        // Enter.
        after_carriage_return = byte == '\r';
        if (!second_half) return byte == '\n' ? KEY_ENTER : byte;
    }
}

}  // namespace tolvane
