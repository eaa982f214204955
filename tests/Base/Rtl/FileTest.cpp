// File handles: id names both ways, disk files by path, streams of the default archive and
// of a given one by id name or id, the errors of a missing name, archive or id, and the
// assertions that guard modes, names and locks.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Exe/ExeDiskFile.h"
#include "Exe/ExeFileBuffer.h"
#include "Host/Path/HostPath.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::string Posix(const std::string& name) { return std::string(TestDataRoot()) + "/file_" + name; }

// Waits until the path's entry has left the open-file table (its last requests completed).
void WaitPathClosed(const std::u16string& path) {
    bool open = true;
    for (int i = 0; i < 5000 && open; i++) {
        ExeFileLockEnter();
        u32 error = 0;
        ExeDiskFile* f = ExeDiskFileLookup(path.c_str(), EXE_DISK_FILE_ARCHIVE, 0, &error);
        if (f) f->refs--;  // give back the look-up's reference
        open = f != nullptr || error != 0;
        ExeFileLockLeave();
        if (open) usleep(1000);
    }
    ASSERT_FALSE(open);
}

std::u16string IdName(u32 id, u32 stream) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(id, stream, name);
    return name;
}

std::string Content(HFile f) {
    u32 n = 99;
    const void* p = FileLockData(f, &n);
    std::string s((const char*)p, n);
    FileUnlockData(f, p);
    return s;
}

// The default archive for one test: opened writable and closed at the end.
struct DefaultArchive {
    HArchive archive = nullptr;
    explicit DefaultArchive(const std::string& name) {
        std::string posix = Posix(name);
        unlink(posix.c_str());
        u32 error = 99;
        archive = FileArchiveOpen(TestClientPath(posix).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_NE(nullptr, archive);
        EXPECT_EQ(0u, error);
        if (archive) FileArchiveSetDefault(archive);
    }
    ~DefaultArchive() {
        if (archive) HandleClose(archive);
        TestWaitFilesClosed();
    }
};

}  // namespace

TEST(File, IdNamesBothWays) {
    struct Case {
        u32 id, stream;
        std::vector<u16> units;  // up to and including the terminator
    };
    const Case cases[] = {
        {1, 0, {0x100, 0x100, 0}},
        {65281, 3, {0x100, 0x101, 0x103, 0}},
        {65280, 255, {0xFFFF, 0x100, 0x1FF, 0}},
        {0x1001, 0, {0x1100, 0x100, 0}},
        {FILE_ID_NAME_MAX_ID, 1, {0xFFFF, 0xFFFF, 0x101, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " stream " << c.stream);
        wchar name[FILE_ID_NAME_CHARS] = {0x55, 0x55, 0x55, 0x55};
        FileMakeIdStreamName(c.id, c.stream, name);
        for (size_t i = 0; i < c.units.size(); i++) EXPECT_EQ(c.units[i], name[i]) << "unit " << i;
        u32 stream = 99;
        EXPECT_EQ(c.id, FileParseIdName(name, &stream));
        EXPECT_EQ(c.stream, stream);
        EXPECT_EQ(c.id, FileNameToId(name));
        EXPECT_EQ(c.id, FileParseIdName(name, nullptr));
    }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(77, name);
    EXPECT_EQ(77u, FileNameToId(name));

    // Texts that are paths.
    const std::u16string paths[] = {
        u"C:\\data\\file.dat", u".", u"", u"\x100", u"\x100\x41", u"\x100\x100\x41",
        u"\x100\x100\x100\x41", u"\x41\x100\x100",
    };
    for (const std::u16string& p : paths) {
        u32 stream = 99;
        EXPECT_EQ(0u, FileParseIdName(p.c_str(), &stream));
        EXPECT_EQ(0u, stream);
    }
    EXPECT_ED_ASSERT(FileMakeIdStreamName(0, 0, name), "File", 336);
    EXPECT_ED_ASSERT(FileParseIdName(nullptr, nullptr), "File", 318);
}

// A disk file by path: written in the safe mode, read whole, converted to text, timed,
// deleted; the errors of an open, a missing and a bad name.
TEST(File, DiskFilesByPath) {
    std::string posix = Posix("disk.txt");
    std::u16string path = TestClientPath(posix);
    u32 error = 99;
    HFile w = FileOpen(path.c_str(), FILE_OPEN_WRITE | FILE_OPEN_SAFE, &error);
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(0u, error);
    FileWrite(w, "AB", 2);
    HFile r = FileOpen(path.c_str(), FILE_OPEN_READ, &error);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(FileGetObject(w), FileGetObject(r)) << "one disk file behind both";
    EXPECT_EQ(1u, FileIsDataReady(r));
    EXPECT_EQ("AB", Content(r));
    u32 bytes = 0;
    const wchar* text = FileLockText(r, &bytes);
    EXPECT_EQ(6u, bytes);
    EXPECT_EQ(std::u16string(u"\xFEFF" u"AB"), std::u16string(text, bytes / 2));
    FileUnlockData(r, text);
    EXPECT_NE(0u, FileGetTime(r));

    EXPECT_EQ(0u, FileDelete(path.c_str(), &error));
    EXPECT_EQ(5u, error) << "an open file is not deleted";
    HandleClose(r);
    HandleClose(w);
    TestWaitFilesClosed();
    EXPECT_EQ("AB", TestReadFile(posix));
    EXPECT_EQ(1u, FileDelete(path.c_str(), &error));
    EXPECT_EQ(0u, error);
    EXPECT_EQ("<missing>", TestReadFile(posix));
    EXPECT_EQ(0u, FileDelete(path.c_str(), &error));
    EXPECT_EQ(4u, error);

    EXPECT_EQ(nullptr, FileOpen(path.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(2u, error);
    EXPECT_EQ(nullptr, FileOpen(u"", FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error);
    std::u16string tooLong(300, u'a');
    EXPECT_EQ(nullptr, FileOpen(tooLong.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(3u, error);
    EXPECT_EQ(nullptr, FileOpen(u"relative-missing.txt", FILE_OPEN_READ, nullptr)) << "the error is optional";
    TestWaitFilesClosed();
}

// A write goes to the disk in the background; waiting for it tells whether all of it got
// there. A file the disk takes only part of answers 0, whatever was written after.
TEST(File, WaitingForAWriteTellsWhetherItReachedTheDisk) {
    const std::string whole(10000, 'w');
    struct Case {
        const char* name;
        size_t keep;  // bytes the disk takes; 0: all
        u32 want;
    } cases[] = {{"whole.bin", 0, 1}, {"cut.bin", 4096, 0}, {"cut-at-once.bin", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string posix = Posix(c.name);
        std::u16string path = TestClientPath(posix);
        TestCutWrites cut(c.keep ? std::string("/file_") + c.name : std::string(), c.keep);
        HFile f = FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(nullptr, f);
        EXPECT_EQ(1u, FileWrite(f, whole.data(), (u32)whole.size())) << "queued";
        EXPECT_EQ(c.want, FileWaitWritten(f));
        if (c.want) EXPECT_EQ(whole, TestReadFile(posix)) << "on the disk once waited for";
        else EXPECT_EQ(c.keep, TestFileSize(posix));
        EXPECT_EQ(1u, FileWrite(f, "ok", 2));
        EXPECT_EQ(c.want, FileWaitWritten(f)) << "a failure stays with the open file";
        HandleClose(f);
        TestWaitFilesClosed();
        unlink(posix.c_str());
    }
}

// Id names and ids need the default archive: without one they fail with error 1.
TEST(File, IdNamesWithoutDefaultArchive) {
    u32 error = 99;
    std::u16string name = IdName(5, 0);
    EXPECT_EQ(nullptr, FileOpen(name.c_str(), FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error);
    EXPECT_EQ(nullptr, FileOpenId(5, FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error);
    EXPECT_EQ(0u, FileDelete(name.c_str(), &error));
    EXPECT_EQ(1u, error);
}

// Streams of the default archive through id names and ids; a given archive through its
// handle; the archive queries; closing the default archive clears it.
TEST(File, StreamsOfTheDefaultArchive) {
    std::string posix = Posix("default.dat");
    {
        DefaultArchive def("default.dat");
        ASSERT_NE(nullptr, def.archive);
        u32 error = 99;
        std::u16string name = IdName(0x1234, 2);
        HFile w = FileOpen(name.c_str(), FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, w);
        std::string data(5000, 'z');
        FileWrite(w, data.data(), (u32)data.size());
        HandleClose(w);

        HFile r = FileOpen(name.c_str(), FILE_OPEN_READ, &error);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0u, error);
        for (int i = 0; i < 5000 && !FileIsDataReady(r); i++) usleep(1000);
        EXPECT_EQ(1u, FileIsDataReady(r));
        EXPECT_EQ(data, Content(r));
        EXPECT_EQ(FileGetTime(def.archive), FileGetTime(r));
        HandleClose(r);

        EXPECT_EQ(nullptr, FileOpen(IdName(0x1234, 3).c_str(), FILE_OPEN_READ, &error));
        EXPECT_EQ(2u, error);
        EXPECT_EQ(nullptr, FileOpenId(0x1234, FILE_OPEN_READ, &error)) << "stream 0 is absent";
        EXPECT_EQ(2u, error);

        HFile w0 = FileArchiveOpenId(def.archive, 0x1234, 0, FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, w0);
        FileWrite(w0, "zero", 4);
        HandleClose(w0);
        HFile r0 = FileOpenId(0x1234, FILE_OPEN_READ, &error);
        ASSERT_NE(nullptr, r0);
        EXPECT_EQ("zero", Content(r0));
        HandleClose(r0);

        EXPECT_EQ(1u, FileArchiveHasIdStream(nullptr, 0x1234, 2));
        EXPECT_EQ(0u, FileArchiveHasIdStream(def.archive, 0x1234, 1));
        EXPECT_EQ(1u, FileArchiveHasName(nullptr, name.c_str()));
        EXPECT_EQ(0u, FileArchiveHasName(nullptr, u"C:\\not-an-id"));
        u32 lo = 9, hi = 9;
        EXPECT_EQ(1u, FileArchiveGetIdRange(nullptr, 0x1234, &lo, &hi));
        EXPECT_EQ(0x1234u, lo);
        EXPECT_EQ(0x1234u, hi);
        EXPECT_EQ(0u, FileArchiveGetIdRange(def.archive, 0x999, &lo, &hi));
        EXPECT_EQ(0u, lo);
        EXPECT_EQ(0u, hi);
        FileArchiveSetAutoFlush(nullptr, 1);

        EXPECT_EQ(1u, FileDelete(name.c_str(), &error));
        EXPECT_EQ(0u, FileDelete(name.c_str(), &error));
        EXPECT_EQ(2u, error);
        EXPECT_EQ(0u, FileArchiveDeleteId(nullptr, 0x1234));
    }
    u32 error = 99;
    EXPECT_EQ(nullptr, FileOpenId(0x1234, FILE_OPEN_READ, &error));
    EXPECT_EQ(1u, error) << "closing the default archive clears it";

    // A path that is no archive, opened read-only, fails with 6.
    std::string plain = Posix("plain.bin");
    TestWriteFile(plain, "not an archive at all, just some bytes here");
    EXPECT_EQ(nullptr, FileArchiveOpen(TestClientPath(plain).c_str(), FILE_OPEN_READ, &error, nullptr));
    EXPECT_EQ(6u, error);
    TestWaitFilesClosed();
}

// Programming errors end in assertions at their fixed lines.
TEST(File, MisuseFailsAssertions) {
    DefaultArchive def("misuse.dat");
    ASSERT_NE(nullptr, def.archive);
    std::string posix = Posix("modes.txt");
    TestWriteFile(posix, "content");
    std::u16string path = TestClientPath(posix);
    HFile r = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(nullptr, r);
    u32 bytes;
    EXPECT_ED_ASSERT(FileWrite(r, "x", 1), "File", 280);
    EXPECT_ED_ASSERT(FileLockData(r, nullptr), "File", 648);
    EXPECT_ED_ASSERT(FileLockData(nullptr, &bytes), "File", 654);
    EXPECT_ED_ASSERT(FileWrite(nullptr, "x", 1), "File", 843);
    EXPECT_ED_ASSERT(FileWrite(r, nullptr, 0), "File", 844);
    EXPECT_ED_ASSERT(FileUnlockData(nullptr, "x"), "File", 884);
    HandleClose(r);

    HFile w = FileOpen(path.c_str(), FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(nullptr, w);
    EXPECT_ED_ASSERT(FileLockData(w, &bytes), "File", 226);
    EXPECT_ED_ASSERT(FileIsDataReady(w), "File", 213);
    HandleClose(w);

    EXPECT_ED_ASSERT(FileOpen(nullptr, 1, nullptr), "File", 688);
    EXPECT_ED_ASSERT(FileDelete(nullptr, nullptr), "File", 425);
    EXPECT_ED_ASSERT(FileOpenId(0, 1, nullptr), "File", 734);
    EXPECT_ED_ASSERT(FileArchiveOpen(nullptr, 1, nullptr, nullptr), "File", 786);
    EXPECT_ED_ASSERT(FileArchiveOpen(IdName(3, 0).c_str(), 1, nullptr, nullptr), "File", 787);
    EXPECT_ED_ASSERT(FileArchiveSetDefault(nullptr), "File", 817);
    EXPECT_ED_ASSERT(FileArchiveOpenId(def.archive, 0, 0, 1, nullptr), "File", 763);
    EXPECT_ED_ASSERT(FileArchiveDeleteId(def.archive, 0), "File", 464);
    EXPECT_ED_ASSERT(FileArchiveHasIdStream(def.archive, 0, 0), "File", 526);
    u32 lo, hi;
    EXPECT_ED_ASSERT(FileArchiveGetIdRange(nullptr, 5, nullptr, &hi), "File", 558);
    EXPECT_ED_ASSERT(FileArchiveGetIdRange(nullptr, 5, &lo, nullptr), "File", 559);
    EXPECT_ED_ASSERT(FileArchiveGetIdRange(nullptr, 0, &lo, &hi), "File", 570);

    // The default archive is set only where no property context is installed.
    PropContext* ctx = PropContextCreate(PROP_CREATE_NO_CREATORS);
    PropSetThreadContext(ctx);
    EXPECT_ED_ASSERT(FileArchiveSetDefault(def.archive), "File", 261);
    PropSetThreadContext(nullptr);
    PropContextDestroy(ctx);

    // A stream may not use a mode its archive was not opened with.
    std::string roPosix = Posix("readonly.dat");
    {
        HArchive rw = FileArchiveOpen(TestClientPath(roPosix).c_str(), FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(nullptr, rw);
        HandleClose(rw);
    }
    // The new archive's first commit completes before its entry leaves the table.
    WaitPathClosed(TestClientPath(roPosix));
    HArchive ro = FileArchiveOpen(TestClientPath(roPosix).c_str(), FILE_OPEN_READ, nullptr, nullptr);
    ASSERT_NE(nullptr, ro);
    EXPECT_ED_ASSERT(FileArchiveOpenId(ro, 5, 0, FILE_OPEN_WRITE, nullptr), "File", 121);
    HandleClose(ro);

    // Closing a handle whose data is still locked.
    HFile locked = FileOpen(path.c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(nullptr, locked);
    const void* data = FileLockData(locked, &bytes);
    EXPECT_ED_ASSERT(HandleClose(locked), "File", 135);
    // The close stopped at the check: unlock and let it finish.
    FileUnlockData(locked, data);
    locked->object->refcount = 1;
    HandleClose(locked);
}
