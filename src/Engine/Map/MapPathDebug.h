// The developer displays of the map's navigation: the walkable area drawn over the terrain,
// the path maps' walls, and the props' debug modes.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct MapSectionHooks;

// The walkable-area image of a grid of cells (one byte a cell, 0 walkable, row 0 at the top):
// RGB565 pixels of size[0] x size[1], the grid's sides rounded up to powers of two (at least 4)
// and the width at least the height, resampled bilinearly with walkable cells red 15 of 31.
void MapBuildPathOverlayImage(const u8* grid, const u32 gridSize[2], u32 size[2], Array<u16>* pixels);
// The path maps' entry of the frame hooks (their debug display in the main draw).
void MapPathDebugSetHooks(MapSectionHooks* hooks);
