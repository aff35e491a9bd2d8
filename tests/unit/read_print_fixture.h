// A small read-print loop over a workspace with just what the reader and
// printer need: the obarray, #T and the printer's settings.  Text is read
// from a file port and every datum is written back to another file port,
// one per line; error reports go to the same file, and reading goes on after
// them as the top level would.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/character_stream.h"
#include "host/host_file.h"
#include "memory_fixture.h"
#include "symbols/obarray.h"
#include "syntax/printer.h"
#include "syntax/reader.h"

namespace tolvane {

class ReadPrintTest : public MemoryTest {
protected:
    void SetUp() override {
        MemoryTest::SetUp();
        create_obarray();
        standard.unbound = intern("*UNBOUND*");
        standard.true_symbol = intern("#T");
        vector_set(standard.true_symbol, 0, standard.true_symbol);
        standard.quote = intern("QUOTE");
        standard.dot = intern(".");
        standard.upcase = intern("UPCASE");
        standard.downcase = intern("DOWNCASE");
        standard.print_case = intern("*PRINT-CASE*");
        vector_set(standard.print_case, 0, standard.downcase);
        standard.fixnum_format = intern("*FIXNUM-FORMAT*");
        vector_set(standard.fixnum_format, 0, make_string_from("%ld"));
        standard.flonum_format = intern("*FLONUM-FORMAT*");
        vector_set(standard.flonum_format, 0, make_string_from("%.15g"));
        standard.error_output = intern("*ERROR-OUTPUT*");
        vector_set(standard.error_output, 0, NIL);  // reports to the screen
        print_breadth_limit = -1;
        print_depth_limit = -1;
    }
    void TearDown() override {
        print_breadth_limit = -1;
        print_depth_limit = -1;
        MemoryTest::TearDown();
    }

public:
    static std::string temporary_file(const std::string& contents) {
        char name[] = "/tmp/tolvane-text-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) {
            if (!contents.empty() && write(fd, contents.data(), contents.size()) < 0) contents.size();
            close(fd);
        }
        return name;
    }

    static std::string file_contents(const std::string& name) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Reads every datum of the text and prints it on a line of its own.
    std::string read_print(const std::string& text, PrintMode mode = PrintMode::Write) {
        const std::string input_name = temporary_file(text);
        const std::string output_name = temporary_file("");
        const Value input = keep(make_port(host_open_text(input_name.c_str(), "r"), PortInput));
        const Value output = keep(make_port(host_open_text(output_name.c_str(), "w"), PortOutput));
        vector_set(standard.error_output, 0, output);
        Value* const base = vm.sp;
        for (bool more = true; more;) {
            try {
                Value datum;
                more = read_expression(input, datum);
                if (more) {
                    print_value(output, datum, mode);
                    print_newline(output);
                }
            } catch (const TopLevelRestart&) {
                vm.sp = base;
            }
        }
        vector_set(standard.error_output, 0, NIL);
        host_close(port_file(input));
        host_close(port_file(output));
        const std::string printed = file_contents(output_name);
        std::remove(input_name.c_str());
        std::remove(output_name.c_str());
        return printed;
    }

    // The first datum of a text.
    Value read_one(const std::string& text) {
        const std::string name = temporary_file(text);
        const Value input = keep(make_port(host_open_text(name.c_str(), "r"), PortInput));
        Value datum = standard.unbound;
        read_expression(input, datum);
        host_close(port_file(input));
        std::remove(name.c_str());
        return datum;
    }
};

}  // namespace tolvane
