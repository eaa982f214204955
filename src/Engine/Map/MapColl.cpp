/*
 * Parses outlines of 2-D points from a chunk and turns them into vertices and line segments for
 * the path build. CollImport fills one flat point array, and each shape refers to its run by first
 * index and count. CollGatherEdges walks those runs in order. The caller owns the imported object
 * and gives it to CollDestroy.
 */
#include <new>

#include "Base/Rtl/Mem.h"
#include "Engine/Map/MapColl.h"
#include "Host/Os/OsEndian.h"

namespace {
const char kMapCollFile[] = "MapColl";
}  // namespace

CollObject* CollCreate() {
    auto* coll = new (MemAlloc(sizeof(CollObject), MEM_FLAG_ZERO, kMapCollFile, __LINE__)) CollObject();
    coll->shapes.growStep = 64;
    coll->points.growStep = 21;
    return coll;
}

void CollDestroy(CollObject* coll) {
    if (!coll) return;
    coll->~CollObject();
    MemFree(coll);
}

CollObject* CollImport(u32 bytes, const u8* data, u32 parse) {
    CollObject* coll = CollCreate();
    if (!parse) return coll;
    if (bytes < COLL_HEADER_BYTES || !data || OsLoadLe32(data) != COLL_SIGNATURE || data[4] != 0) {
        CollDestroy(coll);
        return nullptr;
    }
    // Both totals are 16 bits wide, so the reservations stay at 65535 entries or fewer however
    // short the chunk is.
    u32 s = OsLoadLe16(data + 5), t = OsLoadLe16(data + 7);
    coll->shapes.Reserve(s, 0);
    coll->points.Reserve(t, 0);
    const u8* p = data + COLL_HEADER_BYTES;
    const u8* end = data + bytes;
    for (u32 i = 0; i < s; i++) {
        if (p >= end) {
            CollDestroy(coll);
            return nullptr;
        }
        u32 n = *p++;
        // A shape of 3 points needs 27 bytes left, and the running sum may not pass the declared
        // total t. Fewer points than t are accepted.
        if ((size_t)(end - p) < (size_t)n * COLL_POINT_BYTES || coll->points.count + n > t) {
            CollDestroy(coll);
            return nullptr;
        }
        coll->shapes.Add({i, n, coll->points.count, 1});
        for (u32 k = 0; k < n; k++, p += COLL_POINT_BYTES)
            coll->points.Add({(float)(i32)OsLoadLe32(p), (float)(i32)OsLoadLe32(p + 4), p[8]});
    }
    return coll;
}

void CollGatherEdges(const CollObject* coll, Array<CollEdgeVertex>* vertices, Array<Vec2>* segments) {
    if (!coll) return;
    u16 id = COLL_ID_FIRST;
    bool appendNext = false;
    for (u32 s = 0; s < coll->shapes.count; s++) {
        const CollShape& shape = coll->shapes.data[s];
        for (u32 k = 0; k < shape.count; k++) {
            const CollPoint& point = coll->points.data[shape.first + k];
            CollEdgeVertex v = {point.x, point.y, {0, 0}, 0, 0, 0};
            // A pending segment is closed before this point may open its own. Special A, special
            // B, plain C in one shape give the segment points A, B, B, C.
            if (appendNext) segments->Add({point.x, point.y});
            appendNext = false;
            if (point.flags & 3) {
                // A point with both bits set ends up with 0x0C | 0x14 = 0x1C.
                if (point.flags & 1) v.edgeFlags |= 0x0C;
                if (point.flags & 2) v.edgeFlags |= 0x14;
                v.id = id++;
                segments->Add({point.x, point.y});
                appendNext = true;
            }
            vertices->Add(v);
        }
        if (shape.count) vertices->Last()->edgeFlags |= 0x02;
    }
}
