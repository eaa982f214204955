// A 2-D grid of square cells over a world rectangle that keeps objects findable by
// position. Each object embeds a PartitionLink at the offset given to the partition.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct PartitionLink {
    u8 range[4] = {};  // first column, first row, end column, end row of its cells
    u32 stamp = 0xFFFFFFFF;
    u32 spare = 0xFFFFFFFF;
    u32 linked = 0;
};

struct Partition {
    i32 linkOffset = 0;
    u32 setUp = 0;
    float rect[4] = {};
    float cellSize = 0;
    u32 columns = 0, rows = 0;
    Array<void*>* cells = nullptr;  // columns x rows, row by row
    u32 counter = 0;
    Array<u32> result;  // the cells of the last query

    // An empty partition, not set up; objects keep their link at linkOffset.
    void Init(i32 offset);
    // (Re)builds the grid over rect with cells of factor x 96 units: factor a power of two
    // from 2 to 63, at most 255 cells a side. Old contents are cleared.
    void Setup(const float r[4], u32 factor);
    void Clear();
    // The cells overlapped by r, clamped to the grid; all zero when r misses it.
    void GetCellRange(const float r[4], u8 out[4]) const;
    void QueryCells(const u8 range[4]);
    void InsertRadius(void* object, const float point[2], float radius);
    void RemoveObject(void* object);
    // The objects of the queried cells, each once.
    void GatherObjects(Array<void*>* out);
    void Destroy();

private:
    PartitionLink* Link(void* object) const { return (PartitionLink*)((u8*)object + linkOffset); }
};
