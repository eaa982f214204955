// What a profiler client sends, from arbitrary bytes: the server reads the requests of a
// client that sent them and went away, and never reads past a request or waits for more.
#include <cstdint>
#include <cstdlib>

#include "FuzzWavrSystem.h"
#include "Host/Socket/HostSocket.h"
#include "Snd/Wavr/WavrProfile.h"
#include "Snd/Wavr/WavrSystem.h"

using namespace WAVR;

namespace {

uint16_t ServerPort() {
    static uint16_t port = [] {
        intptr_t probe = HostSocketTcp();
        if (probe < 0 || HostSocketListen(probe, 0, 1) != 0) abort();
        uint16_t p = HostSocketLocalPort(probe);
        HostSocketClose(probe);
        if (!p || ProfileServer::create(p) != OK) abort();
        return p;
    }();
    return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 4096) return 0;
    SystemI* system = FuzzWavrSystem();
    uint16_t port = ServerPort();
    intptr_t client = HostSocketTcp();
    if (client < 0) return 0;
    if (HostSocketConnect(client, HostSocketParseAddress("127.0.0.1"), port) == 0) {
        size_t sent = 0;
        while (sent < size) {
            int n = HostSocketSend(client, data + sent, (int)(size - sent));
            if (n <= 0) break;
            sent += (size_t)n;
        }
    }
    HostSocketClose(client);
    // The first update takes the connection and reads it; the next ones drop it.
    for (int i = 0; i < 3; i++) ProfileServer::update(system, 60);
    return 0;
}
