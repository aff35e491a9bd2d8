#include "host/character_stream.h"

#include "core/standard_symbols.h"
#include "host/console.h"
#include "host/host_file.h"

namespace tolvane {

namespace {

bool is_output_port(Value v) { return has_type(v, NodeType::Port) && (port_flags(v) & PortOutput) != 0; }

void write_text_to(Value symbol, Screen fallback, const char* text) {
    const Value port = report_port(symbol);
    if (!is_nil(port)) {
        for (; *text != '\0'; ++text) write_char(port, static_cast<unsigned char>(*text));
    } else {
        for (; *text != '\0'; ++text) console_write_char(static_cast<unsigned char>(*text), fallback);
    }
}

}  // namespace

Value report_port(Value symbol) {
    const Value port = standard_value(symbol);
    return is_output_port(port) ? port : NIL;
}

bool is_console_port(Value port, bool for_reading) {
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
    return host_get_byte(port_file(port));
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
