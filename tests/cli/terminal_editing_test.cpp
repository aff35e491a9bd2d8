// The interpreter's line editor on a real terminal: every key the editor
// gives a meaning to, the break and pause keys while a program runs, keys
// typed ahead of a prompt, a line longer than the buffer, and the
// transcript of an edited dialogue.  Skipped where no pseudo-terminal can be
// had.
#include <fstream>
#include <string>
#include <vector>

#include "pseudo_terminal.h"

namespace tolvane {
namespace {

// An expression that reads keys once it has shown "(GO NOW)" (the echo of
// its own text is in lower case): keys typed before would be taken by the
// polls of the output, as keys typed ahead are.  The first READ-CHAR takes
// the line end left after the expression itself.
std::string reading(const std::string& body) { return "(begin (read-char) (display (list 'go 'now)) " + body + ")\r"; }

// One Backspace's erasure on the screen.
std::string erased(int columns) {
    std::string text;
    for (int i = 0; i < columns; ++i) text += "\b \b";
    return text;
}

struct EditCase {
    const char* body;   // the expression reading the keys, or none: typed at the prompt
    const char* keys;
    std::string shown;  // everything shown from the keys on, to the next prompt
};

TEST(TerminalEditingTest, EveryKeyOfTheLineEditor) {
    const EditCase cases[] = {
        // a b Backspace c Enter gives a, c and a line end.
        {"(let* ((a (read-char)) (b (read-char)) (c (read-char))) (list a b c))", "ab\x7f" "c\r",
         "ab" + erased(1) + "c\r\n(#\\a #\\c #\\Newline)\r\n> "},
        // Backspace on an empty line writes nothing; 8 and 127 alike.
        {"(read-char)", "\x7f\x08x\r", "x\r\n#\\x\r\n> "},
        // A tab at column 3 (after "> '") is 5 blanks, and one Backspace
        // takes all five.
        {nullptr, "'\t\x7f" "a\r", "'     " + erased(5) + "a\r\na\r\n> "},
        // Control-Z ends input, on an empty line and after text, which is lost.
        {"(eof-object? (read-char))", "\x1a", "\r\n#t\r\n> "},
        {"(eof-object? (read-char))", "abc\x1a", "abc\r\n#t\r\n> "},
        // Control-G and control-P end input as well.
        {"(eof-object? (read-char))", "ab\x07", "ab\r\n#t\r\n> "},
        {"(eof-object? (read-char))", "\x10", "\r\n#t\r\n> "},
        // An extended key drops the line and gives the character 0; its scan
        // code goes nowhere.  The Delete key is one, unlike DEL (127).
        {"(char->integer (read-char))", "xy\x1b[A", "xy\r\n0\r\n> "},
        {"(char->integer (read-char))", "xy\x1b[3~", "xy\r\n0\r\n> "},
        {"(char->integer (read-char))", "\x1b[15~", "\r\n0\r\n> "},
        // Any other control key, control-B and a lone Escape among them,
        // drops the line and is the character read.
        {"(char->integer (read-char))", "ab\x02", "ab\r\n2\r\n> "},
        {"(char->integer (read-char))", "ab\x1b", "ab\r\n27\r\n> "},
        {"(char->integer (read-char))", "\x01", "\r\n1\r\n> "},
        // Control-C restarts the top level, the line forgotten.
        {"(read-char)", "ab\x03", "ab\r\n[ back to top level ]\r\n\r\n> "},
        {nullptr, "(car\x03", "(car\r\n[ back to top level ]\r\n\r\n> "},
    };
    START_INTERPRETER(probe);
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.keys);
        if (c.body != nullptr) {
            ASSERT_TRUE(probe.answer(reading(c.body), "(GO NOW)"));
        }
        std::string seen;
        ASSERT_TRUE(probe.answer(c.keys, "\r\n> ", &seen));
        EXPECT_EQ(seen, c.shown);
        // Nothing of the keys is left over for the next line.
        ASSERT_TRUE(probe.answer("(+ 1 2)\r", "\r\n> ", &seen));
        EXPECT_EQ(seen, "(+ 1 2)\r\n3\r\n> ");
    }
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// Repeats text.
std::string times(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// Typed at a terminal, a line stops at 199 characters and a line feed; each
// key past them rings the bell and is dropped.
TEST(TerminalEditingTest, ALineOf250CharactersKeeps199) {
    START_INTERPRETER(probe);
    // 10 characters, then 120 x's in 240: the line keeps 95 of them.
    const std::string start = "(length '(";
    std::string seen;
    ASSERT_TRUE(probe.answer(start + times(120, "x ") + "))\r", "\r\n", &seen));
    EXPECT_EQ(seen, start + times(94, "x ") + "x" + std::string(250 - 199 + 2, '\a') + "\r\n");
    // The list goes on to the next line.
    ASSERT_TRUE(probe.answer("))\r", "\r\n> ", &seen));
    EXPECT_EQ(seen, "))\r\n95\r\n> ");
    // A full line still takes Backspace, and then a key again.
    const std::string full = "'(" + times(98, "y ") + "y";
    ASSERT_TRUE(probe.answer(full + "zz\x7f\x7f)\r", "\r\n> ", &seen));
    EXPECT_EQ(seen, full + "\a\a" + erased(2) + ")\r\n(" + times(97, "y ") + "y)\r\n> ");
}

// The break keys found by the polls of a running program: those of the
// interpreter loop, and those of its output.
TEST(TerminalEditingTest, BreakKeysStopARunningProgram) {
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(define (loop) (loop))\r", "loop\r\n> "));
    ASSERT_TRUE(probe.answer("(define (count i) (display i) (newline) (count (+ i 1)))\r", "count\r\n> "));
    for (const char* program : {"(loop)", "(count 0)"}) {
        for (const char* key : {"\x02", "\x03"}) {
            SCOPED_TRACE(std::string(program) + " " + std::to_string(key[0]));
            ASSERT_TRUE(probe.answer("(begin (display (list 'go 'now)) " + std::string(program) + ")\r", "(GO NOW)"));
            std::string seen;
            ASSERT_TRUE(probe.answer(key, "\r\n> ", &seen));
            const std::string back = "\r\n[ back to top level ]\r\n\r\n> ";
            ASSERT_GE(seen.size(), back.size());
            EXPECT_EQ(seen.substr(seen.size() - back.size()), back);
            ASSERT_TRUE(probe.answer("(* 6 7)\r", "\r\n42\r\n> ", &seen));
            EXPECT_EQ(seen, "(* 6 7)\r\n42\r\n> ");
        }
    }
}

// The numbers of the lines "n\r\n" in text, which begins at a line.
std::vector<int> line_numbers(const std::string& text) {
    std::vector<int> numbers;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        numbers.push_back(std::stoi(text.substr(at, end - at)));
        at = end + 2;
    }
    return numbers;
}

// Control-S holds the output until control-Q, dropping every other key
// (control-C too) meanwhile; nothing written is lost.
TEST(TerminalEditingTest, ControlSPausesTheOutputUntilControlQ) {
    if (!ProbeOnTerminal::waits_can_be_seen()) GTEST_SKIP() << "no /proc/PID/syscall on this host";
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(define (count i) (display i) (newline) (count (+ i 1)))\r", "count\r\n> "));
    ASSERT_TRUE(probe.answer("(count 0)\r", "\r\n1000\r\n"));
    probe.type("\x13");
    // The pause: the program waits for a key, and shows nothing while it does.
    ASSERT_TRUE(probe.wait_until_reading_keys());
    std::string shown = probe.take_screen();
    ASSERT_FALSE(shown.empty());
    probe.type("x\x03");
    ASSERT_TRUE(probe.wait_until_reading_keys());
    EXPECT_EQ(probe.take_screen(), "");
    // Where the output stopped: it may have stopped inside a line.
    const size_t last_line = shown.rfind("\r\n");
    ASSERT_NE(last_line, std::string::npos);
    const int last = line_numbers(shown.substr(0, last_line + 2)).back();
    std::string seen;
    ASSERT_TRUE(probe.answer("\x11", "\r\n" + std::to_string(last + 1000) + "\r\n", &seen));
    shown += seen;
    const std::vector<int> numbers = line_numbers(shown);
    ASSERT_FALSE(numbers.empty());
    for (size_t i = 0; i < numbers.size(); ++i) ASSERT_EQ(numbers[i], 1001 + static_cast<int>(i));
    probe.type("\x03");
    ASSERT_TRUE(probe.wait_for("\r\n[ back to top level ]\r\n\r\n> "));
    ASSERT_TRUE(probe.answer("(* 6 7)\r", "\r\n42\r\n> "));
}

// Keys typed while a program writes are taken by the polls of its output
// and dropped: the next line starts empty.  A control-S typed after them
// shows when the polls have gone through them, as the program then waits
// for control-Q.
TEST(TerminalEditingTest, KeysTypedAheadAreEatenByThePolls) {
    if (!ProbeOnTerminal::waits_can_be_seen()) GTEST_SKIP() << "no /proc/PID/syscall on this host";
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(define (dots) (if (open-input-file \"stop\") 'done (begin (display \".\") (dots))))\r",
                             "dots\r\n> "));
    ASSERT_TRUE(probe.answer("(dots)\r", "\r\n."));
    probe.type("(car 1)\r\x13");
    ASSERT_TRUE(probe.wait_until_reading_keys());
    std::ofstream(probe.file_name("stop")) << "";
    ASSERT_TRUE(probe.answer("\x11", ".done\r\n> "));
    std::string seen;
    ASSERT_TRUE(probe.answer("(+ 1 2)\r", "\r\n> ", &seen));
    EXPECT_EQ(seen, "(+ 1 2)\r\n3\r\n> ");
}

// The transcript has every finished line as it stands and all the output,
// but none of the echo of editing, nor what was typed on a dropped line.
TEST(TerminalEditingTest, TheTranscriptGetsNoEditingEcho) {
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer("(transcript-on \"dialogue.txt\")\r", "#t\r\n> "));
    ASSERT_TRUE(probe.answer("(+ 1 2\x7f" "3)\r", "\r\n4\r\n> "));
    ASSERT_TRUE(probe.answer("(list\t1)\r", "\r\n(1)\r\n> "));
    ASSERT_TRUE(probe.answer("junk\x03", "[ back to top level ]\r\n\r\n> "));
    const std::string asking = reading("(eof-object? (read-char))");
    ASSERT_TRUE(probe.answer(asking, "(GO NOW)"));
    ASSERT_TRUE(probe.answer("lost\x1a", "\r\n#t\r\n> "));
    ASSERT_TRUE(probe.answer("(transcript-off)\r", "#t\r\n> "));
    // The line typed with its Enter, a line feed in the transcript.
    const std::string asked = asking.substr(0, asking.size() - 1) + "\n";
    EXPECT_EQ(probe.file_text("dialogue.txt"), "#t\n> (+ 1 3)\n4\n> (list\t1)\n(1)\n> \n[ back to top level ]\n\n> " +
                                                   asked + "(GO NOW)\n#t\n> (transcript-off)\n");
}

}  // namespace
}  // namespace tolvane
