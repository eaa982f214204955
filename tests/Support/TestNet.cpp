// Loopback peers in tests (see TestNet.h).
#include "Support/TestNet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Returns a listening socket the caller must close, or -1. With port 0 the system picks one, which
// getsockname reads back; boundPort is written only on success.
int TestListen(const char* ip, uint16_t port, uint16_t* boundPort, int typeFlags) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | typeFlags, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a fixed port be bound again while old connections linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr*)&a, &len);
    *boundPort = ntohs(a.sin_port);
    return fd;
}
