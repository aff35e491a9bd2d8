// The number formats a program may put in *FIXNUM-FORMAT* and
// *FLONUM-FORMAT*: the printer must use an accepted format exactly as the C
// library does, fall back to "%ld" or "%.15g" for a rejected one, and never
// accept a format that would read an argument it is not given or one of
// another type.  The first byte chooses fixnum or flonum, the next eight
// are the number, the rest up to a zero byte is the format.
#include <cstring>

#include "fuzz_harness.h"
#include "memory/constructors.h"

using namespace tolvane;
using namespace tolvane::fuzz;

namespace {

enum class Argument { None, Int, Long, Double };

// What one printf conversion of the format reads, as the C library parses
// it; None when the format is not one safe conversion for a single
// argument (no positions, no '*', no %n).
Argument sole_argument(const char* format) {
    Argument found = Argument::None;
    int conversions = 0;
    for (const char* p = format; *p != '\0';) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        bool is_long = false;
        if (*p == 'l') {
            is_long = true;
            ++p;
        }
        if (*p == '\0') return Argument::None;
        const char conversion = *p++;
        if (std::strchr("diouxX", conversion) != nullptr) {
            found = is_long ? Argument::Long : Argument::Int;
        } else if (std::strchr("eEfFgGaA", conversion) != nullptr) {
            found = Argument::Double;
        } else {
            return Argument::None;
        }
        ++conversions;
    }
    return conversions == 1 ? found : Argument::None;
}

template <class T>
std::string c_library(const char* format, T value) {
    const int n = std::snprintf(nullptr, 0, format, value);
    if (n < 0) return "";
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, value);
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string printed(Value v) {
    StackRoot keep(v);
    const HostFile file = host_open_binary("printed.txt", "w");
    const Value port = make_port(file, PortOutput);
    print_value(port, keep.get(), PrintMode::Write);
    host_close(file);
    return read_file("printed.txt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > 300) return 0;
    start_workspace();
    type_keys(nullptr, 0);
    const bool flonum = (data[0] & 1) != 0;
    uint64_t bits = 0;
    std::memcpy(&bits, data + 1, 8);
    const std::string format(reinterpret_cast<const char*>(data + 9), size - 9);
    const char* text = format.c_str();  // up to its first zero byte, as a Scheme string is read
    const Value setting = flonum ? standard.flonum_format : standard.fixnum_format;
    vector_set(setting, 0, make_string_from(text));
    const Argument argument = sole_argument(text);
    if (flonum) {
        double d;
        std::memcpy(&d, &bits, sizeof d);
        const std::string shown = printed(make_flonum(d));
        const bool accepted = valid_flonum_format(text);
        check(!accepted || argument == Argument::Double, std::string("accepted the flonum format ") + text);
        check(shown == c_library(accepted ? text : "%.15g", d), std::string("flonum format ") + text + " printed " + shown);
    } else {
        const int32_t n = static_cast<int32_t>(bits);
        const std::string shown = printed(make_fixnum(n));
        std::string plain;
        const bool accepted = valid_fixnum_format(text, plain);
        check(!accepted || sole_argument(plain.c_str()) == Argument::Int,
              std::string("accepted the fixnum format ") + text);
        // The default "%ld" is the same 32-bit value as an int.
        if (!accepted) plain = "%ld";
        const std::string expected =
            accepted ? c_library(plain.c_str(), static_cast<int>(n)) : c_library(plain.c_str(), static_cast<long>(n));
        check(shown == expected, std::string("fixnum format ") + text + " printed " + shown);
    }
    return 0;
}
