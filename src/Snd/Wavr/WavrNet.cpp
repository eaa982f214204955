// The socket layer over the Host sockets. A blocking socket that gets no data (or cannot
// send) for the connect time-out, measured on the library's clock, fails instead of
// waiting for ever.
#include "Snd/Wavr/WavrNet.h"

#include "Host/Socket/HostSocket.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

namespace {
bool s_initialised = false;
CriticalSection* s_lookupLock = nullptr;

// Waits in short slices so that the library's clock, not the wall clock, decides the
// time-out. 1 ready, 0 timed out, -1 failed, -2 the deadline (when given) passed.
int WaitReady(intptr_t s, bool write, const NetDeadline* deadline = nullptr) {
    // Unsigned subtraction keeps the elapsed time right when the clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms.
    uint32_t start = WavrOsClockMs();
    for (;;) {
        // Tested before the socket, so a peer that keeps sending bytes cannot hold the caller past
        // the deadline.
        if (deadline && WavrOsClockMs() - deadline->start >= deadline->limitMs) return -2;
        int r = HostSocketWait(s, write, 10);
        if (r != 0) return r;
        if (WavrOsClockMs() - start >= kNetTimeoutMs) return 0;
    }
}
}  // namespace

int NetInit() {
    if (s_initialised) return OK;
    int r = WavrOsCriticalSectionCreate(&s_lookupLock);
    if (r != OK) return r;
    s_initialised = true;
    return OK;
}

int NetShutdown() {
    if (!s_initialised) return OK;
    WavrOsCriticalSectionFree(s_lookupLock);
    s_lookupLock = nullptr;
    s_initialised = false;
    return OK;
}

// After a failed lookup the socket stays open in *socket and closing it is the caller's task;
// after a failed connection it is already closed and *socket is -1.
int NetConnect(const char* host, unsigned short port, intptr_t* socket) {
    if (!host || !socket) return ERR_INVALID_PARAM;
    intptr_t s = HostSocketTcp();
    *socket = s;
    if (s < 0) return ERR_MEMORY;
    uint32_t address = HostSocketParseAddress(host);
    if (address == 0xFFFFFFFFu) {
        if (!s_lookupLock) NetInit();
        // Lookups run one at a time: the lock is held while polling, so a second caller may first
        // have to wait out another's 5000 ms.
        CriticalScope lock(s_lookupLock);
        HostLookup* lookup = HostLookupStart(host);
        uint32_t start = WavrOsClockMs();
        int state = lookup ? 0 : -1;
        // State 0 is still pending, 1 is resolved and anything else is a failure. A lookup that
        // could not start begins at -1 and skips the loop.
        while (state == 0) {
            WavrOsSleep(10);
            state = HostLookupPoll(lookup, &address);
            if (state == 0 && WavrOsClockMs() - start >= kNetTimeoutMs) state = -1;
        }
        HostLookupCancel(lookup);
        if (state != 1) return ERR_NET_LOOKUP;
    }
    // Non-blocking for the attempt alone, so that WaitReady can bound it. The socket goes back to
    // blocking afterwards because NetSend and NetReceive apply their time-out only in that mode.
    HostSocketSetNonBlocking(s, true);
    int r = HostSocketConnect(s, address, port);
    if ((r != 0 && HostSocketLastError() != HOST_SOCKET_WOULD_BLOCK) || (r != 0 && WaitReady(s, true) <= 0)) {
        HostSocketClose(s);
        *socket = -1;
        return ERR_NET_CONNECT;
    }
    HostSocketSetNonBlocking(s, false);
    return OK;
}

int NetListen(unsigned short port, intptr_t* socket) {
    if (!socket) return ERR_INVALID_PARAM;
    intptr_t s = HostSocketTcp();
    *socket = s;
    if (s < 0) return ERR_MEMORY;
    // Non-blocking, so NetAccept can answer ERR_NET_WOULD_BLOCK at once when nobody is connecting.
    if (HostSocketSetNonBlocking(s, true) != 0 || HostSocketListen(s, port, 3) != 0) return ERR_NET_SOCKET_ERROR;
    return OK;
}

int NetAccept(intptr_t listening, intptr_t* socket) {
    if (listening == -1 || !socket) return ERR_NET_SOCKET_ERROR;
    intptr_t s = HostSocketAccept(listening);
    if (s < 0) return HostSocketLastError() == HOST_SOCKET_WOULD_BLOCK ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
    *socket = s;
    return OK;
}

int NetClose(intptr_t socket) {
    if (socket != -1) HostSocketClose(socket);
    return OK;
}

int NetSend(intptr_t socket, const void* data, unsigned length, unsigned* sent) {
    if (socket == -1) return ERR_NET_SOCKET_ERROR;
    unsigned done = 0;
    if (sent) *sent = 0;
    bool blocking = !HostSocketIsNonBlocking(socket);
    while (done < length) {
        // The wait starts afresh for each piece, so the time-out limits a stall and not the whole
        // transfer. On failure *sent still tells how much went out.
        if (blocking && WaitReady(socket, true) <= 0) return ERR_NET_SOCKET_ERROR;
        int n = HostSocketSend(socket, static_cast<const char*>(data) + done, (int)(length - done));
        if (n < 0) return HostSocketLastError() == HOST_SOCKET_WOULD_BLOCK ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
        done += (unsigned)n;
        if (sent) *sent = done;
    }
    return OK;
}

int NetReceive(intptr_t socket, void* buffer, unsigned size, unsigned* received) {
    if (socket == -1) return ERR_NET_SOCKET_ERROR;
    if (!buffer || !size) return ERR_INVALID_PARAM;
    unsigned done = 0;
    if (received) *received = 0;
    bool blocking = !HostSocketIsNonBlocking(socket);
    while (done < size) {
        if (blocking && WaitReady(socket, false) <= 0) return ERR_NET_SOCKET_ERROR;
        int n = HostSocketReceive(socket, static_cast<char*>(buffer) + done, (int)(size - done));
        if (n < 0) return HostSocketLastError() == HOST_SOCKET_WOULD_BLOCK ? ERR_NET_WOULD_BLOCK : ERR_NET_SOCKET_ERROR;
        // The peer closed before size bytes came. If 1000 of 4096 arrived, the result is
        // ERR_FILE_EOF with *received at 1000, and those bytes are valid.
        if (n == 0) return ERR_FILE_EOF;
        done += (unsigned)n;
        if (received) *received = done;
    }
    return OK;
}

// Takes one byte at a time from the socket, so nothing after the line feed is consumed and a body
// behind the headers is left for NetReceive.
int NetReadLine(intptr_t socket, char* buffer, unsigned size, const NetDeadline* deadline) {
    if (buffer && size) buffer[0] = 0;
    if (socket == -1) return ERR_NET_SOCKET_ERROR;
    if (!buffer || !size) return ERR_INVALID_PARAM;
    bool blocking = !HostSocketIsNonBlocking(socket);
    unsigned stored = 0;
    int result = OK;
    for (;;) {
        if (blocking && deadline) {
            int ready = WaitReady(socket, false, deadline);
            if (ready == -2) {
                result = ERR_HTTP_TIMEOUT;
                break;
            }
            // A silent or failed socket ends the line with OK and what was stored, so an empty
            // line can also mean a lost peer.
            if (ready <= 0) break;
        }
        char c = 0;
        unsigned got = 0;
        int r = NetReceive(socket, &c, 1, &got);
        if (r == ERR_NET_WOULD_BLOCK) return r;
        if (r != OK || got != 1 || c == '\n') break;
        if (c == '\r') continue;
        // The last place holds the terminator: a line that needs it does not fit.
        if (stored + 1 >= size) {
            // With size 4, "abc" fits, while the d of "abcd" ends the read here and leaves "abc"
            // in the buffer.
            result = ERR_HTTP;
            break;
        }
        buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return result;
}

}  // namespace WAVR
