// The library's socket layer: start-up and shut-down, connecting by name or dotted address
// with a time-out, listening and accepting, sending everything, receiving an exact number
// of bytes and reading one text line. Sockets are plain numbers, -1 for none.
#pragma once
#include <cstdint>

namespace WAVR {

constexpr uint32_t kNetTimeoutMs = 5000;

int NetInit();
int NetShutdown();
int NetConnect(const char* host, unsigned short port, intptr_t* socket);
int NetListen(unsigned short port, intptr_t* socket);
int NetAccept(intptr_t listening, intptr_t* socket);
int NetClose(intptr_t socket);
int NetSend(intptr_t socket, const void* data, unsigned length, unsigned* sent);
int NetReceive(intptr_t socket, void* buffer, unsigned size, unsigned* received);
int NetReadLine(intptr_t socket, char* buffer, unsigned size);

}  // namespace WAVR
