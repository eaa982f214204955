// Disk files through the open-file table: sharing, whole-file reads, safe and plain content
// replacement (order of writes, cuts), deletion, text conversion, CRC-checked reads and the
// throttle.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Mem.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeFileBuffer.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::string DiskFilePosix(const char* name) { return std::string(TestDataRoot()) + "/" + name; }

// Whether the path is in the open-file table, as either kind.
bool IsOpen(const std::u16string& path) {
    ExeFileLockEnter();
    u32 error = 0;
    ExeDiskFile* f = ExeDiskFileLookup(path.c_str(), EXE_DISK_FILE_PLAIN, 0, &error);
    if (!f && error) f = ExeDiskFileLookup(path.c_str(), EXE_DISK_FILE_ARCHIVE, 0, &error);
    if (f) f->refs--;  // give back the look-up's reference; the holders keep theirs
    ExeFileLockLeave();
    return f != nullptr;
}

// Waits until the path's entry has gone (its last requests completed).
void WaitClosed(const std::u16string& path) {
    for (int i = 0; i < 30000 && IsOpen(path); i++) usleep(1000);
    ASSERT_FALSE(IsOpen(path));
}

// Records the back end's writes (offset, bytes, file length before the write).
std::mutex g_writeMutex;
std::vector<std::pair<long long, size_t>> g_writes;
ssize_t RecordingWrite(int fd, const void* data, size_t bytes, off_t offset) {
    {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        g_writes.push_back({(long long)offset, bytes});
    }
    return pwrite(fd, data, bytes, offset);
}

struct WriteRecorder {
    WriteRecorder() {
        g_writes.clear();
        W9xFileSetWriteProc(RecordingWrite);
    }
    ~WriteRecorder() { W9xFileSetWriteProc(nullptr); }
    std::vector<std::pair<long long, size_t>> Writes() {
        std::lock_guard<std::mutex> lock(g_writeMutex);
        return g_writes;
    }
};

std::string LockedContent(ExeDiskFile* f) {
    u32 n = 0;
    const void* p = ExeDiskFileLock(f, &n);
    std::string s((const char*)p, n);
    EXPECT_EQ(0, ((const u8*)p)[n]) << "content is terminated";
    ExeFileUnlock(p);
    return s;
}

}  // namespace

TEST(ExeDiskFile, SharedOpenAndWholeFileRead) {
    std::string posix = DiskFilePosix("shared.txt");
    TestWriteFile(posix, "hello, disk");
    std::u16string path = TestClientPath(posix);
    u32 error = 99;
    ExeDiskFile* a = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0u, error);
    ExeDiskFile* b = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    EXPECT_EQ(a, b);
    EXPECT_EQ("hello, disk", LockedContent(a));
    EXPECT_EQ(2u, a->refs);
    EXPECT_EQ(1u, ExeDiskFileIsReady(a));
    struct stat st;
    ASSERT_EQ(0, stat(posix.c_str(), &st));
    EXPECT_NE(0u, ExeDiskFileGetTime(a));
    ExeDiskFileRelease(b);
    ExeDiskFileRelease(a);
    WaitClosed(path);
    EXPECT_EQ("hello, disk", TestReadFile(posix));

    // An empty file reads as an empty, terminated content.
    std::string empty = DiskFilePosix("empty.txt");
    TestWriteFile(empty, "");
    std::u16string epath = TestClientPath(empty);
    ExeDiskFile* e = ExeDiskFileOpen(epath.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("", LockedContent(e));
    ExeDiskFileRelease(e);

    // A missing file opened for reading fails with the back end's code.
    std::u16string missing = TestClientPath(DiskFilePosix("missing.txt"));
    EXPECT_EQ(nullptr, ExeDiskFileOpen(missing.c_str(), EXE_DISK_OPEN_READ, &error));
    EXPECT_EQ(2u, error);
    WaitClosed(epath);
}

TEST(ExeDiskFile, ReadAfterWriteReturnsNewContentAtOnce) {
    std::string posix = DiskFilePosix("rw.bin");
    std::u16string path = TestClientPath(posix);
    u32 error;
    ExeDiskFile* w = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, w);
    ExeDiskFileWrite(w, "new content", 11, 1);
    ExeDiskFile* r = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_EQ(w, r);
    EXPECT_EQ(1u, ExeDiskFileIsReady(r));
    EXPECT_EQ("new content", LockedContent(r));
    ExeDiskFileRelease(r);
    ExeDiskFileRelease(w);
    WaitClosed(path);
    EXPECT_EQ("new content", TestReadFile(posix));
}

// A read that ends early (the file shrank after it was opened) gives no content: length 0
// and the back end's code reach the caller instead of zeros standing for data. An open
// after the last release reads the file as it now is.
TEST(ExeDiskFile, ShortReadReachesTheCallerAsAnError) {
    std::string posix = DiskFilePosix("shrunk.txt");
    TestWriteFile(posix, "0123456789");
    std::u16string path = TestClientPath(posix);
    u32 error = 99;
    ExeDiskFile* held = ExeDiskFileOpen(path.c_str(), 0, &error);  // knows the length, reads nothing
    ASSERT_NE(nullptr, held);
    ASSERT_EQ(0, truncate(posix.c_str(), 4));
    ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_EQ(held, f);
    u32 n = 99, readError = 0;
    const void* p = ExeDiskFileLock(f, &n, &readError);
    EXPECT_EQ(0u, n);
    EXPECT_NE(0u, readError);
    EXPECT_EQ(0, ((const u8*)p)[0]) << "terminated";
    ExeFileUnlock(p);
    ExeDiskFileRelease(f);
    ExeDiskFileRelease(held);
    WaitClosed(path);

    f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, f);
    p = ExeDiskFileLock(f, &n, &readError);
    EXPECT_EQ("0123", std::string((const char*)p, n));
    EXPECT_EQ(0u, readError);
    ExeFileUnlock(p);
    ExeDiskFileRelease(f);
    WaitClosed(path);
}

// The file system tells names apart by case, and so does the table: two names that differ
// only in case are two files, each with its own content, and an open one does not keep the
// other from being deleted.
TEST(ExeDiskFile, NamesDifferingInCaseAreDifferentFiles) {
    std::string upperPosix = DiskFilePosix("NOTES.txt"), lowerPosix = DiskFilePosix("notes.txt");
    TestWriteFile(upperPosix, "upper case");
    TestWriteFile(lowerPosix, "lower case");
    std::u16string upper = TestClientPath(upperPosix), lower = TestClientPath(lowerPosix);
    u32 error;
    ExeDiskFile* u = ExeDiskFileOpen(upper.c_str(), EXE_DISK_OPEN_READ, &error);
    ExeDiskFile* l = ExeDiskFileOpen(lower.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, u);
    ASSERT_NE(nullptr, l);
    EXPECT_NE(u, l);
    EXPECT_EQ("upper case", LockedContent(u));
    EXPECT_EQ("lower case", LockedContent(l));
    ExeDiskFileRelease(l);
    WaitClosed(lower);
    EXPECT_EQ(1u, ExeDiskFileDelete(lower.c_str(), &error)) << "error " << error;
    EXPECT_EQ("<missing>", TestReadFile(lowerPosix));
    EXPECT_EQ("upper case", TestReadFile(upperPosix));
    ExeDiskFileRelease(u);
    WaitClosed(upper);
}

// Replacing content: which writes reach the file, in which order, and what the file holds
// after the queue has drained and after the release.
TEST(ExeDiskFile, ContentReplacementOrderAndCuts) {
    struct Case {
        const char* name;
        u32 oldBytes;
        u32 newBytes;
        u32 safe;
        std::vector<std::pair<long long, size_t>> writes;
        size_t lengthWhileOpen;
    };
    const Case cases[] = {
        {"safe grow", 10, 30, 1, {{10, 20}, {0, 10}}, 30},
        {"safe shrink", 10, 4, 1, {{0, 4}}, 4},
        {"safe same size", 10, 10, 1, {{0, 10}}, 10},
        {"safe from empty", 0, 5, 1, {{0, 5}}, 5},
        {"safe to empty", 10, 0, 1, {}, 0},
        {"plain shrink keeps length until release", 10, 4, 0, {{0, 4}}, 10},
        {"plain grow", 10, 30, 0, {{0, 30}}, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string posix = DiskFilePosix("replace.bin");
        std::string oldBytes(c.oldBytes, 'o');
        TestWriteFile(posix, oldBytes);
        std::string newBytes;
        for (u32 i = 0; i < c.newBytes; i++) newBytes += (char)('a' + i % 26);
        std::u16string path = TestClientPath(posix);
        u32 error;
        ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, f);
        {
            WriteRecorder rec;
            ExeDiskFileWrite(f, newBytes.data(), c.newBytes, c.safe);
            // Hold a second reference while the queue drains, so the length can be seen
            // before the release.
            ExeDiskFile* hold = ExeDiskFileOpen(path.c_str(), 0, &error);
            ASSERT_EQ(f, hold);
            ExeDiskFileRelease(f);
            for (int i = 0; i < 30000; i++) {
                ExeFileLockEnter();
                bool busy = hold->outstanding || hold->queueHead;
                ExeFileLockLeave();
                if (!busy) break;
                usleep(1000);
            }
            EXPECT_EQ(c.writes, rec.Writes());
            struct stat st;
            ASSERT_EQ(0, stat(posix.c_str(), &st));
            EXPECT_EQ(c.lengthWhileOpen, (size_t)st.st_size);
            ExeDiskFileRelease(hold);
            WaitClosed(path);
        }
        EXPECT_EQ(newBytes, TestReadFile(posix));
    }
}

TEST(ExeDiskFile, DeleteRefusesOpenFiles) {
    std::string posix = DiskFilePosix("del.txt");
    TestWriteFile(posix, "x");
    std::u16string path = TestClientPath(posix);
    u32 error;
    ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
    ASSERT_NE(nullptr, f);
    EXPECT_EQ(0u, ExeDiskFileDelete(path.c_str(), &error));
    EXPECT_EQ(5u, error);
    EXPECT_EQ("x", TestReadFile(posix));
    ExeDiskFileRelease(f);
    WaitClosed(path);
    EXPECT_EQ(1u, ExeDiskFileDelete(path.c_str(), &error));
    EXPECT_EQ("<missing>", TestReadFile(posix));
    EXPECT_EQ(0u, ExeDiskFileDelete(path.c_str(), &error));
    EXPECT_EQ(4u, error);
}

namespace {

// An archive-kind entry made by the test, as the archive file system makes its own.
std::vector<u32> g_notified;
void RecordNotify(ExeDiskFile*, u32 kind, ExeFileRequestInfo*, ExeFileBuffer*) { g_notified.push_back(kind); }
u32 g_destroyed;
void DestroyEntry(ExeDiskFile* f) {
    g_destroyed++;
    ExeFileClose(f->handle, 0xFFFFFFFFu, 0xFFFFFFFFu);
    MemFree(f);
}

ExeDiskFile* OpenArchiveEntry(const std::u16string& path, u32* error) {
    ExeFileLockEnter();
    ExeDiskFile* e = ExeDiskFileLookup(path.c_str(), EXE_DISK_FILE_ARCHIVE, EXE_DISK_OPEN_WRITE, error);
    if (!e && !*error) {
        e = (ExeDiskFile*)MemAlloc(sizeof(ExeDiskFile), MEM_FLAG_ZERO, "test", __LINE__);
        if (!ExeDiskFileOpenEntry(e, path.c_str(), EXE_DISK_FILE_ARCHIVE, EXE_DISK_OPEN_WRITE, error)) {
            MemFree(e);
            e = nullptr;
        } else {
            e->notify = RecordNotify;
            e->destroy = DestroyEntry;
        }
    }
    ExeFileLockLeave();
    return e;
}

}  // namespace

TEST(ExeDiskFile, KindsDoNotShareAPath) {
    std::string posix = DiskFilePosix("kind.dat");
    TestWriteFile(posix, "0123456789");
    std::u16string path = TestClientPath(posix);
    u32 error = 0;
    g_destroyed = 0;
    ExeDiskFile* archive = OpenArchiveEntry(path, &error);
    ASSERT_NE(nullptr, archive);
    EXPECT_EQ(nullptr, ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error));
    EXPECT_EQ(5u, error);
    EXPECT_EQ(archive, OpenArchiveEntry(path, &error));
    EXPECT_EQ(0u, ExeDiskFileDelete(path.c_str(), &error));
    EXPECT_EQ(5u, error);

    // A buffer read with an expected CRC: a match stays intact, a mismatch reads as corrupt
    // and empty. Notified reads reach the entry's notify entry.
    g_notified.clear();
    ExeFileLockEnter();
    ExeFileBuffer* good = ExeFileBufferCreate(10, nullptr);
    good->expectedCrc = CrcUpdate(0, "0123456789", 10);
    ExeFileBufferIssue(good, EXE_FILE_READ, archive, 0, 0, 10, 1);
    ExeFileBuffer* bad = ExeFileBufferCreate(4, nullptr);
    bad->expectedCrc = CrcUpdate(0, "0124", 4);
    ExeFileBufferIssue(bad, EXE_FILE_READ, archive, 0, 0, 4, 0);
    u8* g = ExeFileBufferLock(good);
    EXPECT_EQ(0, memcmp(g, "0123456789", 10));
    EXPECT_EQ(0u, good->corrupt);
    ExeFileBufferLock(bad);
    EXPECT_EQ(1u, bad->corrupt);
    EXPECT_EQ(0u, bad->size);
    ExeFileLockLeave();
    ExeFileUnlock(g);
    ExeFileUnlock(ExeFileBufferData(bad));
    ExeFileLockEnter();
    ExeFileBufferRelease(good);
    ExeFileBufferRelease(bad);
    ExeFileLockLeave();
    EXPECT_EQ(std::vector<u32>{EXE_FILE_READ}, g_notified);

    // A flush that cuts the file and a marker both reach the entry's notify entry. They run
    // in queue order, but on two workers their notifications may arrive either way round.
    g_notified.clear();
    ExeFileLockEnter();
    u32 flush = ExeDiskFileIssueFlush(archive, 6, 1);
    u32 marker = ExeDiskFileIssueMarker(archive, 1);
    ExeFileLockLeave();
    ExeIoWait(archive->handle, flush, 0xFFFFFFFFu);
    ExeIoWait(archive->handle, marker, 0xFFFFFFFFu);
    ExeFileLockEnter();
    std::vector<u32> kinds = g_notified;
    ExeFileLockLeave();
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ((std::vector<u32>{EXE_FILE_FLUSH, EXE_FILE_MARKER}), kinds);
    EXPECT_EQ("012345", TestReadFile(posix));

    ExeDiskFileRelease(archive);
    ExeDiskFileRelease(archive);
    WaitClosed(path);
    EXPECT_EQ(1u, g_destroyed);
    EXPECT_EQ(0u, ExeFileGetBytesInFlight());
}

TEST(ExeDiskFile, LockTextConversions) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;  // without the mark's terminator
        bool samePointer;
    };
    const Case cases[] = {
        {"ANSI", "AB", u"\xFEFF" u"AB", false},
        {"ANSI code page", "\xE9\x80", u"\xFEFF\x00E9\x20AC", false},
        {"single byte", "Z", u"\xFEFF" u"Z", false},
        {"empty", "", u"\xFEFF", false},
        {"swapped", std::string("\xFE\xFF\x00\x41", 4), u"\xFEFF" u"A", false},
        {"little-endian with mark", std::string("\xFF\xFE\x41\x00", 4), u"\xFEFF" u"A", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string posix = DiskFilePosix("text.txt");
        TestWriteFile(posix, c.bytes);
        std::u16string path = TestClientPath(posix);
        u32 error;
        ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error);
        ASSERT_NE(nullptr, f);
        u32 n = 0;
        const void* data = ExeDiskFileLock(f, &n);
        u32 textBytes = 0;
        const wchar* text = ExeFileLockText(data, n, &textBytes);
        EXPECT_EQ(c.samePointer, (const void*)text == data);
        if (c.bytes.size() < 2 || (u8)c.bytes[0] != 0xFE) {
            if (!c.samePointer) {
                EXPECT_EQ(2 * c.bytes.size() + 2, textBytes);
            }
        }
        EXPECT_EQ(c.text, std::u16string(text, c.text.size()));
        EXPECT_EQ(0, text[textBytes / 2]) << "terminated";
        ExeFileUnlock(text);
        ExeDiskFileRelease(f);
        WaitClosed(path);
    }
}

TEST(ExeDiskFile, CallerErrorsAreAssertions) {
    ExeFileLockEnter();
    ExeFileBuffer* b = ExeFileBufferCreate(4, "abcd");
    ExeFileLockLeave();
    // Unlocking a buffer that is not locked.
    EdAssertCatcher catcher;
    bool thrown = false;
    try {
        ExeFileUnlock(ExeFileBufferData(b));
    } catch (const EdAssertion& a) {
        thrown = true;
        EXPECT_EQ("ExeFileBuffer", a.file);
        ExeFileLockLeave();  // the assertion left the file lock taken
    }
    EXPECT_TRUE(thrown);
    // Locking a file that was not opened for reading.
    std::string posix = DiskFilePosix("noread.txt");
    TestWriteFile(posix, "abc");
    std::u16string path = TestClientPath(posix);
    u32 error;
    ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    thrown = false;
    try {
        ExeDiskFileLock(f, nullptr);
    } catch (const EdAssertion& a) {
        thrown = true;
        EXPECT_EQ("ExeDiskFile", a.file);
        ExeFileLockLeave();
    }
    EXPECT_TRUE(thrown);
    // A pointer that is no buffer's data.
    thrown = false;
    u8 raw[256] = {};
    try {
        ExeFileUnlock(raw + 128);
    } catch (const EdAssertion&) {
        thrown = true;
        ExeFileLockLeave();
    }
    EXPECT_TRUE(thrown);
    ExeDiskFileRelease(f);
    ExeFileLockEnter();
    ExeFileBufferRelease(b);
    ExeFileLockLeave();
    WaitClosed(path);
}

TEST(ExeDiskFile, ThrottleHoldsWritersUntilBytesComplete) {
    ExeFileSetThrottle(1);
    std::string posix = DiskFilePosix("throttle.bin");
    std::u16string path = TestClientPath(posix);
    u32 error;
    ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    std::string last;
    for (int i = 0; i < 20; i++) {
        last = std::string(1000 + i, (char)('a' + i));
        ExeDiskFileWrite(f, last.data(), (u32)last.size(), 1);
        // Each write waits until the one before has left the flight count.
        EXPECT_LE(ExeFileGetBytesInFlight(), last.size());
    }
    ExeFileSetThrottle(0);
    ExeDiskFileRelease(f);
    WaitClosed(path);
    EXPECT_EQ(last, TestReadFile(posix));
    EXPECT_EQ(0u, ExeFileGetBytesInFlight());
}

TEST(ExeDiskFile, FilesOfFourGiBAreNotReadWhole) {
    std::string posix = DiskFilePosix("huge.bin");
    FILE* f = fopen(posix.c_str(), "wb");
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(0, ftruncate(fileno(f), (off_t)0x100000000ll));  // sparse
    fclose(f);
    std::u16string path = TestClientPath(posix);
    u32 error = 0;
    EXPECT_EQ(nullptr, ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_READ, &error));
    EXPECT_EQ(3u, error);
    WaitClosed(path);
    // Opened without reading, it can still be replaced.
    ExeDiskFile* w = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, w);
    ExeDiskFileWrite(w, "small", 5, 1);
    ExeDiskFileRelease(w);
    WaitClosed(path);
    EXPECT_EQ("small", TestReadFile(posix));
}

TEST(ExeDiskFile, ThreadsShareTheTableAndBuffers) {
    std::string sharedPosix = DiskFilePosix("threads-shared.txt");
    const std::string sharedText(5000, 's');
    TestWriteFile(sharedPosix, sharedText);
    std::u16string shared = TestClientPath(sharedPosix);
    std::vector<std::u16string> own;
    for (int t = 0; t < 4; t++) own.push_back(TestClientPath(DiskFilePosix(("threads-" + std::to_string(t) + ".bin").c_str())));
    std::atomic<int> bad{0};
    auto work = [&](int t) {
        for (int i = 0; i < 40; i++) {
            u32 error;
            ExeDiskFile* s = ExeDiskFileOpen(shared.c_str(), EXE_DISK_OPEN_READ, &error);
            if (!s) {
                bad++;
                continue;
            }
            u32 n = 0;
            const void* p = ExeDiskFileLock(s, &n);
            if (std::string((const char*)p, n) != sharedText) bad++;
            ExeFileUnlock(p);
            ExeDiskFileRelease(s);

            std::string content((size_t)(100 + (i * 37 + t * 11) % 3000), (char)('a' + i % 26));
            ExeDiskFile* w = ExeDiskFileOpen(own[t].c_str(), EXE_DISK_OPEN_WRITE | EXE_DISK_OPEN_READ, &error);
            if (!w) {
                bad++;
                continue;
            }
            ExeDiskFileWrite(w, content.data(), (u32)content.size(), i & 1);
            p = ExeDiskFileLock(w, &n);
            if (std::string((const char*)p, n) != content) bad++;
            ExeFileUnlock(p);
            ExeDiskFileRelease(w);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) threads.emplace_back(work, t);
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, bad.load());
    WaitClosed(shared);
    for (int t = 0; t < 4; t++) {
        WaitClosed(own[t]);
        std::string expect((size_t)(100 + (39 * 37 + t * 11) % 3000), (char)('a' + 39 % 26));
        EXPECT_EQ(expect, TestReadFile(DiskFilePosix(("threads-" + std::to_string(t) + ".bin").c_str())));
    }
}

// The last release of a written file happens on a worker, in the notification of its last
// write. An open of the same path made the moment the entry has left the table (under the
// file lock the notification has just let go) must not meet the old file's share lock.
TEST(ExeDiskFile, ReopenAfterLastReleaseSucceeds) {
    std::string posix = DiskFilePosix("reopen.bin");
    std::u16string path = TestClientPath(posix);
    std::string content;
    u32 error = 99;
    ExeDiskFile* f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    for (int i = 0; i < 1000; i++) {
        content.assign((size_t)(1 + i % 97), (char)('a' + i % 26));
        ExeDiskFileWrite(f, content.data(), (u32)content.size(), i & 1);
        ExeDiskFileRelease(f);
        f = nullptr;
        bool gone = false;
        while (!gone) {
            ExeFileLockEnter();
            gone = !IsOpen(path);
            if (gone) f = ExeDiskFileOpen(path.c_str(), EXE_DISK_OPEN_WRITE, &error);
            ExeFileLockLeave();
        }
        ASSERT_NE(nullptr, f) << "round " << i << " error " << error;
        EXPECT_EQ(0u, error);
    }
    ExeDiskFileRelease(f);
    WaitClosed(path);
    EXPECT_EQ(content, TestReadFile(posix));
}
