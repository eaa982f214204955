// The scripted stand-in of the portal login library that the session tests build as a shared
// library: the twelve entry points, answering with the notifications a script names.
#pragma once
#include <stdint.h>

extern "C" {

struct PortalTestScript {
    uint16_t loginStatus[4];  // status words of notification 0 (login finished)
    uint32_t secondStep;      // non-zero: notification 1 with this value after the login
    uint32_t unknownCode;     // non-zero: this notification code after the login instead
    uint32_t accountCount;    // names in notification 4
    uint16_t listStatus[4];
    uint16_t tokenStatus[4];  // status words of notification 2 (game token)
    uint8_t token[16];
    uint8_t userId[16];
    uint32_t threaded;        // notifications come from a thread of the library's own
};

// Replaces the script (copied).
void PortalTestSetScript(const PortalTestScript* script);
// Every call so far, one per line, e.g. "Login(a@b.c,secret,en)".
const char* PortalTestCalls();
}
