// The interface images of a model file as textures: from the archive's image streams 1 and
// 12 (unpacked from the packed model when missing), or from chunk 4003 of a model chunk
// file on disk.
#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Riff.h"
#include "Gr/GrImage.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"

namespace {

const u32 kChunkUiImage = 4003;

HGrTexture StreamTexture(u32 id, u32 stream, u32 flags) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(id, stream, name);
    return FileArchiveHasName(nullptr, name) ? GrTextureLoad(name, flags) : nullptr;
}

u32 UiImageWord(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// The image of chunk 4003: {1, unused, 1, image offset, image bytes}.
void DiskTexture(const wchar* name, HGrTexture* first, u32 flags) {
    HFile file = FileOpen(name, FILE_OPEN_READ, nullptr);
    if (!file) return;
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    u32 kind = data ? RiffGetKind(bytes, data) : 0;
    if (kind == 2 || kind == 5) {
        HRiff riff = RiffOpen(3, bytes, data);
        u32 size = 0;
        const u8* chunk = riff ? (const u8*)RiffLockChunk(riff, kChunkUiImage, &size) : nullptr;
        if (chunk && size >= 16 && UiImageWord(chunk) == 1 && UiImageWord(chunk + 8) == 1 && UiImageWord(chunk + 12) >= 16 &&
            UiImageWord(chunk + 12) <= size) {
            u32 offset = UiImageWord(chunk + 12);
            void* pixels = nullptr;
            ImgFormat format = IMG_FORMAT_NONE;
            u32 imageSize[2] = {0, 0}, levels = 0;
            // A picture no texture can have is not decoded: it fails like an unreadable one.
            if (GrImageProbe(size - offset, chunk + offset, imageSize) && GrTextureSizeIsValid(imageSize) &&
                GrImageDecode(size - offset, chunk + offset, &pixels, nullptr, &format, imageSize, &levels)) {
                *first = GrTextureCreate(pixels, format, imageSize, levels, flags | GR_TEXTURE_ADOPT);
            } else {
                *first = ModelCreateWhiteTexture(GR_TEXTURE_MODIFIABLE);
                DbgPrintEmpty("MdlImp: load image failed");
            }
        }
        if (chunk) RiffUnlockChunk(riff, kChunkUiImage);
        if (riff) HandleClose(riff);
    }
    FileUnlockData(file, data);
    HandleClose(file);
}

}  // namespace

u32 LoadUiTextureFile(const wchar* name, HGrTexture* first, u32 firstFlags, HGrTexture* second, u32 secondFlags) {
    if (first) *first = nullptr;
    if (second) *second = nullptr;
    u32 id = FileNameToId(name);
    if (!id) {
        if (first) DiskTexture(name, first, firstFlags);
        return first && *first ? 1 : 0;
    }
    if (!FileArchiveHasIdStream(nullptr, id, MDL_STREAM_UI_IMAGE) && !IMdlDecompUnpackUiImpostor(id)) return 0;
    if (first) *first = StreamTexture(id, MDL_STREAM_UI_IMAGE, firstFlags);
    if (second) *second = StreamTexture(id, MDL_STREAM_UI_IMPOSTOR, secondFlags);
    return 1;
}
