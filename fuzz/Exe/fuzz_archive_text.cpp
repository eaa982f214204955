// Text files of the data archive from arbitrary bytes: the bytes are written as a stream of
// the archive, read back as text (UTF-16 kept, byte-swapped UTF-16 swapped, anything else
// converted from the ANSI code page) and parsed as a profile, as the sound settings and the
// chat filter read theirs. No input may crash, read out of bounds or leak.
#include <stdlib.h>

#include <string>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Profile.h"
#include "Exe/Exe.h"

namespace {

HArchive s_archive = nullptr;

void CloseArchive() {
    HandleClose(s_archive);
    FuzzWaitFilesClosed();
}

// Every character of the text, and its mark.
void ReadText(const wchar* name, const uint8_t* data, size_t size) {
    HFile f = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!f) abort();
    u32 bytes = 0;
    const wchar* text = FileLockText(f, &bytes);
    if (!text) abort();
    bool unicode = size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF));
    if (unicode && bytes != size) abort();
    if (!unicode && (bytes < 2 || text[0] != 0xFEFF)) abort();
    u32 sum = 0;
    for (u32 i = 0; i < bytes / 2; i++) sum += text[i];
    if (sum == 0x12345678) abort();  // keeps the reads
    FileUnlockData(f, text);
    HandleClose(f);
}

}  // namespace

// An archive of its own in the scratch folder, the default one for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    static const std::u16string path = FuzzScratchPath("fuzz_archive_text", ".dat");
    u32 error = 0;
    s_archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_archive) abort();
    FileArchiveSetDefault(s_archive);
    atexit(CloseArchive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x4242, name);
    HFile w = FileOpen(name, FILE_OPEN_WRITE, nullptr);
    if (!w) abort();
    if (!FileWrite(w, size ? data : (const uint8_t*)"", (u32)size)) abort();
    HandleClose(w);
    ReadText(name, data, size);
    HProfile p = ProfileCreate();
    if (ProfileAddFile(p, name)) {
        HProfSectionEnum se = ProfileEnumSections(p);
        while (const wchar* s = ProfileNextSection(se)) {
            std::u16string section = s;
            HProfKeyEnum ke = ProfileEnumKeys(p, section.c_str());
            while (const wchar* k = ProfileNextKey(ke)) {
                std::u16string key = k;
                ProfileGetString(p, section.c_str(), key.c_str(), u"", 0);
                ProfileGetInt(p, section.c_str(), key.c_str(), 0, 1);
            }
            HandleClose(ke);
        }
        HandleClose(se);
    }
    HandleClose(p);
    return 0;
}
