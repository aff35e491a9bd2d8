#include "host/host_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fault_plan.h"
#include "host/console.h"

namespace tolvane {

namespace {

// `writing` remembers the direction of the last transfer: a file open for
// update must be positioned between a write and a read (in either order), or
// the host's buffer mixes the two.  `text` marks a file opened in text mode,
// whose reading ends at a control-Z.  `lost` records that a write failed
// (a full disk): what was written is not all in the file.
struct HostFileEntry {
    std::FILE* stream = nullptr;
    uint16_t generation = 0;
    bool writing = false;
    bool text = false;
    bool lost = false;
    // Not a regular file (a pipe, a device): opened without waiting, and
    // read without buffering, each read waiting for its byte while the
    // keyboard is polled.
    bool waits = false;
};

// The end-of-file mark of DOS text files: reading a file opened in text mode
// ends there, as the DOS C library's did; a binary file passes it as a byte.
constexpr int TEXT_END_MARK = 26;

constexpr uint32_t FIRST_FILE_SLOT = 4;
constexpr uint32_t MAX_FILE_SLOTS = 0x10000;

std::vector<HostFileEntry>& table() {
    static std::vector<HostFileEntry> entries(FIRST_FILE_SLOT);
    return entries;
}

uint32_t slot_of(HostFile f) { return f & 0xFFFFu; }
uint16_t generation_of(HostFile f) { return static_cast<uint16_t>(f >> 16); }

// A directory opens for reading on this host, but is no file: it fails to
// open as a missing file does.
bool is_directory(std::FILE* stream) {
    struct stat status {};
    return fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode);
}

// The flags of open(2) for a mode of fopen ("r", "w", "a", with "+" and "b"
// anywhere after the first letter); false for any other mode.
bool open_flags(const char* mode, int& flags) {
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; return true;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; return true;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; return true;
    default: return false;
    }
}

// Opens the file as fopen would, but never waits in the open: a named pipe
// without a writer opens for reading at once (and reads the end of the
// file until one comes), one without a reader does not open for writing, a
// device that would wait for its line opens at once.  A regular file then
// works as usual; anything else is read without buffering, its reads
// waiting for data in waited_for_data.
std::FILE* open_without_waiting(const char* name, const char* mode, bool& waits) {
    int flags = 0;
    if (!open_flags(mode, flags)) return nullptr;
    const int fd = open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        close(fd);
        return nullptr;
    }
    waits = !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
    // Only what may be read keeps to not waiting: its reads wait in
    // waited_for_data, where the keyboard is polled.
    if (!waits || (flags & O_ACCMODE) == O_WRONLY) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    if (waits) std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

HostFile enter(std::FILE* stream, bool text, bool waits) {
    if (stream == nullptr) return NO_HOST_FILE;
    if (is_directory(stream)) {
        std::fclose(stream);
        return NO_HOST_FILE;
    }
    auto& entries = table();
    uint32_t slot = FIRST_FILE_SLOT;
    while (slot < entries.size() && entries[slot].stream != nullptr) ++slot;
    if (slot == entries.size()) {
        if (slot >= MAX_FILE_SLOTS) {
            std::fclose(stream);
            return NO_HOST_FILE;
        }
        entries.emplace_back();
    }
    entries[slot].stream = stream;
    entries[slot].writing = false;
    entries[slot].text = text;
    entries[slot].lost = false;
    entries[slot].waits = waits;
    return (static_cast<uint32_t>(entries[slot].generation) << 16) | slot;
}

}  // namespace

std::FILE* host_stream(HostFile f) {
    switch (f) {
    case HOST_STDIN: return stdin;
    case HOST_STDOUT: return stdout;
    case HOST_STDERR: return stderr;
    default: break;
    }
    const uint32_t slot = slot_of(f);
    auto& entries = table();
    if (slot < FIRST_FILE_SLOT || slot >= entries.size()) return nullptr;
    if (entries[slot].generation != generation_of(f)) return nullptr;
    return entries[slot].stream;
}

#if TOLVANE_TESTING
bool host_files_confined = false;
#endif

bool host_name_allowed([[maybe_unused]] const char* name) {
#if TOLVANE_TESTING
    if (host_files_confined && std::strchr(name, '/') != nullptr) return false;
#endif
    return true;
}

namespace {

// The name of a start-up file not to be read (skip_irregular_start_up_file).
std::string refused_name;

bool refused_once(const char* name) {
    if (refused_name.empty() || refused_name != name) return false;
    refused_name.clear();
    return true;
}

}  // namespace

void host_files_start() { std::signal(SIGXFSZ, SIG_IGN); }

bool skip_irregular_start_up_file(const char* name, bool opened_later) {
    struct stat status {};
    if (stat(name, &status) != 0 || S_ISREG(status.st_mode)) return false;
    console_printf("\n%s is not a regular file: not read", name);
    if (opened_later) refused_name = name;
    return true;
}

HostFile host_open_text(const char* name, const char* mode) {
    if (fault_due(FaultKind::File) || !host_name_allowed(name) || refused_once(name)) return NO_HOST_FILE;
    bool waits = false;
    std::FILE* stream = open_without_waiting(name, mode, waits);
    return enter(stream, true, waits);
}

HostFile host_open_binary(const char* name, const char* mode) {
    if (fault_due(FaultKind::File) || !host_name_allowed(name)) return NO_HOST_FILE;
    char binary_mode[10];
    std::snprintf(binary_mode, sizeof binary_mode - 1, "%s", mode);
    std::strcat(binary_mode, "b");
    bool waits = false;
    std::FILE* stream = open_without_waiting(name, binary_mode, waits);
    return enter(stream, false, waits);
}

bool host_close(HostFile f) {
    if (is_standard_stream(f)) return true;
    std::FILE* stream = host_stream(f);
    if (stream == nullptr) return true;
    HostFileEntry& entry = table()[slot_of(f)];
    // The file is closed whatever the host says: only the answer fails.
    const bool failed = fault_due(FaultKind::File);
    const bool written = std::fclose(stream) == 0 && !entry.lost && !failed;
    entry.stream = nullptr;
    ++entry.generation;
    return written;
}

namespace {

// The stream of a file about to be read (writing false) or written, after
// the positioning a change of direction needs; null for one that is not
// open.  `refused` is set when an injected failure refuses the transfer.
// The standard streams are never opened for update.
std::FILE* stream_for_transfer(HostFile f, bool writing, bool& refused) {
    refused = false;
    std::FILE* stream = host_stream(f);
    if (stream == nullptr || is_standard_stream(f)) return stream;
    HostFileEntry& entry = table()[slot_of(f)];
    if (fault_due(FaultKind::File)) {
        if (writing) entry.lost = true;
        refused = true;
        return nullptr;
    }
    if (entry.writing != writing) {
        std::fseek(stream, 0, SEEK_CUR);
        entry.writing = writing;
    }
    return stream;
}

}  // namespace

namespace {

// After a read of a file that waits came back without data because none
// was there yet: true once the file has data again (or its end), polling
// the keyboard meanwhile, so that a break key ends the wait.  False when
// the read failed for another reason.
bool waited_for_data(HostFile f, std::FILE* stream) {
    if (is_standard_stream(f) || !table()[slot_of(f)].waits || !std::ferror(stream) ||
        (errno != EAGAIN && errno != EWOULDBLOCK)) {
        return false;
    }
    std::clearerr(stream);
    pollfd wanted{fileno(stream), POLLIN, 0};
    while (poll(&wanted, 1, 100) <= 0) console_poll();
    return true;
}

}  // namespace

// The control-Z of a text file is left unread, so that every later read
// ends there too.
int host_get_byte(HostFile f) {
    bool refused;
    std::FILE* stream = stream_for_transfer(f, false, refused);
    if (stream == nullptr) return refused ? HOST_READ_FAILED : -1;
    if (stream == stdin) console_flush();
    int c = std::getc(stream);
    while (c == EOF && waited_for_data(f, stream)) c = std::getc(stream);
    if (c == TEXT_END_MARK && !is_standard_stream(f) && table()[slot_of(f)].text) {
        std::ungetc(c, stream);
        return -1;
    }
    if (c == EOF) return std::ferror(stream) ? HOST_READ_FAILED : -1;
    return c;
}

namespace {

// Notes a write the host refused on a file.
void note_write(HostFile f, bool written) {
    if (!written && !is_standard_stream(f)) table()[slot_of(f)].lost = true;
}

}  // namespace

void host_put_byte(HostFile f, int byte) {
    bool refused;
    std::FILE* stream = stream_for_transfer(f, true, refused);
    if (stream == nullptr) return;
    note_write(f, std::putc(byte & 0xFF, stream) != EOF);
}

bool host_write_bytes(HostFile f, const void* bytes, size_t count) {
    bool refused;
    std::FILE* stream = stream_for_transfer(f, true, refused);
    if (stream == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, count, stream) == count;
    note_write(f, written);
    return written;
}

bool host_read_bytes(HostFile f, void* bytes, size_t count, size_t& read) {
    read = 0;
    bool refused;
    std::FILE* stream = stream_for_transfer(f, false, refused);
    if (stream == nullptr) return !refused;
    read = std::fread(bytes, 1, count, stream);
    while (read < count && waited_for_data(f, stream)) {
        read += std::fread(static_cast<uint8_t*>(bytes) + read, 1, count - read, stream);
    }
    return read == count || !std::ferror(stream);
}

bool host_flush(HostFile f, bool to_disk) {
    std::FILE* stream = host_stream(f);
    if (stream == nullptr) return false;
    if (is_standard_stream(f)) return std::fflush(stream) == 0;
    bool written = !fault_due(FaultKind::File) && std::fflush(stream) == 0;
    if (to_disk) written = fsync(fileno(stream)) == 0 && written;
    note_write(f, written);
    return !table()[slot_of(f)].lost;
}

bool host_file_intact(HostFile f) {
    if (is_standard_stream(f) || host_stream(f) == nullptr) return true;
    return !table()[slot_of(f)].lost;
}

long host_tell(HostFile f) {
    std::FILE* stream = host_stream(f);
    if (stream == nullptr || is_standard_stream(f) || fault_due(FaultKind::File)) return -1;
    return std::ftell(stream);
}

bool host_seek(HostFile f, long position, int origin) {
    static constexpr int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    std::FILE* stream = host_stream(f);
    if (stream == nullptr || is_standard_stream(f) || origin < 0 || origin > 2) return false;
    if (fault_due(FaultKind::File)) return false;
    return std::fseek(stream, position, whence[origin]) == 0;
}

uint32_t host_open_file_count() {
    uint32_t count = 0;
    for (const HostFileEntry& entry : table()) count += entry.stream != nullptr ? 1 : 0;
    return count;
}

}  // namespace tolvane
