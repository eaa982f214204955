// Buffered files: end of data, byte swapping, descrambling, seeking, double buffering, and
// files read through the caller's callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {
std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 13 + 5);
    return b;
}
uint8_t Reverse(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        if (b & (1 << i)) r |= (uint8_t)(0x80 >> i);
    return r;
}
}  // namespace

TEST(WavrFile, ReadsStopAtTheEndWithResult22) {
    std::vector<uint8_t> data = Bytes(100);
    for (unsigned block : {0u, 16u, 4096u}) {
        MemoryFile f;
        f.setBlockSize(block);
        ASSERT_EQ(f.open(data.data(), (unsigned)data.size(), false, nullptr), 0);
        ASSERT_EQ(f.seek(95, 0), 0);
        uint8_t out[10] = {};
        unsigned got = 0;
        EXPECT_EQ(f.read(out, 1, 10, &got), ERR_FILE_EOF) << block;
        EXPECT_EQ(got, 5u) << block;
        EXPECT_EQ(memcmp(out, data.data() + 95, 5), 0) << block;
        EXPECT_EQ(f.read(out, 1, 1, &got), ERR_FILE_EOF) << block;
        EXPECT_EQ(got, 0u);
        f.close();
    }
}

TEST(WavrFile, SequentialAndRandomReadsMatchTheData) {
    std::vector<uint8_t> data = Bytes(10000);
    std::string path = TempPath("file.bin");
    WriteFile(path, data);
    DiskFile f;
    f.setBlockSize(512);
    ASSERT_EQ(f.open(path.c_str(), 0, false, nullptr), 0);
    EXPECT_EQ(f.length(), 10000u);
    std::vector<uint8_t> all(10000);
    unsigned got = 0, pos = 0;
    // Small reads, then a read of many blocks that goes straight to the caller.
    ASSERT_EQ(f.read(all.data(), 1, 100, &got), 0);
    ASSERT_EQ(f.read(all.data() + 100, 1, 412, &got), 0);
    ASSERT_EQ(f.read(all.data() + 512, 1, 5000, &got), 0);
    ASSERT_EQ(f.read(all.data() + 5512, 1, 4488, &got), 0);
    EXPECT_EQ(all, data);
    const unsigned kOffsets[] = {9000, 3, 511, 512, 513, 7777, 0};
    for (unsigned o : kOffsets) {
        ASSERT_EQ(f.seek((int)o, 0), 0);
        uint8_t b[300];
        unsigned n = std::min(300u, 10000 - o);
        f.read(b, 1, n, &got);
        ASSERT_EQ(got, n) << o;
        EXPECT_EQ(memcmp(b, data.data() + o, n), 0) << o;
        f.tell(&pos);
        EXPECT_EQ(pos, o + n);
    }
    EXPECT_EQ(f.seek(-5, 0), 0);
    f.tell(&pos);
    EXPECT_EQ(pos, 0u);
    f.close();
    DiskFile missing;
    EXPECT_EQ(missing.open(TempPath("no such file").c_str(), 0, false, nullptr), ERR_FILE_NOT_FOUND);
}

TEST(WavrFile, SwapsBytesAndDescrambles) {
    std::vector<uint8_t> data = Bytes(7);
    MemoryFile f;
    f.setBlockSize(4);
    ASSERT_EQ(f.open(data.data(), 7, false, nullptr), 0);
    f.setBigEndian(true);
    uint8_t out[7];
    unsigned got = 0;
    // Seven bytes as 16-bit words: three are swapped, the odd last byte stays.
    EXPECT_EQ(f.read(out, 2, 4, &got), ERR_FILE_EOF);
    EXPECT_EQ(got, 3u);
    const uint8_t expect[7] = {data[1], data[0], data[3], data[2], data[5], data[4], data[6]};
    EXPECT_EQ(memcmp(out, expect, 7), 0);
    f.close();
    // A three-byte key: byte i becomes the bit-reversed XOR with key[i mod 3].
    MemoryFile k;
    ASSERT_EQ(k.open(data.data(), 7, false, "abc"), 0);
    ASSERT_EQ(k.read(out, 1, 7, &got), 0);
    for (int i = 0; i < 7; i++) EXPECT_EQ(out[i], Reverse((uint8_t)(data[i] ^ "abc"[i % 3]))) << i;
    k.close();
}

TEST(WavrFile, DoubleBufferedFilesAreFilledByTheFileThread) {
    std::vector<uint8_t> data = Bytes(50000);
    std::string path = TempPath("double.bin");
    WriteFile(path, data);
    DiskFile f;
    f.setBlockSize(1024);
    ASSERT_EQ(f.open(path.c_str(), 0, false, nullptr), 0);
    ASSERT_EQ(f.enableDoubleBuffer(3000, nullptr), 0);
    EXPECT_EQ(f.blockSize(), 2048u) << "a whole multiple of the old block, rounded down";
    std::vector<uint8_t> all(50000);
    unsigned done = 0, got = 0;
    while (done < all.size()) {
        unsigned n = std::min<unsigned>(777, (unsigned)all.size() - done);
        int r = f.read(all.data() + done, 1, n, &got);
        ASSERT_TRUE(r == 0 || r == ERR_FILE_EOF) << r;
        ASSERT_EQ(got, n);
        done += got;
    }
    EXPECT_EQ(all, data);
    f.close();
    WavrFileShutDown();
}

namespace {
struct UserFileLog {
    int opens = 0, closes = 0, reads = 0, seeks = 0;
    std::vector<uint8_t> data;
    size_t pos = 0;
};
UserFileLog* g_log = nullptr;
int LogRead(void*, void* buffer, unsigned size, unsigned* read, void*) {
    g_log->reads++;
    size_t n = std::min<size_t>(size, g_log->data.size() - g_log->pos);
    memcpy(buffer, g_log->data.data() + g_log->pos, n);
    g_log->pos += n;
    *read = (unsigned)n;
    return n < size ? ERR_FILE_EOF : OK;
}
int FailingClose(void*, void*) {
    g_log->closes++;
    return ERR_FILE_BAD;
}
}  // namespace

TEST(WavrUserFile, CallbacksFallBackToTheDefaultsOrDoNothing) {
    UserFileLog log;
    log.data = Bytes(10);
    g_log = &log;
    // Only a read callback: open does nothing, reads go through it.
    UserCallbackFile f(nullptr, nullptr, nullptr, LogRead, nullptr);
    f.setBlockSize(0);
    ASSERT_EQ(f.open("x", 0, false, nullptr), 0);
    uint8_t out[16];
    unsigned got = 0;
    EXPECT_EQ(f.read(out, 1, 16, &got), ERR_FILE_EOF);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(memcmp(out, log.data.data(), 10), 0);
    EXPECT_GE(log.reads, 1);
    f.close();
    // A failing close callback does not change the close's result.
    UserCallbackFile g(nullptr, nullptr, FailingClose, nullptr, nullptr);
    g.setBlockSize(0);
    ASSERT_EQ(g.open("x", 0, false, nullptr), 0);
    EXPECT_EQ(g.close(), 0);
    EXPECT_EQ(log.closes, 1);
    // No callbacks anywhere: everything answers 0 and reads nothing.
    UserCallbackFile h(nullptr, nullptr, nullptr, nullptr, nullptr);
    h.setBlockSize(0);
    ASSERT_EQ(h.open("x", 0, false, nullptr), 0);
    EXPECT_EQ(h.reallyRead(out, 4, &got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(h.reallySeek(3), 0);
    EXPECT_EQ(h.close(), 0);
    g_log = nullptr;
}

TEST(WavrFile, ANewStartOffsetMovesTheFirstRead) {
    // Positions count from the start offset, with or without a read-ahead buffer: the first
    // read after a new start returns the bytes at the start, and after it the reader's place.
    std::vector<uint8_t> data = Bytes(1000);
    std::string path = TempPath("start.bin");
    WriteFile(path, data);
    for (bool disk : {false, true}) {
        for (unsigned block : {0u, 16u, 4096u}) {
            MemoryFile memory;
            DiskFile file;
            WavrFile& f = disk ? static_cast<WavrFile&>(file) : memory;
            f.setBlockSize(block);
            ASSERT_EQ(disk ? f.open(path.c_str(), 0, false, nullptr) : f.open(data.data(), 1000, false, nullptr), 0);
            ASSERT_EQ(f.setStartOffset(100), 0);
            unsigned pos = 99, got = 0;
            ASSERT_EQ(f.tell(&pos), 0);
            EXPECT_EQ(pos, 0u);
            EXPECT_EQ(f.length(), 900u);
            uint8_t out[20] = {};
            ASSERT_EQ(f.read(out, 1, 10, &got), 0);
            ASSERT_EQ(got, 10u);
            EXPECT_EQ(memcmp(out, data.data() + 100, 10), 0) << disk << " " << block;
            // A later start keeps the reader's place relative to it.
            ASSERT_EQ(f.setStartOffset(300), 0);
            ASSERT_EQ(f.read(out, 1, 20, &got), 0);
            EXPECT_EQ(memcmp(out, data.data() + 310, 20), 0) << disk << " " << block;
            ASSERT_EQ(f.tell(&pos), 0);
            EXPECT_EQ(pos, 30u);
            f.close();
        }
    }
}
