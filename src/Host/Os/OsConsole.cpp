// The terminal and the muting of outside libraries' standard error.
#include "Host/Os/OsConsole.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "Host/Os/OsLock.h"

namespace {

OsLock s_consoleLock = OS_LOCK_STATIC_INIT;
u32 s_muteDepth;            // nested mute spans, under the lock
int s_consoleTerminal = -1;    // a copy of the standard error the program started with, while muted
int s_consoleCapture = -1;     // the file that takes standard error while muted
std::atomic<void (*)(const char*)> s_mutedSink{nullptr};

// Writes count bytes to fd, through interruptions and short writes.
void ConsoleWriteAll(int fd, const char* bytes, u32 count) {
    while (count) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        count -= (u32)n;
    }
}

// Hands each line of the capture file to the sink.
void DeliverMutedLines(int fd) {
    void (*sink)(const char*) = s_mutedSink.load();
    if (!sink || lseek(fd, 0, SEEK_SET) != 0) return;
    char line[1024];
    u32 used = 0;
    char block[4096];
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; i++) {
            if (block[i] == '\n' || used == sizeof line - 1) {
                line[used] = 0;
                if (used) sink(line);
                used = 0;
                if (block[i] == '\n') continue;
            }
            line[used++] = block[i];
        }
    }
    line[used] = 0;
    if (used) sink(line);
}

}  // namespace

void OsConsoleWrite(const char* bytes, u32 count) {
    if (!bytes || !count) return;
    // The lock keeps a line whole against a span's start or end on another thread.
    OsLockEnter(&s_consoleLock);
    fflush(stderr);
    ConsoleWriteAll(s_consoleTerminal >= 0 ? s_consoleTerminal : 2, bytes, count);
    OsLockLeave(&s_consoleLock);
}

void OsConsoleMuteBegin() {
    OsLockEnter(&s_consoleLock);
    if (s_muteDepth++ == 0) {
        fflush(stderr);
        const char* dir = getenv("TMPDIR");
        int capture = open(dir && dir[0] ? dir : "/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        int terminal = capture >= 0 ? fcntl(2, F_DUPFD_CLOEXEC, 3) : -1;
        if (terminal >= 0 && dup2(capture, 2) == 2) {
            s_consoleTerminal = terminal;
            s_consoleCapture = capture;
        } else {
            if (terminal >= 0) close(terminal);
            if (capture >= 0) close(capture);
        }
    }
    OsLockLeave(&s_consoleLock);
}

void OsConsoleMuteEnd() {
    OsLockEnter(&s_consoleLock);
    int capture = -1;
    if (s_muteDepth && --s_muteDepth == 0 && s_consoleTerminal >= 0) {
        fflush(stderr);
        dup2(s_consoleTerminal, 2);
        close(s_consoleTerminal);
        s_consoleTerminal = -1;
        capture = s_consoleCapture;
        s_consoleCapture = -1;
    }
    OsLockLeave(&s_consoleLock);
    if (capture >= 0) {
        DeliverMutedLines(capture);
        close(capture);
    }
}

void OsConsoleSetMutedSink(void (*sink)(const char* line)) { s_mutedSink.store(sink); }
