// Loopback addresses that belong to one test process alone.
#pragma once
#include <unistd.h>

#include <string>

// Test servers listen on fixed ports (the ports the client uses when nothing names others),
// so each test process takes addresses of its own in 127/8: CTest runs many at once, and two
// of them on one address fail to listen. The address is made from the process id's low 20
// bits, the test group `family` (0 or 1) and the process's address `slot` (0-3), and no two
// of these give the same address: processes whose ids differ by a multiple of 2^20 would
// have to be alive together to meet. The first byte after 127 stays in 128..255, away from
// the usual 127.0.0.1 and 127.0.1.1.
inline std::string TestLoopback(int family, int slot) {
    unsigned x = (((unsigned)getpid() & 0xFFFFFu) << 3) | ((unsigned)(family & 1) << 2) | (unsigned)(slot & 3);
    return "127." + std::to_string(128 + (x >> 16)) + "." + std::to_string((x >> 8) & 255) + "." +
           std::to_string(x & 255);
}
