// Streaks: fading ribbons behind moving things. Each trail samples the positions of its
// two edges at a fixed interval of time (or distance), smooths the samples along a curve
// through the last three feeds, lets them drift and fade, and keeps a live sample at the
// current position.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrDyn.h"

enum : u32 {
    GR_STREAK_NO_FADE = 0x1,
    GR_STREAK_ABSOLUTE_TEXTURE = 0x2,
    GR_STREAK_BY_DISTANCE = 0x4,
};

struct StreakPoint {
    GrVec3 a, b;
    GrVec3 velocityA, velocityB;
    f32 fade;
    f32 texture;
};

struct StreakTrail {
    u8 colour[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // blue, green, red, alpha
    f32 timer = 0;
    f32 interval = 0;
    u32 fresh = 1;
    u32 flags = 0;
    GrVec3 previousA = {}, previousB = {}, currentA = {}, currentB = {};
    f32 life = 0;
    GrVec3 boundsMax = {}, boundsMin = {};
    u32 capacity = 0, count = 0, head = 0;
    StreakPoint* samples = nullptr;
    f32 textureRate = 0;
    f32 travelled = 0;

    StreakPoint& At(u32 i) { return samples[(head + i) % capacity]; }
};

struct CIGrStreak : GrDynGeometry {
    Array<StreakTrail*> trails;
    u32 pointCount = 0;

    explicit CIGrStreak(u32 transformIndex);
    ~CIGrStreak() override;
    GrFvf Format() override { return GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0; }
    void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                        const GrMatrix* palette, const GrMatrix* view, u32* outTransformed, u32 renderFlags) override;
    u32 IndexCount() override;
    u32 VertexCount() override { return 2 * pointCount; }
};

HGrStreak GrStreakCreate(u32 transformIndex);
u32 GrStreakAddTrail(HGrStreak streak, u32 flags, f32 life, f32 interval, f32 textureRate);
void GrStreakSetTrailColor(HGrStreak streak, u32 trail, const u32* colour);
void GrStreakFeedTrail(HGrStreak streak, u32 trail, f32 dt, const GrVec3* edgeA, const GrVec3* velocityA,
                       const GrVec3* edgeB, const GrVec3* velocityB);
void GrStreakUpdateBounds(HGrStreak streak);

// ---- inside the core ----
CIGrStreak* IGrStreakFromHandle(HGrStreak streak);
