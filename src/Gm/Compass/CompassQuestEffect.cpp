// The glow over a new quest target: two copies of a glow picture that spring open for half a
// second, turn in opposite directions, shrink and fade; the frame ends itself after a second.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

namespace {

const char kSrc[] = "CompassQuestEffect";
const u32 EFFECT_STATE_REQUEST = 0x0FFFFFF1;  // the tests' view of the object

struct Effect {
    float size = 65;
    HFrame frame = 0;
    HGrModel model = nullptr;
    float smoothing = 0.5f;
    float scale = 0.0001f;
    float target = 1;
    float velocity = 0;
    float elapsed = 0;
    u32 alpha = 0;
};

HGrModel BuildModel() {
    struct Vertex {
        float x, y, z;
        u32 group;
        float u, v;
    };
    Vertex v[8];
    for (u32 part = 0; part < 2; part++) {
        // The group number ties each copy to its own transform, 0 or 1, which lets Update turn the
        // two separately within one model.
        v[4 * part + 0] = {-1, -1, 0, part, 0, 1};
        v[4 * part + 1] = {1, -1, 0, part, 1, 1};
        v[4 * part + 2] = {-1, 1, 0, part, 0, 0};
        v[4 * part + 3] = {1, 1, 0, part, 1, 0};
    }
    const u16 indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    const u32 sizes[2] = {1, 1}, sources[2] = {0, 1};
    HGrGeoset all =
        GrGeosetCreateEx(8, GR_FVF_POSITION | GR_FVF_PALETTE | GR_FVF_TEX0, v, 12, indices, 2, sizes, 2, sources, 0);
    HGrGeoset parts[2] = {GrGeosetCreateSubset(all, 6, indices, 0), GrGeosetCreateSubset(all, 6, indices + 6, 0)};
    HGrTexture texture = CompassLoadTexture(111831, 0);
    HGrMaterial material = CompassMaterial(texture, 4, 410, 0);
    const HGrMaterial materials[2] = {material, material};
    HGrModel model = GrModelCreate(2, parts, materials, nullptr, nullptr);
    HandleCloseSafe(parts[0]);
    HandleCloseSafe(parts[1]);
    HandleCloseSafe(all);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    GrModelSetLayer(model, COMPASS_RENDER_LAYER);
    return model;
}

// Rises over the first tenth and falls over the last: 0.05 and 0.95 both give about 0.5.
float Fade(float b) {
    float f = b <= 0.1f ? 10 * b : b <= 0.9f ? 1 : 1 - (b - 0.9f) * 10;
    return fminf(1, fmaxf(0, f));
}

// The quad reaches from -1 to 1 round its own centre, so it is scaled and turned there and then
// moved to (x, y). The world stack is left as it was found.
void Turn(HGrModel model, u32 source, float x, float y, float scale, float angle) {
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 at{x, y, 0}, axis{0, 0, -1};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrTransRotate(GR_STACK_WORLD, &axis, angle);
    GrTransScaleUniform(GR_STACK_WORLD, scale);
    GrModelSetTransform(model, source);
    GrTransPop(GR_STACK_WORLD, 1);
}

void Update(Effect* e, float dt) {
    e->elapsed += dt;
    float b;
    if (e->elapsed >= 1) e->target = 0.0001f, b = 1;
    else if (e->elapsed >= 0.5f) e->target = 0.0001f, b = e->elapsed;
    else e->target = 1, b = e->elapsed;
    // One step of a critically damped spring, with k standing in for exp(-x). For a first step of
    // dt = 0.1, x is 0.4, k about 0.671, and the scale goes from 0.0001 to about 0.061. With dt =
    // 0 nothing moves.
    const float w = 2 / e->smoothing, x = w * dt, k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float change = e->scale - e->target, temp = (e->velocity + w * change) * dt;
    e->velocity = (e->velocity - w * temp) * k;
    e->scale = e->target + (change + temp) * k;
    // The brightest value is 216, from 0.85 * 255 = 216.75.
    e->alpha = (u32)floorf(Fade(b) * 0.85f * 255);
    const u32 colour = e->alpha << 24 | 0xFF8019u;
    GrModelSetColor(e->model, &colour);
    FrPoint pos;
    FrSize size, parent;
    u32 flags;
    FrGetGeometry(e->frame, &pos, &size, &parent, &flags);
    // A scale of the spring's undershoot below zero is kept just above it.
    const float s = fmaxf(e->size * e->scale, 1e-6f);
    // By the end, at b = 1, the smaller copy has turned 162 degrees one way and the larger 270
    // degrees the other.
    Turn(e->model, 0, size.w / 2, size.h / 2, s, b * -2.8274336f);
    Turn(e->model, 1, size.w / 2, size.h / 2, s * 1.65f, b * 4.712389f);
    // This has to stay the last step: FR_MSG_DESTROY deletes the effect, so e must not be read
    // afterwards.
    if (e->elapsed > 1) FrDestroy(e->frame);
}

}  // namespace

// Returns 0 and leaves the outputs alone when the frame is not valid or holds no effect.
u32 CompassQuestEffectState(HFrame frame, float* scale, u32* alpha, float* elapsed) {
    Effect* e = nullptr;
    if (frame && FrIsValid(frame)) FrSendMsg(frame, EFFECT_STATE_REQUEST, nullptr, &e);
    if (!e) return 0;
    *scale = e->scale, *alpha = e->alpha, *elapsed = e->elapsed;
    return 1;
}

u32 CompassQuestEffectProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Effect* e = (Effect*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        ED_ASSERT(!e, kSrc, ED_LINE(254));
        e = new Effect;
        e->frame = record->frame;
        // in points to a parameter which, unless zero, is itself the address of a float with the
        // size; otherwise the default of 65 stays.
        const uintptr_t param = in ? *(const uintptr_t*)in : 0;
        if (param) e->size = *(const float*)param;
        e->model = BuildModel();
        *record->param = (uintptr_t)e;
        FrRegisterNotice(record->frame, FR_NOTICE_DRAW_STEP);
        FrSetMouseFlags(record->frame, 0, ~0u);
        // A step of zero time sets the first colour and transforms, so the model is ready before
        // the first draw step arrives.
        Update(e, 0);
        break;
    }
    case FR_MSG_DRAW:
        if (e) FrAddModels(record->frame, 1, &e->model, 4);
        return 1;
    case FR_MSG_DESTROY:
        if (e) {
            HandleCloseSafe(e->model);
            delete e;
            *record->param = 0;
        }
        break;
    case FR_NOTICE_DRAW_STEP:
        if (e) Update(e, in ? *(const float*)in : 0);
        return 1;
    case EFFECT_STATE_REQUEST:
        if (out) *(Effect**)out = e;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
