// Lightning: electric arcs between sources and targets. Bolts strike at each source's
// period, live for a random time, flicker (re-shaped by random midpoint displacement) and
// scroll their texture; each is drawn as a camera-facing ribbon.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrDyn.h"
#include "Gr/GrRange.h"

enum : u32 {
    GR_LIGHTNING_RANDOM_TEXTURE = 0x1,
    // The number of bits in a target mask.
    GR_LIGHTNING_MAX_TARGETS = 32,
};

struct LightningSource {
    GrVec3 position;
    u32 shape;  // 0 disc, 1 hemisphere, 2 ball
    GrRange range;
    // Time gathered since the last strike; it stands still while the source is masked out.
    f32 timer;
    f32 period;
    // Bit i permits the target with index i.
    u32 targetMask;
};

struct LightningTarget {
    GrVec3 position;
    u32 shape;
    GrRange range;
};

// Copied by value in the bolt array; the offsets pointer must belong to one bolt at a time.
struct LightningBolt {
    GrVec3 start;
    GrVec3 end;
    f32 age;
    f32 life;
    f32* offsets;  // segments + 2 points (x, y)
    // Texture shift of 0 to 1, drawn again with each new shape.
    f32 random;
    // Index into sources; target likewise into targets.
    u32 source;
    u32 target;
};

struct CIGrLightning : GrDynGeometry {
    Array<LightningBolt> bolts;
    Array<u32> colours;
    f32 flickerTimer = 0;
    // Buffers of ended bolts, kept for the next strike.
    Array<f32*> freeOffsets;
    f32 life[2] = {};
    u32 flags = 0;
    // Reshapes per unit of time; 0 turns flickering off.
    f32 flickerRate = 0;
    // Number of cross-sections between the two ends; offset buffers depend on it.
    u32 segments = 1;
    // Texture repeats per unit of time.
    f32 scrollRate = 0;
    f32 textureLength = 1;
    f32 halfWidth = 0;
    // Sideways swing as a fraction of the bolt's length.
    f32 amplitude = 0;
    // Colour table entries per unit of age.
    f32 tableRate = 0;
    Array<LightningSource> sources;
    Array<LightningTarget> targets;
    f32 jitter = 0;

    explicit CIGrLightning(u32 transformIndex);
    ~CIGrLightning() override;
    GrFvf Format() override { return GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0; }
    void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                        const GrMatrix* palette, const GrMatrix* view, u32* outTransformed, u32 renderFlags) override;
    // Two triangles per segment: 3 segments and 2 bolts need 36 indices.
    u32 IndexCount() override { return 6 * segments * bolts.count; }
    // Must match what OutputVertices writes: 3 segments and 2 bolts need 16 vertices.
    u32 VertexCount() override { return 2 * (segments + 1) * bolts.count; }
};

HGrLightning GrLightningCreate(u32 transformIndex, const f32 life[2], f32 flickerRate, u32 segments, f32 scrollRate,
                               f32 textureLength, f32 halfWidth, f32 amplitude, u32 flags);
u32 GrLightningAddSource(HGrLightning lightning, u32 shape, f32 period, const f32 range[2], const GrVec3* position,
                         u32 targetMask);
u32 GrLightningAddTarget(HGrLightning lightning, u32 shape, const f32 range[2], const GrVec3* position);
void GrLightningSetSource(HGrLightning lightning, u32 index, u32 shape, f32 period, const f32 range[2],
                          const GrVec3* position, u32 targetMask);
void GrLightningSetTarget(HGrLightning lightning, u32 index, u32 shape, const f32 range[2], const GrVec3* position);
void GrLightningSetColorKeys(HGrLightning lightning, u32 count, const f32* times, const u32* colours);
u32 GrLightningUpdate(HGrLightning lightning, u32 sourceMask, f32 dt, u32 targetMask);

// ---- inside the core ----
CIGrLightning* IGrLightningFromHandle(HGrLightning lightning);
