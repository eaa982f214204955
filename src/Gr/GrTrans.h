// The five process-wide transform stacks (0 projection, 1 camera, 2 world, 3 texture
// coordinates, 4 bump-environment matrices; a sixth record keeps the inverse of stack 0)
// and the transform snapshot, the reference-counted freeze of camera, projection and view
// frustum that every queued draw names.
#pragma once
#include "Base/Rtl/Array.h"
#include "Gr/GrInt.h"

enum : u32 {
    GR_STACK_PROJECTION = 0,
    GR_STACK_CAMERA = 1,
    GR_STACK_WORLD = 2,
    GR_STACK_TEXTURE = 3,
    GR_STACK_BUMP = 4,
    GR_STACKS = 5,
    GR_STACK_DEPTH = 96,
    GR_STACK_MARKS = 30,

    GR_FOV_DIAGONAL = 0,
    GR_FOV_HORIZONTAL = 1,
    GR_FOV_VERTICAL = 2,
};

// A snapshot (an id object of kind 3 while registered).
struct GrTransSnapshot : GrIdObject {
    f32 depth = 0;  // from the centre of the near plane to the centre of the far plane
    GrMatrix view;
    GrMatrix projection;
    GrVec4 planes[5];  // sides 0-3, far plane 4; n . p + w > 0 outside
    GrVec3 points[5];  // the eye, then the far corners
    Array<GrVec4> extraPlanes;  // five per occluder
};

struct GrTransMapArgs {
    const f32* to;      // x0, y0, x1, y1
    const f32* offset;  // 2
    const f32* scale;   // 2
    u32 projective;
};

void GrTransPush(u32 stack);
void GrTransPop(u32 stack, u32 count);
void GrTransIdentity(u32 stack);
GrMatrix* GrTransGetTop(u32 stack);
void GrTransMultiply(u32 stack, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2);
void GrTransTranslate(u32 stack, const GrVec3* offset);
void GrTransRotate(u32 stack, const GrVec3* axis, f32 angle);
void GrTransScaleUniform(u32 stack, f32 s);
void GrTransScale(u32 stack, const f32 s[3]);
void GrTransScaleTranslate(u32 stack, const GrVec3* scale, const GrVec3* offset);
void GrTransLookAt(u32 stack, const GrVec3* eye, const GrVec3* target, const GrVec3* up);
void GrTransPushProjection(u32 stack, const f32 rect[4], f32 d);
void GrTransPerspective(u32 stack, u32 fovMode, f32 fov, f32 d, f32 aspect);
void GrTransPerspectiveForDevice(u32 stack, u32 fovMode, f32 fov, f32 d);
f32 GrTransConvertFov(u32 fromMode, u32 toMode, f32 fov, f32 aspect);
void GrTransPushOrtho(u32 stack, const f32 rect[4], f32 d);
void GrTransMapRect(u32 stack, const f32 from[4], const GrTransMapArgs* args);
void GrTransPushInverse(u32 stack);
void GrTransPopInverse(u32 stack);
void GrTransStrip(u32 stack, u32 what);
void GrTransTransformPoints(u32 stack, u32 inverse, u32 count, GrVec3* points);
void GrTransTransformVectors(u32 stack, u32 inverse, u32 count, GrVec3* vectors);
void GrTransProjectVec4(u32 count, GrVec4* v);
void GrTransUnproject(GrVec3* out, u32 farPlane, f32 x, f32 y);
void GrTransProjectPoint(GrVec3* out, f32 x, f32 y);
void GrTransGetFovTangents(f32 out[2]);
// Loads a matrix onto a stack without touching the inverse or the snapshot (the model
// calls that put a model's transform back on stack 2).
void GrTransLoadRaw(u32 stack, const GrMatrix* m);

// The current snapshot, built when there is none; the pointer carries no extra reference.
GrTransSnapshot* GrTransCapture();
void GrTransAddRef(GrTransSnapshot* snapshot);
// Drops one reference; at the last one besides the pool's the snapshot is unregistered
// and pooled.
void GrTransRelease(GrTransSnapshot* snapshot);
void GrTransAddOccluders(u32 count, const GrVec3* quads);
void GrTransGetFrustum(GrTransSnapshot* snapshot, const GrVec4** planes, const GrVec3** points);
void GrTransGetCullData(GrTransSnapshot* snapshot, u32* id, const GrVec4** planes, f32* depth, u32* extraCount,
                        const GrVec4** extraPlanes);
const GrMatrix* GrTransSnapshotGetView(GrTransSnapshot* snapshot);
// Releases the current snapshot and frees the snapshot pool (the last device ended).
void GrTransShutdown();

// Core services 38-43, and the back ends' bare 3 x 4 accessor.
void GrTransGetCamera(u32 snapshotId, f32 view[16], f32 projection[16], GrVec3* eye);
void GrTransGetModelDepthRows(u32 snapshotId, u32 modelId, u32 part, const GrVec4** rows);
void GrTransGetModelMatrix(u32 modelId, u32 part, const GrMatrix** palette);
void GrTransGetPartMatrices4x4(u32 modelId, u32 part, u32* count, const f32 (**matrices)[16]);
void GrTransGetBumpMatrices(u32 modelId, u32 stageCount, const u32* index, const f32 (**out)[4]);
void GrTransGetTexTransforms(u32 modelId, u32 stageCount, const u32* index, const u32* projective,
                             const f32 (**out)[16]);
void GrTransGetPartMatrices(u32 modelId, u32 part, u32* count, const f32 (**matrices)[12]);
// A part of a model, by ids.
struct GrPartRef {
    u32 modelId;  // GR_ID_NONE: no part
    u32 part;
};
// For many parts at once: the count of each part's matrices and its first matrix as 4 x 4
// (what GrTransGetPartMatrices4x4 gives one part at a time); a count of 0, and the matrix
// left as it was, for a part without matrices or a reference without a model.
void GrTransGetPartWorlds4x4(u32 count, const GrPartRef* parts, f32 (*worlds)[16], u32* counts);
