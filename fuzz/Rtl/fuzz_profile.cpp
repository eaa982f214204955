// Profile files from arbitrary bytes: parsing in every encoding, every query, enumeration,
// changes and saving, then reading the saved text back: no input may crash or leak.
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Profile.h"
#include "Exe/Exe.h"
#include "Exe/ExeDiskFile.h"
#include "Host/Path/HostPath.h"

namespace {

std::u16string Path(const char* suffix) {
    std::string posix = "/tmp/fuzz_profile_" + std::to_string(getpid()) + suffix;
    wchar out[512];
    HostPathFromPosix(posix.c_str(), out, 512);
    return out;
}

void Put(const std::u16string& path, const unsigned char* data, size_t size) {
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    FILE* f = fopen(posix, "wb");
    if (!f) return;
    fwrite(data, 1, size, f);
    fclose(f);
}

void WaitClosed() {
    for (int i = 0; i < 5000 && ExeDiskFileCount() != 0; i++) usleep(100);
}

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

}  // namespace

// The files and sockets below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 65536) return 0;
    static const std::u16string in = Path(".ini");
    static const std::u16string out = Path(".out");
    Put(in, data, size);
    HProfile p = ProfileCreate();
    if (ProfileAddFile(p, in.c_str())) {
        QueryAll(p);
        ProfileSetString(p, u"Fuzz", u"Key", u"value", 2);
        ProfileSetInt(p, u"", u"n", -5, 0);
        ProfileSave(p, out.c_str());
    }
    HandleClose(p);
    WaitClosed();
    p = ProfileCreate();
    if (ProfileAddFile(p, out.c_str())) QueryAll(p);
    HandleClose(p);
    WaitClosed();
    return 0;
}
