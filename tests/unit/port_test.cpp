// File ports below what Scheme output can show: the port a direction check
// reports, and host files open for update.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "host/host_file.h"
#include "machine_fixture.h"

namespace tolvane {
namespace {

using PortTest = MachineTest;

// A port of the wrong direction is reported with the port itself, and the
// port is left open.
TEST_F(PortTest, APortOfTheWrongDirectionIsReportedWithThePort) {
    const std::string name = temporary_file("abc");
    const Value input = keep(make_port(host_open_text(name.c_str(), "r"), PortInput));
    const Value output = standard_value(standard.standard_output);
    struct Case {
        uint16_t builtin;
        std::vector<Value> arguments;
        Value reported;
    };
    const Case cases[] = {
        {BUILTIN_CLOSE_INPUT_PORT, {output}, output},
        {BUILTIN_CLOSE_OUTPUT_PORT, {input}, input},
        {BUILTIN_READ_BYTE, {output}, output},
        {BUILTIN_READ_CHAR, {output}, output},
        {BUILTIN_WRITE_BYTE, {make_fixnum(1), input}, input},
        {BUILTIN_WRITE_CHAR, {keep(make_character('a')), input}, input},
    };
    for (const Case& c : cases) {
        const std::string expected = "Error: incorrect type\n  " + show(c.reported) + "\nhappened in: #<Code CALLER>\n";
        EXPECT_EQ(call_builtin(keep(subr(c.builtin)), c.arguments), expected) << builtin_table[c.builtin].name;
    }
    EXPECT_EQ(call_builtin(keep(subr(BUILTIN_READ_CHAR)), {input}), "#\\a");
    host_close(port_file(input));
    std::remove(name.c_str());
}

// Reading and writing by turns in a file open for update: each byte lands
// where the previous one ended, in either order.
TEST(HostFileTest, AnUpdateFileTakesReadsAndWritesByTurns) {
    char name[] = "/tmp/tolvane-update-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "abcdef", 6), 6);
    close(fd);
    const HostFile f = host_open_text(name, "r+");
    EXPECT_EQ(host_get_byte(f), 'a');
    host_put_byte(f, 'X');
    EXPECT_EQ(host_get_byte(f), 'c');
    host_put_byte(f, 'Y');
    host_put_byte(f, 'Z');
    EXPECT_EQ(host_get_byte(f), 'f');
    EXPECT_EQ(host_get_byte(f), -1);
    host_put_byte(f, '!');
    EXPECT_EQ(host_tell(f), 7);
    ASSERT_TRUE(host_seek(f, 0, 0));
    std::string contents;
    for (int c = host_get_byte(f); c >= 0; c = host_get_byte(f)) contents += static_cast<char>(c);
    EXPECT_EQ(contents, "aXcYZf!");
    host_close(f);
    std::remove(name);
}

// The console streams are never positioned, and a close leaves them open.
TEST(HostFileTest, TheStandardStreamsHaveNoPosition) {
    for (HostFile f : {HOST_STDIN, HOST_STDOUT, HOST_STDERR}) {
        EXPECT_EQ(host_tell(f), -1);
        EXPECT_FALSE(host_seek(f, 0, 0));
        host_close(f);
        EXPECT_TRUE(host_file_is_open(f));
    }
}

}  // namespace
}  // namespace tolvane
