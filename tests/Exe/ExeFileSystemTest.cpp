// Archive streams through the file system: writes read back through the program and
// through an independent reader, the stored form of compressed streams, shared records of
// linked ids, corrupt streams and repair requests, open flags and errors, the cut at
// release, and copying what another archive has.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveReader.h"
#include "Base/Compress/Compress.h"
#include "Base/Rtl/Mem.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeDiskFull.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeFileSystem.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Support/TestProcess.h"

namespace ar = archive_reader;

namespace {

std::string FsPosix(const std::string& name) { return std::string(TestDataRoot()) + "/fs_" + name; }

// Waits until every table entry has gone (its last requests completed).
void WaitTableCount(u32 n) {
    for (int i = 0; i < 5000 && ExeDiskFileCount() != n; i++) usleep(1000);
    ASSERT_EQ(n, ExeDiskFileCount());
}

void WaitTableEmpty() { WaitTableCount(0); }

// Waits until the archive has committed every change and its I/O has completed.
void WaitCommitted(ExeFileSystem* fs) {
    for (int i = 0; i < 5000; i++) {
        ExeFileLockEnter();
        ExeArchiveState st;
        ExeArchiveGetState(fs->archive, &st);
        bool idle = !st.dirty && st.phase == 0 && fs->disk.outstanding == 0;
        ExeFileLockLeave();
        if (idle) return;
        usleep(1000);
    }
    ADD_FAILURE() << "archive never became idle";
}

// Makes every write of the back end fail while alive.
ssize_t FailingWrite(int, const void*, size_t, off_t) {
    errno = EIO;
    return -1;
}
struct FailingWrites {
    FailingWrites() { W9xFileSetWriteProc(FailingWrite); }
    ~FailingWrites() { W9xFileSetWriteProc(nullptr); }
};

// Writes a stream while the back end's writes fail, and waits until the archive has seen
// the failure and every request has reported. On an idle archive the write is still taken;
// while other changes are being written (busy), their failure may come first.
void MakeWritesFail(ExeFileSystem* fs, bool busy = false) {
    FailingWrites failing;
    u32 handle = 0;
    u32 taken = ExeFileWriteStream(fs, 0x77, 0, "lost", 4, 0, &handle);
    if (!busy) { EXPECT_EQ(1u, taken) << "the failure is not known yet"; }
    ExeFileCloseStream(fs, 0x77, 0, &handle);
    for (int i = 0; i < 5000; i++) {
        ExeFileLockEnter();
        ExeArchiveState st;
        ExeArchiveGetState(fs->archive, &st);
        bool settled = st.failed && fs->disk.outstanding == 0;
        ExeFileLockLeave();
        if (settled) return;
        usleep(1000);
    }
    ADD_FAILURE() << "the failed write was never reported";
}

ExeFileSystem* FsOpen(const std::string& posix, u32 flags, u32* error = nullptr) {
    u32 e = 99;
    ExeFileSystem* fs = ExeFileSystemOpen(TestClientPath(posix).c_str(), flags, &e, nullptr);
    if (error) *error = e;
    return fs;
}

// Opens, locks and copies a stream's data; "<absent>" when it cannot be opened.
std::string ReadStream(ExeFileSystem* fs, u32 id, u32 stream) {
    u32 handle = 0;
    if (!ExeFileOpenStream(fs, id, stream, EXE_STREAM_OPEN_READ, &handle)) return "<absent>";
    u32 bytes = 99;
    const void* p = ExeFileLockStream(fs, id, stream, &bytes);
    std::string s((const char*)p, bytes);
    EXPECT_EQ(0, ((const u8*)p)[bytes]) << "data is terminated";
    ExeFileUnlock(p);
    ExeFileCloseStream(fs, id, stream, &handle);
    EXPECT_EQ(0u, handle);
    return s;
}

void FsWrite(ExeFileSystem* fs, u32 id, u32 stream, const std::string& data, u32 flags = 0) {
    u32 handle = 0;
    ExeFileWriteStream(fs, id, stream, data.data(), (u32)data.size(), flags, &handle);
    EXPECT_EQ(1u, handle);
    ExeFileCloseStream(fs, id, stream, &handle);
}

ar::Archive ReadArchive(const std::string& posix) {
    ar::Archive a;
    std::string why;
    EXPECT_TRUE(ar::Read(TestReadFile(posix), &a, &why)) << why;
    return a;
}

std::string Pseudo(size_t n, u32 seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) {
        seed = seed * 1103515245u + 12345u;
        s[i] = (char)(seed >> 16);
    }
    return s;
}

std::string Repeat(const std::string& piece, size_t times) {
    std::string s;
    for (size_t i = 0; i < times; i++) s += piece;
    return s;
}

// What CmpCompress makes of the data.
u32 PackedSize(const std::string& data) {
    std::vector<u8> out(data.size());
    u32 n = 0;
    CmpCompress(out.data(), &n, data.data(), (u32)data.size(), nullptr, 0, 0);
    return n;
}

std::string Trailer(u32 len, u32 type, const std::string& payload) {
    std::string t;
    t += (char)len;
    t += (char)(len >> 8);
    t += (char)type;
    t += (char)(type >> 8);
    return t + payload;
}

std::string FsU32(u32 v) { return std::string({(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}); }

}  // namespace

// Streams written through a new archive read back the same, through the program after a
// reopen and through the independent reader, and their stored form follows the rule: a
// trailer {8, 0x8001, size} only when the compressed bytes save at least 8.
TEST(ExeFileSystem, WritesReadBackAndStoreTheRightForm) {
    std::string posix = FsPosix("roundtrip.dat");
    unlink(posix.c_str());

    // Data that the codec shrinks by 4 to 7 bytes: coded, yet stored as it is.
    std::string smallSaving;
    for (u32 seed = 1; seed < 4000 && smallSaving.empty(); seed++) {
        std::string d = Pseudo(90, seed) + Repeat("ab", 5 + seed % 40);
        u32 packed = PackedSize(d);
        if (packed < d.size() && d.size() - packed < 8) smallSaving = d;
    }
    ASSERT_FALSE(smallSaving.empty()) << "no input that saves 4-7 bytes";

    struct Case {
        const char* name;
        u32 id, stream;
        std::string data;
        u32 flags;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"repetitive text", 5, 0, Repeat("the quick brown fox ", 200), 0, true},
        {"stored on request", 5, 3, Repeat("the quick brown fox ", 200), EXE_STREAM_WRITE_STORED, false},
        {"random bytes", 6, 0, Pseudo(3000, 7), 0, false},
        {"saves fewer than 8", 7, 1, smallSaving, 0, false},
        {"empty", 8, 255, "", 0, false},
        {"one byte", 9, 0, "x", 0, false},
        {"large", 10, 2, Repeat(Pseudo(1000, 3), 300), 0, true},
    };

    u32 error = 99;
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(0u, error);
    for (const Case& c : cases) FsWrite(fs, c.id, c.stream, c.data, c.flags);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(1u, ExeFileHasStream(fs, c.id, c.stream));
        EXPECT_EQ(c.data, ReadStream(fs, c.id, c.stream));
    }
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    ar::Archive a = ReadArchive(posix);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(a.files.count(c.id) && a.files[c.id].count(c.stream));
        const ar::Stream& s = a.files[c.id][c.stream];
        if (c.compressed) {
            ASSERT_EQ(8u, s.trailer);
            ASSERT_GE(s.stored.size(), 8u);
            EXPECT_EQ(Trailer(8, 0x8001, FsU32((u32)c.data.size())), s.stored.substr(s.stored.size() - 8));
            EXPECT_LE(s.stored.size(), c.data.size());
            EXPECT_EQ(PackedSize(c.data) + 8, s.stored.size());
        } else {
            EXPECT_EQ(0u, s.trailer);
            EXPECT_EQ(c.data, s.stored);
        }
    }

    // Read back after a reopen: the compressed streams are decompressed on the first lock.
    fs = FsOpen(posix, 0);
    ASSERT_NE(nullptr, fs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.data, ReadStream(fs, c.id, c.stream));
    }
    EXPECT_EQ("<absent>", ReadStream(fs, 5, 1));
    EXPECT_EQ("<absent>", ReadStream(fs, 99, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
}

// An open record is shared by every open of its stream (linked ids included); it keeps its
// data until the last open goes, and a rewrite replaces the data for every holder.
TEST(ExeFileSystem, OpensShareOneRecordAcrossLinkedIds) {
    std::string posix = FsPosix("links.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 5, 0, Repeat("five ", 100));
    FsWrite(fs, 5, 1, "five, stream one");
    EXPECT_EQ(1u, ExeFileLink(fs, 7, 5));
    EXPECT_EQ(0u, ExeFileLink(fs, 8, 1234)) << "absent existing id";
    u32 lo = 0, hi = 0;
    ASSERT_EQ(1u, ExeFileGetIdRange(fs, 7, &lo, &hi));
    EXPECT_EQ(5u, lo);
    EXPECT_EQ(7u, hi);
    EXPECT_EQ(0u, ExeFileGetIdRange(fs, 8, &lo, &hi));

    u32 h5 = 0, h7 = 0;
    ASSERT_EQ(1u, ExeFileOpenStream(fs, 5, 0, EXE_STREAM_OPEN_READ, &h5));
    ASSERT_EQ(1u, ExeFileOpenStream(fs, 7, 0, EXE_STREAM_OPEN_READ, &h7));
    u32 n5 = 0, n7 = 0;
    const void* p5 = ExeFileLockStream(fs, 5, 0, &n5);
    const void* p7 = ExeFileLockStream(fs, 7, 0, &n7);
    EXPECT_EQ(p5, p7) << "one record, decompressed once";
    EXPECT_EQ(Repeat("five ", 100), std::string((const char*)p7, n7));
    ExeFileUnlock(p5);
    ExeFileUnlock(p7);
    EXPECT_EQ(1u, ExeFileIsStreamReady(fs, 7, 0));
    ExeFileCloseStream(fs, 5, 0, &h5);

    // Deleting one of the two names leaves the other readable, even while open.
    EXPECT_EQ(1u, ExeFileDelete(fs, 5));
    EXPECT_EQ(0u, ExeFileDelete(fs, 5));
    EXPECT_EQ(Repeat("five ", 100), ReadStream(fs, 7, 0));
    EXPECT_EQ("five, stream one", ReadStream(fs, 7, 1));
    ExeFileCloseStream(fs, 7, 0, &h7);

    // Linking over an id that names a file of its own drops that file.
    FsWrite(fs, 9, 0, "nine");
    EXPECT_EQ(1u, ExeFileLink(fs, 9, 7));
    EXPECT_EQ(Repeat("five ", 100), ReadStream(fs, 9, 0));
    EXPECT_EQ(1u, ExeFileLink(fs, 9, 9)) << "a link to itself changes nothing";
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    ar::Archive a = ReadArchive(posix);
    EXPECT_EQ(0u, a.files.count(5));
    EXPECT_EQ(a.headOf[7], a.headOf[9]);
    EXPECT_EQ(2u, a.files[9].size());
}

// Opening with each flag combination, on a stream that exists and one that does not.
TEST(ExeFileSystem, OpenStreamFlags) {
    std::string posix = FsPosix("flags.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 3, 0, "present");
    struct Case {
        u32 flags;
        u32 stream;
        u32 result;
        u32 handle;
    };
    const Case cases[] = {
        {0, 0, 1, 0}, {0, 1, 0, 0},  // existence test
        {1, 0, 1, 1}, {1, 1, 0, 0},  // read
        {2, 0, 1, 0}, {2, 1, 1, 0},  // write only: at once
        {3, 0, 1, 1}, {3, 1, 1, 0},  // read and write: even when missing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " stream " << c.stream);
        u32 handle = 0;
        EXPECT_EQ(c.result, ExeFileOpenStream(fs, 3, c.stream, c.flags, &handle));
        EXPECT_EQ(c.handle, handle);
        ExeFileCloseStream(fs, 3, c.stream, &handle);
    }
    // A handle that is set on entry is a caller error.
    u32 handle = 1;
    EXPECT_ED_ASSERT_IN(ExeFileOpenStream(fs, 3, 0, 1, &handle), "ExeFileSystem");
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
}

// An empty stream opens without I/O and locks as length 0 without being corrupt.
TEST(ExeFileSystem, EmptyStreamIsNotCorrupt) {
    std::string posix = FsPosix("empty.dat");
    ar::Stream empty;
    TestWriteFile(posix, ar::Build(512, {{{4}, {{0, empty}}}}, 1));
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    TestLogCapture log;
    u64 before = ExeFileGetBytesInFlight();
    u32 handle = 0;
    ASSERT_EQ(1u, ExeFileOpenStream(fs, 4, 0, 1, &handle));
    EXPECT_EQ(before, ExeFileGetBytesInFlight()) << "no read issued";
    EXPECT_EQ(1u, ExeFileIsStreamReady(fs, 4, 0));
    u32 n = 99;
    const void* p = ExeFileLockStream(fs, 4, 0, &n);
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(ExeFileBufferFromData(p)->corrupt);
    ExeFileUnlock(p);
    ExeFileCloseStream(fs, 4, 0, &handle);
    EXPECT_FALSE(log.Contains("corrupt"));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    EXPECT_EQ(0u, ReadArchive(posix).flags & 2);
}

// Streams whose bytes, trailer or compressed data do not check read as empty and are logged;
// in a writable archive they request the full verification at the next open, and once their
// last reader closes them their file goes with every id that names it (it reads as missing,
// to be fetched again); in a read-only one neither happens. A trailer without a size is not
// damage: the bytes before it are the data.
TEST(ExeFileSystem, CorruptStreamsReadEmptyAndRequestRepair) {
    std::string packed = Repeat("payload ", 64);
    std::vector<u8> buf(packed.size());
    u32 n = 0;
    CmpCompress(buf.data(), &n, packed.data(), (u32)packed.size(), nullptr, 0, 0);
    ASSERT_LT(n + 8, packed.size());
    std::string coded((const char*)buf.data(), n);

    struct Case {
        const char* name;
        std::string stored;
        u16 trailer;
        bool flipByte;  // damage the stored bytes after the CRC was computed
        std::string expect;  // "" for corrupt
    };
    const std::vector<Case> cases = {
        {"CRC mismatch", "some plain stream data", 0, true, ""},
        {"good compressed", coded + Trailer(8, 0x8001, FsU32((u32)packed.size())), 8, false, packed},
        {"unknown required trailer type", coded + Trailer(8, 0x8002, FsU32((u32)packed.size())), 8, false, ""},
        {"size record of the wrong length", coded + Trailer(12, 0x8001, FsU32((u32)packed.size()) + "xxxx"), 12, false,
         ""},
        {"trailer record shorter than its head", "data" + Trailer(0, 0x0001, ""), 4, false, ""},
        {"trailer overruns the stored bytes", "data" + Trailer(9, 0x8001, FsU32(4)), 8, false, ""},
        {"uncompressed size below the stored size", coded + Trailer(8, 0x8001, FsU32(n - 1)), 8, false, ""},
        {"announced size beyond the limit", coded + Trailer(8, 0x8001, FsU32(0xFFFFFFF0u)), 8, false, ""},
        {"undecodable data", std::string(40, '\xFF') + Trailer(8, 0x8001, FsU32(400)), 8, false, ""},
        {"optional record only", "plain data" + Trailer(6, 0x0007, "ab"), 6, false, "plain data"},
        {"optional record before the size", coded + Trailer(4, 0x0003, "") + Trailer(8, 0x8001, FsU32((u32)packed.size())),
         12, false, packed},
    };
    for (u32 writable = 0; writable < 2; writable++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (writable ? " (writable)" : " (read-only)"));
            std::string posix = FsPosix("corrupt.dat");
            ar::Stream s;
            s.stored = c.stored;
            s.trailer = c.trailer;
            std::string file = ar::Build(512, {{{0x20, 0x21}, {{1, s}}}}, 1);
            if (c.flipByte) {
                size_t at = file.find(c.stored);
                ASSERT_NE(std::string::npos, at);
                file[at] ^= 0x20;
            }
            TestWriteFile(posix, file);
            ExeFileSystem* fs = FsOpen(posix, writable ? (u32)EXE_FS_OPEN_WRITE : 0u);
            ASSERT_NE(nullptr, fs);
            TestLogCapture log;
            // A reader holds the stream open while another reads it.
            u32 h = 0;
            ASSERT_EQ(1u, ExeFileOpenStream(fs, 0x20, 1, 1, &h));
            std::string got = ReadStream(fs, 0x20, 1);
            bool corrupt = c.expect.empty();
            EXPECT_EQ(c.expect, got);
            EXPECT_EQ(corrupt, log.Contains("File 0x20 stream 0x1 is corrupt"));
            // A second lock of the same record logs again.
            if (corrupt) {
                log.Clear();
                u32 a = 0, b = 0;
                const void* p1 = ExeFileLockStream(fs, 0x20, 1, &a);
                const void* p2 = ExeFileLockStream(fs, 0x20, 1, &b);
                EXPECT_EQ(0u, a + b);
                EXPECT_EQ(2u, log.Count("is corrupt"));
                ExeFileUnlock(p1);
                ExeFileUnlock(p2);
            }
            EXPECT_FALSE(log.Contains("dropped")) << "not while a reader has it open";
            ExeFileCloseStream(fs, 0x20, 1, &h);
            bool dropped = corrupt && writable;
            EXPECT_EQ(dropped, log.Contains("File 0x20 is corrupt and was dropped from the archive"));
            for (u32 id : {0x20u, 0x21u}) {
                EXPECT_EQ(dropped ? 0u : 1u, ExeFileHasStream(fs, id, 1)) << id;
            }
            ExeFileSystemRelease(fs);
            WaitTableEmpty();
            std::string after = TestReadFile(posix);
            u32 flags = (u8)after[28] | (u8)after[29] << 8;
            EXPECT_EQ(corrupt && writable ? 2u : 0u, flags & 2) << "repair requested";
            if (!writable) {
                EXPECT_EQ(file, after) << "a read-only archive is left unchanged";
            }
            if (writable) {
                ar::Archive stored;
                std::string why;
                ASSERT_TRUE(ar::Read(after, &stored, &why)) << why;
                EXPECT_EQ(dropped ? 0u : 2u, stored.files.count(0x20) + stored.files.count(0x21));
            }
        }
    }
}

// Errors of opening: a path open as a plain disk file, a file that is no archive, a missing
// file; a writable open creates a new archive over garbage; a second open shares the object.
TEST(ExeFileSystem, OpenErrorsAndSharing) {
    std::string garbage = FsPosix("garbage.dat");
    TestWriteFile(garbage, std::string(100, 'g'));
    u32 error = 0;
    EXPECT_EQ(nullptr, FsOpen(garbage, 0, &error));
    EXPECT_EQ(EXE_ERR_NOT_ARCHIVE, error);
    EXPECT_EQ(std::string(100, 'g'), TestReadFile(garbage)) << "left as it was";
    WaitTableEmpty();

    EXPECT_EQ(nullptr, FsOpen(FsPosix("missing.dat"), 0, &error));
    EXPECT_EQ(2u, error);

    ExeDiskFile* plain = ExeDiskFileOpen(TestClientPath(garbage).c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(nullptr, FsOpen(garbage, 0, &error));
    EXPECT_EQ(5u, error);
    ExeDiskFileRelease(plain);
    WaitTableEmpty();

    ExeFileSystem* fs = FsOpen(garbage, EXE_FS_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(0u, error);
    ExeFileSystem* again = FsOpen(garbage, 0, &error);
    EXPECT_EQ(fs, again);
    EXPECT_EQ(nullptr, ExeDiskFileOpen(TestClientPath(garbage).c_str(), EXE_DISK_OPEN_READ, &error));
    EXPECT_EQ(5u, error) << "an archive cannot be opened as a plain file";
    ExeFileSystemRelease(again);
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    ar::Archive a = ReadArchive(garbage);
    EXPECT_EQ(512u, a.blockSize);
    EXPECT_TRUE(a.files.empty());
}

// A file system that only read its archive leaves the file's length as it was; one that
// changed it cuts the file at the end of the last allocated block.
TEST(ExeFileSystem, ReleaseCutsOnlyAChangedArchive) {
    std::string posix = FsPosix("cut.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 2, 0, "small");
    FsWrite(fs, 1, 0, Pseudo(200000, 1));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    // Padding past the end: a read-only use keeps it.
    std::string bytes = TestReadFile(posix) + std::string(5000, '\0');
    TestWriteFile(posix, bytes);
    fs = FsOpen(posix, 0);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ("small", ReadStream(fs, 2, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    EXPECT_EQ(bytes.size(), TestReadFile(posix).size());

    // Deleting the large file; the commits that follow move the tables into the space it
    // freed (a commit's old tables are released by the next one), so the end mark drops and
    // the file is cut below the large stream.
    fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ(1u, ExeFileDelete(fs, 1));
    for (u32 i = 0; i < 3; i++) {
        WaitCommitted(fs);
        FsWrite(fs, 3, 0, std::string(1 + i, 'x'));
    }
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    std::string after = TestReadFile(posix);
    EXPECT_LT(after.size(), 200000u);
    ar::Archive a = ReadArchive(posix);
    EXPECT_EQ(2u, a.files.size());
    EXPECT_EQ("small", a.files[2][0].stored);
}

// An archive file that cannot be written: reads work, writes, deletes and links are refused.
TEST(ExeFileSystem, ReadOnlyFileRefusesChanges) {
    std::string posix = FsPosix("readonly.dat");
    ar::Stream s;
    s.stored = "kept";
    TestWriteFile(posix, ar::Build(512, {{{6}, {{0, s}}}}, 1));
    // The back-end flag opens the file for reading only.
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_BACKEND);
    ASSERT_NE(nullptr, fs);
    TestLogCapture log;
    u32 handle = 0;
    ExeFileWriteStream(fs, 6, 0, "new", 3, 0, &handle);
    EXPECT_EQ(0u, handle);
    EXPECT_EQ(0u, ExeFileDelete(fs, 6));
    EXPECT_EQ(0u, ExeFileLink(fs, 7, 6));
    EXPECT_TRUE(log.Contains("read-only"));
    EXPECT_EQ("kept", ReadStream(fs, 6, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    EXPECT_EQ("kept", ReadArchive(posix).files[6][0].stored);
}

// After a write of the archive failed, every later write, delete and link is refused and
// keeps being refused, leaving open streams with the data the archive has; once reopened,
// the archive takes changes again.
TEST(ExeFileSystem, ChangesAfterAFailedWriteAreRefusedUntilReopened) {
    std::string posix = FsPosix("failed.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 1, 0, "first");
    FsWrite(fs, 2, 0, "two");
    WaitCommitted(fs);
    u32 reading = 0;
    ASSERT_EQ(1u, ExeFileOpenStream(fs, 1, 0, EXE_STREAM_OPEN_READ, &reading));
    MakeWritesFail(fs);

    TestLogCapture log;
    for (int again = 0; again < 2; again++) {
        u32 handle = 0;
        EXPECT_EQ(0u, ExeFileWriteStream(fs, 1, 0, "second", 6, 0, &handle));
        EXPECT_EQ(0u, handle);
        EXPECT_EQ(0u, ExeFileWriteStream(fs, 3, 0, "new", 3, 0, &handle));
        EXPECT_EQ(0u, ExeFileDelete(fs, 2));
        EXPECT_EQ(0u, ExeFileLink(fs, 4, 2));
    }
    EXPECT_TRUE(log.Contains("Archive write failed earlier"));
    u32 n = 0;
    const void* p = ExeFileLockStream(fs, 1, 0, &n);
    EXPECT_EQ("first", std::string((const char*)p, n)) << "the open record keeps the stored data";
    ExeFileUnlock(p);
    ExeFileCloseStream(fs, 1, 0, &reading);
    EXPECT_EQ("two", ReadStream(fs, 2, 0));
    EXPECT_EQ("<absent>", ReadStream(fs, 3, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ("first", ReadStream(fs, 1, 0));
    u32 handle = 0;
    EXPECT_EQ(1u, ExeFileWriteStream(fs, 1, 0, "second", 6, 0, &handle));
    ExeFileCloseStream(fs, 1, 0, &handle);
    EXPECT_EQ(1u, ExeFileDelete(fs, 2));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    ar::Archive a = ReadArchive(posix);
    EXPECT_EQ("second", a.files[1][0].stored);
    EXPECT_EQ(0u, a.files.count(2));
}

namespace {

ssize_t NoSpaceWrite(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

// Waits until the archive has committed every change, or has failed, and its I/O has
// completed -> whether it failed.
bool SettleCommit(ExeFileSystem* fs) {
    for (int i = 0; i < 10000; i++) {
        ExeFileLockEnter();
        ExeArchiveState st;
        ExeArchiveGetState(fs->archive, &st);
        bool settled = (st.failed || (!st.dirty && st.phase == 0)) && fs->disk.outstanding == 0;
        ExeFileLockLeave();
        if (settled) return st.failed != 0;
        usleep(1000);
    }
    ADD_FAILURE() << "the archive never settled";
    return true;
}

size_t DiskFullLines(const TestLogCapture& log) {
    size_t n = 0;
    for (const TestLogLine& l : log.Lines())
        if (l.level == 2 && l.text.rfind("The disk is full: ", 0) == 0) n++;
    return n;
}

}  // namespace

// The disk fills under the archive's commit: the process goes on, the archive keeps its last
// commit (the changes under way are lost, nothing stored before), and the full disk is told
// once, however many writes fail.
TEST(ExeFileSystem, AFullDiskUnderTheCommitKeepsTheLastCommit) {
    std::string posix = FsPosix("full.dat");
    unlink(posix.c_str());
    ExeDiskFullTestReset();
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 1, 0, "first");
    FsWrite(fs, 2, 0, "two");
    ASSERT_FALSE(SettleCommit(fs));

    TestLogCapture log;
    W9xFileSetWriteProc(NoSpaceWrite);
    // Changes while the disk is full: the first write's failure refuses the later ones.
    const auto change = [&](u32 id, const std::string& data) {
        u32 handle = 0;
        ExeFileWriteStream(fs, id, 0, data.data(), (u32)data.size(), 0, &handle);
        if (handle) ExeFileCloseStream(fs, id, 0, &handle);
    };
    change(1, "second");
    change(3, Pseudo(5000, 3));
    ExeFileDelete(fs, 2);
    EXPECT_TRUE(SettleCommit(fs)) << "the commit failed";
    u32 handle = 0;
    EXPECT_EQ(0u, ExeFileWriteStream(fs, 4, 0, "more", 4, 0, &handle)) << "later changes are refused";
    W9xFileSetWriteProc(nullptr);
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    EXPECT_EQ(1u, DiskFullLines(log));
    EXPECT_EQ(1u, ExeDiskFullTake());

    ar::Archive a = ReadArchive(posix);
    EXPECT_EQ("first", a.files[1][0].stored);
    EXPECT_EQ("two", a.files[2][0].stored);
    EXPECT_EQ(0u, a.files.count(3));
    EXPECT_EQ(0u, a.files.count(4));
    fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    EXPECT_EQ("first", ReadStream(fs, 1, 0));
    EXPECT_EQ("two", ReadStream(fs, 2, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    ExeDiskFullTestReset();
}

// The same on a real file system that fills: a small one of the test's own (a tmpfs mounted in
// a user and mount namespace of the child's own, which needs no privileges where the system
// allows such namespaces; skipped where it does not). Content goes in until a commit fails for
// lack of space; every commit before it is kept whole.
TEST(ExeFileSystemChild, ASmallFileSystemFills) {
    const char* dir = getenv("DM_CHILD");
    if (!dir || !*dir || strcmp(dir, "1") == 0) GTEST_SKIP();
    if (mount("tmpfs", dir, "tmpfs", 0, "size=512k,mode=0700") != 0) {
        fprintf(stderr, "no tmpfs can be mounted: %s\n", strerror(errno));
        _exit(77);
    }
    std::string posix = std::string(dir) + "/small.dat";
    ExeDiskFullTestReset();
    TestLogCapture log;
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    u32 committed = 0;
    bool failed = false;
    for (u32 id = 1; id <= 100 && !failed; id++) {
        u32 handle = 0;
        std::string data = Pseudo(48 * 1024, id);
        if (!ExeFileWriteStream(fs, id, 0, data.data(), (u32)data.size(), 0, &handle)) break;
        ExeFileCloseStream(fs, id, 0, &handle);
        failed = SettleCommit(fs);
        if (!failed) committed = id;
    }
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
    EXPECT_TRUE(failed) << "the file system never filled";
    EXPECT_GT(committed, 0u) << "nothing went in";
    EXPECT_EQ(1u, DiskFullLines(log));
    ar::Archive a = ReadArchive(posix);
    for (u32 id = 1; id <= committed; id++) EXPECT_EQ(Pseudo(48 * 1024, id), a.files[id][0].stored) << id;
    EXPECT_EQ(0u, a.files.count(committed + 1));
    umount2(dir, MNT_DETACH);
}

TEST(ExeFileSystem, ASmallFileSystemFills) {
    std::string dir = FsPosix("small");
    TestRemoveTree(dir);
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    std::string out = dir + ".out";
    // The child enters a user and mount namespace of its own, as `unshare -rm` makes one: it is
    // root there, with this process's user and group mapped to root. (Everything it writes is
    // made before the fork.)
    const std::string uidMap = "0 " + std::to_string(getuid()) + " 1";
    const std::string gidMap = "0 " + std::to_string(getgid()) + " 1";
    const auto put = [](const char* path, const std::string& text) {
        int fd = open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        (void)!write(fd, text.data(), text.size());
        close(fd);
    };
    const int rc = TestRunSelf({"--gtest_filter=ExeFileSystemChild.ASmallFileSystemFills"},
                               {"DM_CHILD=" + dir, std::string("TMPDIR=") + TestDataRoot()}, out, [&] {
                                   if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return;
                                   put("/proc/self/setgroups", "deny");
                                   put("/proc/self/uid_map", uidMap);
                                   put("/proc/self/gid_map", gidMap);
                                   mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
                               });
    if (rc == 77) GTEST_SKIP() << "no small file system can be mounted here: " << TestReadFile(out);
    EXPECT_EQ(0, rc) << TestReadFile(out);
}

// Caller errors: deleting or replacing a file whose stream is open, reading a stream that
// is not open, closing a stream that was never opened.
TEST(ExeFileSystem, MisuseFailsAssertions) {
    std::string posix = FsPosix("misuse.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 1, 0, "one");
    FsWrite(fs, 2, 0, "two");
    u32 handle = 0;
    ASSERT_EQ(1u, ExeFileOpenStream(fs, 1, 0, 1, &handle));
    EXPECT_ED_ASSERT_IN(ExeFileDelete(fs, 1), "ExeFileSystem");
    EXPECT_ED_ASSERT_IN(ExeFileLink(fs, 1, 2), "ExeFileSystem");
    EXPECT_EQ("one", ReadStream(fs, 1, 0)) << "nothing was changed";
    ExeFileCloseStream(fs, 1, 0, &handle);

    u32 n = 0;
    EXPECT_ED_ASSERT_IN(ExeFileLockStream(fs, 2, 0, &n), "ExeFileSystem");
    EXPECT_ED_ASSERT_IN(ExeFileIsStreamReady(fs, 2, 0), "ExeFileSystem");
    u32 stale = 1;
    EXPECT_ED_ASSERT_IN(ExeFileCloseStream(fs, 2, 0, &stale), "ExeFileSystem");
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
}

// A reader holds a file's stream open by its base id while newer versions move the ids the
// way the file cache does: the old version's ids get the temporary bit, the new version is
// written and the base id is linked to it. The reader keeps its bytes and closes without
// harm; opens after the last close see the new version.
TEST(ExeFileSystem, OpenStreamKeepsItsBytesWhileItsIdMoves) {
    std::string posix = FsPosix("moving.dat");
    unlink(posix.c_str());
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    const u32 mark = 0x80000000u, base = 0x3000, v1 = 0x3005, v2 = 0x3009, v3 = 0x300c;
    const std::string a = Repeat("version one ", 200), b = Repeat("version two ", 300), c = "three";
    FsWrite(fs, v1, 0, a);
    ASSERT_EQ(1u, ExeFileLink(fs, base, v1));

    u32 held = 0;
    ASSERT_EQ(1u, ExeFileOpenStream(fs, base, 0, EXE_STREAM_OPEN_READ, &held));
    auto heldBytes = [&] {
        u32 n = 0;
        const void* p = ExeFileLockStream(fs, base, 0, &n);
        std::string s((const char*)p, n);
        ExeFileUnlock(p);
        EXPECT_EQ(1u, ExeFileIsStreamReady(fs, base, 0));
        return s;
    };
    EXPECT_EQ(a, heldBytes());

    // A lookup for a newer version: both ids of the current one take the temporary bit.
    for (u32 id : {base, v1}) {
        ASSERT_EQ(1u, ExeFileLink(fs, id | mark, id));
        ASSERT_EQ(1u, ExeFileDelete(fs, id));
    }
    EXPECT_EQ(0u, ExeFileHasStream(fs, base, 0));
    EXPECT_EQ(a, heldBytes());

    // The commit: the new version is written, the marked ids go (the old file with the last
    // of them) and the base id names the new version.
    FsWrite(fs, v2, 0, b);
    ASSERT_EQ(1u, ExeFileDelete(fs, v1 | mark));
    ASSERT_EQ(1u, ExeFileDelete(fs, base | mark));
    ASSERT_EQ(1u, ExeFileLink(fs, base, v2));
    EXPECT_EQ(b, ReadStream(fs, v2, 0));
    EXPECT_EQ(a, heldBytes()) << "the reader keeps the version it opened";

    // A later version linked straight over the held base id, which still shares v2's file.
    u32 again = 0;
    ExeFileCloseStream(fs, base, 0, &held);
    EXPECT_EQ(0u, held);
    ASSERT_EQ(1u, ExeFileOpenStream(fs, base, 0, EXE_STREAM_OPEN_READ, &held));
    EXPECT_EQ(b, heldBytes()) << "opened after the last close: the new version";
    FsWrite(fs, v3, 0, c);
    ASSERT_EQ(1u, ExeFileLink(fs, base, v3));
    EXPECT_EQ(b, heldBytes());
    ASSERT_EQ(1u, ExeFileOpenStream(fs, base, 0, EXE_STREAM_OPEN_READ, &again));
    EXPECT_EQ(b, heldBytes()) << "a second open shares the held record";
    ExeFileCloseStream(fs, base, 0, &again);
    ExeFileCloseStream(fs, base, 0, &held);
    EXPECT_EQ(c, ReadStream(fs, base, 0));
    EXPECT_EQ(b, ReadStream(fs, v2, 0));
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    ar::Archive r = ReadArchive(posix);
    EXPECT_EQ(0u, r.files.count(v1));
    EXPECT_EQ(0u, r.files.count(base | mark));
    EXPECT_EQ(r.headOf[base], r.headOf[v3]);
}

// Several threads open, lock and close the same compressed stream at once: every one sees
// the data, and the record goes with the last close.
TEST(ExeFileSystem, ConcurrentReadersShareTheDecompressedData) {
    std::string posix = FsPosix("threads.dat");
    unlink(posix.c_str());
    std::string data = Repeat(Pseudo(500, 9), 40);
    ExeFileSystem* fs = FsOpen(posix, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, fs);
    FsWrite(fs, 11, 0, data);
    ExeFileSystemRelease(fs);
    WaitTableEmpty();

    fs = FsOpen(posix, 0);
    ASSERT_NE(nullptr, fs);
    std::vector<std::thread> threads;
    std::vector<int> ok(8, 0);
    for (int t = 0; t < 8; t++)
        threads.emplace_back([&, t] {
            int good = 1;
            for (int i = 0; i < 20; i++) {
                u32 h = 0;
                if (!ExeFileOpenStream(fs, 11, 0, 1, &h)) good = 0;
                while (!ExeFileIsStreamReady(fs, 11, 0)) usleep(100);
                u32 n = 0;
                const void* p = ExeFileLockStream(fs, 11, 0, &n);
                if (std::string((const char*)p, n) != data) good = 0;
                ExeFileUnlock(p);
                ExeFileCloseStream(fs, 11, 0, &h);
            }
            ok[t] = good;
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; t++) EXPECT_EQ(1, ok[t]) << "thread " << t;
    ExeFileLockEnter();
    EXPECT_EQ(nullptr, fs->streams.First());
    ExeFileLockLeave();
    ExeFileSystemRelease(fs);
    WaitTableEmpty();
}

// Copying what the destination lacks: whole files arrive under their ids, files the
// destination has are left alone (also in an older version), no temporary id stays behind,
// an older version that lacks a stream goes, progress runs to the total, and a cancel stops
// the copy.
TEST(ExeFileSystem, CopyMissingBringsTheDestinationUpToDate) {
    std::string src = FsPosix("copy_src.dat");
    std::string dst = FsPosix("copy_dst.dat");
    unlink(src.c_str());
    unlink(dst.c_str());
    ExeFileSystem* s = FsOpen(src, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, s);
    // Base 100 names file 5000 (two streams); base 200 names 6000; 300 stands alone.
    FsWrite(s, 5000, 0, Repeat("five thousand ", 300));
    FsWrite(s, 5000, 1, Pseudo(4000, 5));
    ASSERT_EQ(1u, ExeFileLink(s, 100, 5000));
    FsWrite(s, 6000, 0, "six thousand");
    ASSERT_EQ(1u, ExeFileLink(s, 200, 6000));
    FsWrite(s, 300, 0, "three hundred");
    FsWrite(s, 300, 2, "");
    FsWrite(s, 7000 | 0x80000000u, 0, "a superseded version");  // its id has the temporary bit
    FsWrite(s, 8000, 0, "eight thousand");
    ASSERT_EQ(1u, ExeFileLink(s, 400, 8000));

    ExeFileSystem* d = FsOpen(dst, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, d);
    // The destination already has base 200 and an older version of base 100.
    FsWrite(d, 6000, 0, "six thousand (destination)");
    ASSERT_EQ(1u, ExeFileLink(d, 200, 6000));
    FsWrite(d, 4000, 0, "older version");
    ASSERT_EQ(1u, ExeFileLink(d, 100, 4000));
    FsWrite(d, 4000 | 0x80000000u, 0, "superseded");
    // An older version of base 400 with every stream the source has.
    FsWrite(d, 7500, 0, "seven thousand five hundred");
    ASSERT_EQ(1u, ExeFileLink(d, 400, 7500));

    Array<ExeArchiveListing> listing;
    ExeFileListEntries(s, &listing);
    ASSERT_EQ(7u, listing.count);
    struct Progress {
        std::vector<std::pair<u64, u64>> calls;
        size_t cancelAt = ~(size_t)0;
        static u32 Proc(uintptr_t user, u64 done, u64 total) {
            Progress* p = (Progress*)user;
            p->calls.push_back({done, total});
            return p->calls.size() >= p->cancelAt ? 0 : 1;
        }
    } progress;
    u32 cancelled = 9;
    EXPECT_EQ(1u, ExeFileCopyMissing(s, d, &listing, Progress::Proc, (uintptr_t)&progress, &cancelled));
    EXPECT_EQ(0u, cancelled);
    listing.FreeStorage();

    // Base 100: the destination holds the older version 4000, which goes; the copy brings
    // every stream of 5000, including the one the old version also had.
    ASSERT_FALSE(progress.calls.empty());
    u64 total = progress.calls.back().second;
    EXPECT_EQ(total, progress.calls.back().first);
    for (size_t i = 1; i < progress.calls.size(); i++) EXPECT_LT(progress.calls[i - 1].first, progress.calls[i].first);

    EXPECT_EQ("three hundred", ReadStream(d, 300, 0));
    EXPECT_EQ("a superseded version", ReadStream(d, 7000 | 0x80000000u, 0));
    EXPECT_EQ("<absent>", ReadStream(d, 300, 2)) << "empty streams carry nothing to copy";
    EXPECT_EQ("six thousand (destination)", ReadStream(d, 200, 0)) << "present files are left alone";
    EXPECT_EQ("seven thousand five hundred", ReadStream(d, 400, 0)) << "an older version lacking nothing stays";
    EXPECT_EQ("<absent>", ReadStream(d, 8000, 0));
    EXPECT_EQ(Repeat("five thousand ", 300), ReadStream(d, 100, 0));
    EXPECT_EQ(Pseudo(4000, 5), ReadStream(d, 100, 1));
    EXPECT_EQ(Pseudo(4000, 5), ReadStream(d, 5000, 1));
    u32 lo = 0, hi = 0;
    ASSERT_EQ(1u, ExeFileGetIdRange(d, 100, &lo, &hi));
    EXPECT_EQ(100u, lo);
    EXPECT_EQ(5000u, hi);
    EXPECT_EQ(0u, ExeFileGetIdRange(d, 4000, &lo, &hi)) << "the old version went";
    EXPECT_EQ(0u, ExeFileGetIdRange(d, 4000 | 0x80000000u, &lo, &hi)) << "its superseded copy too";
    Array<ExeArchiveListing> after;
    ExeFileListEntries(d, &after);
    for (u32 i = 0; i < after.count; i++) {
        if (after.data[i].highestId != (7000 | 0x80000000u)) {
            EXPECT_EQ(0u, after.data[i].highestId & 0x80000000u) << "no temporary id";
        }
    }
    after.FreeStorage();
    ExeFileSystemRelease(d);
    WaitTableCount(1);  // the source stays open

    // A cancel at the first progress call stops the copy there.
    unlink(dst.c_str());
    d = FsOpen(dst, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, d);
    ExeFileListEntries(s, &listing);
    progress.calls.clear();
    progress.cancelAt = 1;
    EXPECT_EQ(1u, ExeFileCopyMissing(s, d, &listing, Progress::Proc, (uintptr_t)&progress, &cancelled));
    EXPECT_EQ(1u, cancelled);
    EXPECT_EQ(1u, progress.calls.size());
    listing.FreeStorage();
    ExeFileSystemRelease(d);
    ExeFileSystemRelease(s);
    WaitTableEmpty();
    ar::Archive a = ReadArchive(dst);
    EXPECT_LE(a.files.size(), 1u);
}

// A destination that refuses changes ends the copy with a failure: one opened read-only, and
// one whose writes start failing during the copy, so that the deletes which put a copied
// file in place are refused while the ids they name stay.
TEST(ExeFileSystem, CopyMissingFailsWhenTheDestinationRefusesChanges) {
    std::string src = FsPosix("refuse_src.dat");
    std::string dst = FsPosix("refuse_dst.dat");
    unlink(src.c_str());
    ExeFileSystem* s = FsOpen(src, EXE_FS_OPEN_WRITE);
    ASSERT_NE(nullptr, s);
    FsWrite(s, 5000, 0, "five thousand");
    FsWrite(s, 5000, 1, "stream one");
    ASSERT_EQ(1u, ExeFileLink(s, 100, 5000));
    for (bool readOnly : {true, false}) {
        SCOPED_TRACE(readOnly ? "read-only destination" : "writes fail during the copy");
        unlink(dst.c_str());
        // The destination holds an older version of base 100 that lacks stream 1.
        ExeFileSystem* d = FsOpen(dst, EXE_FS_OPEN_WRITE);
        ASSERT_NE(nullptr, d);
        FsWrite(d, 4000, 0, "older version");
        ASSERT_EQ(1u, ExeFileLink(d, 100, 4000));
        if (readOnly) {
            ExeFileSystemRelease(d);
            WaitTableCount(1);
            d = FsOpen(dst, EXE_FS_OPEN_BACKEND);
            ASSERT_NE(nullptr, d);
        }
        const std::string before = TestReadFile(dst);
        struct Fail {
            ExeFileSystem* destination;
            bool now;
            static u32 Proc(uintptr_t user, u64, u64) {
                Fail* f = (Fail*)user;
                if (f->now) MakeWritesFail(f->destination, true);  // the copy is writing
                f->now = false;
                return 1;
            }
        } fail = {d, !readOnly};
        Array<ExeArchiveListing> listing;
        ExeFileListEntries(s, &listing);
        u32 cancelled = 9;
        std::future<u32> copy = std::async(std::launch::async, [&] {
            return ExeFileCopyMissing(s, d, &listing, Fail::Proc, (uintptr_t)&fail, &cancelled);
        });
        if (copy.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            fprintf(stderr, "ExeFileCopyMissing never returned\n");
            _exit(1);
        }
        EXPECT_EQ(0u, copy.get());
        EXPECT_EQ(0u, cancelled);
        listing.FreeStorage();
        u32 lo = 0, hi = 0;
        ASSERT_EQ(1u, ExeFileGetIdRange(d, 100, &lo, &hi));
        EXPECT_EQ(4000u, hi) << "the old version is still named";
        EXPECT_EQ("older version", ReadStream(d, 100, 0));
        ExeFileSystemRelease(d);
        WaitTableCount(1);
        if (readOnly) {
            EXPECT_EQ(before, TestReadFile(dst));
        }
    }
    ExeFileSystemRelease(s);
    WaitTableEmpty();
}
