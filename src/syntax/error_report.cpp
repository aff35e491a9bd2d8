/*
 * Writes error reports piece by piece, choosing between port and screen afresh for each value.
 */
#include "syntax/error_report.h"

#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "syntax/printer.h"

namespace tolvane {

void write_error_value(Value v) {
    const Value port = default_port(standard.error_output);
    if (has_type(port, NodeType::Port)) {
        print_value(port, v, PrintMode::Write);
        write_char(port, '\n');
    } else {
        print_value_to_screen(v, PrintMode::Write, Screen::Error);
        console_write_char('\n', Screen::Error);
    }
}

// The heading brings its own trailing space, as none is added. With two values the report is four
// lines: heading and message, one line per value, then the place.
void write_error_report(const char* heading, const char* message, std::span<const Value> values, Value place) {
    write_error_text(heading);
    write_error_text(message);
    write_error_text("\n");
    for (const Value v : values) {
        write_error_text("  ");
        write_error_value(v);
    }
    write_error_text("happened in: ");
    write_error_value(place);
}

}  // namespace tolvane
