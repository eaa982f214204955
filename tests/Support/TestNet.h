// Loopback peers in tests: the listening socket a test server accepts on.
#pragma once
#include <cstdint>

// A TCP socket listening on ip (e.g. "127.0.0.2") and port (0: any free one), with
// SO_REUSEADDR and close-on-exec, plus the socket type flags given (SOCK_NONBLOCK). The
// descriptor and, in *boundPort, the port it got; -1 when it cannot listen there.
int TestListen(const char* ip, uint16_t port, uint16_t* boundPort, int typeFlags = 0);
