/*
 * Keeps, for each object, one tag in every grid cell its rectangle covers, and finds objects by
 * cell. After Init and Setup, MoveObject compares the new cell range with the one stored in the
 * object's PartitionLink and adds or frees only the tags that differ. A lookup runs GetCellRange,
 * QueryCells and GatherObjects in that order, the last two sharing result. A tag sits in two
 * lists, the object's and the cell's, so it must leave both before it goes back to the pool.
 */
#include "Engine/Services/MsPartition.h"

#include <math.h>
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// The assertions of the partition name this file as "Partition".
const char kFile[] = "Partition";

const i32 kObjectLink = (i32)offsetof(IPartition::Tag, objectLink);
const i32 kCellLink = (i32)offsetof(IPartition::Tag, cellLink);

bool Inside(const u8 r[4], u32 column, u32 row) { return column >= r[0] && column < r[2] && row >= r[1] && row < r[3]; }

// The list sits inside the caller's object, so its link offset is set on first use, before any tag
// is linked or looked for.
void PrepareLink(PartitionLink* link) {
    if (link->tags.linkOffset == LIST_OFFSET_UNSET) link->tags.SetLinkOffset(kObjectLink);
}

}  // namespace

// Drops the cells pointer without freeing it, so call this before the first Setup or after
// Destroy.
void Partition::Init(u32 offset) {
    setUp = 0;
    columns = rows = 0;
    cells = nullptr;
    linkOffset = offset;
    result.InitEmpty();
    result.growStep = 64;
    counter = 0;
}

void Partition::Setup(const float r[4], u32 factor) {
    // A power of two shares no bit with the number below it: 8 & 7 is 0, while 6 & 5 is 4 and
    // fails.
    if (factor < 2 || factor > 63 || (factor & (factor - 1))) EdAssertFail("", kFile, __LINE__);
    // Must run while columns and cells still describe the old grid. It also zeroes the objects'
    // stored ranges, so that their next MoveObject tags them afresh.
    if (setUp) Clear();
    setUp = 1;
    float size = (float)(factor * 96);
    inverse = 1.0f / size;
    float w = (r[2] - r[0]) * inverse, h = (r[3] - r[1]) * inverse;
    // Below 255.5 the count rounds to at most 255, which the u8 range ends of a PartitionLink can
    // hold. The negated test also catches a NaN.
    if (!(w < 255.5f) || !(h < 255.5f)) EdAssertFail("", kFile, __LINE__);
    // Rounded to the nearest count; a rectangle smaller than half a cell still gets one.
    u32 c = w >= 0.5f ? (u32)lroundf(w) : 1, n = h >= 0.5f ? (u32)lroundf(h) : 1;
    for (u32 i = 0; i < 4; i++) rect[i] = r[i];
    // With unchanged counts the cells are reused, their lists already emptied by Clear. Otherwise
    // result may still point into the freed cells, so run QueryCells again before GatherObjects.
    if (c != columns || n != rows) {
        for (u32 i = 0; i < columns * rows; i++) cells[i].~PartitionCell();
        MemFree(cells);
        cells = (PartitionCell*)MemAlloc(c * n * sizeof(PartitionCell), 0, kFile, __LINE__);
        for (u32 i = 0; i < c * n; i++) new (&cells[i]) PartitionCell();
        columns = c;
        rows = n;
    }
    active[0] = active[1] = 0;
    active[2] = columns;
    active[3] = rows;
    for (u32 row = 0; row < rows; row++)
        for (u32 col = 0; col < columns; col++) {
            PartitionCell* cell = Cell(col, row);
            if (cell->tags.linkOffset == LIST_OFFSET_UNSET) cell->tags.SetLinkOffset(kCellLink);
            cell->rect[0] = rect[0] + (float)col * size;
            cell->rect[1] = rect[3] - (float)(row + 1) * size;
            cell->rect[2] = rect[0] + (float)(col + 1) * size;
            cell->rect[3] = rect[3] - (float)row * size;
            cell->owner = 0;
        }
}

// With an all-zero range, Inside is false for every cell, so the next MoveObject creates a tag for
// each covered cell.
void Partition::LeaveAll(PartitionLink* link) {
    link->range[0] = link->range[1] = link->range[2] = link->range[3] = 0;
    link->stamp = link->spare = 0xFFFFFFFF;
}

void Partition::DropTag(IPartition::Tag* tag) {
    PartitionLink* link = Link(tag->object);
    link->tags.Unlink(tag);
    ListLink::Unlink(&tag->cellLink);
    tags.Free(tag);
    if (!link->tags.HasNodes()) LeaveAll(link);
}

void Partition::Clear() {
    for (u32 i = 0; i < columns * rows; i++) {
        List<IPartition::Tag>& list = cells[i].tags;
        while (list.HasNodes()) {
            IPartition::Tag* tag = list.First();
            PartitionLink* link = Link(tag->object);
            LeaveAll(link);
            link->tags.Unlink(tag);
            list.Unlink(tag);
            tags.Free(tag);
        }
    }
}

// The floor and ceiling of the clipped rectangle, held within the grid: a rectangle
// whose sides are not whole cells may reach past the last row or column of cells.
void Partition::Range(const float r[4], u32 out[4]) const {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!setUp || !columns || !rows) return;
    // A NaN side takes the partition's side.
    float x0 = r[0] > rect[0] ? r[0] : rect[0], y0 = r[1] > rect[1] ? r[1] : rect[1];
    float x1 = r[2] < rect[2] ? r[2] : rect[2], y1 = r[3] < rect[3] ? r[3] : rect[3];
    if (!(x0 < x1) || !(y0 < y1)) return;
    float c0 = floorf((x0 - rect[0]) * inverse), r0 = floorf((rect[3] - y1) * inverse);
    float c1 = ceilf((x1 - rect[0]) * inverse), r1 = ceilf((rect[3] - y0) * inverse);
    // Factor 2 gives cells of 192 units, so a width of 1000 rounds to 5 columns that span only
    // 960. An x of 970 from the left side gives 5, which is held to the last column, 4.
    u32 first[2] = {c0 < (float)columns ? (u32)c0 : columns - 1, r0 < (float)rows ? (u32)r0 : rows - 1};
    u32 end[2] = {c1 < (float)columns ? (u32)c1 : columns, r1 < (float)rows ? (u32)r1 : rows};
    for (u32 k = 0; k < 2; k++)
        if (end[k] <= first[k]) end[k] = first[k] + 1;
    out[0] = first[0];
    out[1] = first[1];
    out[2] = end[0];
    out[3] = end[1];
}

void Partition::GetCellRange(const float r[4], u32 out[4]) const { Range(r, out); }

void Partition::QueryCells(const u32 range[4]) {
    if (!setUp) EdAssertFail("", kFile, __LINE__);
    result.count = 0;
    u32 c0 = range[0] > active[0] ? range[0] : active[0], r0 = range[1] > active[1] ? range[1] : active[1];
    u32 c1 = range[2] < active[2] ? range[2] : active[2], r1 = range[3] < active[3] ? range[3] : active[3];
    for (u32 row = r0; row < r1; row++)
        for (u32 col = c0; col < c1; col++)
            if (Cell(col, row)->tags.HasNodes()) result.Add(Cell(col, row));
}

// Going from columns 2 to 3 to columns 3 to 4 in the same rows frees the tags of column 2, leaves
// those of column 3 linked and creates new ones for column 4.
void Partition::MoveObject(void* object, const float r[4]) {
    if (!setUp) EdAssertFail("", kFile, __LINE__);
    PartitionLink* link = Link(object);
    PrepareLink(link);
    u32 wide[4];
    Range(r, wide);
    // A covered range ends at column 1 or later, so an end of 0 means that the object lies outside
    // the grid.
    if (wide[2] == 0) {
        RemoveObject(object);
        return;
    }
    u8 range[4] = {(u8)wide[0], (u8)wide[1], (u8)wide[2], (u8)wide[3]};
    u8 old[4] = {link->range[0], link->range[1], link->range[2], link->range[3]};
    if (range[0] == old[0] && range[1] == old[1] && range[2] == old[2] && range[3] == old[3]) return;
    // Tags of the cells that leave the range go; the rest stay linked.
    if (link->tags.HasNodes()) {
        IPartition::Tag* tag = link->tags.First();
        while (tag) {
            // Read before the tag is freed, because the link to the next one is stored inside it.
            IPartition::Tag* next = link->tags.Next(tag);
            if (!Inside(range, tag->column, tag->row)) {
                link->tags.Unlink(tag);
                ListLink::Unlink(&tag->cellLink);
                tags.Free(tag);
            }
            tag = next;
        }
    }
    for (u32 row = range[1]; row < range[3]; row++)
        for (u32 col = range[0]; col < range[2]; col++) {
            if (Inside(old, col, row)) continue;
            auto* tag = (IPartition::Tag*)tags.Alloc(sizeof(IPartition::Tag), "IPartition::Tag");
            new (tag) IPartition::Tag();
            tag->object = object;
            tag->column = (u8)col;
            tag->row = (u8)row;
            ListLink::Init(&tag->objectLink, kObjectLink);
            ListLink::Init(&tag->cellLink, kCellLink);
            link->tags.LinkLast(tag);
            Cell(col, row)->tags.LinkLast(tag);
        }
    for (u32 i = 0; i < 4; i++) link->range[i] = range[i];
}

// Uses the square around the circle, so the object may also be tagged in corner cells that the
// circle does not touch.
void Partition::MoveObjectRadius(void* object, const float centre[2], float radius) {
    const float r[4] = {centre[0] - radius, centre[1] - radius, centre[0] + radius, centre[1] + radius};
    MoveObject(object, r);
}

void Partition::RemoveObject(void* object) {
    PartitionLink* link = Link(object);
    PrepareLink(link);
    while (link->tags.HasNodes()) DropTag(link->tags.First());
    LeaveAll(link);
}

void Partition::GatherObjects(Array<void*>* out) {
    // Raising the counter makes the stamps of earlier calls stale at once, without a pass over the
    // objects to reset them.
    counter++;
    for (u32 i = 0; i < result.count; i++) {
        List<IPartition::Tag>& list = result.data[i]->tags;
        for (IPartition::Tag* tag = list.HasNodes() ? list.First() : nullptr; tag; tag = list.Next(tag)) {
            PartitionLink* link = Link(tag->object);
            if (link->stamp == counter) continue;
            link->stamp = counter;
            out->Add(tag->object);
        }
    }
}

void Partition::Destroy() {
    // The tags must leave the objects' lists before the pool goes, or those lists would point at
    // released memory.
    Clear();
    for (u32 i = 0; i < columns * rows; i++) cells[i].~PartitionCell();
    MemFree(cells);
    cells = nullptr;
    columns = rows = 0;
    setUp = 0;
    tags.Destruct();
    result.FreeStorage();
}

void PartitionWindowRect(const u32 r[4], const i32 origin[2], u32 level, u32 out[4]) {
    if (level > 4) EdAssertFail("", kFile, __LINE__);
    u32 s = 4 - level;
    for (u32 k = 0; k < 2; k++) {
        // At level 2, s is 2: x = 37 with origin 5 gives (37 & 3) + (9 - 5 + 12) * 4 = 65, and a
        // far side of 41 becomes 69. Signed 64-bit arithmetic lets a cell far below the origin go
        // negative, to be held at 0 with the width kept.
        i64 low = (i64)(r[k] & ((1u << s) - 1)) + (((i64)(r[k] >> s) - origin[k] + 12) * ((i64)1 << s));
        if (low < 0) low = 0;
        out[k] = (u32)low;
        out[k + 2] = (u32)((i64)r[k + 2] + low - (i64)r[k]);
    }
}
