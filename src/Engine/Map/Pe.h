// The map's side of the outside path library: the PathEngine section's object, which loads the
// library (absent by default: then the object stays inactive and the map uses its own path data
// and terrain), hands it the section's mesh and forwards the altitude, path and trace queries.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

struct PeObject;

// ---- section ----
// An object with the library loaded when it is there, without a mesh.
PeObject* PeCreate();
// The same with the section's mesh; null (the section fails) when the library refuses it.
PeObject* PeImport(u32 size, const u8* data);
void PeDestroy(PeObject* object);

// ---- queries ----
// Whether a mesh is loaded.
bool PeIsActive(const PeObject* object);
bool PeQueryAltitude(PeObject* object, const Vec2* point, float* altitude);
void PeFindPath(PeObject* object, const Vec2* from, const Vec2* to, bool curve, u32 maxPoints, u32* count,
                MapPoint* points);
// At most two legs: the move, then a slide along the wall it met (none with the stop flag).
void PeTraceDirection(PeObject* object, const Vec2* start, const Vec2* displacement, bool stop, u32 maxPoints,
                      u32* count, MapPoint* points);

// The folder the library is looked for in (the program's folder when empty or null).
void PeSetLibraryFolder(const wchar* folder);
