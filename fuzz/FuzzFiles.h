// Scratch files of the fuzz targets that go through the file layer.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Exe/ExeDiskFile.h"
#include "Host/Path/HostPath.h"

// A client path of a scratch file of this process: <dir>/<name>_<pid><suffix>, in memory
// (/dev/shm) where the system has it: the targets write and flush a file at every run. The
// file is removed when the process ends.
inline std::u16string FuzzScratchPath(const char* name, const char* suffix) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    std::string posix = std::string(dir) + name + "_" + std::to_string(getpid()) + suffix;
    static std::vector<std::string> made;
    if (made.empty()) {
        atexit([] {
            for (const std::string& p : made) unlink(p.c_str());
        });
    }
    bool known = false;
    for (const std::string& p : made) known = known || p == posix;
    if (!known) made.push_back(posix);
    wchar out[512];
    HostPathFromPosix(posix.c_str(), out, 512);
    return out;
}

// Replaces the file's content with the bytes.
inline void FuzzPut(const std::u16string& path, const unsigned char* data, size_t size) {
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    FILE* f = fopen(posix, "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

// Waits up to about two seconds until the file layer has closed every file -> 1 when it has.
inline int FuzzWaitFilesClosed() {
    for (int i = 0; i < 20000 && ExeDiskFileCount() != 0; i++) usleep(100);
    return ExeDiskFileCount() == 0;
}
