// The report mail's reply reader over arbitrary server bytes: every wait ends, and no read
// leaves the reply buffer.
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Base/Rtl/EdDialog.h"
#include "Exe/Exe.h"

// The files and sockets below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 32768) return 0;  // stays within the socket's buffer: no writer thread needed
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fds[1], data + done, size - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    shutdown(fds[1], SHUT_WR);
    EdMailReply reply;
    reply.used = 0;
    // The order of a whole dialogue, then greetings until the data runs out.
    const char* patterns[] = {"2?? ", "2?? ", "2?? ", "2?? ", "354 ", "2?? "};
    for (u32 i = 0; EdMailWaitReply(fds[0], &reply, patterns[i % 6]); i++) {
        if (reply.used >= ED_MAIL_REPLY_BYTES) __builtin_trap();
    }
    close(fds[0]);
    close(fds[1]);
    return 0;
}
