// Text pasted into a terminal arrives whole: the interpreter turns the
// terminal's bracketed-paste mode on, and the keyboard polls during output
// leave what comes between the paste markers to the line editor, while keys
// typed ahead are still theirs.  On a pseudo-terminal of the test's own,
// and in tmux, which brackets a paste only for a program that asked for it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "pseudo_terminal.h"

namespace tolvane {
namespace {

// A loop that writes a dot now and then until the file "stop" appears, so
// that the keyboard is polled many times while it writes.
const char* const DOTS =
    "(define (dots) (define (slow k) (if (> k 0) (slow (- k 1)))) "
    "(if (open-input-file \"stop\") 'done (begin (display \".\") (slow 5000) (dots))))\r";

// Long enough for the polls to have met every key that came.
void let_the_polls_run() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

const std::string SIX_DEFINITIONS = "(define b 2)\r(define c 3)\r(define d 4)\r(define e 5)\r(define f 6)\r";

std::string pasted(const std::string& text) { return PASTE_START_MARK + text + PASTE_END_MARK; }

// Every definition of a paste whose first definition writes dots while it is
// evaluated: each line is echoed and evaluated as if typed.
TEST(PasteTest, SixDefinitionsPastedWhileTheFirstOneWritesAreAllDefined) {
    START_INTERPRETER(probe);
    EXPECT_TRUE(probe.paste_mode());
    ASSERT_TRUE(probe.answer(DOTS, "dots\r\n> "));
    probe.type(pasted("(define a (begin (dots) 1))\r" + SIX_DEFINITIONS));
    std::string first;
    ASSERT_TRUE(probe.wait_for(".", &first));
    EXPECT_EQ(first, "(define a (begin (dots) 1))\r\n.");
    let_the_polls_run();
    std::ofstream(probe.file_name("stop")) << "";
    std::string seen;
    ASSERT_TRUE(probe.wait_for("f\r\n> ", &seen));
    EXPECT_NE(seen.find("...a\r\n> (define b 2)"), std::string::npos) << seen;
    for (const char* echoed : {"> (define b 2)\r\nb\r\n", "> (define c 3)\r\nc\r\n", "> (define d 4)\r\nd\r\n",
                               "> (define e 5)\r\ne\r\n", "> (define f 6)\r\nf\r\n"}) {
        EXPECT_NE(seen.find(echoed), std::string::npos) << echoed << "\n" << seen;
    }
    ASSERT_TRUE(probe.answer("(list a b c d e f)\r", "\r\n(1 2 3 4 5 6)\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// Keys typed while a program writes are still eaten by the polls; a paste
// that comes after them while it writes is kept whole.
TEST(PasteTest, KeysTypedAheadAreEatenAndAPasteAfterThemIsKept) {
    START_INTERPRETER(probe);
    ASSERT_TRUE(probe.answer(DOTS, "dots\r\n> "));
    ASSERT_TRUE(probe.answer("(dots)\r", "\r\n."));
    probe.type("(define lost 0)\r" + pasted("(define a 1)\r" + SIX_DEFINITIONS));
    let_the_polls_run();
    std::ofstream(probe.file_name("stop")) << "";
    std::string seen;
    ASSERT_TRUE(probe.wait_for("f\r\n> ", &seen));
    EXPECT_NE(seen.find("done\r\n> (define a 1)\r\na\r\n> (define b 2)"), std::string::npos) << seen;
    ASSERT_TRUE(probe.answer("(list a b c d e f)\r", "\r\n(1 2 3 4 5 6)\r\n> "));
    ASSERT_TRUE(probe.answer("lost\r", "\r\nError: unbound variable\r\n  lost\r\n"));
    ASSERT_TRUE(probe.wait_for("> "));
    // The break keys outside a paste work as before.
    std::filesystem::remove(probe.file_name("stop"));
    ASSERT_TRUE(probe.answer("(dots)\r", "\r\n."));
    ASSERT_TRUE(probe.answer("\x03", "[ back to top level ]\r\n\r\n> "));
    ASSERT_TRUE(probe.answer("\x04", "\r\n"));
    probe.expect_normal_end();
}

// The mode is off while SYSTEM runs a command and on again afterwards.
TEST(PasteTest, BracketedPasteModeIsOffWhileACommandRuns) {
    START_INTERPRETER(probe);
    const int before = probe.paste_mode_switches();
    ASSERT_TRUE(probe.answer("(system \"echo ran\")\r", "ran\r\n#t\r\n> "));
    EXPECT_TRUE(probe.paste_mode());
    EXPECT_EQ(probe.paste_mode_switches(), before + 2);
    ASSERT_TRUE(probe.answer("(exit)\r", "\r\n"));
    probe.expect_normal_end();
}

// tmux: a session of its own on a private server, the interpreter in an
// empty folder, and a buffer pasted with -p (bracketed, as the interpreter
// asked).  The screen is read with capture-pane.
class TmuxSession {
public:
    TmuxSession() {
        if (mkdtemp(directory_) == nullptr) return;
        socket_ = std::string(directory_) + "/tmux.socket";
        const std::string start = tmux("-f /dev/null new-session -d -s paste -x 200 -y 60 \"cd " +
                                       std::string(directory_) + " && TERM=xterm exec " + TOLVANE_BINARY + "\"");
        started_ = std::system(start.c_str()) == 0;
    }
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;
    ~TmuxSession() {
        if (started_) std::system(tmux("kill-server 2>/dev/null").c_str());
        std::filesystem::remove_all(directory_);
    }
    bool started() const { return started_; }
    void stop() const { std::ofstream(std::string(directory_) + "/stop") << ""; }

    std::string screen() const {
        std::string text;
        FILE* pane = popen(tmux("capture-pane -p -J -S -200 -t paste").c_str(), "r");
        if (pane == nullptr) return text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pane)) > 0;) text.append(buffer, n);
        pclose(pane);
        return text;
    }
    bool wait_for(const std::string& text) const {
        for (int i = 0; i < WAIT_MS / 20; ++i) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "never shown: " << text << "\nshown: " << screen();
        return false;
    }
    // The text as one paste, its line feeds sent as Enter.
    void paste(const std::string& text) const {
        const std::string file = std::string(directory_) + "/buffer.txt";
        FILE* out = std::fopen(file.c_str(), "w");
        std::fputs(text.c_str(), out);
        std::fclose(out);
        std::system(tmux("load-buffer -b pasted " + file).c_str());
        std::system(tmux("paste-buffer -p -d -b pasted -t paste").c_str());
    }
    void type(const std::string& keys) const { std::system(tmux("send-keys -t paste -l '" + keys + "'").c_str()); }
    void enter() const { std::system(tmux("send-keys -t paste Enter").c_str()); }

private:
    std::string tmux(const std::string& arguments) const { return "tmux -S " + socket_ + " " + arguments; }

    char directory_[32] = "/tmp/tolvane-tmux-XXXXXX";
    std::string socket_;
    bool started_ = false;
};

TEST(PasteTest, ATmuxPasteOfSixDefinitionsDefinesThemAll) {
    if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    TmuxSession session;
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for(">"));
    std::string dots = DOTS;
    dots.back() = '\n';
    session.paste(dots);
    ASSERT_TRUE(session.wait_for("dots\n>"));
    std::string six = SIX_DEFINITIONS;
    for (char& c : six) {
        if (c == '\r') c = '\n';
    }
    session.paste("(define a (begin (dots) 1))\n" + six);
    ASSERT_TRUE(session.wait_for("."));
    let_the_polls_run();
    session.stop();
    ASSERT_TRUE(session.wait_for("f\n>"));
    session.type("(list a b c d e f)");
    session.enter();
    EXPECT_TRUE(session.wait_for("(1 2 3 4 5 6)\n>"));
}

}  // namespace
}  // namespace tolvane
