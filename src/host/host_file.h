// Host files.  A Port's `file` field is 32 bits, so it holds a reference into
// this table rather than a host pointer.  References 1, 2 and 3 are the host's
// standard input, output and error streams, which are never closed.  Every
// other reference carries a generation, so a port that still holds the
// reference of a closed file never reaches a file opened later in its slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tolvane {

using HostFile = uint32_t;
inline constexpr HostFile NO_HOST_FILE = 0;
inline constexpr HostFile HOST_STDIN = 1;
inline constexpr HostFile HOST_STDOUT = 2;
inline constexpr HostFile HOST_STDERR = 3;

inline bool is_standard_stream(HostFile f) { return f >= HOST_STDIN && f <= HOST_STDERR; }

#if TOLVANE_TESTING
// The testing build can keep every file a program names inside the current
// folder: while host_files_confined is set, a name holding a '/' is refused.
extern bool host_files_confined;
#endif
// Whether a file of this name may be opened or replaced (always, outside the
// testing build).
bool host_name_allowed(const char* name);

// Opens a file with the mode string as given; NO_HOST_FILE on failure.
// Opening never waits: a named pipe opens for reading at once and reads the
// end of the file while no program writes to it, and does not open for
// writing while none reads it.  Reads of anything but a regular file (a
// pipe, a device) wait for their data with the keyboard polled, so that a
// break key ends the wait.
// Line ends are not translated, but reading ends at a control-Z (26), the
// end-of-file mark of DOS text files.
HostFile host_open_text(const char* name, const char* mode);
// The same with "b" appended to the mode (at most 9 characters of it); every
// byte is read as it stands.
HostFile host_open_binary(const char* name, const char* mode);
// Closes the file; nothing for a standard stream or a stale reference.
// False when what was written did not all reach the file: a write failed
// before (a full disk) or the final one did.
bool host_close(HostFile f);
// The host stream, or null when the reference names no open file.
std::FILE* host_stream(HostFile f);
inline bool host_file_is_open(HostFile f) { return host_stream(f) != nullptr; }
// One byte, 0 to 255, or -1 at the end of the file (of a text file: at a
// control-Z) or when it is not open, or HOST_READ_FAILED when the host
// could not read it.
inline constexpr int HOST_READ_FAILED = -2;
int host_get_byte(HostFile f);
void host_put_byte(HostFile f, int byte);
// Many bytes at once; false when the host took fewer.  Reading sets the
// number of bytes read (fewer at the end of the file) and is false when the
// host could not read.
bool host_write_bytes(HostFile f, const void* bytes, size_t count);
bool host_read_bytes(HostFile f, void* bytes, size_t count, size_t& read);
// Writes out what is buffered (and, to_disk, makes the host put it on the
// disk); false when any write to the file so far has failed.
bool host_flush(HostFile f, bool to_disk);
// False once a write to the file has failed.
bool host_file_intact(HostFile f);
// Byte position, -1 when not open.  Seeking counts from the start (origin 0),
// the current position (1) or the end (2), and is false when the host refuses
// it or the origin is none of these.  The standard streams are the console,
// which has no position: -1 and false.
long host_tell(HostFile f);
bool host_seek(HostFile f, long position, int origin);
// Once at start-up: a write past the largest file the process may make
// fails (EFBIG) as a full disk does, instead of the signal ending the
// program.
void host_files_start();
// A file read at start-up (the workspace image, the start-up file) that
// exists but is no regular file (a named pipe, a folder, a device) is not
// read: says so on one line and answers true.  With `opened_later`, the
// next opening of a text file of that name fails as for a missing file,
// since a procedure of the workspace opens it.
bool skip_irregular_start_up_file(const char* name, bool opened_later);
// Number of files open besides the standard streams.
uint32_t host_open_file_count();

}  // namespace tolvane
