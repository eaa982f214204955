/*
 * Reads reflection samples from a chunk, keeps them in an array and answers which cube texture
 * suits a position. The import decodes each sample's image into a texture that the CubeMapObject
 * owns until CubeMapDestroy. Lookups by position scan all samples and lend out a texture, with a
 * grey one made on demand when there are no samples.
 */
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Services/MsChunk.h"
#include "Engine/Services/MsPathPack.h"
#include "Gr/GrBuild.h"
#include "Gr/GrImage.h"
#include "Gr/GrTextureCube.h"
#include "Img/Img.h"

namespace {

const char kMapCubeMapFile[] = "MapCubeMap";

// A cube texture from DDS bytes, or null when they are no usable cube map.
HGrTextureCube DecodeCube(u32 bytes, const u8* data) {
    void* cube = nullptr;
    ImgFormat format;
    u32 size[2], levels;
    if (!GrImageDecodeCube(bytes, data, &cube, &format, size, &levels)) return nullptr;
    // The cube textures take faces of 4 texels or more a side, powers of two.
    bool usable = size[0] >= 4 && size[1] >= 4 && !(size[0] & (size[0] - 1)) && !(size[1] & (size[1] - 1));
    // A power of two shares no bit with the number below it: 8 & 7 is 0 and passes, 6 & 5 is 4 and
    // fails. The decoded faces are freed below whether or not a texture was made.
    HGrTextureCube texture = usable ? GrTextureCubeCreate(cube, format, size, levels, 0) : nullptr;
    ImgChainFree(cube);
    return texture;
}

}  // namespace

CubeMapObject* CubeMapCreate() {
    auto* cubes = new (MemAlloc(sizeof(CubeMapObject), MEM_FLAG_ZERO, kMapCubeMapFile, __LINE__)) CubeMapObject();
    cubes->samples.growStep = 12;
    return cubes;
}

void CubeMapDestroy(CubeMapObject* cubes) {
    if (!cubes) return;
    for (u32 i = 0; i < cubes->samples.count; i++) HandleCloseSafe(cubes->samples.data[i].texture);
    HandleCloseSafe(cubes->fallback);
    cubes->~CubeMapObject();
    MemFree(cubes);
}

CubeMapObject* CubeMapImport(u32 bytes, const u8* data, const wchar* deps) {
    Array<u32> names;  // the dependency list is indexed; the present format names nothing in it
    MsPathPackIndex(deps, &names);
    if (bytes < 8 || !data || OsLoadLe32(data) != CUBEMAP_SIGNATURE || OsLoadLe32(data + 4) != CUBEMAP_VERSION)
        return nullptr;
    const u8* end = data + bytes;
    const u8* p = data + 8;
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 0, nullptr) || end - p < 2) return nullptr;
    CubeMapObject* cubes = CubeMapCreate();
    u32 count = OsLoadLe16(p);
    p += 2;
    // The count is read before any sample is checked, so the reservation is capped. A larger count
    // still loads, because Add grows the array.
    cubes->samples.Reserve(count < 4096 ? count : 4096, 0);
    for (u32 i = 0; i < count; i++) {
        if (end - p < CUBEMAP_SAMPLE_BYTES) {
            CubeMapDestroy(cubes);
            return nullptr;
        }
        // A record is the image size, the position, the flags and then the image itself, so an
        // image of 1000 bytes takes 1020 in all. The size is checked against what is left before
        // the image is decoded.
        u32 m = OsLoadLe32(p);
        CubeMapSample s = {MsLoadF32(p + 4), MsLoadF32(p + 8), MsLoadF32(p + 12), nullptr, OsLoadLe32(p + 16)};
        p += CUBEMAP_SAMPLE_BYTES;
        if ((size_t)(end - p) < m) {
            CubeMapDestroy(cubes);
            return nullptr;
        }
        s.texture = DecodeCube(m, p);
        if (!s.texture) {
            // A bad image does not fail the map. The step over m bytes below is taken all the
            // same, so the next sample is read from its proper place.
            LogPrintf(2, "Failed to load cubeMap sample cube texture data.");
            const u8 white[4] = {255, 255, 255, 255};
            s.texture = GrBuildColorTextureCube(white, 0);
        }
        p += m;
        cubes->samples.Add(s);
    }
    // The closing read must succeed right after the last image, otherwise the whole section is
    // refused and the textures made so far are closed.
    if (!MsChunkRead(MS_LEVEL_STRIPPED, &p, end, 255, nullptr)) {
        CubeMapDestroy(cubes);
        return nullptr;
    }
    return cubes;
}

// Compares squared distances, which order the samples just as the real ones would and need no
// root. The result points into the sample array and is valid only while that array stays
// unchanged.
const CubeMapSample* CubeMapFindNearest(const CubeMapObject* cubes, const Vec3* position) {
    if (!cubes) return nullptr;
    const CubeMapSample* best = nullptr;
    float bestD2 = 0;
    for (u32 i = 0; i < cubes->samples.count; i++) {
        const CubeMapSample& s = cubes->samples.data[i];
        float dx = s.x - position->x, dy = s.y - position->y, dz = s.z - position->z;
        float d2 = dx * dx + dy * dy + dz * dz;
        if (!best || d2 < bestD2) {
            best = &s;
            bestD2 = d2;
        }
    }
    return best;
}

HGrTextureCube CubeMapGetById(const CubeMapObject* cubes, u32 id) {
    if (!cubes || id != 1 || !cubes->samples.count) return nullptr;
    const CubeMapSample& first = cubes->samples.data[0];
    if (!(first.flags & 1)) return nullptr;
    // The caller closes this reference, unlike the texture from CubeMapGetAt, which stays with the
    // object.
    return HandleDuplicate(first.texture);
}

HGrTextureCube CubeMapGetAt(CubeMapObject* cubes, const Vec3* position) {
    if (!cubes) return nullptr;
    if (const CubeMapSample* s = CubeMapFindNearest(cubes, position)) return s->texture;
    // Built once and kept, so later calls return the same texture until CubeMapDestroy closes it.
    if (!cubes->fallback) {
        const u8 grey[4] = {128, 128, 128, 255};
        cubes->fallback = GrBuildColorTextureCube(grey, 0);
    }
    return cubes->fallback;
}
