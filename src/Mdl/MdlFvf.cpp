// Model vertex formats.
#include "Mdl/MdlFvf.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Gr/GrFvf.h"

// Builds the compact vertex code of a geoset, translates it into the GrFvf layout and packs
// separate component arrays into vertices of that layout. The translation keeps the low four bits,
// moves the extras from 0x1000 and 0x2000 down to 0x10 and 0x20, and moves the texture sets from
// 0x10 up to 0x100, so 0x1011 becomes 0x111. Interleaving and comparison take the translated code
// and get their offsets from GrFvfStride.
GrFvf MdlFvfToGrFvf(u32 m) { return (GrFvf)((m & 0xF) | (((m >> 12) << 4) & 0x30) | (((m >> 4) << 8) & 0xFF00)); }

u32 MdlFvfMake(u32 withNormals, u32 withExtra1, u32 withExtra2, u32 paletteWanted, u32 texSets, u32 boneGroups,
               u32* vertexSize) {
    // Sets the position bit and texSets bits from 0x10 up: 2 sets give 16 * 4 - 15 = 49 = 0x31.
    // More than 8 sets would spill into the extra bits.
    u32 code = 16u * (1u << texSets) - 15u;
    if (withNormals) code |= MDL_FVF_NORMAL;
    if (withExtra1) code |= MDL_FVF_EXTRA1;
    if (withExtra2) code |= MDL_FVF_EXTRA2;
    if (paletteWanted || boneGroups > 1) code |= MDL_FVF_PALETTE;
    if (vertexSize) *vertexSize = GrFvfStride(MdlFvfToGrFvf(code));
    return code;
}

static void CopyComponent(u8* vertices, u32 vertexSize, u32 count, u32 offset, u32 size, const float* src) {
    ED_ASSERT(size % 4 == 0 && offset + size <= vertexSize, "MdlFvf", 60);
    const u8* s = (const u8*)src;
    for (u32 i = 0; i < count; ++i) memcpy(vertices + (size_t)i * vertexSize + offset, s + (size_t)i * size, size);
}

void MdlFvfInterleave(void* vertices, GrFvf code, u32 vertexSize, u32 count, const float* positions,
                      const float* normals, const float* extra1, const float* extra2, const float* const* texSets,
                      u32 boneGroups, const u16* runLengths) {
    u8* v = (u8*)vertices;
    // The offset of a component is the stride of the bits below it.
    auto at = [code](u32 bit) { return GrFvfStride((GrFvf)(code & (bit - 1))); };
    if (code & 0x1) CopyComponent(v, vertexSize, count, at(0x1), 12, positions);
    if (code & 0x4) CopyComponent(v, vertexSize, count, at(0x4), 12, normals);
    // Sets must be contiguous from 0, as the loop stops at the first clear bit.
    for (u32 k = 0; k < 8 && (code & (0x100u << k)); ++k)
        CopyComponent(v, vertexSize, count, at(0x100u << k), 8, texSets[k]);
    if (code & 0x10) CopyComponent(v, vertexSize, count, at(0x10), 12, extra1);
    if (code & 0x20) CopyComponent(v, vertexSize, count, at(0x20), 12, extra2);
    if (code & 0x2) {
        u32 offset = at(0x2);
        ED_ASSERT(offset + 4 <= vertexSize, "MdlFvf", 86);
        u32 vertex = 0;
        // Vertices past the sum of the run lengths keep their old index bytes.
        for (u32 g = 0; g < boneGroups && vertex < count; ++g)
            for (u32 n = 0; n < runLengths[g] && vertex < count; ++n, ++vertex)
                memcpy(v + (size_t)vertex * vertexSize + offset, &g, 4);
    }
}

u32 MdlFvfUvEqual(GrFvf code, u32 byteLimit, const void* a, const void* b) {
    ED_ASSERT(code >= 0x100, "MdlFvf", 110);
    const u8* pa = (const u8*)a;
    const u8* pb = (const u8*)b;
    // Coordinates follow the components of the low eight bits. byteLimit must end on a whole pair,
    // as a pair that starts below it is read in full.
    for (u32 off = GrFvfStride((GrFvf)(code & 0xFF)); off < byteLimit; off += 8) {
        float ua, va, ub, vb;
        memcpy(&ua, pa + off, 4);
        memcpy(&va, pa + off + 4, 4);
        memcpy(&ub, pb + off, 4);
        memcpy(&vb, pb + off + 4, 4);
        if (fabsf(ua - ub) > 0.00390625f || fabsf(va - vb) > 0.00390625f) return 0;
    }
    return 1;
}
