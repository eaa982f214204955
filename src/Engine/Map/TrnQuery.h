// The terrain's answers: altitude under a disc (at full resolution or as drawn), ray and
// segment hits, units, the vertex at a point and the vertices of a rectangle, the shadow
// test; and, through the drawn triangulation, the ground profile under a segment, the ground
// geometry under a disc or a quadrilateral, and ground normals. Game thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/TrnTerrain.h"
#include "Gr/Gr.h"

// disc = {x, y, radius}; the radius must be >= 0 (asserted) and is raised to at least 1.
u32 TrnQueryAltitude(const TrnTerrain* terrain, const Vec3* disc, float* altitude, Vec3* normal);
u32 TrnQueryAltitudeLod(TrnTerrain* terrain, const Vec3* disc, float* altitude);
u32 TrnIntersectRay(const TrnTerrain* terrain, const Vec3* origin, const Vec3* direction, float* distance);
u32 TrnIntersectLine(const TrnTerrain* terrain, const Vec3* from, const Vec3* to, float* t);
void TrnGetUnitSize(float size[2], u32 kind);
u32 TrnGetCellAt(const TrnTerrain* terrain, const float point[2], u32 vertex[2]);
void TrnGetVertexRect(u32 rect[4], const TrnTerrain* terrain);
u32 TrnGetCellsInRect(const TrnTerrain* terrain, const float rect[4], u32 level, u32 range[4], u32* centre,
                      u32* fullSize);
u32 TrnIsPointShadowed(const TrnTerrain* terrain, const float point[2]);

struct TrnProfilePoint {
    float x, y, z;
};
bool TrnQueryLineProfile(TrnTerrain* terrain, const float from[2], const float to[2], Array<TrnProfilePoint>* out);
// The ground triangles under a disc {x, y, radius} or a quadrilateral (four corners {x, y}),
// as a position-only geoset rebuilt only when the key (point count xor hash of the points)
// changes.
void TrnQueryGeoCircle(TrnTerrain* terrain, const Vec3* disc, HGrGeoset* geoset, u32* key, u32* rebuilt);
void TrnQueryGeoQuad(TrnTerrain* terrain, const float corners[4][2], HGrGeoset* geoset, u32* key, u32* rebuilt);
void TrnQueryNormalPoint(const TrnTerrain* terrain, const float point[2], Vec3* normal);
void TrnQueryNormalDisc(const TrnTerrain* terrain, const Vec3* disc, Vec3* normal);
