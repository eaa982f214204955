// Shared pieces of the particle effects: the 15-bit random generator (0 .. 32767), ranges
// drawn from it, random vectors, and colour tables by age.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/Gr.h"

// The effects' generator: the runtime's linear congruential 15-bit sequence.
u32 GrRand();
void GrRandSeed(u32 seed);

// {min, max} as given, stored as min and span.
struct GrRange {
    f32 min;
    f32 span;
};

// Asserts min <= max.
GrRange GrRangeMake(const f32 range[2]);
inline bool GrRangeIsSet(const GrRange& r) { return r.min != 0 || r.span != 0; }
f32 GrRangeDraw(const GrRange& r);
// With min 0: a point in the ball of radius span; else a direction times a drawn length.
GrVec3 GrRangeRandomVector(const GrRange& r);
// The same, turned to the side of n.
GrVec3 GrRangeRandomVectorAbove(const GrRange& r, const GrVec3& n);

// A colour table by age: entries colours interpolated per 8-bit channel between the keys
// (times ascending), for ages j / rate. maxEntries caps the count.
void GrColorTableBuild(Array<u32>* out, f32* rate, u32 count, const f32* times, const u32* colours, u32 maxEntries,
                       f32 longestLife);
// Writes one vertex of the effects' format {position, colour, (u, v)} (24 bytes) and
// answers the place after it.
u8* GrEffectPutVertex(u8* out, const GrVec3& p, u32 colour, f32 u, f32 v);

// Values interpolated the same way (the size table of clouds).
void GrValueTableBuild(Array<f32>* out, u32 entries, f32 rate, u32 count, const f32* times, const f32* values);
