// Shared set-up of the text tests: a property context of their own, string files on disk,
// the string-file record builders and a log capture.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Text/TextFileWriter.h"

typedef std::u16string U16;

using textfile::PackCodes;
using textfile::RawPayload;
using textfile::RawRecord;
using textfile::Record;

inline U16 W(const wchar* s) { return s ? U16((const char16_t*)s) : U16(); }

// An archive id name of stream 0.
inline U16 IdName(u32 id) {
    U16 n;
    n += (char16_t)((id - 1) % 65280 + 256);
    n += (char16_t)((id - 1) / 65280 + 256);
    return n;
}

// ---- string files on disk ----
// Ids passed to the file-request callback.
std::vector<u32>& Requested();
inline void RequestFile(u32 id) { Requested().push_back(id); }

// The number of disk files the file layer holds open.
u32 OpenDiskFiles();

// A fresh text context per test; string files of language slots registered on demand. The
// files are disk files in a folder of the test's own, read through the file layer.
class TextTest : public ::testing::Test {
protected:
    TestLogCapture logged;
    PropContext* saved = nullptr;
    PropContext* ctx = nullptr;
    std::string dir;
    HArchive archive = nullptr;  // the default archive of a test that opens one
    u32 openAtStart = 0;         // disk files open before the test
    std::vector<std::vector<U16>> nameRows;
    std::vector<std::vector<const wchar*>> namePtrs;

    void SetUp() override;
    void TearDown() override;
    // Opens a new archive in the test's folder as the process's default archive (closed by
    // TearDown).
    void OpenDefaultArchive();

    // The disk path of the string file that stands for archive file id fileId.
    std::string PathOf(u32 fileId) const { return dir + "/" + std::to_string(fileId) + ".str"; }
    // Registers count files of perFile strings for a language: the files of archive ids
    // firstFileId, firstFileId + 1, ... (disk paths, or the archive's id names).
    void RegisterFiles(u32 language, u32 count, u32 firstFileId, u32 perFile = 8, bool idNames = false);
    // Writes a file made of the given records.
    void PutFile(u32 fileId, const std::vector<std::vector<u8>>& records);
    // A file of raw strings (missing ones are empty records).
    void PutTexts(u32 fileId, const std::vector<U16>& texts, u32 perFile = 8) {
        std::vector<std::vector<u8>> recs;
        for (u32 i = 0; i < perFile; i++) recs.push_back(RawRecord(i < texts.size() ? texts[i] : U16()));
        PutFile(fileId, recs);
    }
    // File reads complete on the worker pool: ticks (128 ms each, so that every tick polls
    // the pending files) until done holds; false when it still does not after 10 s.
    template <class F>
    bool TickUntil(F done) {
        for (int i = 0; i < 10000 && !done(); i++) {
            TextTick(128);
            if (!done()) usleep(1000);
        }
        return done();
    }
};

// Collects display texts.
struct Results {
    std::vector<U16> texts;
    static void Callback(void* user, const wchar* text) { ((Results*)user)->texts.push_back(W(text)); }
};
