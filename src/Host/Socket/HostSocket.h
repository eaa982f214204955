// TCP sockets over IPv4 and host-name look-ups for code that must not reach the operating
// system itself. Sockets are plain numbers, -1 for none. Failures set the thread's socket
// error in the numbering the callers expect (10035 would block, 10054 reset, 10061 refused,
// 10060 timed out, other values above 10000 for other failures).
#pragma once
#include <cstdint>

enum : int {
    HOST_SOCKET_WOULD_BLOCK = 10035,
    HOST_SOCKET_IN_PROGRESS = 10036,
    HOST_SOCKET_TIMED_OUT = 10060,
    HOST_SOCKET_REFUSED = 10061,
    HOST_SOCKET_RESET = 10054,
    HOST_SOCKET_OTHER = 10022,
};

int HostSocketLastError();
intptr_t HostSocketTcp();
void HostSocketClose(intptr_t s);
// 0, or -1 with the error set.
int HostSocketSetNonBlocking(intptr_t s, bool on);
bool HostSocketIsNonBlocking(intptr_t s);
// Address in network byte order, port in host order. A non-blocking socket answers -1 with
// HOST_SOCKET_WOULD_BLOCK while the connection is being made.
int HostSocketConnect(intptr_t s, uint32_t address, uint16_t port);
// Binds to every local address (0.0.0.0) and listens.
int HostSocketListen(intptr_t s, uint16_t port, int backlog);
// The port a socket is bound to (host order), 0 on failure.
uint16_t HostSocketLocalPort(intptr_t s);
// The accepted socket is non-blocking when the listening one is.
intptr_t HostSocketAccept(intptr_t s);
// Bytes sent or received, -1 on failure; a receive of 0 means the peer closed.
int HostSocketSend(intptr_t s, const void* data, int length);
int HostSocketReceive(intptr_t s, void* buffer, int length);
// Waits until the socket can be read (or written): 1 ready, 0 time-out, -1 failure.
int HostSocketWait(intptr_t s, bool write, uint32_t timeoutMs);
// A dotted IPv4 address in network byte order, 0xFFFFFFFF when the text is none.
uint32_t HostSocketParseAddress(const char* text);

// Host-name look-ups run on a thread of their own. Poll answers 0 while running, 1 with the
// first address (network order) when found, -1 when the name did not resolve.
struct HostLookup;
HostLookup* HostLookupStart(const char* name);
int HostLookupPoll(HostLookup* lookup, uint32_t* address);
// Forgets the look-up (a running one finishes on its own).
void HostLookupCancel(HostLookup* lookup);
// Replaces the system's resolver for tests (null restores it). The resolver answers true
// with an address in network order.
typedef bool (*HostResolver)(const char* name, uint32_t* address);
void HostLookupSetResolver(HostResolver resolver);
