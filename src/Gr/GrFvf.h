// Vertex formats: the layout a GrFvf code describes, conversion between formats (with
// skinning through a matrix palette) by specialised routines or the general path,
// texture-coordinate transforms and plane distances.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Gr/Gr.h"

enum : u32 { GR_FVF_MAX_STRIDE = 132 };

u32 GrFvfStride(GrFvf code);
// The stride with the texture sets counted as contiguous from set 0 up to the highest one
// present (the layout geosets, dynasets and texture transforms assume).
u32 GrFvfStrideContiguous(GrFvf code);
void GrFvfCompose(u32 withNormal, u32 texSetCount, u32 matrixCount, GrFvf* code, u32* stride);
// Writes count vertices of destFormat from vertex `first` of dest on, read from src.
void ConvertFvf(void* dest, u32 first, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                const GrMatrix* palette, u32 transform);
// ConvertFvf with first 0 and transform 0 (services slot 15).
void GrFvfConvert(void* dest, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                  const GrMatrix* palette);
void GrFvfTransformTexCoords(void* vertices, u32 first, GrFvf code, u32 set, u32 count, const GrMatrix* texMatrix);
// The signed distance of each vertex to the plane (or to the plane of its palette index).
void GrFvfPlaneDistances(f32* out, const void* vertices, GrFvf code, u32 count, const GrVec4* planes);
// The packed form of a vector in [-1, 1]: x in bits 16-23, y in 8-15, z in 0-7.
u32 GrFvfPackVector(const GrVec3* v);

// The general path alone (what every fast path must equal); no trace, no registry.
void GrFvfConvertGeneral(void* dest, GrFvf destFormat, const void* src, GrFvf srcFormat, u32 count,
                         const GrMatrix* palette, u32 transform);

// ---- the fast-path registry ----
struct GrFvfKey {
    GrFvf dest;
    GrFvf src;
    u32 transform;
};
// A routine writes the vertices between out and end and answers where it stopped.
typedef u8* (*GrFvfRoutine)(u8* out, u8* end, const u8* src, u32 count, const GrMatrix* palette);

struct GrFvfFastPath {
    GrFvfRoutine routine;
    GrFvf dest;
    GrFvf src;
    u32 transform;
    HashLinks node;
};

u32 GrFvfKeyEquals(const GrFvfKey* a, const GrFvfKey* b);
u32 GrFvfKeyHash(const GrFvfKey* key);
// Adds an entry at static initialisation; a transform-free entry may not drop a palette index.
void GrFvfRegister(GrFvfFastPath* entry);
void GrFvfUnregister(GrFvfFastPath* entry);
const GrFvfFastPath* GrFvfFindFastPath(const GrFvfKey* key);
// The registered entries in registration order (tests).
u32 GrFvfFastPathCount();
const GrFvfFastPath* GrFvfFastPathAt(u32 index);
