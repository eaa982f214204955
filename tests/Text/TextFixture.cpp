// The text tests' fixture: a folder of string files per test and a text context.
#include "Text/TextFixture.h"

#include <sys/stat.h>

#include "Base/Rtl/File.h"
#include "Exe/ExeDiskFile.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

std::vector<u32>& Requested() {
    static std::vector<u32> ids;
    return ids;
}

u32 OpenDiskFiles() { return ExeDiskFileCount(); }

void TextTest::SetUp() {
    static u32 runs;
    dir = std::string(TestDataRoot()) + "/text" + std::to_string(++runs);
    mkdir(dir.c_str(), 0700);
    Requested().clear();
    openAtStart = OpenDiskFiles();
    saved = PropGetThreadContext();
    ctx = PropContextCreate(0);
    PropSetThreadContext(ctx);
    nameRows.reserve(32);
    namePtrs.reserve(32);
}

void TextTest::TearDown() {
    PropSetThreadContext(saved);
    PropContextDestroy(ctx);
    ctx = nullptr;
    if (archive) {
        HandleClose(archive);
        archive = nullptr;
    }
    // The context closed the files it held; their entries leave once the reads are done.
    for (int i = 0; i < 5000 && OpenDiskFiles() > openAtStart; i++) usleep(1000);
    EXPECT_EQ(openAtStart, OpenDiskFiles());
    nameRows.clear();
    namePtrs.clear();
}

void TextTest::OpenDefaultArchive() {
    u32 error = 0;
    archive = FileArchiveOpen(TestClientPath(dir + "/data.arc").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                              nullptr);
    ASSERT_NE(nullptr, archive) << error;
    // The default archive is set where no property context is current.
    PropSetThreadContext(saved);
    FileArchiveSetDefault(archive);
    PropSetThreadContext(ctx);
}

void TextTest::RegisterFiles(u32 language, u32 count, u32 firstFileId, u32 perFile, bool idNames) {
    TextCacheSetCallback(RequestFile, perFile);
    nameRows.emplace_back();
    namePtrs.emplace_back();
    for (u32 i = 0; i < count; i++) {
        U16 name = idNames ? IdName(firstFileId + i) : TestClientPath(PathOf(firstFileId + i));
        nameRows.back().push_back(name);
    }
    for (auto& n : nameRows.back()) namePtrs.back().push_back((const wchar*)n.c_str());
    TextCacheSetFiles(language, count, namePtrs.back().data());
}

void TextTest::PutFile(u32 fileId, const std::vector<std::vector<u8>>& records) {
    std::string bytes;
    for (auto& r : records) bytes.append(r.begin(), r.end());
    TestWriteFile(PathOf(fileId), bytes);
}
