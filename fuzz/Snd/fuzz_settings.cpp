// Loads arbitrary bytes as the sound category file and as the environment file, then lets
// the classes compute their allowances and looks a few of them up: settings files are
// downloaded content and may not crash the engine or leak.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "../FuzzFiles.h"
#include "Exe/Exe.h"
#include "Host/Path/HostPath.h"
#include "Snd/SndInternal.h"

// The files below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static const std::u16string path = FuzzScratchPath("fuzz_settings", ".ini");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    FILE* f = fopen(posix, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    SndLoadCategoryFile(path.c_str());
    SndLoadEaxFile(path.c_str());
    SndUpdateClassAllowances();
    for (const wchar* name : {u"music", u"ambient", u"default"}) {
        SndClass* c = SndGetSoundClass(SndPackClassName(name));
        if (!c) abort();
    }
    SndEnvShutdown();
    SndClassesShutdown();
    return 0;
}
