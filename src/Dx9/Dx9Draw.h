// Draw execution: one draw batch of the command stream, ordered by vertex format within
// runs and by pass within stage runs, with its textures, states, constants and draws.
#pragma once
#include <functional>
#include <vector>

#include "Dx9/Dx9Buffer.h"
#include "Dx9/Dx9Dev.h"

// 0, 2 device lost, 3 device needs restart, 4 no device.
u32 Dx9ExecuteDrawBatch(Dx9Device* dev, const DdiDrawBatch* batch);
// The render-state and constant caches of draw execution are forgotten (device reset).
void Dx9DrawStateReset(Dx9Device* dev);
void Dx9DrawStateDestroy(Dx9Device* dev);
// 4 x 4 helpers (row vectors, m[row * 4 + column]).
void Dx9MatMul(f32 out[16], const f32 a[16], const f32 b[16]);
void Dx9MatTranspose(f32 out[16], const f32 m[16]);
// General inverse; the zero matrix when the determinant is not above 1e-8.
void Dx9MatInverse(f32 out[16], const f32 m[16]);
// Folds a clip plane (world space) into the projection: the plane is taken through the
// transposed inverse of view x projection and becomes the oblique near plane.
void Dx9FoldClipPlane(f32 projection[16], const f32 view[16], const f32 plane[4]);
// The engine time constant for a UTC time in 100-ns units.
f32 Dx9TimeConstant(u64 fileTime);

// One Draw record of a batch with the records in force when it was read, its geometry and
// the next entry in drawing order (-1 ends).
struct DxDrawEntry {
    const DdiDraw* draw;
    const DdiDrawGroup* group;
    const DdiBatchState* state;
    DxBufferOutput out;
    i32 next;
};
// The pre-pass of a draw batch, for both back ends: reads the nested records into entries
// (their geometry from `output`) and chains them, within each run, by vertex format into
// the drawing order -> its first entry (-1 none).
i32 DxDrawPrepass(const DdiDrawBatch* batch, std::vector<DxDrawEntry>* entries,
                  const std::function<void(const DdiDraw*, u32 blockFlags, DxBufferOutput*)>& output);
// The draw loop's walk, pass-major within each stretch of entries that share a BatchState:
// after the last entry of a stretch the walk goes back to its first entry with the next pass
// until the pass selected was the final one.
struct DxPassWalk {
    const DdiBatchState* cur = nullptr;
    u32 pass = 0;
    u32 final = 1;
    i32 runStart = -1;
    // Moves *i on for the next entry: false when the order is done; *boundary when a pass is
    // to be selected for entry *i.
    bool Step(const std::vector<DxDrawEntry>& entries, i32* i, bool* boundary);
    // The pass could not be selected: the next entry selects again.
    void Failed() {
        cur = nullptr;
        final = 1;
    }
};
