// The Occluders section: flat quads inside solid scenery that hide what lies behind them,
// kept in a two-pivot ball tree so that the query by distance from the camera stays cheap.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    OCCLUDERS_SIGNATURE = 0x46554342u,
    OCCLUDERS_VERSION = 1,
    OCCLUDER_POINTS = 4,  // the graphics core reads a quad per occluder
};

struct Occluder {
    u32 value;
    Array<Vec3> points;
    Vec3 centroid;
};

struct OccluderNode {
    Occluder* a;
    Occluder* b;
    float radiusA, radiusB;  // bounds of the distance from the pivot to the occluders below its child
    OccluderNode* left;      // below side A
    OccluderNode* right;     // below side B
};

struct Occluders {
    Array<Occluder*> list;  // in file order
    OccluderNode root;
    u32 dirty;  // the tree is rebuilt before the next query
};

enum : u32 { OCCLUDERS_QUERY_RADIUS = 20000 };

Occluders* OccludersCreate();
// Null when the chunk is malformed. A record whose point count is not 4 would misalign the
// quads the graphics core reads: it is left out.
Occluders* OccludersImport(u32 bytes, const u8* data);
void OccludersDestroy(Occluders* occluders);
// Appends the points of every occluder whose centroid lies within 20000 units of the camera
// (in tree order) and stores how many were found.
void OccludersQuery(Occluders* occluders, const Vec3* camera, Array<Vec3>* points, u32* count);
// Appends an occluder and marks the tree for rebuilding.
void OccludersAdd(Occluders* occluders, u32 value, const Vec3* points, u32 count);
