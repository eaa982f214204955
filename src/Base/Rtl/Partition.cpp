/*
 * Sorts objects into grid cells so that those near a place can be found without scanning all of
 * them. Init comes first, then Setup builds the cells. InsertRadius lists an object in each cell
 * its square overlaps and records that cell range in the object's own link, which lets
 * RemoveObject visit just those cells. A query takes two steps: QueryCells leaves the occupied
 * cells in the shared result list, and GatherObjects then collects their objects.
 */
#include "Base/Rtl/Partition.h"

#include <math.h>
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

#define PARTITION "Partition"

void Partition::Init(i32 offset) {
    linkOffset = offset;
    setUp = 0;
    cells = nullptr;
    columns = rows = 0;
    result.growStep = 64;
}

void Partition::Setup(const float r[4], u32 factor) {
    // A power of two shares no bits with the number below it: 32 & 31 is 0, while 48 & 47 is 32
    // and fails.
    if (factor < 2 || factor > 63 || (factor & (factor - 1))) EdAssertFail("", PARTITION, __LINE__);
    Destroy();
    cellSize = (float)factor * 96;
    double w = ceil((r[2] - r[0]) / cellSize), h = ceil((r[3] - r[1]) / cellSize);
    // Cell ranges are kept in bytes with an exclusive end, so 255 is the largest count they can
    // express.
    if (w > 255 || h > 255) EdAssertFail("", PARTITION, __LINE__);
    columns = w < 1 ? 1 : (u32)w;
    rows = h < 1 ? 1 : (u32)h;
    for (u32 i = 0; i < 4; i++) rect[i] = r[i];
    u32 n = columns * rows;
    cells = (Array<void*>*)MemAlloc(n * sizeof(Array<void*>), 0, PARTITION, __LINE__);
    for (u32 i = 0; i < n; i++) new (&cells[i]) Array<void*>();
    setUp = 1;
}

void Partition::Clear() {
    if (!setUp) return;
    for (u32 i = 0; i < columns * rows; i++) {
        Array<void*>& c = cells[i];
        for (u32 k = 0; k < c.count; k++) Link(c.data[k])->linked = 0;
        c.count = 0;
    }
}

void Partition::GetCellRange(const float r[4], u8 out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!setUp) return;
    double c0 = floor((r[0] - rect[0]) / cellSize), r0 = floor((r[1] - rect[1]) / cellSize);
    // The end is exclusive. With cells of 192 from 0, a span of 100 to 400 starts in column 0 and
    // ends at 2 + 1 = 3.
    double c1 = floor((r[2] - rect[0]) / cellSize) + 1, r1 = floor((r[3] - rect[1]) / cellSize) + 1;
    if (c0 < 0) c0 = 0;
    if (r0 < 0) r0 = 0;
    if (c1 > columns) c1 = columns;
    if (r1 > rows) r1 = rows;
    if (!(c0 < c1) || !(r0 < r1)) return;  // also a NaN
    out[0] = (u8)c0;
    out[1] = (u8)r0;
    out[2] = (u8)c1;
    out[3] = (u8)r1;
}

void Partition::QueryCells(const u8 range[4]) {
    if (!setUp) EdAssertFail("", PARTITION, __LINE__);
    result.count = 0;
    for (u32 y = range[1]; y < range[3]; y++)
        for (u32 x = range[0]; x < range[2]; x++)
            if (cells[y * columns + x].count) result.Add(y * columns + x);
}

void Partition::InsertRadius(void* object, const float point[2], float radius) {
    // Must come before GetCellRange overwrites the link's range, which is the only record of the
    // cells that list the object.
    RemoveObject(object);
    const float r[4] = {point[0] - radius, point[1] - radius, point[0] + radius, point[1] + radius};
    PartitionLink* l = Link(object);
    GetCellRange(r, l->range);
    for (u32 y = l->range[1]; y < l->range[3]; y++)
        for (u32 x = l->range[0]; x < l->range[2]; x++) cells[y * columns + x].Add(object);
    l->linked = 1;
}

void Partition::RemoveObject(void* object) {
    PartitionLink* l = Link(object);
    if (!l->linked || !setUp) {
        l->linked = 0;
        return;
    }
    for (u32 y = l->range[1]; y < l->range[3]; y++)
        for (u32 x = l->range[0]; x < l->range[2]; x++) {
            Array<void*>& c = cells[y * columns + x];
            for (u32 k = 0; k < c.count; k++)
                if (c.data[k] == object) {
                    c.RemoveAtUnordered(k);
                    break;
                }
        }
    l->linked = 0;
}

void Partition::GatherObjects(Array<void*>* out) {
    // A fresh stamp per call marks objects already collected from another cell, so no stamps need
    // resetting.
    counter++;
    for (u32 i = 0; i < result.count; i++) {
        Array<void*>& c = cells[result.data[i]];
        for (u32 k = 0; k < c.count; k++) {
            PartitionLink* l = Link(c.data[k]);
            if (l->stamp == counter) continue;
            l->stamp = counter;
            out->Add(c.data[k]);
        }
    }
}

void Partition::Destroy() {
    if (cells) {
        // Objects outlive the grid, so their links are marked unlinked first.
        Clear();
        for (u32 i = 0; i < columns * rows; i++) cells[i].~Array<void*>();
        MemFree(cells);
    }
    cells = nullptr;
    setUp = 0;
    columns = rows = 0;
    result.FreeStorage();
}
