#include "host/console.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tolvane {

int16_t console_column = 0;
HostFile transcript_file = NO_HOST_FILE;

namespace {

constexpr size_t SCREEN_BUFFER_BYTES = 4096;

char screen_buffer[SCREEN_BUFFER_BYTES];
size_t screen_buffered = 0;
int screen_fd = 1;

bool is_terminal(int fd) {
    static int known[3] = {-1, -1, -1};
    if (fd < 0 || fd > 2) return false;
    if (known[fd] < 0) known[fd] = isatty(fd) ? 1 : 0;
    return known[fd] == 1;
}

void write_all(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // the screen is gone; nothing can report that
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
}

void screen_put(int fd, char c) {
    if (fd != screen_fd) {
        console_flush();
        screen_fd = fd;
    }
    if (screen_buffered == SCREEN_BUFFER_BYTES) console_flush();
    screen_buffer[screen_buffered++] = c;
}

void screen_put_text(int fd, const char* text) {
    for (; *text != '\0'; ++text) screen_put(fd, *text);
}

}  // namespace

void console_flush() {
    write_all(screen_fd, screen_buffer, screen_buffered);
    screen_buffered = 0;
}

void console_poll() {}

void console_reset_line() { console_column = 0; }

void console_write_char(int c, Screen screen) {
    console_poll();
    const int fd = static_cast<int>(screen);
    if (c == '\n') {
        screen_put(fd, '\n');
        console_column = 0;
        if (is_terminal(fd)) console_flush();
    } else {
        screen_put(fd, static_cast<char>(c));
        ++console_column;
    }
    if (transcript_file != NO_HOST_FILE) host_put_byte(transcript_file, c);
}

void host_start(const char* banner) {
    screen_put_text(1, banner);
    console_flush();
    console_reset_line();
}

void host_stop() {}

void fatal_text(const char* text) {
    screen_put_text(1, "error: ");
    screen_put_text(1, text);
    screen_put(1, '\n');
    console_flush();
}

void transcript_close() {
    host_close(transcript_file);
    transcript_file = NO_HOST_FILE;
}

}  // namespace tolvane
