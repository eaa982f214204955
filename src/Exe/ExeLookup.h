// The IPv4 address record with its helpers (parse, format, compare), and asynchronous
// host-name look-ups on the thread "ExeLookup".
#pragma once
#include "Base/Rtl/Types.h"

// The 24-byte address record of look-ups, sockets and the session. Its first 16 bytes are
// an IPv4 socket address: family 2 (little-endian), then the port and the address in
// network byte order, then zero bytes.
struct ExeAddress {
    u16 family;  // 2
    u16 port;    // network byte order
    u32 ip;      // network byte order (the stored word)
    u8 zero[16];
};
static_assert(sizeof(ExeAddress) == 24, "the address record is 24 bytes");

enum : u16 { EXE_ADDR_FAMILY_INET = 2 };

// Parses a dotted IPv4 address, optionally followed by ':' and a port (automatic base),
// after leading white space. 1 on success; 0 (the record zeroed) when the text is no
// address, the address is 0.0.0.0, or the port is 0 or above 65535.
u32 ExeAddrParse(ExeAddress* out, const wchar* text, u32 defaultPort);
// Writes the dotted address, with withPort 1 followed by ':' and the port. Returns the
// characters written (cut to fit chars).
u32 ExeAddrFormat(const ExeAddress* address, wchar* out, u32 chars, u32 withPort);
// Orders by the stored address words (unsigned), then by the stored port words; 0 when equal.
i32 ExeAddrCompare(const ExeAddress* a, const ExeAddress* b);
// 1 when the addresses are equal (ports ignored).
u32 ExeAddrEqual(const ExeAddress* a, const ExeAddress* b);
u32 ExeAddrGetIp(const ExeAddress* address);     // the stored (network order) word
u16 ExeAddrGetPort(const ExeAddress* address);   // host order
void ExeAddrSetPort(u16 port, ExeAddress* address);

// Called once per look-up, on the look-up thread, with the name as the requester gave it
// and the addresses found (count 0 on any failure or cancellation). The records live only
// for the duration of the call.
typedef void (*ExeAddrLookupProc)(uintptr_t user, const wchar* name, u32 count,
                                  const ExeAddress* addresses);

// Starts a look-up of host (at most 127 characters kept), optionally followed by ':' and a
// port that replaces defaultPort. The request id (odd, never 0) is stored in *requestId
// (when not null) before the look-up can complete.
void ExeAddrLookup(u32* requestId, ExeAddrLookupProc callback, const wchar* host,
                   u32 defaultPort, uintptr_t user);
// Fails every pending look-up of callback with that id (0: all of them); each one ends with
// exactly one callback.
void ExeAddrCancel(ExeAddrLookupProc callback, u32 requestId);
// Stops the look-up thread (pending look-ups fail first); waits up to timeoutMs.
void ExeAddrShutdown(u32 timeoutMs);

// Host map: names the look-ups resolve without the system resolver (compared without
// regard to case). ips are stored (network order) words; count 0 makes the name fail to
// resolve. At most EXE_ADDR_MAP_MAX_IPS addresses are kept per name.
enum : u32 { EXE_ADDR_MAP_MAX_IPS = 8 };
void ExeAddrHostMapSet(const char* name, const u32* ips, u32 count);
// Forgets every mapped name.
void ExeAddrHostMapClear();
// Maps the names of a hosts file at path (a client path): lines of a dotted IPv4 address and
// the names it stands for, '#' starting a comment; IPv6 lines are passed over. Each name is
// mapped with and without a final dot. The file is taken whole or not at all: 0, with why
// saying which line is wrong, when it cannot be read or a line is not of that form.
u32 ExeAddrHostMapLoad(const wchar* path, char* why, u32 whyBytes);
