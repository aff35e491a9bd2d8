// The keyboard as the host gives it: escape sequences decoded into the PC's
// keys, descriptor 0 read as a pipe or as a terminal would send it, and SIGINT.
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <random>
#include <thread>

#include "console_fixture.h"
#include "host/key_decoder.h"
#include "host/key_queue.h"

namespace tolvane {
namespace {

// Every key the bytes make, then those the end of the wait makes.
std::vector<int> decode_all(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<int> keys;
    int made[MOST_KEYS_PER_BYTE];
    for (unsigned char byte : bytes) {
        const int n = decode_key_byte(decoder, byte, made);
        keys.insert(keys.end(), made, made + n);
    }
    const int n = decode_key_timeout(decoder, made);
    keys.insert(keys.end(), made, made + n);
    return keys;
}

struct DecodeCase {
    std::string bytes;
    std::vector<int> keys;
};

TEST(KeyDecoderTest, SequencesBecomeZeroAndAScanCode) {
    const DecodeCase cases[] = {
        {"\x1b[A", {0, 72}},    {"\x1b[B", {0, 80}},    {"\x1b[D", {0, 75}},    {"\x1b[C", {0, 77}},
        {"\x1bOA", {0, 72}},    {"\x1bOB", {0, 80}},    {"\x1bOD", {0, 75}},    {"\x1bOC", {0, 77}},
        {"\x1b[H", {0, 71}},    {"\x1b[F", {0, 79}},    {"\x1bOH", {0, 71}},    {"\x1bOF", {0, 79}},
        {"\x1b[1~", {0, 71}},   {"\x1b[7~", {0, 71}},   {"\x1b[4~", {0, 79}},   {"\x1b[8~", {0, 79}},
        {"\x1b[5~", {0, 73}},   {"\x1b[6~", {0, 81}},   {"\x1b[2~", {0, 82}},   {"\x1b[3~", {0, 83}},
        {"\x1bOP", {0, 59}},    {"\x1bOQ", {0, 60}},    {"\x1bOR", {0, 61}},    {"\x1bOS", {0, 62}},
        {"\x1b[11~", {0, 59}},  {"\x1b[12~", {0, 60}},  {"\x1b[13~", {0, 61}},  {"\x1b[14~", {0, 62}},
        {"\x1b[15~", {0, 63}},  {"\x1b[17~", {0, 64}},  {"\x1b[18~", {0, 65}},  {"\x1b[19~", {0, 66}},
        {"\x1b[20~", {0, 67}},  {"\x1b[21~", {0, 68}},  {"\x1b[23~", {0, 133}}, {"\x1b[24~", {0, 134}},
        {"\x1b[[A", {0, 59}},   {"\x1b[[E", {0, 63}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys) << c.bytes.substr(1);
}

TEST(KeyDecoderTest, OtherBytesAndBrokenSequences) {
    const DecodeCase cases[] = {
        {"a\r\x7f\x03", {'a', 13, 127, 3}},
        {std::string("\0\xff", 2), {0, 3, 255}},
        // Escape with nothing after it, or before a key that no sequence holds.
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\x1b\r", {27, 13}},
        {std::string("\x1b\0", 2), {27, 0, 3}},
        {"\x1b\x1b[A", {27, 0, 72}},
        // Unknown sequences (a modifier held, keypad 5, Alt with a letter, too
        // long) are dropped whole; the keys around them stay.
        {"a\x1b[1;5Ab", {'a', 'b'}},
        {"\x1b[E\x1b[Z\x1bOx", {}},
        {"\x1bxy", {'y'}},
        {"\x1b[" + std::string(40, '1') + "~z", {'z'}},
        // A sequence cut short by the end of the wait, or by a control byte,
        // is dropped; the control byte is a key.
        {"\x1b[", {}},
        {"\x1b[1", {}},
        {"\x1b[1\rx", {13, 'x'}},
        {"\x1bO\x1b[B", {0, 80}},
        // The markers of a paste are no keys but say where it begins and ends.
        {"\x1b[200~a\rb\x1b[201~", {PASTE_BEGINS, 'a', 13, 'b', PASTE_ENDS}},
        {"\x1b[200~\x1b[A\x1b[201~", {PASTE_BEGINS, 0, 72, PASTE_ENDS}},
        {"\x1b[202~", {}},
    };
    for (const DecodeCase& c : cases) EXPECT_EQ(decode_all(c.bytes), c.keys);
}

TEST(KeyDecoderTest, AnyBytesMakeAtMostThreeKeysEach) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255);
    KeyDecoder decoder;
    for (int i = 0; i < 100000; ++i) {
        // Escapes, brackets, digits and NULs are common, so that sequences of every
        // shape occur.
        const int b = byte(random);
        const uint8_t next = b < 40 ? 27 : b < 70 ? '[' : b < 100 ? '1' : b < 110 ? 0 : static_cast<uint8_t>(byte(random));
        int keys[MOST_KEYS_PER_BYTE + 1];
        keys[MOST_KEYS_PER_BYTE] = -5;
        const int n = decode_key_byte(decoder, next, keys);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, MOST_KEYS_PER_BYTE);
        ASSERT_EQ(keys[MOST_KEYS_PER_BYTE], -5);
        for (int k = 0; k < n; ++k) ASSERT_TRUE(keys[k] >= 0 && keys[k] <= 255);
    }
}

// The queue that both terminals (Linux's and the web page's) feed.
void queue_text(KeyQueue& queue, const std::string& bytes, int64_t now_ms) {
    queue_key_bytes(queue, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), now_ms);
}

TEST(KeyQueueTest, PastedKeysAreLeftForTheLineEditorAndTypedOnesGoToThePolls) {
    KeyQueue queue;
    queue_text(queue, "a\x1b[200~x\x03y\x1b[201~\x03", 0);
    // The polls take the keys typed, in order, and none of the paste, whose
    // control-C is text the person pasted.
    EXPECT_EQ(take_typed_key(queue), 'a');
    EXPECT_EQ(take_typed_key(queue), CONTROL_C);
    EXPECT_EQ(take_typed_key(queue), KEY_NONE);
    int key = 0;
    std::vector<int> read;
    while (key_ready(queue, false, key)) read.push_back(key);
    EXPECT_EQ(read, (std::vector<int>{'x', CONTROL_C, 'y'}));
}

TEST(KeyQueueTest, ALoneEscapeIsAKeyOnceItsWaitIsOverOrTheKeyboardHasEnded) {
    KeyQueue queue;
    EXPECT_EQ(escape_wait_left(queue, 0), -1);
    queue_text(queue, "\x1b", 100);
    int key = 0;
    EXPECT_FALSE(key_ready(queue, false, key));
    EXPECT_EQ(escape_wait_left(queue, 120), ESCAPE_WAIT_MS - 20);
    EXPECT_EQ(escape_wait_left(queue, 100 + ESCAPE_WAIT_MS + 5), 0);
    end_escape_wait(queue);
    ASSERT_TRUE(key_ready(queue, false, key));
    EXPECT_EQ(key, KEY_ESCAPE);
    // At the end of the keyboard the Escape comes first, then the end.
    queue_text(queue, "\x1b", 200);
    ASSERT_TRUE(key_ready(queue, true, key));
    EXPECT_EQ(key, KEY_ESCAPE);
    ASSERT_TRUE(key_ready(queue, true, key));
    EXPECT_EQ(key, KEY_END);
}

std::string pipe_bytes;
size_t pipe_next = 0;
int next_pipe_byte() { return pipe_next < pipe_bytes.size() ? static_cast<unsigned char>(pipe_bytes[pipe_next++]) : KEY_END; }

TEST(KeyQueueTest, EachLineEndOfAPipeIsOneEnter) {
    pipe_bytes = "a\r\nb\rc\n\n\r\rd";
    pipe_next = 0;
    bool after_carriage_return = false;
    std::vector<int> keys;
    for (int key; (key = next_pipe_key(next_pipe_byte, after_carriage_return)) != KEY_END;) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<int>{'a', KEY_ENTER, 'b', KEY_ENTER, 'c', KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER,
                                      'd'}));
}

using PipeTest = ConsoleTest;

TEST_F(PipeTest, EachLineEndIsEnterAndTheLastLineNeedsNone) {
    PipedKeyboard keyboard(false, "ab\rcd\r\nef\ngh\r\r\n\n\x01x\ty\bz");
    keyboard.close_input();
    Transcript transcript;
    EXPECT_EQ(read_chars(14), chars_of("ab\ncd\nef\ngh\n\n\n"));
    // A key that drops the line does so in a pipe too.
    EXPECT_EQ(console_read_char(), 1);
    EXPECT_EQ(read_chars(7), std::vector<int>({'x', '\t', 'z', '\n', -1, -1, -1}));
    EXPECT_EQ(shown(), "\n");
    EXPECT_EQ(transcript.contents(), "ab\ncd\nef\ngh\n\n\n\nx\tz\n");
}

struct LongLineCase {
    const char* what;
    std::string bytes;
    std::string delivered;  // then the end of input
};

TEST_F(PipeTest, ALineOfAnyLengthReachesTheReaderWhole) {
    const LongLineCase cases[] = {
        {"800 characters and more lines", std::string(800, 'q') + "\nr", std::string(800, 'q') + "\nr\n"},
        {"exactly a full buffer, then the end", std::string(199, 'q'), std::string(199, 'q') + "\n"},
        {"two full buffers and a line end", std::string(398, 'q') + "\r\n", std::string(398, 'q') + "\n"},
        {"UTF-8 text across the end of a buffer", std::string(198, 'q') + "\xC3\xA9\xC3\xA9\n",
         std::string(198, 'q') + "\xC3\xA9\xC3\xA9\n"},
    };
    for (const LongLineCase& c : cases) {
        SCOPED_TRACE(c.what);
        console_reset_line();
        PipedKeyboard keyboard(false, c.bytes);
        keyboard.close_input();
        Transcript transcript;
        std::vector<int> expected = chars_of(c.delivered);
        expected.push_back(-1);
        EXPECT_EQ(read_chars(expected.size()), expected);
        EXPECT_EQ(shown(), "");
        EXPECT_EQ(transcript.contents(), c.delivered);
    }
}

TEST_F(PipeTest, PollsNeverReadThePipeAndGetKeyTakesItsBytesAsTheyStand) {
    PipedKeyboard keyboard(false, std::string("\x02\x03\r\n\0A", 6));
    keyboard.close_input();
    for (int i = 0; i < 100; ++i) console_poll();
    std::vector<int> keys;
    for (int i = 0; i < 8; ++i) keys.push_back(console_get_key());
    EXPECT_EQ(keys, std::vector<int>({2, 3, 13, 10, 0, 'A', 26, 26}));
}

using TerminalKeysTest = ConsoleTest;

int64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(TerminalKeysTest, ExtendedKeysComeAsTwoKeysAndALoneEscapeAfterAWait) {
    PipedKeyboard keyboard(true, "a\x1b[Ab\x1b[3~");
    std::vector<int> keys;
    for (int i = 0; i < 6; ++i) keys.push_back(console_get_key());
    EXPECT_EQ(keys, std::vector<int>({'a', 0, 72, 'b', 0, 83}));
    keyboard.send("\x1b");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(console_get_key(), 27);
    EXPECT_GE(elapsed_ms(start), ESCAPE_WAIT_MS - 5);
    // A sequence whose bytes come apart but within the wait is still a key.
    keyboard.send("\x1b[");
    std::thread rest([&keyboard] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ESCAPE_WAIT_MS / 5));
        keyboard.send("B");
    });
    EXPECT_EQ(console_get_key(), 0);
    EXPECT_EQ(console_get_key(), 80);
    rest.join();
    keyboard.send("\x1b");
    keyboard.close_input();
    EXPECT_EQ(console_get_key(), 27);
    EXPECT_EQ(console_get_key(), 26);
}

TEST_F(TerminalKeysTest, TheLineEditorOnTerminalKeys) {
    PipedKeyboard keyboard(true, "ab\x7f" "c\x1b[Dx\r");
    EXPECT_EQ(console_read_char(), 0);
    // The poll of the line end took the scan code with it.
    EXPECT_EQ(read_chars(2), chars_of("x\n"));
    EXPECT_EQ(shown(), "ab" + std::string("\b \b") + "c\nx\n");
}

TEST_F(TerminalKeysTest, ALineFeedIsEnterAndUtf8IsText) {
    PipedKeyboard keyboard(true, "ab\ncaf\xC3\xA9\x7f\xC3\xA8\n");
    EXPECT_EQ(read_chars(9), chars_of("ab\ncaf\xC3\xA8\n"));
    EXPECT_EQ(shown(), "ab\ncaf\xC3\xA9\b \b\xC3\xA8\n");
}

TEST_F(TerminalKeysTest, PollsHandOutKeysAlreadyReadAndLookAgainAfterAWhile) {
    // Well past the interval, whatever the step of the clock that spaces the
    // looks out.
    const auto a_while = std::chrono::milliseconds(POLL_INTERVAL_MS + 30);
    PipedKeyboard keyboard(true, "ab");
    std::this_thread::sleep_for(a_while);
    EXPECT_EQ(console_device.poll_key(), 'a');
    EXPECT_EQ(console_device.poll_key(), 'b');
    keyboard.send("\x03");
    std::this_thread::sleep_for(a_while);
    expect_restart([] { console_poll(); });
}

// The signal handlers of a run on a pipe, for the life of the object; its
// keys are read as a terminal sends them when terminal_keys is set.
class RunSignals {
public:
    explicit RunSignals(bool terminal_keys = false) {
        terminal_start();
        if (terminal_keys) console_device = open_keyboard(true);
        console_device.write_screen = fake_write_screen;
        console_device.screen_is_terminal = fake_screen_is_terminal;
    }
    ~RunSignals() { terminal_stop(); }
};

// Sends SIGINT to this thread after a moment, while it waits for a key.
class InterruptSoon {
public:
    InterruptSoon()
        : target_(pthread_self()), sender_([this] {
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              pthread_kill(target_, SIGINT);
          }) {}
    ~InterruptSoon() { sender_.join(); }

private:
    pthread_t target_;
    std::thread sender_;
};

using InterruptTest = ConsoleTest;

TEST_F(InterruptTest, ASigintIsControlCAtTheNextPoll) {
    PipedKeyboard keyboard(false, "\x03");
    RunSignals signals;
    EXPECT_FALSE(console_is_interactive());
    console_poll();
    raise(SIGINT);
    expect_restart([] { console_poll(); });
    EXPECT_EQ(shown(), "\n[ back to top level ]\n");
    // Once only; and the pipe was not read.
    console_poll();
    EXPECT_EQ(console_get_key(), 3);
}

TEST_F(InterruptTest, ASigintCutsAWaitForAKeyShort) {
    PipedKeyboard keyboard(false, "ab");
    RunSignals signals;
    {
        InterruptSoon interrupt;
        expect_restart([] { console_read_char(); });
    }
    EXPECT_EQ(shown(), "\n[ back to top level ]\n");
    // The line typed before it was dropped.
    keyboard.send("c\n");
    EXPECT_EQ(read_chars(2), chars_of("c\n"));
    {
        InterruptSoon interrupt;
        expect_restart([] { console_get_key(); });
    }
}

TEST_F(InterruptTest, ASigintEndsHeldOutput) {
    PipedKeyboard keyboard(true, "\x13");
    RunSignals signals(true);
    InterruptSoon interrupt;
    expect_restart([] { console_write_char('x'); });
}

TEST_F(InterruptTest, HostStartWritesTheBannerAndClearsTheLine) {
    type_text("ab\r");
    EXPECT_EQ(console_read_char(), 'a');
    PipedKeyboard keyboard(false);
    ::testing::internal::CaptureStdout();
    host_start("Tolvane 0");
    const std::string banner = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(banner, "Tolvane 0");
    EXPECT_FALSE(console_is_interactive());
    EXPECT_EQ(console_column, 0);
    keyboard.send("c\r");
    EXPECT_EQ(read_chars(2), chars_of("c\n"));
    host_stop();
}

}  // namespace
}  // namespace tolvane
