// The console and file sinks of the log.
#include "Base/Rtl/LogSink.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsConsole.h"
#include "Host/Os/OsLock.h"
#include "Host/Path/HostPath.h"

namespace {

// A log text holds at most 1024 UTF-16 units, each at most 3 bytes of UTF-8.
const u32 kLineBytes = 3 * 1024 + 128;

std::atomic<u32> s_consoleOn{0};
std::atomic<u32> s_consoleAll{0};

// The file and its state, under the lock.
OsLock s_fileLock = OS_LOCK_STATIC_INIT;
FILE* s_file;
char s_path[HOST_PATH_BYTES];
u64 s_size;
u64 s_bound = LOG_FILE_DEFAULT_BYTES;

// "Duskmere" as 8-bit text, the prefix of the console's lines.
const char* ProgramName() {
    static char name[32];
    if (!name[0]) StrUtf8FromW(name, ProductName(), sizeof name);
    return name;
}

void ConsoleSink(LogLevel level, const wchar* text) {
    if (level < LOG_CONSOLE_LEVEL && !s_consoleAll.load(std::memory_order_relaxed)) return;
    char line[kLineBytes];
    u32 n = (u32)snprintf(line, sizeof line, "%s: ", ProgramName());
    n += StrUtf8FromW(line + n, text ? text : u"", sizeof line - n - 1);
    line[n++] = '\n';
    // One write per line, so lines of several threads do not mix; to the terminal even while
    // an outside library's standard error is muted.
    OsConsoleWrite(line, n);
}

// A line an outside library wrote to standard error while it was muted: kept in the log at
// the lowest level, off the terminal.
void MutedLine(const char* line) { LogPrintf(1, "outside library: %s", line); }

// Under the file lock: opens the file at s_path for appending (made the user's alone).
void OpenLocked() {
    s_file = HostAppendStream(s_path);
    s_size = 0;
    if (!s_file) return;
    if (fseek(s_file, 0, SEEK_END) == 0) {
        long at = ftell(s_file);
        if (at > 0) s_size = (u64)at;
    }
}

// Under the file lock: moves the full file aside to the ".1" name and begins a new one.
void RotateLocked() {
    fclose(s_file);
    s_file = nullptr;
    char older[HOST_PATH_BYTES + 2];
    snprintf(older, sizeof older, "%s.1", s_path);
    rename(s_path, older);
    OpenLocked();
}

void FileSink(LogLevel level, const wchar* text) {
    char line[kLineBytes];
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    u32 n = (u32)snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d [%u] ", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, level);
    n += StrUtf8FromW(line + n, text ? text : u"", sizeof line - n - 1);
    line[n++] = '\n';
    OsLockEnter(&s_fileLock);
    if (s_file && s_size && s_size + n > s_bound) RotateLocked();
    if (s_file) {
        fwrite(line, 1, n, s_file);
        fflush(s_file);
        s_size += n;
    }
    OsLockLeave(&s_fileLock);
}

}  // namespace

void LogConsoleOpen(u32 all) {
    s_consoleAll.store(all ? 1 : 0);
    if (s_consoleOn.exchange(1) == 0) LogAddSink(ConsoleSink);
    OsConsoleSetMutedSink(MutedLine);
}

void LogConsoleClose() {
    if (s_consoleOn.exchange(0) == 1) LogRemoveSink(ConsoleSink);
}

u32 LogFileOpen(const char* path, u32 maxBytes) {
    LogFileClose();
    char chosen[HOST_PATH_BYTES];
    if (path) {
        snprintf(chosen, sizeof chosen, "%s", path);
    } else {
        char root[HOST_PATH_BYTES];
        if (!HostDataRoot(root, sizeof root)) return 0;
        char folder[HOST_PATH_BYTES];
        if (snprintf(folder, sizeof folder, "%s/Logs", root) >= (int)sizeof folder) return 0;
        if (!HostMakeDirs(folder)) return 0;
        if (snprintf(chosen, sizeof chosen, "%s/%s.log", folder, ProgramName()) >= (int)sizeof chosen) return 0;
    }
    OsLockEnter(&s_fileLock);
    snprintf(s_path, sizeof s_path, "%s", chosen);
    s_bound = maxBytes ? maxBytes : LOG_FILE_DEFAULT_BYTES;
    OpenLocked();
    u32 open = s_file ? 1 : 0;
    if (!open) s_path[0] = 0;
    OsLockLeave(&s_fileLock);
    if (open) LogAddSink(FileSink);
    return open;
}

void LogFileClose() {
    LogRemoveSink(FileSink);
    OsLockEnter(&s_fileLock);
    if (s_file) fclose(s_file);
    s_file = nullptr;
    s_path[0] = 0;
    s_size = 0;
    OsLockLeave(&s_fileLock);
}

void LogFileGetPath(char* out, u32 outBytes) {
    if (!out || !outBytes) return;
    OsLockEnter(&s_fileLock);
    snprintf(out, outBytes, "%s", s_path);
    OsLockLeave(&s_fileLock);
}
