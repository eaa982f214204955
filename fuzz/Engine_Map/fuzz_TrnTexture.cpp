// Terrain texture files (downloaded): the bytes are a file to bloat and to load as the client
// does, from the archive stream it would open. A file that cannot be read gives the solid
// texture; nothing it holds may end the process.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/TrnTex.h"
#include "Exe/Exe.h"

namespace {
const u32 kId = 0x7E5;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    std::u16string path = FuzzScratchPath("dm_fuzz_trntexture", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) __builtin_trap();
    FileArchiveSetDefault(archive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Array<u8> out;
    if (TrnBloatTexture(data, (u32)size, &out) && !TrnTextureIsBloated(out.data, out.count)) __builtin_trap();
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, kId, 0, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    if (!f) __builtin_trap();
    static const u8 none = 0;
    FileWrite(f, size ? data : &none, (u32)size);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kId, name);
    TrnTexture* t = TrnTextureCreate(name, f);
    if (!t || !t->small || !t->large) __builtin_trap();
    TrnTextureDestroy(t);
    HandleClose(f);
    return 0;
}
