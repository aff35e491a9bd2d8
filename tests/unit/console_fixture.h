// The console driven without a terminal: a script of keys in place of the
// keyboard, the screen kept in strings, descriptor 0 fed from a pipe, and
// the transcript in a temporary file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/standard_symbols.h"
#include "host/console.h"
#include "host/console_device.h"
#include "host/terminal.h"

namespace tolvane {

// The scripted keyboard and the recorded screen.
struct FakeConsole {
    std::deque<int> keys;           // read, polled and got in this order; KEY_END when empty
    std::string screen[3];          // what reached descriptors 1 and 2
    std::string fd_order;           // the descriptor of every write, in order
    std::vector<size_t> shown_at_read;  // screen[1].size() at every key read
    bool terminal = true;           // whether the screen is a terminal
};

inline FakeConsole fake;

inline int fake_read_key() {
    fake.shown_at_read.push_back(fake.screen[1].size());
    if (fake.keys.empty()) return KEY_END;
    const int key = fake.keys.front();
    fake.keys.pop_front();
    return key;
}

inline int fake_poll_key() {
    if (fake.keys.empty()) return KEY_NONE;
    const int key = fake.keys.front();
    fake.keys.pop_front();
    return key;
}

inline void fake_write_screen(int fd, const char* bytes, size_t count) {
    fake.screen[fd].append(bytes, count);
    fake.fd_order += static_cast<char>('0' + fd);
}

inline bool fake_screen_is_terminal(int) { return fake.terminal; }

// A fresh fake console for each test, typed at by a person on a raw-mode
// terminal unless the test says otherwise; the device and line state before
// it are put back afterwards.
class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_device_ = console_device;
        saved_standard_ = standard;
        standard = StandardSymbols{};
        fake = FakeConsole{};
        console_device = {fake_read_key, fake_read_key, fake_poll_key, fake_write_screen, fake_screen_is_terminal,
                          true, true};
        console_reset_line();
    }
    void TearDown() override {
        console_flush();
        console_reset_line();
        console_device = saved_device_;
        standard = saved_standard_;
    }

    // Puts keys in the script.
    static void type_keys(const std::vector<int>& keys) { fake.keys.insert(fake.keys.end(), keys.begin(), keys.end()); }
    static void type_text(const std::string& text) {
        for (unsigned char c : text) fake.keys.push_back(c);
    }
    // What reached standard output so far.
    static std::string shown() {
        console_flush();
        return fake.screen[1];
    }

private:
    ConsoleDevice saved_device_;
    StandardSymbols saved_standard_;
};

// The next n characters of console input.
inline std::vector<int> read_chars(size_t n) {
    std::vector<int> chars;
    for (size_t i = 0; i < n; ++i) chars.push_back(console_read_char());
    return chars;
}

// The bytes of the text as the codes 0 to 255.
inline std::vector<int> chars_of(const std::string& text) {
    std::vector<int> chars;
    for (unsigned char c : text) chars.push_back(c);
    return chars;
}

// A transcript in a temporary file for the life of the object.
class Transcript {
public:
    Transcript() {
        char name[] = "/tmp/tolvane-transcript-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        name_ = name;
        transcript_file = host_open_text(name, "w");
    }
    ~Transcript() {
        transcript_close();
        std::remove(name_.c_str());
    }
    std::string contents() const {
        std::fflush(host_stream(transcript_file));
        std::ifstream in(name_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string name_;
};

// Descriptor 0 reads a pipe for the life of the object, through the real
// keyboard of the given kind; the screen stays the fake one.  The bytes are
// written at once; the writing end stays open until close_input.
class PipedKeyboard {
public:
    explicit PipedKeyboard(bool interactive, const std::string& bytes = "") {
        saved_stdin_ = dup(0);
        int fds[2] = {-1, -1};
        if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
        dup2(fds[0], 0);
        close(fds[0]);
        writer_ = fds[1];
        send(bytes);
        console_device = open_keyboard(interactive);
        console_device.write_screen = fake_write_screen;
        console_device.screen_is_terminal = fake_screen_is_terminal;
    }
    ~PipedKeyboard() {
        close_input();
        dup2(saved_stdin_, 0);
        close(saved_stdin_);
    }
    void send(const std::string& bytes) const {
        if (!bytes.empty() && write(writer_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "pipe write failed";
        }
    }
    void close_input() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }

private:
    int saved_stdin_ = -1;
    int writer_ = -1;
};

// Runs f, expecting it to unwind to the top level.
template <class F>
void expect_restart(F&& f) {
    bool restarted = false;
    try {
        f();
    } catch (const TopLevelRestart&) {
        restarted = true;
    }
    EXPECT_TRUE(restarted) << "no return to the top level";
}

}  // namespace tolvane
