// Partitions: a uniform grid of square cells over a world rectangle. An object registers the
// cells its bounding rectangle covers, one tag per covered cell, so that a rectangle query
// finds the candidate objects quickly. Every registered object embeds a PartitionLink at the
// offset the owner gives the partition before Partition::Setup.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Types.h"

namespace IPartition {
// One per object and covered cell.
struct Tag {
    void* object;
    u8 column, row;
    ListLink objectLink;  // in the object's tag list
    ListLink cellLink;    // in the cell's tag list
};
}  // namespace IPartition

// Embedded in every registered object.
struct PartitionLink {
    List<IPartition::Tag> tags;  // linked through objectLink
    u8 range[4] = {};            // first column, first row, end column, end row; all 0 = in no cell
    u32 stamp = 0xFFFFFFFF;      // the query stamp of GatherObjects
    u32 spare = 0xFFFFFFFF;
};

struct PartitionCell {
    List<IPartition::Tag> tags;  // linked through cellLink
    float rect[4];               // min x, min y, max x, max y
    u32 owner;                   // the owner's word
};

struct Partition {
    u32 setUp = 0;
    u32 columns = 0, rows = 0;       // at most 255 each
    float inverse = 0;               // 1 / cell size
    u32 active[4] = {};              // first column, first row, end column, end row
    float rect[4] = {};              // min x, min y, max x, max y
    PartitionCell* cells = nullptr;  // columns x rows, row by row, row 0 at the top (greatest y)
    Pool tags;
    u32 linkOffset = 0;  // of the PartitionLink inside the registered objects
    Array<PartitionCell*> result;
    u32 counter = 0;  // query counter, owned by the callers

    // Not set up, no cells, an empty result (growth step 64); objects keep their link at
    // linkOffset.
    void Init(u32 offset = 0);
    // (Re)builds the grid over r with cells of factor x 96 units; the factor is a power of
    // two from 2 to 63 and each side at most 255 cells. Objects already held are removed.
    void Setup(const float r[4], u32 factor);
    // Removes every object from every cell; the cells stay.
    void Clear();
    // Makes the object's tags match the cells its rectangle covers.
    void MoveObject(void* object, const float r[4]);
    void MoveObjectRadius(void* object, const float centre[2], float radius);
    void RemoveObject(void* object);
    // The cells covered by r, held within the grid; all zero when r covers no area of it.
    void GetCellRange(const float r[4], u32 out[4]) const;
    // Fills the result with the non-empty cells of the range (clamped to the active range),
    // row by row.
    void QueryCells(const u32 range[4]);
    // Appends the objects of the result cells to out, each once: the query counter is raised
    // and an object whose stamp already holds it is skipped.
    void GatherObjects(Array<void*>* out);
    // Removes every object and frees the cells, the tags and the result.
    void Destroy();

    PartitionLink* Link(void* object) const { return (PartitionLink*)((u8*)object + linkOffset); }
    PartitionCell* Cell(u32 column, u32 row) const { return &cells[row * columns + column]; }

private:
    void Range(const float r[4], u32 out[4]) const;
    void DropTag(IPartition::Tag* tag);
    void LeaveAll(PartitionLink* link);
};

// The avatars' window of a cell rectangle {x0, y0, x1, y1} at level a (0..4): with s = 4 - a,
// x0' = (x0 & (2^s - 1)) + (((x0 >> s) - origin x + 12) << s), at least 0, and y0' the same
// with origin y; the far corner moves with it.
void PartitionWindowRect(const u32 r[4], const i32 origin[2], u32 level, u32 out[4]);
