#include "host/character_stream.h"

#include "core/errors.h"
#include "core/standard_symbols.h"
#include "host/console.h"
#include "host/host_file.h"

namespace tolvane {

namespace {

// Each default port symbol, the console port it goes back to, and the
// direction its value must be open in.
struct DefaultPort {
    Value StandardSymbols::*symbol;
    Value StandardSymbols::*console;
    uint16_t direction;
};

constexpr DefaultPort DEFAULT_PORTS[] = {
    {&StandardSymbols::standard_input, &StandardSymbols::console_input, PortInput},
    {&StandardSymbols::standard_output, &StandardSymbols::console_output, PortOutput},
    {&StandardSymbols::error_output, &StandardSymbols::console_error, PortOutput},
};

// Bytes read from files between two looks at the keyboard: a datum read
// from an endless file (/dev/zero) never ends, and a break key must still
// stop it.
constexpr int32_t FILE_BYTES_PER_POLL = 1000;
int32_t file_bytes_to_poll = FILE_BYTES_PER_POLL;

bool is_open_port(Value v, uint16_t direction) {
    return has_type(v, NodeType::Port) && (port_flags(v) & direction) != 0 && port_file(v) != NO_HOST_FILE;
}

// A report goes to the port the symbol holds; when it holds the empty list
// (or there is no workspace yet), to the screen, through no port at all, so
// that a report is never lost.
void write_text_to(Value symbol, Screen fallback, const char* text) {
    const Value port = default_port(symbol);
    if (has_type(port, NodeType::Port)) {
        for (; *text != '\0'; ++text) write_char(port, static_cast<unsigned char>(*text));
    } else {
        for (; *text != '\0'; ++text) console_write_char(static_cast<unsigned char>(*text), fallback);
    }
}

}  // namespace

Value default_port(Value symbol) {
    if (!has_type(symbol, NodeType::Symbol)) return NIL;
    for (const DefaultPort& d : DEFAULT_PORTS) {
        if (standard.*d.symbol != symbol) continue;
        const Value value = vector_ref(symbol, 0);
        if (is_nil(value) || is_open_port(value, d.direction)) return value;
        // Set back before the report, which itself may go through this very
        // symbol: so the fault is reported once and the next use works.
        vector_set(symbol, 0, standard.*d.console);
        report_error_value("incorrect type", value);
    }
    return NIL;
}

void reset_default_ports() {
    for (const DefaultPort& d : DEFAULT_PORTS) {
        if (has_type(standard.*d.symbol, NodeType::Symbol)) vector_set(standard.*d.symbol, 0, standard.*d.console);
    }
}

bool is_console_port(Value port, bool for_reading) {
    if (!has_type(port, NodeType::Port)) return false;
    const HostFile file = port_file(port);
    return for_reading ? file == HOST_STDIN || file == HOST_STDERR : file == HOST_STDOUT || file == HOST_STDERR;
}

int read_char(Value port) {
    if (!has_type(port, NodeType::Port)) return -1;
    const int16_t saved = port_saved_char(port);
    if (saved != 0) {
        set_port_saved_char(port, 0);
        return saved;
    }
    if (is_console_port(port, true)) return console_read_char();
    if (--file_bytes_to_poll <= 0) {
        file_bytes_to_poll = FILE_BYTES_PER_POLL;
        console_poll();
    }
    const int c = host_get_byte(port_file(port));
    // A file the host cannot read is no end of it: what was read would be
    // taken for all there is.
    if (c == HOST_READ_FAILED) report_error_value("can't read file", port);
    return c;
}

void unread_char(Value port, int c) {
    if (!has_type(port, NodeType::Port)) return;
    set_port_saved_char(port, static_cast<int16_t>(c));
}

void write_char(Value port, int c) {
    if (!has_type(port, NodeType::Port)) return;
    const HostFile file = port_file(port);
    if (file == HOST_STDOUT) {
        console_write_char(c, Screen::Output);
    } else if (file == HOST_STDERR) {
        console_write_char(c, Screen::Error);
    } else {
        host_put_byte(file, c);
    }
}

void write_standard_text(const char* text) { write_text_to(standard.standard_output, Screen::Output, text); }

void write_error_text(const char* text) { write_text_to(standard.error_output, Screen::Error, text); }

}  // namespace tolvane
