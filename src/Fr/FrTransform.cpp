// The transforms frames draw with: an orthographic mapping of a clip rectangle onto the
// viewport the render cache sets for it, and a perspective view over a frame's rectangle.
#include <cmath>

#include "Base/Rtl/EdError.h"
#include "Fr/FrInt.h"
#include "Gr/GrTrans.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrTransform", __LINE__)

namespace {

void Set(FrameRecord* f, FrRect clip) {
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    // Interface models sit at depth 1, mapped onto the near plane so they stay in front.
    GrVec3 nearPoint;
    GrTransUnproject(&nearPoint, 0, 0, 0);
    float w = clip.x1 - clip.x0, h = clip.y1 - clip.y0;
    if (w > 0 && h > 0) {
        const float rect[4] = {clip.x0, clip.y0, clip.x1, clip.y1};
        GrTransPushOrtho(GR_STACK_PROJECTION, rect, nearPoint.z > 0 ? 1 / nearPoint.z : 1.0f);
    }
    float u = FrGetPixelUnit();
    GrVec3 origin{std::round(f->rect.client.x0 / u) * u, std::round(f->rect.client.y0 / u) * u, 1.0f};
    GrTransTranslate(GR_STACK_CAMERA, &origin);
}

}  // namespace

void FrSetClipTransforms(HFrame frame) {
    FrameRecord* f = FrResolve(frame);
    Set(f, FrOwnClipOnGrid(f));
}

void FrSetParentClipTransforms(HFrame frame) {
    FrameRecord* f = FrResolve(frame);
    Set(f, FrParentClipOnGrid(f));
}

void FrSetViewProjection(HFrame frame, u32 fovMode, float fov, float nearPlane) {
    FrameRecord* f = FrResolve(frame);
    if (!(fov > 0) || !(nearPlane > 0)) FR_FAIL();
    const FrRect& c = f->rect.clip;
    float w = c.x1 - c.x0, h = c.y1 - c.y0;
    if (!(w > 0 && h > 0)) return;
    if (fovMode != 0) fov = GrTransConvertFov(0, fovMode, fov, 1.3333334f);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspective(GR_STACK_PROJECTION, fovMode, fov, nearPlane, w / h);
}
