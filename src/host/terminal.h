// The console's keyboard and screen on a Linux host.
//
// The keyboard is file descriptor 0 and the screen descriptors 1 and 2.  When
// descriptor 0 is a terminal the run is interactive: the terminal is put in
// raw mode for the whole run and every key is read as it is pressed, with
// escape sequences turned into the PC's extended keys.  The terminal's
// bracketed-paste mode is on with raw mode: text pasted between its markers
// is kept in order for the line editor, where the keyboard polls would take
// and drop keys typed ahead.  Otherwise (a pipe, a
// file, or a terminal whose TERM is "dumb": a front end that sends whole
// lines) each byte of descriptor 0 is a key, and nothing ever reads it
// except the line editor and GET-KEY; a pipe or a file is read in blocks.
//
// A SIGINT sets a flag that the next keyboard poll reports as control-C, and
// cuts short a wait for a key.  SIGTERM, SIGHUP, SIGPIPE, SIGQUIT and the
// signals of a crash (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) put the
// terminal back before they end the program; so does every exit.
#pragma once

#include "host/console_device.h"

namespace tolvane {

// At most one look at a terminal keyboard in this many milliseconds when
// polling; keys already read are handed out at every poll.
inline constexpr int POLL_INTERVAL_MS = 4;

// Makes console_device the keyboard and screen of this run: decides the
// mode, installs the signal handlers and enters raw mode on a terminal.
void terminal_start();
// Puts the terminal back as it was and the signal handlers too.
void terminal_stop();
// Leaves raw mode while another program uses the terminal (SYSTEM), and
// enters it again afterwards; nothing when the run is not in raw mode.
// Suspending (and stopping) also leaves a pipe or file on descriptor 0
// just after the last byte this run has handed out, so that the other
// program reads on from there.
void terminal_suspend();
void terminal_resume();

// Starts reading descriptor 0 afresh (nothing kept from before, no end seen)
// and returns the device for it: interactive reads keys as a terminal sends
// them, otherwise as bytes of a pipe.  Raw mode is not touched.
ConsoleDevice open_keyboard(bool interactive);

}  // namespace tolvane
