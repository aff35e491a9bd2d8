// What INT86, INBYTE, OUTBYTE, SYSTEM and GET-KEY hand to the machine
// services and make of their answers, on a recording stand-in for the
// machine; and this host's clock services against the host clock.
#include <time.h>

#include "host/machine.h"
#include "machine_fixture.h"

namespace tolvane {
namespace {

// What the stand-in was asked, and what it answers.
struct Recording {
    // Counts calls to any of the five services, so a test can show that a rejected call never
    // reached the machine.
    int calls = 0;
    uint8_t number = 0;
    RegisterImage registers;
    uint16_t port = 0;
    uint8_t byte = 0;
    std::string command_line;
    // Handed back whole from the interrupt service, whatever registers came in.
    RegisterImage answer;
    // Zero makes SYSTEM answer #t; with any other value used here it answers an error number.
    int16_t status = 0;
    int32_t error = 0;
};

// The service lambdas capture nothing, so what they record has to live at namespace scope. SetUp
// clears it so that no test sees the calls of the one before.
Recording recording;

const MachineServices RECORDING_SERVICES = {
    [](uint8_t number, RegisterImage registers) {
        ++recording.calls;
        recording.number = number;
        recording.registers = registers;
        return recording.answer;
    },
    [](uint16_t port) {
        ++recording.calls;
        recording.port = port;
        return uint8_t{200};
    },
    [](uint16_t port, uint8_t byte) {
        ++recording.calls;
        recording.port = port;
        recording.byte = byte;
    },
    [](const char* command_line) {
        ++recording.calls;
        recording.command_line = command_line;
        // Set on every call, before the status goes back, so that SYSTEM finds this call's error
        // and not one left from earlier.
        host_last_error = recording.error;
        return recording.status;
    },
    [] {
        ++recording.calls;
        return 0xE0;
    },
};

// Installs the recording services for each test and puts the host's own back afterwards, since
// machine_services is shared by the whole program.
class MachineAccessTest : public MachineTest {
public:
    void SetUp() override {
        MachineTest::SetUp();
        recording = Recording{};
        machine_services = RECORDING_SERVICES;
    }
    void TearDown() override {
        machine_services = HOST_MACHINE_SERVICES;
        MachineTest::TearDown();
    }
    std::string call(uint16_t builtin, const std::vector<Value>& arguments) {
        return call_builtin(keep(subr(builtin)), arguments);
    }
    // Lists the registers in the order of REGISTER_FIELDS, which is also the order of the elements
    // in the vectors given to INT86, so one comparison covers all nine.
    static std::vector<uint16_t> fields(const RegisterImage& r) {
        std::vector<uint16_t> all;
        for (auto field : REGISTER_FIELDS) all.push_back(r.*field);
        return all;
    }
};

TEST_F(MachineAccessTest, Int86LoadsTheLow16BitsOfFixnumsAndStoresUnsignedFields) {
    // A boxed fixnum, negative ones, and elements of other kinds, which load 0.
    const Value in = keep(read_one("#(2000000 -1 -2000000 \"s\" () 1.5 a 65537 1)"));
    const Value out = keep(make_vector(9));
    // 0xFFFF and 0x8000 have the top bit set, so a register stored as signed would show up as a
    // negative number.
    recording.answer = {0xFFFF, 0x8000, 1, 2, 3, 4, 5, 6, 1};
    EXPECT_EQ(call(BUILTIN_INT86, {make_fixnum(0x1234), in, out}), "#(65535 32768 1 2 3 4 5 6 1)");
    // Only the low 8 bits of the interrupt number are passed: 0x1234 becomes 0x34.
    EXPECT_EQ(recording.number, 0x34);
    // 2000000 is 0x1E8480, whose low half 0x8480 is 33920; -2000000 gives 65536 - 33920 = 31616,
    // -1 gives 65535 and 65537 wraps to 1.
    EXPECT_EQ(fields(recording.registers), (std::vector<uint16_t>{33920, 65535, 31616, 0, 0, 0, 0, 1, 1}));
    // The input vector keeps its elements when the output is a different one.
    EXPECT_EQ(show(in), "#(2000000 -1 -2000000 \"s\" () 1.5 a 65537 1)");
}

TEST_F(MachineAccessTest, Int86ReadsTheWholeInputBeforeStoringIntoTheSameVector) {
    const Value v = keep(read_one("#(1 2 3 4 5 6 7 8 9)"));
    recording.answer = {9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(call(BUILTIN_INT86, {make_fixnum(0x21), v, v}), "#(9 8 7 6 5 4 3 2 1)");
    // Had the answer been stored while the input was still being read, some of these would be
    // values from the answer, such as 9 in the first field.
    EXPECT_EQ(fields(recording.registers), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(MachineAccessTest, Int86ChecksBothLengthsBeforeTheInterrupt) {
    const Value nine = keep(make_vector(9));
    // Empty, one too short and one too long, each tried as the input and then as the output.
    for (uint32_t wrong : {0u, 8u, 10u}) {
        const Value other = keep(make_vector(wrong));
        EXPECT_NE(call(BUILTIN_INT86, {make_fixnum(0x21), other, nine}).find("incorrect vector length"),
                  std::string::npos);
        EXPECT_NE(call(BUILTIN_INT86, {make_fixnum(0x21), nine, other}).find("incorrect vector length"),
                  std::string::npos);
    }
    EXPECT_EQ(recording.calls, 0);
}

TEST_F(MachineAccessTest, PortsGetTheLow16BitsOfTheAddressAndTheLow8OfTheValue) {
    // 65537 wraps to port 1, and the byte 200 comes back unsigned.
    EXPECT_EQ(call(BUILTIN_INBYTE, {make_fixnum(65537)}), "200");
    EXPECT_EQ(recording.port, 1);
    EXPECT_EQ(call(BUILTIN_OUTBYTE, {make_fixnum(0x12345), make_fixnum(300)}), "()");
    EXPECT_EQ(recording.port, 0x2345);
    // 300 - 256 = 44.
    EXPECT_EQ(recording.byte, 44);
    EXPECT_EQ(call(BUILTIN_OUTBYTE, {make_fixnum(-1), make_fixnum(-1)}), "()");
    EXPECT_EQ(recording.port, 0xFFFF);
    EXPECT_EQ(recording.byte, 0xFF);
}

TEST_F(MachineAccessTest, SystemPassesTheLineAndGivesTheErrorNumberOfAFailure) {
    EXPECT_EQ(call(BUILTIN_SYSTEM, {keep(make_string_from("ls -l"))}), "#t");
    EXPECT_EQ(recording.command_line, "ls -l");
    EXPECT_EQ(call(BUILTIN_SYSTEM, {}), "#t");
    EXPECT_EQ(recording.command_line, "");
    // The status and the error differ here, which shows that the answer is the error number 2 and
    // not the status -1.
    recording.status = -1;
    recording.error = 2;
    EXPECT_EQ(call(BUILTIN_SYSTEM, {keep(make_string_from("x"))}), "2");
    recording.status = 3;
    recording.error = 3;
    EXPECT_EQ(call(BUILTIN_SYSTEM, {keep(make_string_from("exit 3"))}), "3");
    // The call without an argument reached the service too.
    EXPECT_EQ(recording.calls, 4);
}

TEST_F(MachineAccessTest, GetKeyGivesTheKey) {
    EXPECT_EQ(call(BUILTIN_GET_KEY, {}), "224");
    EXPECT_EQ(call(BUILTIN_GET_KEY, {make_fixnum(1)}), "Error: too many arguments\nhappened in: #<Code CALLER>\n");
    // The call with an extra argument was refused before the service was asked for a key.
    EXPECT_EQ(recording.calls, 1);
}

// --- this host's answers from the clock ---

RegisterImage host_service(uint8_t number, uint16_t ax) {
    // Each register starts with its own value and the carry starts set, so a register that
    // changes, or a carry that is cleared, must be the service's doing.
    RegisterImage r = {ax, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 1};
    return HOST_MACHINE_SERVICES.interrupt(number, r);
}

tm local_now() {
    const time_t now = time(nullptr);
    tm t;
    localtime_r(&now, &t);
    return t;
}

int seconds_of_day(const tm& t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// Read between two readings of the host clock, the answer matches one of
// them (a second may pass meanwhile).
TEST(HostMachineTest, TheDateAndTimeAreTheHostClocks) {
    const tm before = local_now();
    const RegisterImage date = host_service(0x21, 0x2A00);
    const RegisterImage clock = host_service(0x21, 0x2C00);
    const RegisterImage ticks = host_service(0x1A, 0x0000);
    const tm after = local_now();
    bool date_matches = false;
    for (const tm& t : {before, after}) {
        // The year is whole in cx, the month and day are the high and low bytes of dx, and the
        // weekday fills the low byte of ax under the unchanged 0x2A. tm counts years from 1900 and
        // months from 0.
        date_matches |= date.cx == t.tm_year + 1900 && date.dx >> 8 == t.tm_mon + 1 && (date.dx & 0xFF) == t.tm_mday &&
                        date.ax == (0x2A00 | t.tm_wday);
    }
    EXPECT_TRUE(date_matches) << date.cx << " " << date.dx << " " << date.ax;
    // Hours and minutes are the two bytes of cx, seconds the high byte of dx; its low byte,
    // checked below, stays under 100.
    const int clock_seconds = (clock.cx >> 8) * 3600 + (clock.cx & 0xFF) * 60 + (clock.dx >> 8);
    EXPECT_GE(clock_seconds, seconds_of_day(before));
    EXPECT_LE(clock_seconds, seconds_of_day(after));
    EXPECT_LT(clock.dx & 0xFF, 100);
    // 18.2 ticks a second since midnight.
    const int64_t tick_count = int64_t{ticks.cx} << 16 | ticks.dx;
    EXPECT_GE(tick_count, seconds_of_day(before) * 182 / 10);
    // One second more allows for the part of a second that local_now drops: at second 10 the count
    // may run from 182 to 200.
    EXPECT_LE(tick_count, (seconds_of_day(after) + 1) * 182 / 10);
    EXPECT_EQ(ticks.ax, 0);
    // Only the answer's registers change, and the carry is clear.
    for (const RegisterImage& r : {date, clock, ticks}) {
        EXPECT_EQ(r.carry, 0);
        EXPECT_EQ(r.bx, 0x1111);
        EXPECT_EQ(r.si, 0x4444);
        EXPECT_EQ(r.ds, 0x7777);
    }
    EXPECT_EQ(clock.ax, 0x2C00);
}

TEST(HostMachineTest, VersionAndDriveAndEverythingElseAnInvalidFunction) {
    struct Case {
        uint8_t number;
        uint16_t ax_in;
        uint16_t ax_out;
        uint16_t carry;
    };
    // The low byte 0xFF in the first two shows that the answer overwrites it. 0x2A00 is answered
    // under 0x21 but refused under 0x10, so the function number counts only together with its
    // interrupt. A refusal puts 1 in ax and leaves the carry set.
    const Case cases[] = {{0x21, 0x30FF, 0x0005, 0}, {0x21, 0x19FF, 0x1902, 0}, {0x21, 0x4C00, 1, 1},
                          {0x10, 0x2A00, 1, 1},      {0x1A, 0x0100, 1, 1},      {0x16, 0x0000, 1, 1}};
    for (const Case& c : cases) {
        const RegisterImage r = host_service(c.number, c.ax_in);
        EXPECT_EQ(r.ax, c.ax_out) << int{c.number} << " " << c.ax_in;
        EXPECT_EQ(r.carry, c.carry) << int{c.number} << " " << c.ax_in;
        EXPECT_EQ(r.cx, 0x2222);
        EXPECT_EQ(r.es, 0x6666);
    }
    EXPECT_EQ(HOST_MACHINE_SERVICES.port_in(0x60), 255);
}

}  // namespace
}  // namespace tolvane
