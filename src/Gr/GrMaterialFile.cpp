/*
 * Turns the bytes of "AMAT" material data into the core's values. Data passes through in stages:
 * GrAmatCheck judges the first eight bytes, GrAmatFindChunk walks the tagged chunks behind them,
 * and the two readers check a payload's bounds before converting its fields. The readers do not
 * look at the signature or version themselves, so GrAmatCheck belongs before them. No state is
 * kept between calls.
 */
#include "Gr/GrMaterialFile.h"

#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Dbg.h"

namespace {

// Built byte by byte, so p needs no alignment and the value is little-endian on any host.
u32 Read32(const u8* p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }
u32 Read16(const u8* p) { return (u32)p[0] | (u32)p[1] << 8; }

}  // namespace

const char* GrAmatCheck(const void* data, u32 size) {
    const u8* p = (const u8*)data;
    if (!p || size < 8) return "No or insufficient data";
    if (Read32(p) != GR_AMAT_SIGNATURE) return "Incorrect signature";
    if (Read32(p + 4) != GR_AMAT_VERSION) return "Incorrect version";
    return nullptr;
}

const u8* GrAmatFindChunk(const void* data, u32 size, u32 tag, u32* payloadSize) {
    const u8* p = (const u8*)data;
    // Chunks start right after the signature and version. The position is 64-bit so that adding a
    // chunk size near 2^32 cannot wrap and send the walk backwards.
    u64 pos = 8;
    // A chunk needs its tag and its size before the end.
    while (p && pos + 8 <= size) {
        u32 t = Read32(p + pos);
        u32 n = Read32(p + pos + 4);
        if (t == tag) {
            if (pos + 8 + n > size) return nullptr;
            *payloadSize = n;
            return p + pos + 8;
        }
        pos += 8 + (u64)n;
    }
    return nullptr;
}

u32 GrAmatSortOrder(u32 code) {
    // Indexed by the file's code: 3 gives 4, 4 gives 7 and 11 gives 9.
    static const u8 kOrders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    if (code < 12) return kOrders[code];
    DbgPrintEmpty("GrMat: Unknown sort order %u", code);
    return 2;
}

u32 GrAmatMaterialFlags(u32 f) {
    u32 a = 0;
    if (f & 0x1) a |= 0x4000;
    if (f & 0x6) a |= 0x80000;
    if (f & 0x8) a |= 0x300000;
    if (f & 0x10) a |= 0x40000000;
    if (f & 0x20) a |= 0x20000;
    if (f & 0x40) a |= 0x100000;
    if (f & 0x80) a |= 0x4000000;
    if (f & 0x100) a |= 0x400000;
    return a;
}

u32 GrAmatStageOp(u32 op) {
    if (op <= 5) return op;
    // Ops 6..14 move up by one to 7..15, which leaves core op 6 free for file op 15.
    if (op <= 14) return op + 1;
    if (op == 15) return 6;
    DbgPrintEmpty("GrMat: Unknown texture op %u", op);
    return 0;
}

u32 GrAmatStageFlags(u32 f) {
    u32 a = f & 0x3;
    if (f & 0x200000) a |= 0x4;
    // File bits 2..14 land one place higher, since core bit 2 is taken by file bit 21.
    a |= (f & 0x7FFC) << 1;
    if (f & 0x10000) a |= 0x20000;
    if (f & 0x20000) a |= 0x40000;
    if (f & 0x100000) a |= 0x200000;
    u32 sources = a & 0x7;
    // At most one of the three low bits may stay; x & (x - 1) is nonzero when two or more are set.
    // File flags 0x7 become 0xB here, lose both low bits, and end as 0 because 0x8 cannot stand
    // without one of them.
    if (sources & (sources - 1)) a &= ~0x7u;
    if ((a & 0x8) && (a & 0x20)) a &= ~0x28u;
    if ((a & 0x10) && (a & 0x40)) a &= ~0x50u;
    if (!(a & 0x7)) a &= ~0x7Fu;
    else if (!(a & 0x78)) a &= ~0x7u;
    return a;
}

u32 GrAmatReadHeader(const void* data, u32 size, GrAmatHeader* out) {
    u32 n = 0;
    const u8* p = GrAmatFindChunk(data, size, GR_AMAT_TAG_HEADER, &n);
    // 24 bytes are four single bytes, two 16-bit fields and four residency words.
    if (!p || n < 24) return 0;
    u32 textures = p[0], transforms = p[2];
    if (textures > GR_AMAT_MAX_RANGE) {
        LogReportAt(2, __FILE__, __LINE__, "Material texArrayRange %u invalid.", textures);
        return 0;
    }
    if (transforms > GR_AMAT_MAX_RANGE) {
        LogReportAt(2, __FILE__, __LINE__, "Material texTransformRange %u invalid.", transforms);
        return 0;
    }
    out->texturesNeeded = textures;
    out->expectedTextures = p[1];
    out->transformRange = transforms;
    out->sortOrder = GrAmatSortOrder(p[3]);
    out->flags = GrAmatMaterialFlags(Read16(p + 4));
    out->cubeMask = Read16(p + 6);
    for (u32 i = 0; i < 4; i++) out->residency[i] = Read32(p + 8 + 4 * i);
    return 1;
}

u32 GrAmatReadStages(const void* data, u32 size, GrAmatStages* out) {
    u32 n = 0;
    const u8* p = GrAmatFindChunk(data, size, GR_AMAT_TAG_STAGES, &n);
    if (!p || n < 24) return 0;
    u32 count = Read32(p);
    if (count == 0 || count > GR_AMAT_MAX_STAGES) return 0;
    // Each array offset counts from its own field; every array lies inside the payload.
    const u8* arrays[5];
    for (u32 k = 0; k < 5; k++) {
        // With two stages packed directly behind the 24-byte head, array 1 starts at 32, so its
        // field at byte 8 holds 24.
        u64 start = 4 + 4 * (u64)k + Read32(p + 4 + 4 * k);
        if (start + 4 * (u64)count > n) return 0;
        arrays[k] = p + start;
    }
    // Nothing in out is touched before this point, so a return of 0 leaves it as it was.
    out->ops.SetAlloc(count, 0);
    out->textureSlots.SetAlloc(count, 0);
    out->transformSlots.SetAlloc(count, 0);
    out->stageFlags.SetAlloc(count, 0);
    out->data.SetAlloc(count, 0);
    for (u32 i = 0; i < count; i++) {
        out->ops.Add(GrAmatStageOp(Read32(arrays[0] + 4 * i)));
        i32 slot = (i32)Read32(arrays[1] + 4 * i);
        if (slot < -3) {
            DbgPrintEmpty("GrMat: Invalid texArray %d", slot);
            slot = -2;
        }
        out->textureSlots.Add(slot);
        out->transformSlots.Add((i32)Read32(arrays[2] + 4 * i));
        out->stageFlags.Add(GrAmatStageFlags(Read32(arrays[3] + 4 * i)));
        out->data.Add(Read32(arrays[4] + 4 * i));
    }
    return 1;
}
