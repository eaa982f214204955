// Vertex formats: strides, composition, the conversion entry with its registry lookup,
// texture-coordinate transforms and plane distances.
#include "Gr/GrFvf.h"

#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/EdError.h"
#include "Gr/GrFvfConvert.h"

namespace {
const u8 kLow[16] = {0, 12, 4, 16, 12, 24, 16, 28, 4, 16, 8, 20, 16, 28, 20, 32};
const u8 kMid[8] = {0, 12, 12, 24, 12, 24, 24, 36};
const u8 kTex[16] = {0, 8, 8, 16, 8, 16, 16, 24, 8, 16, 16, 24, 16, 24, 24, 32};

// Bytes of the components below the texture sets.
u32 BaseStride(GrFvf code) { return kLow[code & 0xF] + kMid[(code >> 4) & 7]; }

// The number of texture sets counted as contiguous from set 0 up to the highest present.
u32 ContiguousSets(GrFvf code) {
    u32 tex = (code >> 8) & 0xFF;
    return tex ? 32 - (u32)__builtin_clz(tex) : 0;
}
}  // namespace

u32 GrFvfStride(GrFvf code) { return BaseStride(code) + kTex[(code >> 8) & 0xF] + kTex[(code >> 12) & 0xF]; }

u32 GrFvfStrideContiguous(GrFvf code) { return BaseStride(code) + 8 * ContiguousSets(code); }

void GrFvfCompose(u32 withNormal, u32 texSetCount, u32 matrixCount, GrFvf* code, u32* stride) {
    if (texSetCount > 8) EdAssertFail("", "GrFvf", __LINE__);
    GrFvf c = GR_FVF_POSITION | (((1u << texSetCount) - 1) << 8);
    if (withNormal) c |= GR_FVF_NORMAL;
    if (matrixCount > 1) c |= GR_FVF_PALETTE;
    *code = c;
    *stride = GrFvfStride(c);
}

u32 GrFvfPackVector(const GrVec3* v) { return GrFvfImpl::Pack(*v); }

void GrFvfConvertGeneral(void* dest, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                         const GrMatrix* palette, u32 transform) {
    GrFvfImpl::Dynamic f = {destFormat, srcFormat, transform};
    GrFvfImpl::Run(f, (u8*)dest, (const u8*)src, count, palette);
}

void ConvertFvf(void* dest, u32 first, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                const GrMatrix* palette, u32 transform) {
    u32 stride = GrFvfStride(destFormat);
    u8* out = (u8*)dest + (size_t)first * stride;
    u8* end = out + (size_t)count * stride;
    if (destFormat == srcFormat && !transform) {
        if (count) memcpy(out, src, (size_t)count * stride);
        return;
    }
    u32 t = transform || ((srcFormat & GR_FVF_PALETTE) && !(destFormat & GR_FVF_PALETTE)) ? 1 : 0;
    if (t && (destFormat & GR_FVF_PALETTE)) EdAssertFail("", "GrFvf", __LINE__);
    GrFvfKey key = {destFormat, srcFormat, t};
    if (const GrFvfFastPath* fast = GrFvfFindFastPath(&key)) {
        if (fast->routine(out, end, (const u8*)src, count, palette) != end) EdAssertFail("", "GrFvf", __LINE__);
        return;
    }
    DbgPrintEmpty("ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", srcFormat, destFormat,
                  t ? "true" : "false");
    GrFvfImpl::Dynamic f = {destFormat, srcFormat, t};
    GrFvfImpl::Run(f, out, (const u8*)src, count, palette);
}

void GrFvfConvert(void* dest, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                  const GrMatrix* palette) {
    ConvertFvf(dest, 0, destFormat, src, srcFormat, count, palette, 0);
}

void GrFvfTransformTexCoords(void* vertices, u32 first, GrFvf code, u32 set, u32 count, const GrMatrix* tm) {
    u32 sets = ContiguousSets(code);
    if (set >= sets) EdAssertFail("", "GrFvf", __LINE__);
    u32 base = BaseStride(code);
    u32 stride = GrFvfStrideContiguous(code);
    u8* p = (u8*)vertices + (size_t)first * stride + base + 8 * set;
    const f32(*m)[4] = tm->m;
    if (tm->flags == 0 && m[0][3] == 0.0f && m[1][3] == 0.0f) return;
    for (u32 i = 0; i < count; i++, p += stride) {
        f32 uv[2];
        memcpy(uv, p, 8);
        f32 u = uv[0], v = uv[1];
        if (tm->flags == 0) {
            uv[0] = u + m[0][3];
            uv[1] = v + m[1][3];
        } else if (tm->flags == GR_MATRIX_SCALE) {
            uv[0] = u * m[0][0] + m[0][3];
            uv[1] = v * m[1][1] + m[1][3];
        } else {
            uv[0] = u * m[0][0] + v * m[0][1] + m[0][3];
            uv[1] = u * m[1][0] + v * m[1][1] + m[1][3];
        }
        memcpy(p, uv, 8);
    }
}

void GrFvfPlaneDistances(f32* out, const void* vertices, GrFvf code, u32 count, const GrVec4* planes) {
    u32 stride = GrFvfStride(code);
    const u8* p = (const u8*)vertices;
    for (u32 i = 0; i < count; i++, p += stride) {
        f32 pos[3];
        memcpy(pos, p, 12);
        const GrVec4* pl = planes;
        if (code & GR_FVF_PALETTE) pl = planes + GrFvfImpl::Read32(p + 12);
        out[i] = pl->x * pos[0] + pl->y * pos[1] + pl->z * pos[2] + pl->w;
    }
}
