/*
 * Gives tests whole-file access by POSIX path, conversion to and from client paths, and a wait for
 * open files to close. It can also imitate a full disk: a TestCutWrites object stores a path part
 * and a limit under a mutex and installs CutWrite as the file back end's write function, which
 * reads them on each write.
 */
#include "Support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "Base/Rtl/Types.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"

std::u16string TestClientPath(const std::string& posix) {
    wchar out[1024];
    HostPathFromPosix(posix.c_str(), out, 1024);
    return out;
}

void TestWriteFile(const std::string& posix, const std::string& bytes) {
    FILE* f = fopen(posix.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

std::string TestReadFile(const std::string& posix) {
    std::string s;
    FILE* f = fopen(posix.c_str(), "rb");
    if (!f) return "<missing>";
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

bool TestRemoveTree(const std::string& posix) {
    std::error_code error;
    std::filesystem::remove_all(posix, error);
    // symlink_status does not follow links, so a dangling link left behind still counts as
    // something there.
    return !error && !std::filesystem::exists(std::filesystem::symlink_status(posix, error));
}

size_t TestFileSize(const std::string& posix) {
    struct stat st;
    return stat(posix.c_str(), &st) == 0 ? (size_t)st.st_size : 0;
}

std::string TestPosixPath(const wchar* client) {
    char out[HOST_PATH_BYTES];
    HostPathToPosix(client, out, sizeof out);
    return out;
}

void TestWaitFilesClosed() {
    // Polls every millisecond for about five seconds before the check below fails.
    for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    ASSERT_EQ(0u, ExeDiskFileCount());
}

namespace {

std::mutex g_cutMutex;
std::string g_cutPart;
size_t g_cutKeep;

ssize_t CutWrite(int fd, const void* data, size_t bytes, off_t offset) {
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so the path is built from the returned length.
    ssize_t n = readlink(link, target, sizeof target - 1);
    std::string path = n > 0 ? std::string(target, (size_t)n) : std::string();
    size_t keep;
    {
        std::lock_guard<std::mutex> lock(g_cutMutex);
        if (g_cutPart.empty() || path.find(g_cutPart) == std::string::npos) return pwrite(fd, data, bytes, offset);
        keep = g_cutKeep;
    }
    // With keep 100, 80 bytes at offset 60 are cut to 40, and the caller's next write at 100
    // fails.
    if ((size_t)offset >= keep) {
        errno = EIO;
        return -1;
    }
    return pwrite(fd, data, std::min(bytes, keep - (size_t)offset), offset);
}

}  // namespace

TestCutWrites::TestCutWrites(const std::string& part, size_t keep) {
    {
        std::lock_guard<std::mutex> lock(g_cutMutex);
        g_cutPart = part;
        g_cutKeep = keep;
    }
    W9xFileSetWriteProc(CutWrite);
}

TestCutWrites::~TestCutWrites() {
    // The hook goes first; a write already inside CutWrite then finds either the old limit or an
    // empty part, which lets it through whole.
    W9xFileSetWriteProc(nullptr);
    std::lock_guard<std::mutex> lock(g_cutMutex);
    g_cutPart.clear();
}
