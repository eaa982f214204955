// The grid culler: which cells of a regular ground grid the current camera can see, row
// by row, from the ground footprint of the current snapshot's frustum.
#pragma once
#include "Gr/Gr.h"

struct GrCullRange {
    i32 first;
    i32 end;  // exclusive
};

// Fills ranges[r - rows[0]] for every row r in [rows[0], rows[1]) and box = {first column,
// first row, end column, end row} of the whole footprint; returns box. Without ranges,
// rows[0] must equal rows[1] and box must be given.
i32* GrCullGridCells(const f32 cellSize[2], const i32 rows[2], GrCullRange* ranges, i32 box[4]);
