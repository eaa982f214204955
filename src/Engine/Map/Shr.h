// Shore strips: animated surf along the water's edge. Chains drawn on the shore become
// textured strips fading from the shore line out over the water; the strips of the terrain
// chunks near the camera are built lazily in an 11 x 11 window of cells that follows the
// camera, washed back and forth every frame, and drawn where the chunks are visible.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

struct ShrChain {
    float frequency;
    float bounds[4];  // min x, min y, max x, max y
    float height;     // W
    u32 closed;
    float opacity;
    u32 textureSize[2];  // 0 until first needed
    std::u16string texture;
    std::vector<Vec2> points;
};

enum : u32 {
    SHR_GRID = 11,
    SHR_MAGIC = 0x53484F52u,
    SHR_VERSION = 3,
};

struct ShrCell {
    u32 strips = 0;
    std::vector<float> periods;
    HGrModel a = nullptr, b = nullptr;
    u32 built = 0;  // for tests: the cell was built (even without strips)
};

struct MapShore {
    std::vector<ShrChain> chains;
    float rect[4];
    Vec3 camera;
    i32 window[4] = {};  // first column, first row, end column, end row (chunks)
    i32 bounds[4] = {};
    ShrCell grid[SHR_GRID * SHR_GRID];
    i32 origin[2] = {};
    float clock = 0;
    Vec3 light = {};
    u8 colour[3] = {255, 255, 255};
    u32 materialState = 1;  // bit 0 first material untested, bit 1 the mapped form works
    Array<HGrModel> draw;
};

struct ShrWave {
    float offset, alpha;
};
ShrWave ShrWaveAt(float t);

MapShore* ShrCreate(const float rect[4]);
// Null when the chunk is malformed: wrong magic or version, an opacity outside 0..1, a chain
// or name index past the data, a missing end marker.
MapShore* ShrImport(const float rect[4], u32 bytes, const u8* data, const wchar* names);
void ShrDestroy(MapShore* shore);
void ShrUpdate(MapShore* shore, const Vec3* camera, float elapsed, float waterHeight);
void ShrSetLighting(MapShore* shore, const Vec3* direction, const u8 c1[3], float i1, const u8 c2[3], float i2);
void ShrDraw(MapShore* shore, Array<HGrModel>* list);
// The cell of a chunk in the window, or null when the chunk lies outside it.
ShrCell* ShrGetCell(MapShore* shore, i32 cx, i32 cy);

// The strip geometry of a chain in a cell rectangle {x0, y0, x1, y1}: 24-byte vertices
// {x, y, z, colour, u, v} and u16 indices; false when there is none.
struct ShrVertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
bool ShrBuildStrip(const ShrChain* chain, const float cell[4], std::vector<ShrVertex>* vertices,
                   std::vector<u16>* indices);
