// The line editor, the screen writer, the keyboard polls and the transcript,
// on a scripted keyboard.
#include <random>

#include "console_fixture.h"

namespace tolvane {
namespace {

// Steps back, blanks the column and steps back again, so the cursor is left on the freed column.
// One of these is expected per screen column, not per byte or character: a tab shown as five
// blanks takes five.
const std::string ERASE = "\b \b";
// What a raw-mode terminal gets for a line end. The transcript and the characters delivered to the
// reader hold a plain "\n" instead.
const std::string LINE_END = "\r\n";

std::string times(int n, const std::string& text) {
    std::string result;
    for (int i = 0; i < n; ++i) result += text;
    return result;
}

// The codes come out as 0 to 255, so byte 0xC3 is 195 and can't be mistaken for the -1 that means
// end of input.
std::vector<int> keys_of(const std::string& text) { return chars_of(text); }

// Takes a by value and extends that copy, so the caller's vector is unchanged.
std::vector<int> join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One script of keys and its three expected results, which differ on purpose: the reader gets the
// edited line, the screen also shows the erasing, and the transcript has neither erasures nor
// bells. The length of delivered also sets how many characters the test reads.
struct EditorCase {
    const char* what;
    std::string prompt;  // written to standard output before the keys
    std::vector<int> keys;
    std::vector<int> delivered;
    std::string screen;      // after the prompt
    std::string transcript;  // after the prompt
};

TEST_F(ConsoleTest, LineEditorByCase) {
    // The longest line a person can type; the line feed from Enter comes on top of it.
    const std::string full(199, 'x');
    // Blanks for a tab are 8 less the column modulo 8: after "abc" that is 5, after the prompt ">
    // " it is 6, and after "caf\xC3\xA9", five bytes but four columns, it is 4. In the last case
    // full.substr(1) leaves room for one byte, so the two-byte and the three-byte character are
    // both refused, with one bell apiece.
    const EditorCase cases[] = {
        {"Backspace erases the last character", "", {'a', 'b', 8, 'c', 13}, keys_of("ac\n"),
         "ab" + ERASE + "c" + LINE_END, "ac\n"},
        {"DEL erases as Backspace does", "", {'a', 'b', 127, 'c', 13}, keys_of("ac\n"),
         "ab" + ERASE + "c" + LINE_END, "ac\n"},
        {"a tab at column 3 is five blanks, all erased by one Backspace", "", {'a', 'b', 'c', 9, 8, 'd', 13},
         keys_of("abcd\n"), "abc     " + times(5, ERASE) + "d" + LINE_END, "abcd\n"},
        {"a tab is kept in the line as a tab", "", {'a', 9, 'b', 13}, keys_of("a\tb\n"), "a       b" + LINE_END,
         "a\tb\n"},
        {"tab stops count from the screen's first column, prompt included", "> ", {9, 8, 9, 13}, keys_of("\t\n"),
         "      " + times(6, ERASE) + "      " + LINE_END, "\t\n"},
        {"a tab at column 7 is one blank, at column 8 eight", "", join(keys_of("abcdefg"), {9, 9, 8, 13}),
         keys_of("abcdefg\t\n"), "abcdefg" + std::string(9, ' ') + times(8, ERASE) + LINE_END, "abcdefg\t\n"},
        {"Backspace on an empty line writes nothing", "", {8, 127, 8, 'a', 13}, keys_of("a\n"), "a" + LINE_END,
         "a\n"},
        {"Backspace stops at the start of the line", "> ", {'a', 8, 8, 'b', 13}, keys_of("b\n"),
         "a" + ERASE + "b" + LINE_END, "b\n"},
        {"Enter on an empty line gives a line feed", "", {13}, {'\n'}, LINE_END, "\n"},
        {"control-Z on an empty line ends input with a line end", "", {26}, {-1}, LINE_END, "\n"},
        {"control-Z drops what was typed; the poll of its line end takes a key typed ahead", "",
         {'a', 'b', 26, 'q', 'c', 13}, {-1, 'c', '\n'},
         "ab" + LINE_END + "c" + LINE_END, "\nc\n"},
        {"an arrow key drops the line and gives 0; the poll of the line end takes its scan code", "",
         {'a', 0, 72, 'x', 13}, {0, 'x', '\n'}, "a" + LINE_END + "x" + LINE_END, "\nx\n"},
        {"control-G gives the end of input", "", {'a', 7}, {-1}, "a" + LINE_END, "\n"},
        {"control-P gives the end of input", "", {16}, {-1}, LINE_END, "\n"},
        {"the end of the keyboard hands out what was typed as a line", "", {'a', 'b'}, {'a', 'b', '\n', -1, -1},
         "ab" + LINE_END, "ab\n"},
        {"the end of the keyboard on an empty line is the end of input", "", {}, {-1, -1}, "", ""},
        {"199 characters fit", "", join(keys_of(full), {13}), keys_of(full + "\n"), full + LINE_END, full + "\n"},
        {"a line of 300 characters keeps 199 and rings for the rest", "", join(keys_of(std::string(300, 'x')), {13}),
         keys_of(full + "\n"), full + std::string(101, '\a') + LINE_END, full + "\n"},
        {"Backspace in a full line makes room again", "", join(keys_of(full), {'y', 8, 'z', 13}),
         keys_of(full.substr(1) + "z\n"), full + "\a" + ERASE + "z" + LINE_END, full.substr(1) + "z\n"},
        {"a line feed is Enter too", "", {'a', 10, 10}, keys_of("a\n\n"), "a" + LINE_END + LINE_END, "a\n\n"},
        {"control-D inside a line drops it and is given as it is", "", {'a', 4, 'q', 'b', 13}, {4, 'b', '\n'},
         "a" + LINE_END + "b" + LINE_END, "\nb\n"},
        {"a UTF-8 character is kept byte for byte and echoed in one column", "", keys_of("caf\xC3\xA9\t.\r"),
         keys_of("caf\xC3\xA9\t.\n"), "caf\xC3\xA9    ." + LINE_END, "caf\xC3\xA9\t.\n"},
        {"a tab after \"\xC3\xA9\" lands on the next stop, and one Backspace erases all of it", "> ",
         keys_of("\xC3\xA9\t\b\bx\r"), keys_of("x\n"), "\xC3\xA9     " + times(5, ERASE) + ERASE + "x" + LINE_END,
         "x\n"},
        {"Backspace takes three- and four-byte characters whole", "", keys_of("a\xE2\x82\xAC\b\xF0\x9F\x98\x80\bb\r"),
         keys_of("ab\n"), "a\xE2\x82\xAC" + ERASE + "\xF0\x9F\x98\x80" + ERASE + "b" + LINE_END, "ab\n"},
        {"a continuation byte with no first byte is a character of its own", "", keys_of("a\x80\x80\t\bb\r"),
         keys_of("a\x80\x80" "b\n"), "a\x80\x80     " + times(5, ERASE) + "b" + LINE_END, "a\x80\x80" "b\n"},
        {"a character that does not fit a full line is dropped whole", "",
         join(keys_of(full.substr(1) + "\xC3\xA9\xE2\x82\xAC"), {13}), keys_of(full.substr(1) + "\n"),
         full.substr(1) + "\a\a" + LINE_END, full.substr(1) + "\n"},
    };
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, so the loop clears the script and the screen itself.
        fake = FakeConsole{};
        // Drops a line left in the buffer and revives a keyboard that an earlier case ended;
        // otherwise this case could start with the last one's leftovers.
        console_reset_line();
        // Opened before the prompt is written so that the prompt is recorded, and closed and
        // removed at the end of the pass.
        Transcript transcript;
        // The prompt goes out before the keys are scripted, because writing a character polls the
        // keyboard and would swallow one of them.
        for (char ch : c.prompt) console_write_char(ch);
        type_keys(c.keys);
        EXPECT_EQ(read_chars(c.delivered.size()), c.delivered);
        EXPECT_EQ(shown(), c.prompt + c.screen);
        EXPECT_EQ(transcript.contents(), c.prompt + c.transcript);
        // Shows that the keys beyond the delivered ones were taken too, such as the one lost to
        // the poll of a line end.
        EXPECT_TRUE(fake.keys.empty());
    }
}

TEST_F(ConsoleTest, EveryOtherKeyCodeDropsTheLineAndIsGivenAsItIs) {
    // Codes 2 and 19 are acted on by console_poll, but they are ordinary keys while a line is
    // being typed. Code 4 belongs here because "ab" is already on the line; on an empty one it
    // ends the keyboard.
    for (int code : {1, 2, 4, 5, 6, 11, 12, 14, 15, 17, 18, 19, 20, 25, 27, 28, 31}) {
        SCOPED_TRACE(code);
        fake = FakeConsole{};
        type_keys({'a', 'b', code});
        EXPECT_EQ(console_read_char(), code);
        EXPECT_EQ(shown(), "ab" + LINE_END);
        EXPECT_EQ(console_column, 0);
        // Typed after the drop has been read: scripted together with the code, 'c' would have been
        // taken by the poll of the line end.
        type_keys({'c', 13});
        EXPECT_EQ(read_chars(2), keys_of("c\n"));
    }
}

TEST_F(ConsoleTest, ControlDOnAnEmptyLineEndsTheKeyboardAsThePipeEndDoes) {
    // The Backspace empties the line again, so control-D counts as typed on an empty line although
    // a key came before it.
    type_keys({'a', 8, 4, 'b', 13});
    EXPECT_EQ(console_read_char(), -1);
    EXPECT_TRUE(console_input_ended());
    // For good: nothing more is read, and nothing is written.
    EXPECT_EQ(console_read_char(), -1);
    // 'b' and Enter are still in the script: once ended, the console answers -1 without asking the
    // keyboard.
    EXPECT_EQ(fake.keys.size(), 2u);
    EXPECT_EQ(shown(), "a" + ERASE);
    // A reset (a break key) starts the keyboard afresh.
    console_reset_line();
    EXPECT_FALSE(console_input_ended());
    EXPECT_EQ(read_chars(2), keys_of("b\n"));
}

TEST_F(ConsoleTest, ControlDOnAnEmptyLineOfAPipeIsAnOrdinaryKey) {
    console_device.interactive = false;
    console_device.raw = false;
    // A poll that finds nothing leaves the script to the reads; with fake_poll_key, a write could
    // take 'b' away. TearDown restores the whole device.
    console_device.poll_key = [] { return KEY_NONE; };
    type_keys({4, 'b', 13});
    EXPECT_EQ(console_read_char(), 4);
    EXPECT_FALSE(console_input_ended());
    EXPECT_EQ(read_chars(2), keys_of("b\n"));
}

TEST_F(ConsoleTest, ControlCWhileTypingDropsTheLineAndRestartsTheTopLevel) {
    type_keys({'a', 'b', 3});
    expect_restart([] { console_read_char(); });
    EXPECT_EQ(shown(), "ab" + LINE_END + "[ back to top level ]" + LINE_END);
    type_keys({'c', 13});
    EXPECT_EQ(read_chars(2), keys_of("c\n"));
}

TEST_F(ConsoleTest, ABufferedLineOutlivesARestartButNotAReset) {
    // The first read edits the complete line and hands out 'a', leaving "bc" and the line feed in
    // the buffer.
    type_text("abc\r");
    EXPECT_EQ(console_read_char(), 'a');
    // A restart called directly leaves the buffer alone, so 'b' comes next. A restart caused by a
    // break key drops it, as ABreakKeyDropsABufferedLine checks.
    expect_restart([] { top_level_restart(); });
    EXPECT_EQ(console_read_char(), 'b');
    console_reset_line();
    EXPECT_EQ(console_column, 0);
    type_text("d\r");
    EXPECT_EQ(read_chars(2), keys_of("d\n"));
}

TEST_F(ConsoleTest, WithoutAPersonTypingNothingIsEchoedButLinesReachTheTranscript) {
    console_device.interactive = false;
    console_device.raw = false;
    console_device.poll_key = [] { return KEY_NONE; };
    Transcript transcript;
    for (char ch : std::string("> ")) console_write_char(ch);
    type_keys({'a', 9, 'b', 8, 'c', 13});
    // Tab and Backspace still edit the line: 'b' is gone although no erasing was shown.
    EXPECT_EQ(read_chars(4), keys_of("a\tc\n"));
    // The column stays where the prompt left it, since input that is not echoed moves nothing on
    // the screen.
    EXPECT_EQ(console_column, 2);
    // A long line comes whole, in pieces of a full buffer.
    type_keys(join(keys_of(std::string(450, 'y')), {13}));
    // 450 characters are more than the 199 a person may type on a line, yet none is lost and no
    // bell rings.
    EXPECT_EQ(read_chars(451), keys_of(std::string(450, 'y') + "\n"));
    // A key that drops the line still writes the line end it always writes.
    type_keys({'z', 0, 26});
    EXPECT_EQ(read_chars(2), std::vector<int>({0, -1}));
    // The two line feeds come from the dropping keys 0 and 26. The transcript has three in a row
    // because it also holds the end of the long line.
    EXPECT_EQ(shown(), "> \n\n");
    EXPECT_EQ(transcript.contents(), "> a\tc\n" + std::string(450, 'y') + "\n\n\n");
}

TEST_F(ConsoleTest, EachKeyIsReadOnlyAfterEverythingBeforeItIsShown) {
    // Written before the keys are scripted, or its poll would take 'a'.
    console_write_char('>');
    type_text("ab\r");
    EXPECT_EQ(console_read_char(), 'a');
    // The sizes are 1 with '>' shown before 'a' is read, 2 with "a" echoed before 'b', and 3
    // before Enter. Output held back until the line end would give smaller numbers.
    EXPECT_EQ(fake.shown_at_read, std::vector<size_t>({1, 2, 3}));
}

struct OutputCase {
    const char* what;
    bool raw;
    bool terminal;
    std::string shown_before_flush;
    std::string shown;
};

TEST_F(ConsoleTest, OutputEndsLinesAsTheScreenNeeds) {
    const OutputCase cases[] = {
        {"a terminal in raw mode: CR LF, shown at each line end", true, true, "ab\r\n", "ab\r\ncd"},
        {"a terminal in normal mode: LF, shown at each line end", false, true, "ab\n", "ab\ncd"},
        {"a pipe or file: LF, shown when the buffer is written", true, false, "", "ab\ncd"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeConsole{};
        fake.terminal = c.terminal;
        // Raw mode decides between CR LF and LF; whether the screen is a terminal decides if a
        // line end writes out the buffer.
        console_device.raw = c.raw;
        Transcript transcript;
        for (char ch : std::string("ab\ncd")) console_write_char(ch);
        // Looks at the recorded screen directly, because shown() would flush and hide the
        // difference between the cases.
        EXPECT_EQ(fake.screen[1], c.shown_before_flush);
        EXPECT_EQ(shown(), c.shown);
        // Holds in each pass without a reset, since the line feed sets the column back to 0 before
        // "cd" is written.
        EXPECT_EQ(console_column, 2);
        EXPECT_EQ(transcript.contents(), "ab\ncd");
    }
}

TEST_F(ConsoleTest, OutputAndErrorOutputKeepTheirOrderAndBothReachTheTranscript) {
    fake.terminal = false;
    Transcript transcript;
    console_write_char('a', Screen::Output);
    console_write_char('b', Screen::Output);
    console_write_char('c', Screen::Error);
    console_write_char('d', Screen::Output);
    // Both descriptors share one column count, so the 'c' on error output moves it too.
    EXPECT_EQ(console_column, 4);
    console_flush();
    EXPECT_EQ(fake.screen[1], "abd");
    EXPECT_EQ(fake.screen[2], "c");
    // Three writes: "ab", then "c", then "d". Text held for one descriptor goes out before text
    // for the other, or "c" would overtake "ab".
    EXPECT_EQ(fake.fd_order, "121");
    EXPECT_EQ(transcript.contents(), "abcd");
}

TEST_F(ConsoleTest, TheTranscriptHoldsTheDialogueWithoutTheEditing) {
    Transcript transcript;
    for (char ch : std::string("\n> ")) console_write_char(ch);
    // The prompt and "(car" fill six columns, so the tab is two blanks and its Backspace sends two
    // erasures.
    type_keys({'(', 'c', 'a', 'x', 8, 'r', 9, 8, ' ', 'x', ')', 13});
    EXPECT_EQ(read_chars(8), keys_of("(car x)\n"));
    for (char ch : std::string("Error: incorrect type\n")) console_write_char(ch, Screen::Error);
    EXPECT_EQ(transcript.contents(), "\n> (car x)\nError: incorrect type\n");
    // The error message is absent because it went to descriptor 2; the transcript above holds both
    // streams in sequence.
    EXPECT_EQ(fake.screen[1], "\r\n> (cax" + ERASE + "r  " + times(2, ERASE) + " x)" + LINE_END);
}

// One call of console_poll. The keys left over show how many it took, which tells dropping a key
// from never reading it.
struct PollCase {
    const char* what;
    std::vector<int> keys;
    bool restarts;
    std::string screen;
    size_t keys_left;
};

TEST_F(ConsoleTest, PollActsOnTheBreakKeysAndDropsTheOthers) {
    // In the control-S case five keys follow it before 'y'. The breaks 3 and 2 among them don't
    // restart anything, 17 ends the wait, and 'y' stays for later.
    const PollCase cases[] = {
        {"no key: nothing", {}, false, "", 0},
        {"control-B drops the line and restarts the top level", {2}, true,
         LINE_END + "[ back to top level ]" + LINE_END, 0},
        {"control-C drops the line and restarts the top level", {3}, true,
         LINE_END + "[ back to top level ]" + LINE_END, 0},
        {"control-S waits for control-Q and drops every key meanwhile", {19, 'x', 3, 2, 19, 17, 'y'}, false, "", 1},
        {"control-S ends when the keyboard does", {19, 'x'}, false, "", 0},
        {"control-T does nothing", {20, 'y'}, false, "", 1},
        {"any other key is read and dropped", {'a', 'b'}, false, "", 1},
        {"so is the 0 of an extended key, alone", {0, 72}, false, "", 1},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeConsole{};
        type_keys(c.keys);
        if (c.restarts) {
            expect_restart([] { console_poll(); });
        } else {
            // Called bare, so an unexpected TopLevelRestart escapes and fails the test.
            console_poll();
        }
        EXPECT_EQ(shown(), c.screen);
        EXPECT_EQ(fake.keys.size(), c.keys_left);
    }
}

TEST_F(ConsoleTest, WhileOutputIsHeldTheScreenShowsWhatCameBefore) {
    // Not a terminal, so 'a' would stay in the buffer unless the hold itself wrote it out.
    fake.terminal = false;
    console_write_char('a');
    type_keys({19, 'x', 17});
    console_write_char('b');
    // Two entries, for 'x' and control-Q: the wait uses the blocking read, and at both reads 'a'
    // is shown and 'b' is not.
    EXPECT_EQ(fake.shown_at_read, std::vector<size_t>({1, 1}));
    EXPECT_EQ(shown(), "ab");
}

TEST_F(ConsoleTest, KeysTypedDuringOutputAreTakenByItsPolls) {
    type_text("ab");
    console_write_char('x');
    console_write_char('y');
    EXPECT_TRUE(fake.keys.empty());
    // A break key among them stops the output at once.
    type_keys({'c', 3});
    // The first 'z' polls 'c', which is dropped, and is shown. The second polls control-C and the
    // restart comes before it reaches the screen, so one 'z' remains.
    expect_restart([] {
        for (char ch : std::string("zzz")) console_write_char(ch);
    });
    EXPECT_EQ(shown(), "xyz" + LINE_END + "[ back to top level ]" + LINE_END);
}

TEST_F(ConsoleTest, ABreakKeyDropsABufferedLine) {
    type_text("abc\r");
    EXPECT_EQ(console_read_char(), 'a');
    // Scripted after the first read, so that the break meets a buffer still holding "bc" and the
    // line feed.
    type_keys({2});
    expect_restart([] { console_poll(); });
    type_text("d\r");
    EXPECT_EQ(read_chars(2), keys_of("d\n"));
}

TEST_F(ConsoleTest, GetKeyBypassesTheLineEditorAndTheTranscript) {
    Transcript transcript;
    type_text("ab\r");
    EXPECT_EQ(console_read_char(), 'a');
    type_keys({0, 72, 3, 2, 8, 13});
    std::vector<int> keys;
    // Six keys for eight calls: the last two find the keyboard at its end and get 26, not the -1
    // that console_read_char gives. The break keys 3 and 2 come back as plain codes.
    for (int i = 0; i < 8; ++i) keys.push_back(console_get_key());
    EXPECT_EQ(keys, std::vector<int>({0, 72, 3, 2, 8, 13, 26, 26}));
    // The rest of the buffered line is untouched by the keys got in between.
    EXPECT_EQ(read_chars(2), keys_of("b\n"));
    EXPECT_EQ(shown(), "ab" + LINE_END);
    EXPECT_EQ(transcript.contents(), "ab\n");
}

TEST_F(ConsoleTest, TheScanCodeOfAnExtendedKeyWaitsForTheNextGetKey) {
    type_keys({0, 72, 'a', 0, 80});
    // The scan code 72 is fetched along with the 0 and kept aside, which is why the next poll
    // finds 'a' at the front of the script.
    EXPECT_EQ(console_get_key(), 0);
    // The poll of this write takes the key typed ahead, not the scan code.
    console_write_char('x');
    EXPECT_EQ(console_get_key(), 72);
    EXPECT_EQ(console_get_key(), 0);
    // Reading a line in between drops it.
    type_text("b\r");
    EXPECT_EQ(read_chars(2), keys_of("b\n"));
    // The 80 that belonged to the second 0 is gone, so this call meets an empty keyboard.
    EXPECT_EQ(console_get_key(), 26);
}

TEST_F(ConsoleTest, AnyKeysAtAllNeverOverrunOrHang) {
    // A fixed seed, so that a failing run can be repeated.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> printable(32, 126);
    for (int i = 0; i < 200000; ++i) {
        // Mostly printable keys, so that long lines and tabs occur too.
        const int k = byte(random);
        // Out of 256 values of k, 160 give a printable key, 20 a tab, 20 a Backspace and 56 an
        // arbitrary byte, break keys and UTF-8 fragments included.
        fake.keys.push_back(k < 160 ? printable(random) : (k < 180 ? 9 : (k < 200 ? 8 : byte(random))));
    }
    size_t reads = 0;
    while (!fake.keys.empty()) {
        try {
            const int c = console_read_char();
            EXPECT_TRUE(c >= -1 && c <= 255);
            ++reads;
        } catch (const TopLevelRestart&) {
        }
        // A control-D on an empty line ended the keyboard; the person goes on.
        if (console_input_ended() && !fake.keys.empty()) console_reset_line();
        // Twice the number of keys: a console that kept delivering without consuming its script
        // fails here instead of looping on.
        ASSERT_LT(reads, 400000u);
    }
    // At most one line is left, then the end for good.
    int c = 0;
    // The bound covers a full buffer and the end after it, and the loop stops at the first -1.
    for (int i = 0; i <= LINE_BUFFER_BYTES && c != -1; ++i) c = console_read_char();
    EXPECT_EQ(c, -1);
    EXPECT_EQ(console_read_char(), -1);
    fake.screen[1].clear();
}

}  // namespace
}  // namespace tolvane
