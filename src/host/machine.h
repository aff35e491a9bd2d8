// The PC's machine services that INT86, INBYTE, OUTBYTE, SYSTEM and GET-KEY
// reach: a software interrupt, byte port I/O, the command interpreter and a
// raw key.  The built-ins check their arguments and shape their results;
// what the services do is this record's, so a host with the real machine
// supplies its own and the tests a recording one.
//
// This host has no DOS beneath it.  The interrupt answers the read-only DOS
// services of the table in machine.cpp from the host clock and calls every
// other one an invalid function; no device answers a port, so a read gives
// 255 and a write goes nowhere; commands run through COMSPEC, or /bin/sh
// when it is not set; keys come from the console.
#pragma once

#include <cstdint>

namespace tolvane {

// The registers exchanged with a software interrupt, in the order of the
// elements of INT86's vectors.  On the way in `carry` is passed along but not
// used; on the way out it is the carry flag, 0 or 1.
struct RegisterImage {
    uint16_t ax = 0;
    uint16_t bx = 0;
    uint16_t cx = 0;
    uint16_t dx = 0;
    uint16_t si = 0;
    uint16_t di = 0;
    uint16_t es = 0;
    uint16_t ds = 0;
    uint16_t carry = 0;
};

// The fields in the order of the vectors' elements.
inline constexpr uint16_t RegisterImage::*REGISTER_FIELDS[] = {
    &RegisterImage::ax, &RegisterImage::bx, &RegisterImage::cx, &RegisterImage::dx,   &RegisterImage::si,
    &RegisterImage::di, &RegisterImage::es, &RegisterImage::ds, &RegisterImage::carry};
inline constexpr int REGISTER_COUNT = sizeof REGISTER_FIELDS / sizeof REGISTER_FIELDS[0];

struct MachineServices {
    // Issues interrupt `number` with the registers loaded from the image and
    // returns them as they are afterwards.
    RegisterImage (*interrupt)(uint8_t number, RegisterImage registers);
    // An IN and an OUT instruction on a byte port.
    uint8_t (*port_in)(uint16_t port);
    void (*port_out)(uint16_t port, uint8_t byte);
    // Runs the command line through the command interpreter, interactively
    // when the line is empty.  0 when it ran and succeeded; anything else
    // when it failed, with host_last_error saying how.
    int16_t (*run_command)(const char* command_line);
    // The next key, 0 to 255, waiting for it: an extended key is 0, then its
    // scan code at the next call.
    int (*read_key)();
};

// The services in use; this host's unless a test has put others in.
extern MachineServices machine_services;
// This host's services.
extern const MachineServices HOST_MACHINE_SERVICES;

// Why the last command failed: its exit status when it ran and failed,
// 128 + the signal number when a signal ended it, the host's error number
// when it could not be started.
extern int32_t host_last_error;

inline RegisterImage host_interrupt(uint8_t number, RegisterImage registers) {
    return machine_services.interrupt(number, registers);
}
inline uint8_t host_port_in(uint16_t port) { return machine_services.port_in(port); }
inline void host_port_out(uint16_t port, uint8_t byte) { machine_services.port_out(port, byte); }
inline int16_t host_run_command(const char* command_line) { return machine_services.run_command(command_line); }
inline int host_read_key() { return machine_services.read_key(); }

}  // namespace tolvane
