// The pre-game screen's stage: its models, lights, haze and wind, and the camera that orbits
// the stage spot and frames the selected or new character, every quantity moving through a
// critically damped spring.
#include <math.h>
#include <string.h>

#include "Act/UiChModel.h"
#include "Av/Cps.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Param.h"
#include "Engine/Map/PostProc.h"
#include "Gr/GrDev.h"
#include "Gr/GrLight.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Snd/Snd.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"

namespace {

const float kPi = 3.14159265f;
const float kTurn = 0.0013962634f;  // radians per unit of drag
const float kPitchMin = -0.24504423f;
const float kPitchMax = 0.9424779f;
const float kFov75 = 1.3089969f;
const float kFov50 = 0.8726646f;
const float kCameraPitch = 0.0190058f;
const u32 kHaze = 0xFF231511u;  // (35, 21, 17)

enum : u32 {
    MODEL_STAGE = 0,
    MODEL_HIGHLIGHT = 1,
    MODEL_SIMPLE = 2,
    MODEL_CAPABLE = 3,
    MODEL_SURFACE = 4,
    MODEL_PEDESTAL = 5,
    LINK_STAGE_SPOT = 36543,
    LINK_HIGHLIGHT = 39456,
};

const u32 kModelFiles[6] = {301007, 301072, 300852, 300851, 229360, 164377};

GrVec3 SunDirection() {
    const float e = 0.278309f;
    return GrVec3{cosf(e) * cosf(1), cosf(e) * sinf(1), sinf(e)};
}

void ApplySceneLight(UiPregameScene* s) {
    const u8 diffuse[3] = {70, 73, 80}, ambient[3] = {99, 77, 52};
    GrLightSetDiffuse(s->light, diffuse, 0.8f);
    GrLightSetAmbient(s->light, ambient, 0.35f);
    GrVec3 sun = SunDirection();
    GrLightSetDirection(s->light, &sun, 1);
}

void StepValue(UiSceneValue* v, float dt) {
    const float smooth = 1.0f;
    float omega = 2 / smooth;
    float x = omega * dt;
    float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    float change = v->current - v->target;
    float temp = (v->velocity + omega * change) * dt;
    v->velocity = (v->velocity - omega * temp) * k;
    v->current = v->target + (change + temp) * k;
}

void SetBoth(UiSceneValue* v, float value) { v->current = v->target = value; }

Vec3 Normalise(const Vec3& v) {
    float l = sqrtf(v.Dot(v));
    return l > 0 ? v.MulScalar(1 / l) : v;
}

// The framed character's three heights; a model that reports none (both first values 0) is
// framed as 70 units tall.
void FramedHeights(UiChModel* framed, float h[3]) {
    framed->GetHeights(h);
    if (h[0] == 0 && h[1] == 0) h[0] = h[1] = h[2] = 70;
}

void Zoom(UiPregameScene* s, float amount) {
    if (!(UiSceneStateFlags(s->state) & 4)) return;
    float d = s->distance.current + amount;
    d = d < 85 ? 85 : d > 250 ? 250 : d;
    SetBoth(&s->distance, d);
}

// The draw lists hold the models' own graphics models, not references of their own.
void ReleaseList(Array<HGrModel>* list) { list->Truncate(0); }

// A stage model whose file could not be read is left out of the stage: its stand-in, a white
// cylinder as tall as a character at the stage spot, would cover the characters and the
// login page's backdrop.
Handle StageModel(u32 fileId, u32 flags) {
    const f32 origin[3] = {0, 0, 0};
    HModel model = ModelCreate(UiIdName(fileId), origin, flags, nullptr);
    if (ModelIsValid(model)) return (Handle)model;
    HandleClose(model);
    return nullptr;
}

void Update(Handle model, Array<HGrModel>* list, float dt) {
    if (model) ModelUpdate((HModel)model, list, dt, 0);
}

}  // namespace

u32 UiSceneStateFlags(u32 state) {
    switch (state) {
    case UI_SCENE_SIDE: return 2;
    case UI_SCENE_CLOSE_UP:
    case UI_SCENE_SELECTION: return 7;
    default: return 0;
    }
}

void UiSceneCreate(UiPregameScene* s) {
    memset((void*)s, 0, sizeof *s);
    s->listA.Construct();
    s->listB.Construct();
    for (u32 i = 0; i < 6; i++) s->models[i] = StageModel(kModelFiles[i], 34);
    s->sky = StageModel(301069, 162);
    s->extras[0] = StageModel(301016, 34);
    s->extras[1] = StageModel(301026, 34);
    const u8 diffuse[3] = {70, 73, 80};
    s->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, diffuse, 0.8f);
    ApplySceneLight(s);
    s->characterZone = GrLightZoneCreate(1);
    const u8 colourA[3] = {87, 146, 183}, ambientA[3] = {139, 85, 43};
    s->characterLights[0] = GrLightCreateInZone(s->characterZone, GR_LIGHT_DIRECTIONAL, colourA, 0.5535540f);
    GrLightSetAmbient(s->characterLights[0], ambientA, 0.5035040f);
    const GrVec3 dirA{-0.2632630f, -0.8018020f, -0.1771770f};
    GrLightSetDirection(s->characterLights[0], &dirA, 1);
    s->characterLights[1] = GrLightCreateInZone(s->characterZone, GR_LIGHT_DIRECTIONAL, diffuse, 0.6182184f);
    GrVec3 sun = SunDirection();
    GrLightSetDirection(s->characterLights[1], &sun, 1);
    const u32 haze = kHaze;
    GrDeviceSetHaze(nullptr, &haze, 1190, 13503);
    GrDeviceSetHazeHeight(nullptr, 4999, 5000);
    ModelSetMaterialSet(1);
    s->pitch = UiSceneValue{0, 0, 0};
    s->yaw = UiSceneValue{0, 0, 0};
    s->distance = UiSceneValue{100, 100, 0};
    s->fov = UiSceneValue{kFov75, kFov75, 0};
    s->along = UiSceneValue{-50, -50, 0};
    s->height = UiSceneValue{75, 75, 0};
    s->heights[0] = s->heights[1] = s->heights[2] = 70;
    s->spotForward = Vec3{0, 1, 0};
    Array<GrVec3> positions, directions;
    if (s->models[MODEL_STAGE])
        ModelGetLinkPositions((HModel)s->models[MODEL_STAGE], LINK_STAGE_SPOT, &positions, &directions);
    if (positions.count) s->spot = positions.data[0];
    if (directions.count) s->spotForward = directions.data[0];
    if (s->models[MODEL_PEDESTAL])
        ModelSetPositionForward((HModel)s->models[MODEL_PEDESTAL], &s->spot.x, &s->spotForward.x);
}

void UiSceneDestroy(UiPregameScene* s) {
    ReleaseList(&s->listA);
    ReleaseList(&s->listB);
    for (Handle& m : s->models) HandleCloseSafe(m);
    HandleCloseSafe(s->sky);
    for (Handle& m : s->extras) HandleCloseSafe(m);
    HandleCloseSafe(s->light);
    for (HGrLight& l : s->characterLights) HandleCloseSafe(l);
    HandleCloseSafe(s->characterZone);
    ModelSetMaterialSet(0);
    s->listA.FreeStorage();
    s->listB.FreeStorage();
}

void UiSceneSetState(UiPregameScene* s, u32 state, UiChModel* framed) {
    u32 previous = s->state;
    s->state = state;
    switch (state) {
    case UI_SCENE_OVERVIEW:
        s->pitch.target = 0;
        s->distance.target = 100;
        s->fov.target = kFov75;
        break;
    case UI_SCENE_SIDE:
        s->pitch.target = kCameraPitch;
        s->distance.target = 120.00001f;
        s->fov.target = kFov75;
        break;
    case UI_SCENE_CLOSE_UP:
        s->pitch.target = kCameraPitch;
        s->distance.target = 85;
        s->fov.target = kFov50;
        s->yaw.target = 0;
        break;
    case UI_SCENE_SELECTION:
        s->fov.target = kFov75;
        if (previous == UI_SCENE_OVERVIEW) {
            s->pitch.target = kCameraPitch;
            s->distance.target = 100;
            s->yaw.target = 0;
        }
        break;
    default: break;
    }
    UiSceneFraming(s, framed, 0);
}

void UiScenePlace(const UiPregameScene* s, u32 target, Vec3* eye, Vec3* lookAt) {
    float pitch = target ? s->pitch.target : s->pitch.current;
    float yaw = target ? s->yaw.target : s->yaw.current;
    float distance = target ? s->distance.target : s->distance.current;
    float along = target ? s->along.target : s->along.current;
    float height = target ? s->height.target : s->height.current;
    Vec3 forward{sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), -sinf(pitch)};
    *lookAt = s->spot.Add(Vec3{sinf(yaw), cosf(yaw), 0}.MulScalar(along)).Add(Vec3{0, 0, -height});
    *eye = lookAt->Add(forward.MulScalar(distance));
}

void UiSceneFraming(UiPregameScene* s, UiChModel* framed, u32 fresh) {
    if (s->state == UI_SCENE_OVERVIEW) {
        s->along.target = -50;
        s->height.target = 75;
        return;
    }
    s->along.target = 0;
    s->height.target = 35;
    // The height visible at the stage spot with the target camera.
    Vec3 eye, lookAt;
    UiScenePlace(s, 1, &eye, &lookAt);
    // The rays through the top and bottom of the screen, scaled to the horizontal distance
    // between the eye and the spot: the camera looks down by the pitch (up is -z).
    float dx = eye.x - s->spot.x, dy = eye.y - s->spot.y;
    float horizontal = sqrtf(dx * dx + dy * dy);
    float vertical = GrTransConvertFov(0, 2, s->fov.target, 1.3333334f);
    float pitch = s->pitch.target;
    float visible = horizontal * (tanf(-pitch + vertical / 2) - tanf(-pitch - vertical / 2));
    if (framed) {
        if (fresh) CpsUpdate();
        FramedHeights(framed, s->heights);
    }
    float offset;
    if (s->state == UI_SCENE_SIDE) {
        float h = s->heights[1];
        offset = 0.8f * visible >= h ? h / 2 : h - 0.4f * visible;
    } else {
        // Close up and at the selection a character that fits is centred on its first height.
        // One taller than the picture allows (close up, every character is) keeps its top (at
        // its own body height, the third) a tenth of the picture below the top edge, as the
        // side view keeps the tallest's: its head stays whole and clear of the step's title
        // over the picture's top.
        float h = s->heights[0], own = s->heights[2] > 0 ? s->heights[2] : h;
        offset = 0.8f * visible >= own ? h / 2 : own - 0.4f * visible;
    }
    s->height.target = offset;
}

void UiScenePlaceHighlight(UiPregameScene* s, UiChModel* framed) {
    Vec3 position{0, 0, -60}, forward{0, 1, 0};
    if (framed) framed->GetLink(LINK_HIGHLIGHT, &position, &forward);
    // A link's direction carries its model's scale (a tall character's is longer than 1): the
    // highlight takes the direction alone.
    forward = forward.Dot(forward) > 1e-8f ? Normalise(forward) : Vec3{0, 1, 0};
    if (s->models[MODEL_HIGHLIGHT])
        ModelSetPositionForward((HModel)s->models[MODEL_HIGHLIGHT], &position.x, &forward.x);
}

void UiSceneStepSprings(UiPregameScene* s, float dt) {
    for (UiSceneValue* v : {&s->pitch, &s->yaw, &s->distance, &s->fov, &s->along, &s->height}) StepValue(v, dt);
}

void UiSceneStep(UiPregameScene* s, float dt, UiChModel* framed, UiChModel* const* models, u32 count) {
    if (framed) {
        // Compared as the framing takes them: a model that reports no heights yet stands as
        // 70 units tall, and is not placed again on every frame until it reports some.
        float h[3];
        FramedHeights(framed, h);
        if (fabsf(h[0] - s->heights[0]) > 1) {
            UiScenePlaceHighlight(s, framed);
            UiSceneFraming(s, framed, 1);
        }
    }
    ApplySceneLight(s);
    if (s->state == UI_SCENE_OVERVIEW) {
        s->yaw.current += 0.01f * dt;
        s->yaw.target += 0.01f * dt;
        if (s->yaw.current > kPi) s->yaw.current -= 2 * kPi;
        if (s->yaw.target > kPi) s->yaw.target -= 2 * kPi;
    }
    UiSceneStepSprings(s, dt);
    CpsUpdate();
    ModelAdvanceClock(dt);
    PostProcSetFactors(1, 0.5f);
    PostProcUpdate(dt);
    Array<HGrModel> characters;
    for (u32 i = 0; i < count; i++)
        if (models[i]) models[i]->Update(dt, &characters);
    if (characters.count) GrModelsSetLightZone(characters.count, characters.data, s->characterZone);
    ReleaseList(&characters);
}

void UiSceneDraw(UiPregameScene* s, HFrame frame, float dt, UiChModel* selected) {
    s->windClock += dt;
    float c = s->windClock;
    Vec3 wind = Normalise(Normalise(Vec3{sinf(2.223f * c), sinf(3.223f * c + 0.1243123f), 0}).Add(Vec3{1, 0, 0}))
                    .MulScalar(5.6f);
    ModelSetWind(&wind.x);
    Vec3 eye, lookAt;
    UiScenePlace(s, 0, &eye, &lookAt);
    Vec3 look = Normalise(lookAt.Sub(eye));
    SndSetListener(&eye.x, &look.x);
    GrDeviceFlush(nullptr);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    FrSetViewProjection(frame, ParamGetFlag(PARAM_OLDFOV) ? 0 : 2, s->fov.current, 48000);
    HGrTexture target = PostProcGetTarget();
    if (target != s->postTarget) {
        s->postTarget = target;
        if (s->models[MODEL_SURFACE] && target) ModelSetTexture((HModel)s->models[MODEL_SURFACE], 5, target);
    }
    const GrVec3 up{0, 0, -1};
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &eye, &lookAt, &up);
    Update(s->models[MODEL_STAGE], &s->listA, dt);
    if (target) Update(s->models[MODEL_SURFACE], &s->listB, dt);
    Update(s->extras[0], &s->listA, dt);
    Update(s->extras[1], &s->listA, dt);
    bool capable = (GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & 0x10000) &&
                   GrDeviceGetSetting(nullptr, UI_SETTING_SHADER_QUALITY) >= 2;
    Update(s->models[capable ? MODEL_CAPABLE : MODEL_SIMPLE], &s->listA, dt);
    if (selected) {
        Update(s->models[MODEL_PEDESTAL], &s->listA, dt);
        Update(s->models[MODEL_HIGHLIGHT], &s->listA, dt);
        selected->AppendEffectModels(&s->listA);
    }
    if (s->listA.count) GrModelsSetTransformCurrent(s->listA.count, s->listA.data);
    if (s->listB.count) GrModelsSetTransformCurrent(s->listB.count, s->listB.data);
    // The sky, seen from the eye moved over the origin.
    Array<HGrModel> sky;
    Update(s->sky, &sky, dt);
    if (sky.count) {
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 skyEye{0, 0, eye.z}, skyTarget{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z};
        GrTransLookAt(GR_STACK_CAMERA, &skyEye, &skyTarget, &up);
        GrModelsSetTransformCurrent(sky.count, sky.data);
    }
    const u32 haze = kHaze;
    GrDeviceClear(nullptr, 3, &haze);
    if (sky.count) GrDeviceRenderModels(nullptr, sky.count, sky.data, 0);
    if (s->listA.count) GrDeviceRenderModels(nullptr, s->listA.count, s->listA.data, 0);
    if (s->listB.count) GrDeviceRenderModels(nullptr, s->listB.count, s->listB.data, 0);
    // The queued models are drawn before this frame lets go of them.
    GrDeviceFlush(nullptr);
    ReleaseList(&sky);
    ReleaseList(&s->listA);
    ReleaseList(&s->listB);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

void UiSceneMouseDown(UiPregameScene*, u32 button, u32 flags) {
    if ((button == 0 && !(flags & 4)) || (button == 1 && !(flags & 2))) FrCaptureMouse(button);
}

void UiSceneDrag(UiPregameScene* s, u32 button, float dx, float dy) {
    u32 allowed = UiSceneStateFlags(s->state);
    if (button == 0) {
        if (allowed & 2) {
            float yaw = s->yaw.current + dx * kTurn;
            while (yaw > kPi) yaw -= 2 * kPi;
            while (yaw < -kPi) yaw += 2 * kPi;
            SetBoth(&s->yaw, yaw);
        }
        if (allowed & 1) {
            float pitch = s->pitch.current - dy * kTurn;
            pitch = pitch < kPitchMin ? kPitchMin : pitch > kPitchMax ? kPitchMax : pitch;
            SetBoth(&s->pitch, pitch);
        }
    } else if (button == 1) {
        Zoom(s, dy * -750);
    }
}

void UiSceneWheel(UiPregameScene* s, float delta) {
    if (s->state == UI_SCENE_OVERVIEW) return;
    Zoom(s, delta * -0.114583336f);
}
