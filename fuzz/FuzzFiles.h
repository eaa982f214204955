// Scratch files of the fuzz targets that go through the file layer.
#pragma once
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Exe/ExeDiskFile.h"
#include "Host/Path/HostPath.h"

// A client path of a scratch file of this process: /tmp/<name>_<pid><suffix>.
inline std::u16string FuzzScratchPath(const char* name, const char* suffix) {
    std::string posix = std::string("/tmp/") + name + "_" + std::to_string(getpid()) + suffix;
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
