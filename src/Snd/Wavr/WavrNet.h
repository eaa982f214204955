// The library's socket layer: start-up and shut-down, connecting by name or dotted address
// with a time-out, listening and accepting, sending everything, receiving an exact number
// of bytes and reading one text line. Sockets are plain numbers, -1 for none.
//
// A blocking socket waits at most the time-out for each byte; a line read may also be held
// to a deadline for everything it reads.
#pragma once
#include <cstdint>

namespace WAVR {

constexpr uint32_t kNetTimeoutMs = 5000;
// What a server may take for the status line and headers of one answer.
constexpr uint32_t kNetHeaderTimeoutMs = 10000;

// A span on the library's clock: what ends by limitMs after start.
struct NetDeadline {
    uint32_t start;
    uint32_t limitMs;
};

int NetInit();
int NetShutdown();
int NetConnect(const char* host, unsigned short port, intptr_t* socket);
int NetListen(unsigned short port, intptr_t* socket);
int NetAccept(intptr_t listening, intptr_t* socket);
int NetClose(intptr_t socket);
int NetSend(intptr_t socket, const void* data, unsigned length, unsigned* sent);
int NetReceive(intptr_t socket, void* buffer, unsigned size, unsigned* received);
// Reads one line up to its line feed, carriage returns dropped, into buffer (always
// terminated). 0 for a line that fits, also one cut short by a closed or silent peer; 26 when
// the line does not fit (what fits is kept, nothing more is read); 30 when the deadline (none
// when null) passes first.
int NetReadLine(intptr_t socket, char* buffer, unsigned size, const NetDeadline* deadline = nullptr);

}  // namespace WAVR
