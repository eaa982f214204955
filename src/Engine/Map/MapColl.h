// The Collision section (hand-drawn 2-D outlines, read only while a map is bloated) and the
// CubeMap section (reflection samples: a position and a cube texture each).
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Gr/Gr.h"

enum : u32 {
    COLL_SIGNATURE = 0xFA9A8550u,
    COLL_HEADER_BYTES = 9,
    COLL_POINT_BYTES = 9,
    COLL_ID_FIRST = 0x8000,
    CUBEMAP_SIGNATURE = 0x45425543u,  // "CUBE"
    CUBEMAP_VERSION = 2,
    CUBEMAP_SAMPLE_BYTES = 20,
};

struct CollPoint {
    float x, y;
    u32 flags;  // bits 0 and 1 mark special points
};
struct CollShape {
    u32 index;
    u32 count;
    u32 first;  // its first point in the point Array
    u32 one;
};
struct CollObject {
    Array<CollShape> shapes;  // growth step 64
    Array<CollPoint> points;  // growth step 21
};

// A vertex of the path build's obstacle edges.
struct CollEdgeVertex {
    float x, y;
    u32 zero[2];
    u32 edgeFlags;  // 0x0C special bit 0, 0x14 special bit 1, 0x02 the shape's last point
    u16 id;         // from 0x8000 for special points, else 0
    u16 pad;
};

CollObject* CollCreate();
// With parse 0 (the map's own load) an empty object whatever the chunk holds; with parse 1
// (the bloat) the outlines, or null when the chunk is malformed.
CollObject* CollImport(u32 bytes, const u8* data, u32 parse);
void CollDestroy(CollObject* coll);
// The outlines as obstacle vertices and segment end points (pairs); nothing for null.
void CollGatherEdges(const CollObject* coll, Array<CollEdgeVertex>* vertices, Array<Vec2>* segments);

struct CubeMapSample {
    float x, y, z;
    HGrTextureCube texture;
    u32 flags;
};
struct CubeMapObject {
    Array<CubeMapSample> samples;  // growth step 12
    HGrTextureCube fallback;       // grey, made on first need
};

CubeMapObject* CubeMapCreate();
// Null when the chunk is malformed; a sample whose image does not decode gets a white cube.
CubeMapObject* CubeMapImport(u32 bytes, const u8* data, const wchar* deps);
void CubeMapDestroy(CubeMapObject* cubes);
// The sample nearest to the position (the earlier one on a tie), or null.
const CubeMapSample* CubeMapFindNearest(const CubeMapObject* cubes, const Vec3* position);
// Id 1: a new reference to the first sample's texture when its flags bit 0 is set.
HGrTextureCube CubeMapGetById(const CubeMapObject* cubes, u32 id);
// The nearest sample's texture, or the grey fallback; no reference is added.
HGrTextureCube CubeMapGetAt(CubeMapObject* cubes, const Vec3* position);
