// The file back end: opening with share modes and error codes, queued and immediate reads
// and writes, flushes, markers, the close cut and a full disk.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFull.h"
#include "Exe/ExeTime.h"
#include "Exe/W9xWorker.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Support/TestProcess.h"

namespace {

// Builds a host path under the test data root. FileOpen turns such a path into the client form
// that the back end takes, while stat, unlink and TestReadFile use it as it is.
std::string FilePosix(const char* name) { return std::string(TestDataRoot()) + "/" + name; }

// One recorded callback. The request info is held by value, so a test can inspect it after the
// callback has returned.
struct Completion {
    ExeFile* file;
    u32 kind;
    ExeFileRequestInfo info;
    uintptr_t fileUser;
};

// Guards g_done, so that a callback can append while a test copies or clears the list.
std::mutex g_fileMutex;
std::vector<Completion> g_done;

// The completion callback handed to the opens in these tests. It only records, so the checks run
// later on the test's own thread.
u32 FileRecord(ExeFile* file, u32 kind, ExeFileRequestInfo* info, uintptr_t* fileUser) {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    g_done.push_back({file, kind, *info, *fileUser});
    return 0;
}

// Returns a copy, so the caller can walk it, and keep pointers into it, without holding the lock.
std::vector<Completion> Done() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    return g_done;
}

// The list is shared by the tests of one process, so a test that counts completions has to call
// this first.
void ClearDone() {
    std::lock_guard<std::mutex> lock(g_fileMutex);
    g_done.clear();
}

// Opens with FileRecord as callback and 0x5151 as the file's user value, which the queued test
// expects back in each completion. Size and time are optional outputs.
ExeFile* FileOpen(const std::string& posix, u32 flags, u32* error, u64* size = nullptr, u64* time = nullptr) {
    std::u16string path = TestClientPath(posix);
    return ExeFileOpen(path.c_str(), FileRecord, error, flags, 0, 0x5151, size, time);
}

}  // namespace

TEST(ExeFile, OpenErrorCodes) {
    // The result is ignored on purpose: a folder left by an earlier run serves just as well.
    mkdir(FilePosix("dir").c_str(), 0777);
    struct Case {
        std::string path;
        u32 flags;
        u32 error;
    } cases[] = {
        {FilePosix("missing.dat"), 0, 2},                      // not found, read open refused too
        {FilePosix("missing.dat"), EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_MUST_EXIST, 2},
        {FilePosix("nofolder/missing.dat"), EXE_FILE_OPEN_WRITE, 3},  // a folder on the way is missing
        {FilePosix("dir"), 0, 2},                              // a folder is no disk file
        {"/dev/null", 0, 2},                               // nor is a device
    };
    for (const Case& c : cases) {
        // 99 is none of the expected codes, so a match proves that the failed open stored its
        // error.
        u32 error = 99;
        EXPECT_EQ(nullptr, FileOpen(c.path, c.flags, &error)) << c.path;
        EXPECT_EQ(c.error, error) << c.path;
    }
}

TEST(ExeFile, OpenCreatesForWritingAndReportsSizeAndTime) {
    std::string path = FilePosix("created.dat");
    // Removes a leftover of an earlier run, so the open has to create the file itself.
    unlink(path.c_str());
    u32 error = 99;
    // Size starts at 7, so that the zero checked below must have been stored by the open.
    u64 size = 7, time = 0;
    ExeFile* file = FileOpen(path, EXE_FILE_OPEN_WRITE, &error, &size, &time);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0u, error);
    EXPECT_EQ(0u, size);
    u64 now = ExeTimeGetFileTime();
    // Five seconds in 100 ns units, 50,000,000. The subtraction is unsigned, so a file time later
    // than now would wrap to a huge value and fail too.
    EXPECT_LT(now - time, 5ull * 10000000ull);
    // All ones in both size words means no cut: the file keeps its length. Compare the close with
    // 4, 0 in ImmediateWritesAndTheCloseCut.
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    struct stat st;
    EXPECT_EQ(0, stat(path.c_str(), &st));
}

TEST(ExeFile, ShareModes) {
    std::string path = FilePosix("shared.dat");
    TestWriteFile(path, "abc");
    u32 error = 99;
    // Without flags: writable and exclusive when possible.
    ExeFile* writer = FileOpen(path, 0, &error);
    ASSERT_NE(nullptr, writer);
    EXPECT_EQ(0u, error);
    // The first handle is exclusive, so even the fallback to reading is refused here.
    EXPECT_EQ(nullptr, FileOpen(path, 0, &error));
    EXPECT_EQ(5u, error);
    EXPECT_EQ(nullptr, FileOpen(path, EXE_FILE_OPEN_READ_ONLY, &error));
    EXPECT_EQ(5u, error);
    ExeFileClose(writer, 0xFFFFFFFFu, 0xFFFFFFFFu);

    // Read-only opens share reading; the error tells why writing was not tried.
    ExeFile* r1 = FileOpen(path, EXE_FILE_OPEN_READ_ONLY, &error);
    ASSERT_NE(nullptr, r1);
    // A nonzero error does not mean failure: the handle is valid and the 5 comes along with it.
    // Callers have to test the pointer first.
    EXPECT_EQ(5u, error);
    ExeFile* r2 = FileOpen(path, EXE_FILE_OPEN_READ_ONLY, &error);
    ASSERT_NE(nullptr, r2);
    // A reader keeps writers out; an open without flags falls back to sharing the read.
    EXPECT_EQ(nullptr, FileOpen(path, EXE_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(5u, error);
    ExeFile* r3 = FileOpen(path, 0, &error);
    ASSERT_NE(nullptr, r3);
    EXPECT_EQ(5u, error);
    ExeFileClose(r1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ExeFileClose(r2, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ExeFileClose(r3, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeFile, WriteFlagAndReadOnlyFlagTogetherFail) {
    u32 error = 0;
    // The contradictory flags raise an assertion instead of returning an error code.
    EXPECT_ED_ASSERT_IN(FileOpen(FilePosix("x.dat"), EXE_FILE_OPEN_WRITE | EXE_FILE_OPEN_READ_ONLY, &error), "W9xFile");
}

TEST(ExeFile, QueuedRequestsRunInOrderAndNotify) {
    ClearDone();
    std::string path = FilePosix("queued.dat");
    u32 error = 99;
    ExeFile* file = FileOpen(path, EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    // These buffers are used by queued requests, so they must stay alive until the waits below
    // have returned.
    char a[] = "AAAAAAAA", b[] = "BB";
    u32 w1 = ExeFileWrite(file, a, 0, 0, 8, EXE_FILE_IO_NOTIFY, 11);
    // Overwrites offsets 3 and 4: AAAAAAAA becomes AAABBAAA, which the flush then cuts to AAABBA.
    u32 w2 = ExeFileWrite(file, b, 3, 0, 2, EXE_FILE_IO_NOTIFY, 12);
    u32 f = ExeFileFlush(file, 1, 6, 0, 13);  // cut at 6
    char got[8] = {};
    // Submitted before anything has been waited for, so getting AAABBA shows that both writes and
    // the cut ran first.
    u32 r = ExeFileRead(file, got, 0, 0, 6, EXE_FILE_IO_NOTIFY, 14);
    u32 m = ExeFileMarker(file, 1, 15);
    // With 0 as second argument the marker can be waited for but makes no callback, hence five
    // completions for six requests.
    u32 silent = ExeFileMarker(file, 0, 16);
    for (u32 id : {w1, w2, f, r, m, silent}) {
        EXPECT_NE(0u, id);
        EXPECT_EQ(1u, ExeIoWait(file, id, 0xFFFFFFFFu));
    }
    EXPECT_EQ(std::string("AAABBA"), std::string(got, 6));
    EXPECT_EQ("AAABBA", TestReadFile(path));
    std::vector<Completion> done = Done();
    ASSERT_EQ(5u, done.size());
    u32 kinds[] = {EXE_FILE_WRITE, EXE_FILE_WRITE, EXE_FILE_FLUSH, EXE_FILE_READ, EXE_FILE_MARKER};
    u32 ids[] = {w1, w2, f, r, m};
    for (u32 i = 0; i < 5; i++) {
        // Requests of one file run one after another, in submission order.
        const Completion* c = nullptr;
        // Looks completions up by user value, not by position in the list: i = 2 finds the flush,
        // submitted with 13.
        for (auto& d : done)
            if (d.info.user == 11 + i) c = &d;
        ASSERT_NE(nullptr, c) << i;
        EXPECT_EQ(kinds[i], c->kind);
        EXPECT_EQ(ids[i], c->info.requestId);
        EXPECT_EQ(file, c->file);
        EXPECT_EQ(0x5151u, c->fileUser);
    }
    for (auto& d : done) {
        if (d.kind == EXE_FILE_FLUSH) {
            EXPECT_EQ(0u, d.info.offsetLow);  // the flush's result
        }
        if (d.kind == EXE_FILE_READ || d.kind == EXE_FILE_WRITE) {
            EXPECT_EQ(0u, d.info.result);
        }
    }
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeFile, ReadPastTheEndIsZeroFilledAndReported) {
    ClearDone();
    std::string path = FilePosix("short.dat");
    TestWriteFile(path, "xyz");
    u32 error;
    ExeFile* file = FileOpen(path, 0, &error);
    ASSERT_NE(nullptr, file);
    char buf[8];
    // A nonzero fill, so that zeros found later must have been written by the read.
    memset(buf, 0x55, sizeof buf);
    // Eight bytes from offset 1 of a three-byte file: two real bytes, y and z, then six zeros.
    u32 id = ExeFileRead(file, buf, 1, 0, 8, EXE_FILE_IO_NOTIFY, 1);
    EXPECT_EQ(1u, ExeIoWait(file, id, 0xFFFFFFFFu));
    // The explicit length of 8 is needed because the literal contains zero bytes; without it the
    // string would end after yz.
    EXPECT_EQ(std::string("yz\0\0\0\0\0\0", 8), std::string(buf, 8));
    std::vector<Completion> done = Done();
    ASSERT_EQ(1u, done.size());
    EXPECT_EQ(3u, done[0].info.result);  // an error, not a silent success

    // Immediate: the same zero fill, and the thread's last error tells the short read.
    memset(buf, 0x55, sizeof buf);
    // The return value is 0 for the short read and for the full one below, so only the last error
    // tells them apart.
    EXPECT_EQ(0u, ExeFileRead(file, buf, 0, 0, 8, EXE_FILE_IO_IMMEDIATE, 0));
    EXPECT_EQ(std::string("xyz\0\0\0\0\0", 8), std::string(buf, 8));
    EXPECT_NE(0u, HostGetLastError());
    EXPECT_EQ(0u, ExeFileRead(file, buf, 0, 0, 3, EXE_FILE_IO_IMMEDIATE, 0));
    // The complete read leaves 0 here, although the short read before it had left an error.
    EXPECT_EQ(0u, HostGetLastError());
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeFile, ImmediateWritesAndTheCloseCut) {
    std::string path = FilePosix("immediate.dat");
    u32 error;
    ExeFile* file = FileOpen(path, EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    char data[] = "0123456789";
    EXPECT_EQ(0u, ExeFileWrite(file, data, 0, 0, 10, EXE_FILE_IO_IMMEDIATE, 0));
    // The bytes are in the file as soon as the call returns, with no wait and with the file still
    // open.
    EXPECT_EQ("0123456789", TestReadFile(path));
    // A 64-bit offset: the file grows sparse past 4 GiB.
    EXPECT_EQ(0u, ExeFileWrite(file, data, 0, 1, 1, EXE_FILE_IO_IMMEDIATE, 0));
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ((off_t)0x100000001ll, st.st_size);
    // Cuts to four bytes (low 4, high 0), which drops both the rest of the digits and the sparse
    // tail before the file is read back.
    ExeFileClose(file, 4, 0);
    EXPECT_EQ("0123", TestReadFile(path));
}

TEST(ExeFile, SetLastWriteTime) {
    std::string path = FilePosix("time.dat");
    u32 error;
    ExeFile* file = FileOpen(path, EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    // File times count 100 ns units from 1601, and the first number is the distance to 1970. The
    // sum is 128790414900000000, passed below as two 32-bit halves.
    u64 ft = 116444736000000000ull + 1234567890ull * 10000000ull;  // 2009-02-13 23:31:30 UTC
    ExeIoGetTable()->fileSetTime(file, (u32)ft, (u32)(ft >> 32));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Checked after the close, so closing must not replace the time that was set.
    struct stat st;
    stat(path.c_str(), &st);
    EXPECT_EQ(1234567890, st.st_mtime);
    u64 time = 0;
    file = FileOpen(path, 0, &error, nullptr, &time);
    ASSERT_NE(nullptr, file);
    // A whole number of seconds, so the value survives the round trip exactly.
    EXPECT_EQ(ft, time);
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeFile, AFileThatVanishesAfterOpening) {
    std::string path = FilePosix("vanish.dat");
    TestWriteFile(path, "hello");
    u32 error;
    ExeFile* file = FileOpen(path, 0, &error);
    ASSERT_NE(nullptr, file);
    // Unlinking removes only the name; the data stays reachable through the open file until it is
    // closed.
    unlink(path.c_str());
    char buf[5];
    // Without the notify flag the request still gets an id, and the wait alone tells when the
    // buffer is filled.
    u32 id = ExeFileRead(file, buf, 0, 0, 5, 0, 0);
    EXPECT_EQ(1u, ExeIoWait(file, id, 0xFFFFFFFFu));
    EXPECT_EQ(std::string("hello"), std::string(buf, 5));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // An open without flags does not create a file, so the vanished name is now reported as not
    // found.
    EXPECT_EQ(nullptr, FileOpen(path, 0, &error));
    EXPECT_EQ(2u, error);
}

namespace {
// Stands in for the positioned write and fails as the system call does on a full disk: -1 with
// errno set to ENOSPC.
ssize_t DiskFullWrite(int, const void*, size_t, off_t) {
    errno = ENOSPC;
    return -1;
}

// Runs one test of this program in a fresh process (no threads inherited half-way) with
// DM_CHILD set to mode; returns its exit code, its output goes to errPath.
int RunSelf(const char* test, const char* mode, const std::string& errPath, bool asUser = false) {
    auto dropRights = [] {
        // The group goes first, because after giving up the superuser's id the process could no
        // longer change it. Exit code 98 marks a failed drop; a run that is not root keeps its
        // rights.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(98);
    };
    std::string root = asUser ? "/tmp" : TestDataRoot();  // the child's own data root
    // The explicit std::function gives both branches of the conditional a common type, which a
    // bare lambda and nullptr lack.
    return TestRunSelf({std::string("--gtest_filter=") + test}, {std::string("DM_CHILD=") + mode, "TMPDIR=" + root},
                       errPath, asUser ? std::function<void()>(dropRights) : nullptr);
}
}  // namespace

// A write that fails for lack of space fails as any other does, queued or immediate: the
// process goes on, the request reports the error (an immediate one in the thread's last
// error), and the full disk is said once in the log, at level 2, however many writes fail.
TEST(ExeFile, ADiskFullWriteFailsAndIsToldOnce) {
    ClearDone();
    // The told-once state outlives a single test, so it is reset here and again at the end.
    ExeDiskFullTestReset();
    TestLogCapture log;
    u32 error;
    ExeFile* file = FileOpen(FilePosix("full.dat"), EXE_FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, file);
    // Installed after the open and removed right after the loop, so other writes are not affected.
    W9xFileSetWriteProc(DiskFullWrite);
    char data[4] = "abc";
    // Two rounds make four failing writes, two of them queued with notification, so two
    // completions but one log line are expected.
    for (int round = 0; round < 2; round++) {
        u32 id = ExeFileWrite(file, data, 0, 0, 3, EXE_FILE_IO_NOTIFY, 1);
        EXPECT_EQ(1u, ExeIoWait(file, id, 0xFFFFFFFFu));
        // Cleared in each round, so the code checked below must come from this very write.
        HostSetLastError(0);
        ExeFileWrite(file, data, 0, 0, 3, EXE_FILE_IO_IMMEDIATE, 0);
        EXPECT_EQ((u32)HOST_ERROR_DISK_FULL, HostGetLastError()) << round;
    }
    W9xFileSetWriteProc(nullptr);
    std::vector<Completion> done = Done();
    ASSERT_EQ(2u, done.size());
    for (const Completion& c : done) EXPECT_EQ(3u, c.info.result);  // an error, not a silent success
    size_t told = 0;
    for (const TestLogLine& l : log.Lines())
        if (l.text.rfind("The disk is full: ", 0) == 0) {
            told++;
            EXPECT_EQ(2u, l.level) << l.text;
            EXPECT_NE(std::string::npos, l.text.find(TestDataRoot())) << l.text;
        }
    EXPECT_EQ(1u, told);
    // Taking the notice also clears it, so the second call returns 0.
    EXPECT_EQ(1u, ExeDiskFullTake()) << "kept for the player";
    EXPECT_EQ(0u, ExeDiskFullTake()) << "once";
    // The file is as it was: nothing was written.
    EXPECT_EQ("", TestReadFile(FilePosix("full.dat")));
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ExeDiskFullTestReset();
}

// The child half of ReadOnlyFileOpensForReadingWithAccessDenied, run as an ordinary user
// (permissions do not bind the superuser).
TEST(ExeFileChild, ReadOnlyFile) {
    // DM_CHILD carries the file's path here. In an ordinary run it is not set and the test is
    // skipped.
    const char* path = getenv("DM_CHILD");
    if (!path) GTEST_SKIP();
    u32 error = 99;
    ExeFile* file = FileOpen(path, 0, &error);
    ASSERT_NE(nullptr, file);
    // A refusal by permissions gives 4, while a sharing conflict gives 5.
    EXPECT_EQ(4u, error);  // why writing was refused
    char buf[4];
    ExeFileRead(file, buf, 0, 0, 4, EXE_FILE_IO_IMMEDIATE, 0);
    EXPECT_EQ(0, memcmp(buf, "data", 4));
    EXPECT_EQ(nullptr, FileOpen(path, EXE_FILE_OPEN_WRITE, &error));
    EXPECT_EQ(4u, error);
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
}

TEST(ExeFile, ReadOnlyFileOpensForReadingWithAccessDenied) {
    char dir[] = "/tmp/dmro.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    // mkdtemp makes the folder accessible to its owner only, and the child may run as another
    // user.
    chmod(dir, 0777);
    std::string path = std::string(dir) + "/ro.dat";
    TestWriteFile(path, "data");
    // Done after writing the content, since an ordinary user could not write to the file
    // afterwards.
    chmod(path.c_str(), 0444);
    std::string errPath = std::string(dir) + "/child.out";
    int rc = RunSelf("ExeFileChild.ReadOnlyFile", path.c_str(), errPath, true);
    EXPECT_EQ(0, rc) << TestReadFile(errPath);
    EXPECT_TRUE(TestRemoveTree(dir));
}

TEST(ExeFile, OpenChecksItsArguments) {
    u32 error;
    std::u16string relative = u"relative\\file.dat";
    EXPECT_ED_ASSERT_IN(ExeFileOpen(relative.c_str(), FileRecord, &error, 0, 0, 0, nullptr, nullptr), "ExeIo");
    // A separator other than the canonical one is refused too.
    std::u16string slashed = TestClientPath(FilePosix("a.dat"));
    for (auto& c : slashed)
        if (c == u'\\') c = u'/';
    {
        EdAssertCatcher catcher;
        bool thrown = false;
        try {
            ExeFileOpen(slashed.c_str(), FileRecord, &error, 0, 0, 0, nullptr, nullptr);
        } catch (const EdAssertion&) {
            thrown = true;
        }
        EXPECT_TRUE(thrown);
    }
    // Letter case alone passes the check (this file system then tells the names apart).
    std::u16string upper = TestClientPath(FilePosix("case.dat"));
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c = (char16_t)(c - 32);
    error = 99;
    // The name was never created, so the open fails with an error code instead of an assertion.
    // Only a change from 99 is checked, not the exact code.
    EXPECT_EQ(nullptr, ExeFileOpen(upper.c_str(), FileRecord, &error, 0, 0, 0, nullptr, nullptr));
    EXPECT_NE(99u, error);
}

TEST(ExeFile, ExplicitOpen) {
    // Access bits and dispositions have the values of the Win32 CreateFile call.
    const u32 read = 0x80000000u, write = 0x40000000u;
    const u32 createNew = 1, createAlways = 2, openExisting = 3, openAlways = 4, truncateExisting = 5;
    std::string path = FilePosix("explicit.dat");
    unlink(path.c_str());
    std::u16string client = TestClientPath(path);
    const ExeIoTable* table = ExeIoGetTable();
    // A share of 0 keeps the file exclusive; 1 lets other readers in.
    auto open = [&](u32 access, u32 disposition, u32 share, u32* error, u64* size = nullptr) {
        return table->fileOpenEx(client.c_str(), FileRecord, error, access, disposition, share, 0x80, 0, size, nullptr);
    };
    u32 error = 99;
    u64 size = 99;
    EXPECT_EQ(nullptr, open(read, openExisting, 1, &error));
    EXPECT_EQ(2u, error);
    ExeFile* file = open(read | write, createNew, 0, &error, &size);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(0u, error);
    EXPECT_EQ(0u, size);
    char data[] = "12345";
    ExeFileWrite(file, data, 0, 0, 5, EXE_FILE_IO_IMMEDIATE, 0);
    // Asking to share is not enough: the handle still open was made with share 0, so the reader is
    // refused.
    EXPECT_EQ(nullptr, open(read, openExisting, 1, &error));  // not shared
    EXPECT_EQ(5u, error);
    ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
    EXPECT_EQ(nullptr, open(read | write, createNew, 0, &error));  // exists
    EXPECT_EQ(4u, error);

    // With an existing file openAlways keeps the content, so the size is the 5 bytes written
    // above.
    ExeFile* r1 = open(read, openAlways, 1, &error, &size);
    ASSERT_NE(nullptr, r1);
    EXPECT_EQ(5u, size);
    ExeFile* r2 = open(read, openExisting, 1, &error);
    ASSERT_NE(nullptr, r2);
    ExeFileClose(r1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    ExeFileClose(r2, 0xFFFFFFFFu, 0xFFFFFFFFu);

    // Both dispositions empty an existing file. It is refilled in each round so there is something
    // to empty, and the reported size is the one after emptying.
    for (u32 disposition : {truncateExisting, createAlways}) {
        TestWriteFile(path, "abc");
        file = open(read | write, disposition, 0, &error, &size);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ(0u, size);
        ExeFileClose(file, 0xFFFFFFFFu, 0xFFFFFFFFu);
        EXPECT_EQ("", TestReadFile(path));
    }
}

TEST(ExeFile, DeleteFile) {
    std::string path = FilePosix("delete.dat");
    TestWriteFile(path, "x");
    std::u16string client = TestClientPath(path);
    EXPECT_EQ(1, ExeIoDeleteFile(client.c_str()));
    EXPECT_EQ("<missing>", TestReadFile(path));
    // Deleting a file that is already gone returns 0.
    EXPECT_EQ(0, ExeIoDeleteFile(client.c_str()));
}

TEST(ExeFile, EmbeddedPictureIsAJpeg) {
    u32 bytes = 0;
    const u8* data = (const u8*)ExeGetEmbeddedImage(&bytes);
    // Ensures that the start and end markers do not overlap and that the unsigned index bytes - 2
    // cannot wrap.
    ASSERT_GT(bytes, 4u);
    EXPECT_EQ(0xFF, data[0]);
    EXPECT_EQ(0xD8, data[1]);  // start of image
    EXPECT_EQ(0xFF, data[bytes - 2]);
    EXPECT_EQ(0xD9, data[bytes - 1]);  // end of image
}
