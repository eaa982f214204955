// Building packed model images and reading bloated ones in the model tests.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Types.h"
#include "Exe/ExeDiskFile.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlImageWriter.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

// The chunks of an image (empty map when it is no image).
inline std::map<u32, std::vector<u8>> ReadImage(const u8* data, u32 bytes) {
    std::map<u32, std::vector<u8>> chunks;
    if (bytes < RIFF_HEADER_BYTES) return chunks;
    const u8* p = data + RIFF_HEADER_BYTES;
    const u8* end = data + bytes;
    u32 id, size;
    while (const u8* d = RiffNextChunk(&p, end, &id, &size)) chunks[id] = std::vector<u8>(d, d + size);
    return chunks;
}

// Waits (up to about five seconds) while the archive reads a model file in the background.
inline void MdlTestAwaitPreload(const wchar* name) {
    for (int i = 0; i < 5000 && !ModelPreload(name); i++) {
        ModelPreloadStep();
        usleep(1000);
    }
}

// A fresh archive in the test data root, made the default one.
struct Archive {
    HArchive archive = nullptr;
    explicit Archive(const char* name) {
        std::string posix = std::string(TestDataRoot()) + "/" + name;
        unlink(posix.c_str());
        u32 error = 0;
        archive = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, archive);
        if (archive) FileArchiveSetDefault(archive);
    }
    ~Archive() {
        if (archive) HandleClose(archive);
        for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(1000);
    }
};

inline std::vector<u8> Stream(u32 id, u32 stream) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_READ, &error);
    if (!f) return {};
    u32 n = 0;
    const u8* p = (const u8*)FileLockData(f, &n);
    std::vector<u8> v(p, p + n);
    FileUnlockData(f, p);
    HandleClose(f);
    return v;
}

// Replaces a stream of a file id in the default archive.
inline void PutStream(u32 id, u32 stream, const std::vector<u8>& bytes) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, id, stream, FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    FileWrite(f, bytes.data(), (u32)bytes.size());
    HandleClose(f);
}
