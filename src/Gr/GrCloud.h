// Clouds: particle systems (smoke, sparks, dust). Emitters spawn particles at a fixed
// interval along the path their transform travelled during the frame; particles move under
// a force, gravity and drag, may bounce off planes and die at the end of their life. Colour
// and size follow tables by age; particles are drawn as camera-facing sprites.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrDyn.h"
#include "Gr/GrRange.h"

struct CIGrModel;

enum : u32 {
    GR_CLOUD_QUADS = 0x1,
    GR_CLOUD_ROTATED = 0x2,  // flat rotated squares (implies quads)
};

struct CloudEmitter {
    u32 type;  // 0 disc, 1 line, 2 model, 3 rectangle, 4 ball
    f32 timer;
    f32 interval;
    GrRange spread;
    GrVec3 velocity;
    GrRange inherit;
    GrRange radial;
    GrRange random;
    GrRange mass;
    GrVec3 pathStart;
    GrVec3 pathVelocity;
    CIGrModel* model;  // one reference, or null
    Array<u32> parts;
    GrMatrix transform;
};

struct CloudParticle {
    GrVec3 position;
    GrVec3 velocity;
    GrVec3 acceleration;
    f32 inverseMass;
    f32 age;
    f32 life;
    u32 rotation;
};

struct CloudPlane {
    GrVec4 plane;
    u32 mode;  // 0 bounce, 1 slide, 2 stick, 3 kill
    f32 damping;
};

struct CloudAnimation {
    u32 columns, rows, start, frameCount;
    f32 framesPerSecond;
    Array<f32> uv;  // 4 (u, v) pairs a frame
};

struct CIGrCloud : GrDynGeometry {
    u32 started = 0;
    GrVec3 force = {};
    GrVec3 gravity = {};
    f32 drag = 0;
    GrRange life = {};
    u32 dynasetChance = 0;
    GrDynGeometry* dynaset = nullptr;
    u32 flags = 0;
    CloudAnimation* animation = nullptr;
    Array<CloudEmitter*> emitters;
    Array<CloudParticle> particles;
    Array<CloudPlane> planes;
    Array<u32> colours;
    Array<f32> sizes;
    f32 size = 1;
    f32 tableRate = 0;

    explicit CIGrCloud(u32 transformIndex);
    ~CIGrCloud() override;
    GrFvf Format() override { return GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0; }
    void OutputVertices(u32 vertexCount, void* outVertices, GrFvf wanted, u32 indexCount, u16* outIndices,
                        const GrMatrix* palette, const GrMatrix* view, u32* outTransformed, u32 renderFlags) override;
    u32 IndexCount() override { return (flags & GR_CLOUD_QUADS) ? 6 * particles.count : 0; }
    u32 VertexCount() override { return ((flags & GR_CLOUD_QUADS) ? 4 : 3) * particles.count; }
};

HGrCloud GrCloudCreate(u32 transformIndex, const GrVec3* force, f32 size, const GrVec3* gravity, f32 drag,
                       const f32 life[2], f32 fraction, HGrDynaset dynaset, u32 flags);
u32 GrCloudAddEmitter(HGrCloud cloud, u32 type, f32 interval, const f32 spread[2], const GrVec3* velocity,
                      const f32 inherit[2], const f32 radial[2], const f32 random[2], const f32 mass[2]);
void GrCloudSetEmitterTransform(HGrCloud cloud, u32 emitter);
void GrCloudSetEmitterModel(HGrCloud cloud, u32 emitter, HGrModel model, u32 count, const u32* parts);
void GrCloudSetColorKeys(HGrCloud cloud, u32 count, const f32* times, const u32* colours);
void GrCloudSetSizeKeys(HGrCloud cloud, u32 count, const f32* times, const f32* sizes);
void GrCloudSetTextureAnimation(HGrCloud cloud, u32 columns, u32 rows, u32 start, u32 frameCount,
                                f32 framesPerSecond);
void GrCloudSetPlanes(HGrCloud cloud, u32 count, const GrVec4* planes, const u32* modes, const f32* damping);
u32 GrCloudUpdate(HGrCloud cloud, f32 dt, const GrVec3* wind, u32 count, const u32* enabled);
f32 GrCloudStop(HGrCloud cloud);

// ---- inside the core ----
CIGrCloud* IGrCloudFromHandle(HGrCloud cloud);
