// The process's command line, read from the system's argument list.
#include "Host/Os/OsCmdLine.h"

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Host/Os/OsUtf8.h"

namespace {

wchar* s_commandLine;
char* s_arguments;  // the NUL-terminated arguments one after the other
size_t s_argumentBytes;
pthread_once_t s_once = PTHREAD_ONCE_INIT;

// The raw argument list: NUL-separated UTF-8 arguments.
char* ReadArguments(size_t* size) {
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    size_t cap = 4096, n = 0;
    char* buf = (char*)malloc(cap);
    for (;;) {
        if (!buf) break;
        if (n == cap) {
            char* bigger = (char*)realloc(buf, cap * 2);
            if (!bigger) {
                free(buf);
                buf = nullptr;
                break;
            }
            buf = bigger;
            cap *= 2;
        }
        ssize_t r = read(fd, buf + n, cap - n);
        if (r <= 0) break;
        n += (size_t)r;
    }
    close(fd);
    *size = n;
    return buf;
}

bool NeedsQuotes(const char* arg) {
    if (!*arg) return true;
    for (; *arg; arg++)
        if (*arg == ' ' || *arg == '\t' || *arg == '\r' || *arg == '\n' || *arg == 0x1A) return true;
    return false;
}

// Decodes UTF-8 into out (surrogate pairs above U+FFFF; a broken byte gives U+FFFD).
u32 DecodeInto(const char* s, wchar* out) {
    u32 n = 0;
    const u8* p = (const u8*)s;
    while (*p) n += OsUtf16Put(OsUtf8Decode(&p), out + n);
    return n;
}

void BuildCommandLine() {
    size_t size = 0;
    char* args = ReadArguments(&size);
    // Every byte gives at most one character; quotes and blanks add three per argument.
    size_t count = 0;
    for (size_t i = 0; i < size; i++) count += args[i] == 0;
    if (args && size && args[size - 1] != 0) count++;
    size_t chars = size + 3 * count + 2;
    if (chars > 0x3FFFFFFF) chars = 0x3FFFFFFF;
    // The line is the system's block, as on a system that keeps the command line for the
    // process: it comes from the C library's heap, not from the client's.
    wchar* line = (wchar*)malloc(chars * sizeof(wchar));
    if (!line) {
        free(args);
        return;
    }
    u32 n = 0;
    if (args) {
        if (size && args[size - 1] != 0) {  // a list cut short: terminate its last argument
            char* bigger = (char*)realloc(args, size + 1);
            if (bigger) {
                args = bigger;
                args[size++] = 0;
            } else {
                args[size - 1] = 0;
            }
        }
        for (size_t i = 0; i < size;) {
            const char* arg = args + i;
            size_t len = strlen(arg);
            if (n) line[n++] = ' ';
            bool quote = NeedsQuotes(arg);
            if (quote) line[n++] = '"';
            n += DecodeInto(arg, line + n);
            if (quote) line[n++] = '"';
            i += len + 1;
        }
        s_arguments = args;
        s_argumentBytes = size;
    }
    line[n] = 0;
    s_commandLine = line;
}

}  // namespace

const wchar* OsGetCommandLine() {
    pthread_once(&s_once, BuildCommandLine);
    return s_commandLine ? s_commandLine : u"";  // after the exit-time release
}

const char* OsGetArgument(u32 index) {
    pthread_once(&s_once, BuildCommandLine);
    for (size_t i = 0; s_arguments && i < s_argumentBytes; i += strlen(s_arguments + i) + 1)
        if (index-- == 0) return s_arguments + i;
    return nullptr;
}

namespace {

// Built at static initialisation and freed when the process exits.
struct OsCmdLineOwner {
    OsCmdLineOwner() { OsGetCommandLine(); }
    ~OsCmdLineOwner() {
        free(s_commandLine);
        s_commandLine = nullptr;
        free(s_arguments);
        s_arguments = nullptr;
        s_argumentBytes = 0;
    }
} s_owner;

}  // namespace
