#include "host/machine.h"

#include <time.h>

#include "host/command_interpreter.h"
#include "host/console.h"

namespace tolvane {

int32_t host_last_error = 0;

namespace {

// --- the software interrupt: DOS services answered from the host clock ---

constexpr uint8_t DOS_INTERRUPT = 0x21;
constexpr uint8_t CLOCK_INTERRUPT = 0x1A;
constexpr uint16_t INVALID_FUNCTION = 1;
constexpr int64_t TICKS_PER_TEN_SECONDS = 182;  // the PC's timer: 18.2 a second
constexpr uint16_t DOS_MAJOR_VERSION = 5;
constexpr uint16_t DRIVE_C = 2;

// The local date and time now, with the hundredths of its second.
struct ClockReading {
    tm local;
    int hundredths;
};

ClockReading read_clock() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    ClockReading reading = {};
    localtime_r(&now.tv_sec, &reading.local);
    reading.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return reading;
}

uint16_t pair(int high, int low) { return static_cast<uint16_t>((high & 0xFF) << 8 | (low & 0xFF)); }
uint16_t with_low_byte(uint16_t word, int low) { return pair(word >> 8, low); }

// 21h, 2Ah: CX year, DH month, DL day, AL day of the week (0 is Sunday).
void get_date(RegisterImage& r) {
    const tm& t = read_clock().local;
    r.cx = static_cast<uint16_t>(t.tm_year + 1900);
    r.dx = pair(t.tm_mon + 1, t.tm_mday);
    r.ax = with_low_byte(r.ax, t.tm_wday);
}

// 21h, 2Ch: CH hours, CL minutes, DH seconds, DL hundredths.
void get_time(RegisterImage& r) {
    const ClockReading now = read_clock();
    r.cx = pair(now.local.tm_hour, now.local.tm_min);
    r.dx = pair(now.local.tm_sec, now.hundredths);
}

// 21h, 30h: AL major version, AH minor.
void get_version(RegisterImage& r) { r.ax = pair(0, DOS_MAJOR_VERSION); }

// 21h, 19h: AL the current drive, 0 for A:.
void get_current_drive(RegisterImage& r) { r.ax = with_low_byte(r.ax, DRIVE_C); }

// 1Ah, 00h: CX:DX the timer ticks since midnight, AL 0 (midnight has not
// passed since the last reading).
void get_ticks(RegisterImage& r) {
    const ClockReading now = read_clock();
    const int64_t seconds = now.local.tm_hour * 3600 + now.local.tm_min * 60 + now.local.tm_sec;
    const int64_t ticks = (seconds * 100 + now.hundredths) * TICKS_PER_TEN_SECONDS / 1000;
    r.cx = static_cast<uint16_t>(ticks >> 16);
    r.dx = static_cast<uint16_t>(ticks & 0xFFFF);
    r.ax = with_low_byte(r.ax, 0);
}

// The services answered, by interrupt and the function in AH.  Each
// changes only the registers that carry its answer.
struct DosService {
    uint8_t interrupt;
    uint8_t function;
    void (*answer)(RegisterImage&);
};

constexpr DosService DOS_SERVICES[] = {
    {DOS_INTERRUPT, 0x2A, get_date},    {DOS_INTERRUPT, 0x2C, get_time},      {DOS_INTERRUPT, 0x30, get_version},
    {DOS_INTERRUPT, 0x19, get_current_drive}, {CLOCK_INTERRUPT, 0x00, get_ticks},
};

// Any other service changes no register but fails as DOS's "invalid
// function" does: carry set, AX 1.
RegisterImage interrupt_from_clock(uint8_t number, RegisterImage registers) {
    const uint8_t function = static_cast<uint8_t>(registers.ax >> 8);
    for (const DosService& service : DOS_SERVICES) {
        if (service.interrupt != number || service.function != function) continue;
        service.answer(registers);
        registers.carry = 0;
        return registers;
    }
    registers.ax = INVALID_FUNCTION;
    registers.carry = 1;
    return registers;
}

// --- ports: no device answers on this host ---

constexpr uint8_t FLOATING_BUS = 0xFF;

uint8_t no_port_in(uint16_t) { return FLOATING_BUS; }
void no_port_out(uint16_t, uint8_t) {}

}  // namespace

const MachineServices HOST_MACHINE_SERVICES = {interrupt_from_clock, no_port_in, no_port_out, run_command_line,
                                               console_get_key};

MachineServices machine_services = HOST_MACHINE_SERVICES;

}  // namespace tolvane
