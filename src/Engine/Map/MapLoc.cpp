/*
 * Turns the section's packed sub-chunks into float records and loads those records into two point
 * lists. LocBloat does the first step and LocImport the second, and LocImport accepts only the
 * bloated form. Both walk tagged sub-chunks until tag 255, the one successful end; running out of
 * data before it is a failure.
 */
#include "Engine/Map/MapLoc.h"

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Services/MsChunk.h"

namespace {

const char kMapLocFile[] = "MapLoc";

bool HeaderOk(const u8* data, u32 bytes) {
    return data && bytes >= LOC_HEADER_BYTES && OsLoadLe32(data) == LOC_SIGNATURE && OsLoadLe32(data + 4) == 0;
}

}  // namespace

LocLists* LocCreate() {
    auto* lists = new (MemAlloc(sizeof(LocLists), MEM_FLAG_ZERO, kMapLocFile, __LINE__)) LocLists();
    for (Array<LocPoint>& list : lists->lists) list.InitGrow16();
    return lists;
}

void LocDestroy(LocLists* lists) {
    if (!lists) EdAssertFail("lists", kMapLocFile, __LINE__);
    lists->~LocLists();
    MemFree(lists);
}

// When this returns false after the header check, out already holds the header and perhaps some
// sub-chunks, so its content must not be used.
bool LocBloat(const u8* data, u32 bytes, Array<u8>* out) {
    if (!HeaderOk(data, bytes)) return false;
    for (u32 i = 0; i < LOC_HEADER_BYTES; i++) out->Add(data[i]);
    const u8* p = data + LOC_HEADER_BYTES;
    const u8* end = data + bytes;
    // A heading byte counts 256ths of a turn: 64 becomes about 1.571 radians, and 255 stops one
    // step short of the full turn.
    const float valueStep = 65535.0f / 65536.0f, headingStep = 6.2831855f / 256.0f;
    for (;;) {
        u32 tag = 0;
        if (!MsChunkReadNext(MS_LEVEL_STRIPPED, &p, end, &tag, nullptr)) return false;
        if (tag != 0 && tag != 1 && tag != 255) return false;
        u32 at = 0;
        MsChunkBegin(MS_LEVEL_BLOATED, tag, 0, &at, out);
        if (tag == 255) {
            MsChunkEnd(MS_LEVEL_BLOATED, at, out);
            return true;
        }
        if (end - p < 2) return false;
        u32 count = OsLoadLe16(p);
        out->Add(p[0]);
        out->Add(p[1]);
        p += 2;
        if ((size_t)(end - p) < (size_t)count * LOC_PACKED_RECORD_BYTES) return false;
        u32 base = out->count;
        out->GrowCount(base + count * LOC_RECORD_BYTES, false);
        for (u32 i = 0; i < count; i++, p += LOC_PACKED_RECORD_BYTES) {
            // The address is formed after GrowCount, which may move the buffer; base is therefore
            // kept as an offset.
            u8* r = out->data + base + i * LOC_RECORD_BYTES;
            memcpy(r, p, 8);  // x and y bit for bit
            // The packed record holds the heading byte before the 16-bit value; the bloated one
            // stores the value first.
            MsStoreF32(r + 8, (float)OsLoadLe16(p + 9) * valueStep);
            MsStoreF32(r + 12, (float)p[8] * headingStep);
        }
        MsChunkEnd(MS_LEVEL_BLOATED, at, out);
    }
}

LocLists* LocImport(const u8* data, u32 bytes) {
    if (!HeaderOk(data, bytes)) return nullptr;
    LocLists* lists = LocCreate();
    const u8* p = data + LOC_HEADER_BYTES;
    const u8* end = data + bytes;
    for (;;) {
        u32 tag = 0, length = 0;
        bool read = MsChunkReadNext(MS_LEVEL_BLOATED, &p, end, &tag, &length);
        if (read && tag == 255) return lists;
        if (!read || tag > 1) {
            LocDestroy(lists);
            return nullptr;
        }
        const u8* body = p;
        if (length < 2) {
            LocDestroy(lists);
            return nullptr;
        }
        u32 count = OsLoadLe16(body);
        if ((u64)count * LOC_RECORD_BYTES > length - 2) {
            LocDestroy(lists);
            return nullptr;
        }
        Array<LocPoint>& list = lists->lists[tag];
        // A tag that occurs twice adds to the same list, hence the current count in the sum.
        list.Reserve(list.count + count, list.count);
        for (u32 i = 0; i < count; i++) {
            const u8* r = body + 2 + i * LOC_RECORD_BYTES;
            list.Add({MsLoadF32(r), MsLoadF32(r + 4), MsLoadF32(r + 8), MsLoadF32(r + 12)});
        }
        list.SetAlloc(list.count, list.count);
        // Steps by the sub-chunk's length, not by the records read, so bytes after the last record
        // are skipped.
        p = body + length;
    }
}
