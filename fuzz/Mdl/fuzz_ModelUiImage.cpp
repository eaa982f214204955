// A model's interface image from a chunk file on disk: the input's first byte picks the
// file's kind (2 or 5), the rest is chunk 4003 ({1, unused, 1, image offset} and the image
// file, any format the image front end reads). Whatever it gives must be a texture of a
// size textures may have; an image that cannot be one gives the white stand-in.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "../FuzzFiles.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Exe/Exe.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    HRiff riff = RiffCreate(data[0] & 1 ? 5 : 2);
    Array<u8>* chunk = RiffBeginChunk(riff, 4003);
    chunk->GrowCount((u32)size - 1, false);
    if (size > 1) memcpy(chunk->data, data + 1, size - 1);
    RiffEndChunk(riff, 4003);
    Array<u8> file;
    RiffWrite(riff, &file);
    HandleClose(riff);
    static const std::u16string path = FuzzScratchPath("fuzz_ModelUiImage", ".mdl");
    FuzzPut(path, file.data, file.count);

    HGrTexture first = nullptr;
    LoadUiTextureFile(path.c_str(), &first, 0, nullptr, 0);
    if (first) {
        const CIGrTextureData* d = IGrTextureFromHandle(first)->data;
        const u32 s[2] = {d->width, d->height};
        if (!GrTextureSizeIsValid(s)) abort();
        HandleClose(first);
    }
    FuzzWaitFilesClosed();
    return 0;
}
