// Profile files from arbitrary bytes: parsing in every encoding, every query, enumeration,
// changes and saving, then reading the saved text back: no input may crash or leak, and every
// value reads back from the saved text as it was.
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Host/Path/HostPath.h"

namespace {

// Every value of every key of every section, through each getter.
void QueryAll(HProfile p) {
    HProfSectionEnum se = ProfileEnumSections(p);
    while (const wchar* s = ProfileNextSection(se)) {
        std::u16string section = s;
        HProfKeyEnum ke = ProfileEnumKeys(p, section.c_str());
        while (const wchar* k = ProfileNextKey(ke)) {
            std::u16string key = k;
            for (u32 i = 0; i < 3; i++) {
                ProfileGetString(p, section.c_str(), key.c_str(), u"", i);
                ProfileGetInt(p, section.c_str(), key.c_str(), 0, i);
                ProfileGetUInt(p, section.c_str(), key.c_str(), 0, i);
                ProfileGetFloat(p, section.c_str(), key.c_str(), 0.f, i);
            }
        }
        HandleClose(ke);
    }
    HandleClose(se);
}

// The values of the first indices of every key, by section and key name (names folded in
// A-Z, as the profile compares them); an empty value reads as missing.
std::map<std::u16string, std::vector<std::u16string>> Values(HProfile p) {
    auto fold = [](std::u16string s) {
        for (char16_t& c : s)
            if (c >= 'A' && c <= 'Z') c = (char16_t)(c + 32);
        return s;
    };
    std::map<std::u16string, std::vector<std::u16string>> out;
    HProfSectionEnum se = ProfileEnumSections(p);
    while (const wchar* s = ProfileNextSection(se)) {
        std::u16string section = s;
        HProfKeyEnum ke = ProfileEnumKeys(p, section.c_str());
        while (const wchar* k = ProfileNextKey(ke)) {
            std::u16string key = k;
            std::vector<std::u16string>& values = out[fold(section) + u'\x01' + fold(key)];
            for (u32 i = 0; i < 16; i++)
                values.push_back(ProfileGetString(p, section.c_str(), key.c_str(), u"\x01", i));
        }
        HandleClose(ke);
    }
    HandleClose(se);
    return out;
}

}  // namespace

// The files and sockets below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 65536) return 0;
    static const std::u16string in = FuzzScratchPath("fuzz_profile", ".ini");
    static const std::u16string out = FuzzScratchPath("fuzz_profile", ".out");
    FuzzPut(in, data, size);
    HProfile p = ProfileCreate();
    std::map<std::u16string, std::vector<std::u16string>> before;
    bool saved = false;
    if (ProfileAddFile(p, in.c_str())) {
        QueryAll(p);
        ProfileSetString(p, u"Fuzz", u"Key", u"value", 2);
        ProfileSetInt(p, u"", u"n", -5, 0);
        before = Values(p);
        saved = ProfileSave(p, out.c_str()) != 0;
    }
    HandleClose(p);
    FuzzWaitFilesClosed();
    p = ProfileCreate();
    if (ProfileAddFile(p, out.c_str())) {
        QueryAll(p);
        // No value changes on the way through the saved text, nor makes a key of its own.
        if (saved) {
            for (const auto& [key, values] : Values(p)) {
                auto it = before.find(key);
                if (it == before.end() || it->second != values) abort();
            }
        }
    }
    HandleClose(p);
    FuzzWaitFilesClosed();
    return 0;
}
